/*
 * Turns one JSON-RPC 2.0 request body into a status, a body and an optional session token. handle
 * wraps answer and turns any std::exception into HTTP 500 with code -32603. answer parses and
 * validates the envelope, requires the service's method prefix, and sorts the operation into
 * procedures or SQL statements. GetProc of PP_LoginClient runs without a session and returns the
 * new token. Every other call needs a Bearer token that sessions_ maps to an account, which scopes
 * what runs. Protocol errors answer 200 with an error object; only a missing or stale session
 * answers 401.
 */
#include "server/rpcservice.h"

#include "server/procedures.h"
#include "server/statements.h"
#include "server/wirecodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {
const QString kMethodPrefix = QStringLiteral("WnServer.DService1.");

QByteArray ErrorBody(const QJsonValue& id, int code, const QString& message) {
    return QJsonDocument(
               QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("id"), id},
                           {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                                 {QStringLiteral("message"), message}}}})
        .toJson(QJsonDocument::Compact);
}

// There are two forms. When rawRet is empty, Ret is the JSON value in ret. Otherwise rawRet is
// already serialized JSON and is spliced into a hand-built frame.
QByteArray ResultBody(const QJsonValue& id, const TCallResult& result) {
    if (result.rawRet.isEmpty())
        return QJsonDocument(
                   QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                               {QStringLiteral("id"), id},
                               {QStringLiteral("result"), QJsonObject{{QStringLiteral("sErr"), result.sErr},
                                                                      {QStringLiteral("Ret"), result.ret}}}})
            .toJson(QJsonDocument::Compact);
    // Row sets are written as they are; only the frame around them is built here.
    QByteArray idText = QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact);
    idText = idText.mid(1, idText.size() - 2);
    QByteArray body("{\"jsonrpc\":\"2.0\",\"id\":");
    body.append(idText);
    body.append(",\"result\":{\"sErr\":");
    AppendJsonString(body, result.sErr);
    body.append(",\"Ret\":");
    body.append(result.rawRet);
    body.append("}}");
    return body;
}
} // namespace

// The session and lockout limits are copied from the config into TSessions once.
TRpcService::TRpcService(TServerStore& store, const TServerConfig& config)
    : store_(store),
      sessions_(TSessionLimits{config.sessionIdleMinutes, config.lockoutFailures, config.lockoutSeconds,
                               config.maxSessionsPerAccount, config.maxSessions}) {}

TRpcReply TRpcService::handle(const QByteArray& body, const QString& authorization) {
    // A failure inside answers the contract's error form; what went wrong
    // goes to the log, never to the caller.
    try {
        return answer(body, authorization);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "wnserver: a call failed: %s\n", error.what());
    }
    // The id is null here, since the failure may have come before the request was parsed.
    return {500, ErrorBody(QJsonValue::Null, -32603, QStringLiteral("服务器内部错误")), {}};
}

TRpcReply TRpcService::answer(const QByteArray& body, const QString& authorization) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return {200, ErrorBody(QJsonValue::Null, -32700, QStringLiteral("Parse error")), {}};
    const QJsonObject request = document.object();
    const QJsonValue id = request.value(QStringLiteral("id"));
    const QString method = request.value(QStringLiteral("method")).toString();
    const QJsonValue paramsValue = request.value(QStringLiteral("params"));
    // params must be a JSON object; the procedure's own arguments travel inside it under Param.
    if (request.value(QStringLiteral("jsonrpc")).toString() != QLatin1String("2.0") || method.isEmpty() ||
        !paramsValue.isObject())
        return {200, ErrorBody(id, -32600, QStringLiteral("Invalid Request")), {}};
    if (!method.startsWith(kMethodPrefix))
        return {200, ErrorBody(id, -32601, QStringLiteral("Method not found")), {}};
    const QString operation = method.mid(kMethodPrefix.size());
    const QJsonObject params = paramsValue.toObject();
    // A missing Port reads as 0.
    const qint64 port = params.value(QStringLiteral("Port")).toInteger();
    const bool isProc = operation == QLatin1String("ExecProc") || operation == QLatin1String("GetProc");
    const bool isSql = operation == QLatin1String("GetSql") || operation == QLatin1String("ExecSql") ||
                       operation == QLatin1String("GetValue");
    if (!isProc && !isSql)
        return {200, ErrorBody(id, -32601, QStringLiteral("Method not found")), {}};
    const QString procName = params.value(QStringLiteral("ProcName")).toString().trimmed();
    if (isSql && !params.value(QStringLiteral("Sql")).isString())
        return {200, ErrorBody(id, -32602, QStringLiteral("Invalid params")), {}};
    // Param must be an array or an explicit null; a missing Param key is undefined, not null, and
    // is refused.
    if (isProc && (procName.isEmpty() || !(params.value(QStringLiteral("Param")).isArray() ||
                                           params.value(QStringLiteral("Param")).isNull())))
        return {200, ErrorBody(id, -32602, QStringLiteral("Invalid params")), {}};
    const QVariantList args = WireToVariant(params.value(QStringLiteral("Param"))).toList();

    // Login goes only through GetProc; an ExecProc of PP_LoginClient falls through to the session
    // check and ExecProcedure.
    if (operation == QLatin1String("GetProc") &&
        procName.compare(QLatin1String("PP_LoginClient"), Qt::CaseInsensitive) == 0) {
        QString token;
        const TCallResult result = LoginClient(store_, sessions_, args, &token);
        return {200, ResultBody(id, result), token};
    }

    // Everything else belongs to a logged-in account.
    QString token = authorization.trimmed();
    // The scheme match ignores case; "Bearer " is 7 characters. Any other scheme clears the token
    // and leads to 401.
    if (token.startsWith(QLatin1String("Bearer "), Qt::CaseInsensitive))
        token = token.mid(7).trimmed();
    else
        token.clear();
    // account() yields the session's account id, or empty for an unknown or expired token.
    const QString corp = token.isEmpty() ? QString() : sessions_.account(store_.Lock(), token);
    if (corp.isEmpty())
        return {401, ErrorBody(id, -32001, QStringLiteral("会话无效或已过期,请重新登录")), {}};

    TCallResult result;
    const QString sql = params.value(QStringLiteral("Sql")).toString();
    if (operation == QLatin1String("GetSql"))
        result = RunStatement(store_, TStatementKind::Query, sql, corp);
    else if (operation == QLatin1String("ExecSql"))
        result = RunStatement(store_, TStatementKind::Exec, sql, corp);
    else if (operation == QLatin1String("GetValue"))
        result = RunStatement(store_, TStatementKind::Value, sql, corp);
    else if (operation == QLatin1String("ExecProc"))
        result = ExecProcedure(store_, sessions_, procName, args, port, corp, token);
    else
        result = {QStringLiteral("不支持的过程"), QJsonValue::Null};
    // A failed ExecSql reports 0 as its result instead of whatever RunStatement returned.
    if (operation == QLatin1String("ExecSql") && result.sErr != QLatin1String("OK"))
        result.ret = 0;
    return {200, ResultBody(id, result), {}};
}

/*
 * Implements the remote operations. Each one builds the JSON parameters the server expects, makes
 * one call on the channel, decodes Ret and checks its shape before setting the out-parameters.
 * Shape checks apply only when sErr is exactly "OK". A decoding or shape failure throws
 * TRemoteError before either out-parameter is assigned.
 */
#include "remote/dservice.h"

#include "remote/remotevalue.h"

#include <cmath>

namespace {

// sErr is compared to this exactly, case included.
const QString kOk = QStringLiteral("OK");

QVariant DecodeRet(const TRpcAnswer& answer) {
    QVariant value;
    QString error;
    if (!DecodeValue(answer.Ret, &value, &error))
        throw TRemoteError(QStringLiteral("服务器应答格式错误:") + error);
    return value;
}

// A row set answer must hold a row set when the server says OK.
QVariant DecodeRowSet(const TRpcAnswer& answer) {
    const QVariant value = DecodeRet(answer);
    // A non-OK answer passes through whatever it decoded to, so Ret need not be a packet then.
    if (answer.sErr == kOk && value.metaType() != QMetaType::fromType<TDataPacket>())
        throw TRemoteError(QStringLiteral("服务器应答格式错误:没有数据集"));
    return value;
}

QJsonObject ProcParams(const QString& ProcName, const QVariant& Param, qint64 iType, int Port) {
    return QJsonObject{{QStringLiteral("ProcName"), ProcName},
                       {QStringLiteral("Param"), EncodeValue(Param)},
                       {QStringLiteral("iType"), iType},
                       {QStringLiteral("Port"), Port}};
}

QJsonObject SqlParams(const QString& Sql, int Port) {
    return QJsonObject{{QStringLiteral("Sql"), Sql}, {QStringLiteral("Port"), Port}};
}

} // namespace

void DService1::GetSql(const QString& Sql, int Port, QString& sErr, QVariant& Ret) {
    const TRpcAnswer answer = channel_.Call(QStringLiteral("GetSql"), SqlParams(Sql, Port));
    Ret = DecodeRowSet(answer);
    sErr = answer.sErr;
}

void DService1::ExecSql(const QString& Sql, int Port, QString& sErr, int& Ret) {
    const TRpcAnswer answer = channel_.Call(QStringLiteral("ExecSql"), SqlParams(Sql, Port));
    const double count = answer.Ret.toDouble(0.0);
    if (answer.sErr == kOk && (!answer.Ret.isDouble() || count != std::trunc(count)))
        throw TRemoteError(QStringLiteral("服务器应答格式错误:影响行数无效"));
    Ret = static_cast<int>(count);
    sErr = answer.sErr;
}

void DService1::ExecProc(const QString& ProcName, const QVariant& Param, qint64 iType, int Port,
                         QString& sErr, QString& Ret) {
    // The login flag is set for the login procedure in any letter case, so the channel keeps the
    // session token that call answers with.
    const TRpcAnswer answer =
        channel_.Call(QStringLiteral("ExecProc"), ProcParams(ProcName, Param, iType, Port),
                      ProcName.compare(kLoginProcedure, Qt::CaseInsensitive) == 0);
    const QVariant value = DecodeRet(answer);
    if (value.metaType() == QMetaType::fromType<TDataPacket>() ||
        value.metaType().id() == QMetaType::QVariantList)
        throw TRemoteError(QStringLiteral("服务器应答格式错误:应答不是文本"));
    // A null becomes an empty string; other scalars come back as their QVariant text.
    Ret = value.isNull() ? QString() : value.toString();
    sErr = answer.sErr;
}

void DService1::GetProc(const QString& ProcName, const QVariant& Param, qint64 iType, int Port, QString& sErr,
                        QVariant& Ret) {
    const TRpcAnswer answer =
        channel_.Call(QStringLiteral("GetProc"), ProcParams(ProcName, Param, iType, Port),
                      ProcName.compare(kLoginProcedure, Qt::CaseInsensitive) == 0);
    Ret = DecodeRowSet(answer);
    sErr = answer.sErr;
}

void DService1::GetValue(const QString& Sql, int Port, QString& sErr, QVariant& Ret) {
    const TRpcAnswer answer = channel_.Call(QStringLiteral("GetValue"), SqlParams(Sql, Port));
    // Any decoded value is accepted, with no shape check.
    Ret = DecodeRet(answer);
    sErr = answer.sErr;
}

#pragma once
// The SQL text the client sends is never run. Each statement is matched
// against the known shapes (statementshapes.cpp); a match yields typed
// values that are bound into the server's own SQL, and every account id in
// the statement must be the session's.
#include "server/store.h"

#include <QHash>
#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <vector>

enum class TStatementKind { Query, Value, Exec };

// An optional clause a shape may end with, in table order, each at most once.
struct TShapeTail {
    const char* pattern;
    const char* sql;
};

// Pattern holes: {corp} the session's account id (quoted or bare);
// {owner} the session's account id or '-1' (the provider's public rows);
// {pass} the session account's password, checked against its digest;
// {int:name} an integer; {text:name} a quoted text; {date:name} a quoted
// date; {src:A|B} one of the listed object names. The server SQL binds
// :corp, :owner and the named holes, and {src} and {tails} are replaced.
struct TStatementShape {
    const char* id;
    TStatementKind kind;
    const char* pattern;
    const char* sql;
    std::vector<TShapeTail> tails;
    // When set: SQL that must yield a row, else the statement is refused
    // with guardMessage.
    const char* guard = nullptr;
    const char* guardMessage = nullptr;
    // Wire types of computed columns, "name=type,…".
    const char* types = nullptr;
};

const std::vector<TStatementShape>& StatementShapes();

struct TToken {
    enum TKind { Word, Number, String, Punct, Hole, Bad };
    TKind kind;
    QString text;
};
std::vector<TToken> TokenizeSql(const QString& sql, bool pattern = false);

struct TShapeMatch {
    enum TStatus { Matched, Unknown, Foreign, BadValue };
    TStatus status = Unknown;
    const TStatementShape* shape = nullptr;
    QHash<QString, QVariant> values;
    QString source;
    QStringList passwords;
    QString owner;
    std::vector<int> tails;
};
TShapeMatch MatchStatement(TStatementKind kind, const QString& sql, const QString& sessionCorp);

struct TCallResult {
    QString sErr;
    QJsonValue ret;
    // A row set, already as JSON text; takes the place of ret when set.
    QByteArray rawRet = {};

    // Ret as a JSON value, whichever way it is held.
    QJsonValue value() const;
};

// Texts the server answers in sErr.
namespace ServerText {
inline const char* const kUnknownStatement = "不支持的语句";
inline const char* const kForeignAccount = "无权访问其他账户的数据";
inline const char* const kWrongPassword = "账户已经不存在或密码错误";
inline const char* const kBadValue = "语句中的数值格式错误";
inline const char* const kFailed = "服务器执行失败";
} // namespace ServerText

// Runs one statement for the session's account; the store must not be locked.
TCallResult RunStatement(TServerStore& store, TStatementKind kind, const QString& sql,
                         const QString& sessionCorp);

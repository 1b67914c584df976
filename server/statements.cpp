/*
 * Turns client SQL text into a checked call. TokenizeSql splits the text into tokens.
 * MatchStatement then walks the compiled shape table for the first shape of the requested kind
 * whose pattern and optional tails use up every token. RunStatement builds the server's own SQL
 * from that shape and binds the captured values. Shapes are tokenized once, on first use, into a
 * static table that CompiledShapes shares with TypesOf; a failed account, password or guard check
 * is refused with a fixed text.
 */
#include "server/statements.h"

#include "server/accounts.h"
#include "server/wirecodec.h"

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

// Scans left to right, one token per step; pattern mode also turns {…} into Hole tokens, so one
// scanner reads both client text and table patterns. Example: ID>=12 AND x='a''b' gives Word ID,
// Punct >=, Number 12, Word AND, Word x, Punct =, String a'b.
std::vector<TToken> TokenizeSql(const QString& sql, bool pattern) {
    std::vector<TToken> tokens;
    const int n = static_cast<int>(sql.size());
    int i = 0;
    // @ and # start a word like a letter, and digits may follow the first character, so @p1 or
    // #tmp is a single Word.
    auto isWordStart = [](QChar c) { return c.isLetter() || c == u'_' || c == u'@' || c == u'#'; };
    while (i < n) {
        const QChar c = sql.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c.isLetter() || c == u'_' || c == u'@' || c == u'#') {
            int j = i + 1;
            while (j < n && (isWordStart(sql.at(j)) || sql.at(j).isDigit()))
                ++j;
            tokens.push_back({TToken::Word, sql.mid(i, j - i)});
            i = j;
        } else if (c.isDigit()) {
            int j = i + 1;
            while (j < n && (sql.at(j).isDigit() || sql.at(j) == u'.'))
                ++j;
            tokens.push_back({TToken::Number, sql.mid(i, j - i)});
            i = j;
        } else if (c == u'\'') {
            QString text;
            int j = i + 1;
            bool closed = false;
            // A doubled quote inside a literal stands for one quote and does not end it; the token
            // keeps the unescaped text without the outer quotes.
            while (j < n) {
                if (sql.at(j) == u'\'') {
                    if (j + 1 < n && sql.at(j + 1) == u'\'') {
                        text += u'\'';
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                text += sql.at(j++);
            }
            // A literal with no closing quote becomes a Bad token, which no pattern token equals,
            // so the statement matches no shape.
            tokens.push_back({closed ? TToken::String : TToken::Bad, text});
            i = j;
        } else if (pattern && c == u'{') {
            const int end = sql.indexOf(u'}', i);
            // The hole text is what lies between the braces, e.g. int:group from {int:group}.
            tokens.push_back({TToken::Hole, sql.mid(i + 1, end - i - 1)});
            i = end + 1;
        } else {
            const QString two = sql.mid(i, 2);
            if (two == QLatin1String("--") || two == QLatin1String("/*")) {
                // Comments are never part of a known statement.
                tokens.push_back({TToken::Bad, two});
                i += 2;
            } else if (two == QLatin1String("<=") || two == QLatin1String(">=") ||
                       two == QLatin1String("<>") || two == QLatin1String("!=")) {
                tokens.push_back({TToken::Punct, two});
                i += 2;
            } else {
                tokens.push_back({TToken::Punct, QString(c)});
                ++i;
            }
        }
    }
    return tokens;
}

namespace {
// One shape with its pattern and tails already tokenized and its types text split into a lookup
// keyed by lower-cased column name.
struct TCompiledShape {
    const TStatementShape* shape;
    std::vector<TToken> pattern;
    std::vector<std::vector<TToken>> tails;
    QHash<QString, QString> types;
};

const std::vector<TCompiledShape>& CompiledShapes() {
    // Built once, on the first call; every later call shares this vector, so TypesOf can find a
    // shape by comparing addresses.
    static const std::vector<TCompiledShape> compiled = [] {
        std::vector<TCompiledShape> list;
        for (const TStatementShape& shape : StatementShapes()) {
            TCompiledShape item{&shape, TokenizeSql(QString::fromUtf8(shape.pattern), true), {}, {}};
            for (const TShapeTail& tail : shape.tails)
                item.tails.push_back(TokenizeSql(QString::fromUtf8(tail.pattern), true));
            if (shape.types) {
                // The types text is split on commas, then on '=': Sms=int,Mms=int yields sms→int
                // and mms→int; a pair without '=' gets an empty type.
                for (const QString& pair : QString::fromUtf8(shape.types).split(u',')) {
                    const QStringList parts = pair.split(u'=');
                    item.types.insert(parts.value(0).toLower(), parts.value(1));
                }
            }
            list.push_back(std::move(item));
        }
        return list;
    }();
    return compiled;
}

// Dates come as the client's date box shows them.
QDate ParseDateText(const QString& text) {
    // Only the text before the first space counts, so a trailing time is dropped. Formats are
    // tried in order and the first valid date wins; ISO parsing is the last resort, and an invalid
    // QDate is returned when nothing fits.
    const QString day = text.trimmed().section(u' ', 0, 0);
    static const char* const formats[] = {"yyyy-M-d", "yyyy/M/d", "yyyy.M.d",
                                          "yyyyMMdd", "d/M/yyyy", "d.M.yyyy"};
    for (const char* format : formats) {
        const QDate date = QDate::fromString(day, QString::fromLatin1(format));
        if (date.isValid())
            return date;
    }
    return QDate::fromString(day, Qt::ISODate);
}

// Walks the input tokens with one cursor, pos, and fills match as holes are met. foreign and
// badValue are only flags and matching goes on, so a statement is Foreign or BadValue only when it
// otherwise fits a shape completely.
struct TMatcher {
    const std::vector<TToken>& input;
    size_t pos = 0;
    QString sessionCorp;
    TShapeMatch& match;
    bool foreign = false;
    bool badValue = false;

    // Account ids compare ignoring case, so a quoted 'Corp1' counts as the session's corp1.
    bool sameAccount(const QString& value) const {
        return value.compare(sessionCorp, Qt::CaseInsensitive) == 0;
    }

    // Consumes the token or tokens a hole stands for; a token of the wrong kind returns false and
    // the shape does not match. The text before the first colon picks the hole kind, and the rest
    // is the name or the option list.
    bool hole(const QString& holeText) {
        const QString kind = holeText.section(u':', 0, 0);
        const QString name = holeText.section(u':', 1);
        if (pos >= input.size())
            return false;
        const TToken& token = input[pos];
        // For owner, the text -1 is kept as is; only a quoted '-1' reaches this, since a bare -1
        // tokenizes as - then 1. Any other id not the session's sets foreign; a matching owner is
        // stored in the session's spelling.
        if (kind == QLatin1String("corp") || kind == QLatin1String("owner")) {
            if (token.kind != TToken::String && token.kind != TToken::Number)
                return false;
            if (kind == QLatin1String("owner") && token.text == QLatin1String("-1"))
                match.owner = token.text;
            else if (!sameAccount(token.text))
                foreign = true;
            else if (kind == QLatin1String("owner"))
                match.owner = sessionCorp;
            ++pos;
            return true;
        }
        // Passwords are only collected here; RunStatement checks each one against the account once
        // the store is locked.
        if (kind == QLatin1String("pass")) {
            if (token.kind != TToken::String)
                return false;
            match.passwords.append(token.text);
            ++pos;
            return true;
        }
        if (kind == QLatin1String("text")) {
            if (token.kind != TToken::String)
                return false;
            match.values.insert(name, token.text);
            ++pos;
            return true;
        }
        // An unparsable date still consumes its token and stores the empty text of an invalid
        // date, so the shape can finish matching and be reported as BadValue.
        if (kind == QLatin1String("date")) {
            if (token.kind != TToken::String)
                return false;
            const QDate date = ParseDateText(token.text);
            if (!date.isValid())
                badValue = true;
            match.values.insert(name, date.toString(Qt::ISODate));
            ++pos;
            return true;
        }
        // A - token followed by a Number is folded into a negative value: -7 arrives as Punct -
        // then Number 7 and is stored as -7.
        if (kind == QLatin1String("int")) {
            bool negative = false;
            size_t at = pos;
            if (input[at].kind == TToken::Punct && input[at].text == QLatin1String("-") &&
                at + 1 < input.size()) {
                negative = true;
                ++at;
            }
            if (input[at].kind != TToken::Number)
                return false;
            bool ok = false;
            const qint64 value = input[at].text.toLongLong(&ok);
            if (!ok)
                return false;
            match.values.insert(name, negative ? -value : value);
            pos = at + 1;
            return true;
        }
        // The token must equal one of the |-separated names, ignoring case. The table's spelling
        // is stored, not the client's, and RunStatement pastes it in for {src}.
        if (kind == QLatin1String("src")) {
            if (token.kind != TToken::Word)
                return false;
            for (const QString& option : name.split(u'|')) {
                if (option.compare(token.text, Qt::CaseInsensitive) == 0) {
                    match.source = option;
                    ++pos;
                    return true;
                }
            }
            return false;
        }
        return false;
    }

    // Literal pattern tokens must agree in kind and in text, ignoring case. On failure pos stays
    // where matching stopped, so a caller that retries must restore it.
    bool sequence(const std::vector<TToken>& pattern) {
        for (const TToken& expected : pattern) {
            if (expected.kind == TToken::Hole) {
                if (!hole(expected.text))
                    return false;
                continue;
            }
            if (pos >= input.size())
                return false;
            const TToken& token = input[pos];
            if (token.kind != expected.kind || token.text.compare(expected.text, Qt::CaseInsensitive) != 0)
                return false;
            ++pos;
        }
        return true;
    }
};
} // namespace

// rawRet is parsed as the one element of a bracketed array, so the stored text need not itself be
// an object or array.
QJsonValue TCallResult::value() const {
    if (rawRet.isEmpty())
        return ret;
    return QJsonDocument::fromJson("[" + rawRet + "]").array().at(0);
}

// Only shapes of the requested kind are tried, in table order. Each try starts with a fresh
// TShapeMatch, so a failed shape leaves no values behind.
TShapeMatch MatchStatement(TStatementKind kind, const QString& sql, const QString& sessionCorp) {
    const std::vector<TToken> input = TokenizeSql(sql);
    for (const TCompiledShape& compiled : CompiledShapes()) {
        if (compiled.shape->kind != kind)
            continue;
        TShapeMatch match;
        TMatcher matcher{input, 0, sessionCorp, match};
        if (!matcher.sequence(compiled.pattern))
            continue;
        // Optional closing clauses, in the table's order, each at most once.
        bool ok = true;
        size_t nextTail = 0;
        // Tails are tried from nextTail onward, so each is used at most once and in table order.
        // With tails phone, content, from, to, a content filter followed by a phone filter fails:
        // after content (index 1) only from and to remain.
        while (matcher.pos < input.size() && ok) {
            ok = false;
            for (size_t t = nextTail; t < compiled.tails.size(); ++t) {
                const size_t saved = matcher.pos;
                if (matcher.sequence(compiled.tails[t])) {
                    match.tails.push_back(static_cast<int>(t));
                    nextTail = t + 1;
                    ok = true;
                    break;
                }
                // A failed tail may have moved pos part-way, so it is reset and the next tail
                // starts at the same token.
                matcher.pos = saved;
            }
        }
        // ok is false when leftover tokens fit no remaining tail; either way this shape is dropped
        // and the next one tried.
        if (!ok || matcher.pos != input.size())
            continue;
        match.shape = compiled.shape;
        match.status = matcher.foreign    ? TShapeMatch::Foreign
                       : matcher.badValue ? TShapeMatch::BadValue
                                          : TShapeMatch::Matched;
        return match;
    }
    // No shape fitted, and the default TShapeMatch has status Unknown.
    return {};
}

namespace {
// Linear search by shape address; a shape not in the compiled table gets an empty map.
const QHash<QString, QString>& TypesOf(const TStatementShape* shape) {
    for (const TCompiledShape& compiled : CompiledShapes())
        if (compiled.shape == shape)
            return compiled.types;
    static const QHash<QString, QString> none;
    return none;
}

// :corp and :owner are bound for every statement, then each captured hole value under its own
// name, e.g. value group as :group.
void BindAll(TSqlQuery& query, const TShapeMatch& match, const QString& corp) {
    query.bind(":corp", corp);
    query.bind(":owner", match.owner);
    for (auto it = match.values.cbegin(); it != match.values.cend(); ++it)
        query.bind((QLatin1Char(':') + it.key()).toUtf8().constData(), it.value());
}

// A Value statement answers with the short text Err, any other kind with the given message; ret is
// null either way.
TCallResult Refuse(TStatementKind kind, const char* text) {
    return {kind == TStatementKind::Value ? QStringLiteral("Err") : QString::fromUtf8(text),
            QJsonValue::Null};
}
} // namespace

TCallResult RunStatement(TServerStore& store, TStatementKind kind, const QString& sql,
                         const QString& sessionCorp) {
    // Matching happens before the lock is taken, so a refused statement never touches the store.
    const TShapeMatch match = MatchStatement(kind, sql, sessionCorp);
    switch (match.status) {
    case TShapeMatch::Unknown:
        return Refuse(kind, ServerText::kUnknownStatement);
    case TShapeMatch::Foreign:
        return Refuse(kind, ServerText::kForeignAccount);
    case TShapeMatch::BadValue:
        return Refuse(kind, ServerText::kBadValue);
    case TShapeMatch::Matched:
        break;
    }
    const TStatementShape& shape = *match.shape;
    QString serverSql = QString::fromUtf8(shape.sql);
    QString tails;
    // Tail SQL goes in the order the tails matched, which is table order, and replaces {tails};
    // with no tails that placeholder becomes empty.
    for (int t : match.tails)
        tails += QString::fromUtf8(shape.tails[static_cast<size_t>(t)].sql);
    serverSql.replace(QLatin1String("{tails}"), tails);
    serverSql.replace(QLatin1String("{src}"), match.source);

    // The store stays locked until the function returns, covering the account lookup, the password
    // and guard checks and the statement itself.
    const TLockedDb locked = store.Lock();
    TServerDb& db = *locked;
    try {
        // :corp is bound to the account found here, not to the session text; an empty result is
        // refused with kWrongPassword.
        const QString corp = FindAccount(db, sessionCorp);
        if (corp.isEmpty())
            return Refuse(kind, ServerText::kWrongPassword);
        for (const QString& password : match.passwords)
            if (!PasswordMatches(db, corp, password))
                return Refuse(kind, ServerText::kWrongPassword);
        // The guard runs with the same bindings as the statement and passes only if it yields at
        // least one row; otherwise shape.guardMessage is returned.
        if (shape.guard) {
            TSqlQuery guard(db, QString::fromUtf8(shape.guard));
            BindAll(guard, match, corp);
            if (!guard.next())
                return Refuse(kind, shape.guardMessage);
        }
        TSqlQuery query(db, serverSql);
        BindAll(query, match, corp);
        switch (kind) {
        case TStatementKind::Query:
            // Rows are read into JSON row text, using the shape's declared types for computed
            // columns.
            return {QStringLiteral("OK"), QJsonValue::Null, ReadDataset(query, TypesOf(match.shape))};
        case TStatementKind::Exec:
            return {QStringLiteral("OK"), query.run()};
        case TStatementKind::Value:
            // A Value statement that yields no row answers OK with the text REC0, not an error.
            if (!query.next())
                return {QStringLiteral("OK"), QStringLiteral("REC0")};
            return {QStringLiteral("OK"),
                    DbValueToWire(query.value(0), WireTypeOfDeclared(query.declaredType(0)))};
        }
    } catch (const TServerError& error) {
        // A TServerError from the lookup, the guard or the statement is logged with the shape id,
        // and kFailed is returned below.
        std::fprintf(stderr, "wnserver: statement %s failed: %s\n", shape.id, error.what());
    }
    return Refuse(kind, ServerText::kFailed);
}

/*
 * Backs the server's database interface with a libpq connection, so statements written for SQLite
 * run on PostgreSQL. TPgCursor rewrites a statement's parameters into PostgreSQL's $N form when it
 * is made, then collects bound values as text or binary. It runs the statement on the first call
 * that needs a result and keeps that result until it is destroyed. Column names, which PostgreSQL
 * reports in lower case, are mapped back to the spelling the statement or the schema's SQL gives
 * them, and type ids become SQLite-style type names and Qt values. TPostgresDb owns the connection
 * and sets the session's date style and message level on connect and after a reset, while
 * PostgresSchema rewrites the SQLite schema text for PostgreSQL.
 */
#include "server/postgres.h"

#include "server/store.h"

#include <QHash>
#include <QRegularExpression>

#include <libpq-fe.h>

#include <vector>

namespace {
// Type ids of the built-in types the schema uses.
enum : Oid {
    // PostgreSQL's type ids for its built-in types, compared with PQftype and sent as parameter
    // types.
    kBool = 16,
    kBytea = 17,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kOid = 26,
    kFloat4 = 700,
    kFloat8 = 701,
    kDate = 1082,
    kTimestamp = 1114,
    kTimestampTz = 1184,
    kNumeric = 1700,
};

// With a result, its SQLSTATE and message decide; without one, the connection's last error is
// used. Serialisation failures and deadlocks become TDbConflict, so a caller can tell them apart;
// anything else becomes TServerError, with a generic message when the text is empty.
[[noreturn]] void Fail(const PGresult* result, pg_conn* conn) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QString message =
        QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(conn)).trimmed();
    // A missing SQLSTATE becomes an empty code, so neither comparison below matches.
    const QByteArray code(state ? state : "");
    // 40001 serialisation failure, 40P01 deadlock.
    if (code == "40001" || code == "40P01")
        throw TDbConflict(message);
    throw TServerError(message.isEmpty() ? QStringLiteral("the database connection failed") : message);
}

// Clears the held result when it leaves scope, so a throw from Check does not leak it; a caller
// that keeps the result sets the field to null first.
struct TResult {
    PGresult* result = nullptr;
    ~TResult() { PQclear(result); }
};

// Only the command and row-returning statuses count as success; any other status goes to Fail.
void Check(pg_conn* conn, TResult& holder) {
    const ExecStatusType status = PQresultStatus(holder.result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        Fail(holder.result, conn);
}

// The spelling of every column of every table and view, by lower-case
// relation and column name, read from the schema's SQL.
using TSpellings = QHash<QString, QHash<QString, QString>>;

// Splits at commas outside parentheses and trims each piece, so "a INT, UNIQUE(b, c)" gives "a
// INT" and "UNIQUE(b, c)". Empty text gives one empty piece.
QStringList SplitTopLevel(const QString& text) {
    QStringList parts;
    int depth = 0;
    QString current;
    for (const QChar c : text) {
        if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        if (c == u',' && depth == 0) {
            parts << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current.trimmed();
    return parts;
}

// Built once, on first use, from SchemaSql; later calls return the same map. For a table the first
// word of each column definition is its name. For a view the last word of each selected expression
// is the name, so "a.x AS Total" records "Total".
const TSpellings& SchemaSpellings() {
    static const TSpellings spellings = [] {
        TSpellings all;
        const QString schema = SchemaSql();
        // The lazy match stops at the first ");", which ends the table's definition;
        // DotMatchesEverything lets it span lines.
        static const QRegularExpression table(QStringLiteral("CREATE TABLE IF NOT EXISTS (\\w+)\\((.*?)\\);"),
                                              QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression view(
            QStringLiteral("CREATE VIEW IF NOT EXISTS (\\w+) AS\\s+SELECT (.*?) FROM"),
            QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression word(QStringLiteral("(\\w+)"));
        static const QRegularExpression lastWord(QStringLiteral("(\\w+)\\s*$"));
        for (auto it = table.globalMatch(schema); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            auto& columns = all[match.captured(1).toLower()];
            for (const QString& part : SplitTopLevel(match.captured(2))) {
                const QString name = word.match(part).captured(1);
                // Pieces that begin with UNIQUE or PRIMARY are constraint clauses and name no
                // column.
                if (!QStringList{QStringLiteral("UNIQUE"), QStringLiteral("PRIMARY")}.contains(name))
                    columns.insert(name.toLower(), name);
            }
        }
        for (auto it = view.globalMatch(schema); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            auto& columns = all[match.captured(1).toLower()];
            for (const QString& part : SplitTopLevel(match.captured(2))) {
                const QString name = lastWord.match(part).captured(1);
                columns.insert(name.toLower(), name);
            }
        }
        return all;
    }();
    return spellings;
}

// Result column names as SQLite gives them: an alias as written, else a
// name as the statement spells it, else as the schema of a table or view
// the statement reads ("SELECT *").
QHash<QString, QString> ColumnSpellings(const QString& sql) {
    // Quoted literals match without a capture, so words inside strings are skipped; a doubled
    // quote stays inside its literal.
    static const QRegularExpression words(QStringLiteral("'(?:[^']|'')*'|(\\w+)"));
    QHash<QString, QString> aliases;
    QHash<QString, QString> named;
    QStringList relations;
    QString previous;
    for (auto it = words.globalMatch(sql); it.hasNext();) {
        const QString word = it.next().captured(1);
        if (word.isEmpty())
            continue;
        const QString key = word.toLower();
        const QString before = previous.toUpper();
        // A word after AS is an alias. Any other word keeps the first spelling seen for it.
        if (before == QLatin1String("AS"))
            aliases.insert(key, word);
        else if (!named.contains(key))
            named.insert(key, word);
        // Words after FROM or JOIN are read as relations; their schema spellings fill in names the
        // statement does not write.
        if (before == QLatin1String("FROM") || before == QLatin1String("JOIN"))
            relations << key;
        previous = word;
    }
    // Schema spellings only fill gaps, and aliases go in last so they replace any other spelling.
    // Example: "SELECT id AS UserId FROM Accounts" maps userid to UserId and adds every Accounts
    // column the statement does not spell.
    for (const QString& relation : relations) {
        const auto columns = SchemaSpellings().value(relation);
        for (auto it = columns.cbegin(); it != columns.cend(); ++it)
            if (!named.contains(it.key()))
                named.insert(it.key(), it.value());
    }
    for (auto it = aliases.cbegin(); it != aliases.cend(); ++it)
        named.insert(it.key(), it.value());
    return named;
}

// Runs its statement at most once: after the first execute(), binding new values does not change
// the result it returns.
class TPgCursor : public TDbCursor {
public:
    // Translating at construction fixes the parameter count and names before any bind.
    TPgCursor(pg_conn* conn, const QString& sql) : conn_(conn), source_(sql) { translate(sql); }
    ~TPgCursor() override { PQclear(result_); }

    // Indices are one-based like the $N numbers, and an out-of-range index throws. Each bind
    // resets the slot, so an invalid or null value leaves a SQL NULL with no type. Integers go as
    // int8 text and byte arrays in binary.
    void bind(int index, const QVariant& value) override {
        if (index < 1 || index > static_cast<int>(params_.size()))
            throw TServerError(QStringLiteral("no parameter %1").arg(index));
        TParam& param = params_[static_cast<size_t>(index - 1)];
        param = {};
        if (!value.isValid() || value.isNull())
            return;
        param.null = false;
        if (IsIntegerValue(value)) {
            param.type = kInt8;
            param.bytes = QByteArray::number(value.toLongLong());
            return;
        }
        switch (value.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            param.type = kFloat8;
            // Seventeen significant digits are enough for the text to read back as the same
            // double.
            param.bytes = QByteArray::number(value.toDouble(), 'g', 17);
            break;
        case QMetaType::QByteArray:
            param.type = kBytea;
            param.binary = true;
            param.bytes = value.toByteArray();
            break;
        default:
            // Text goes untyped: the statement's context says what it is (a
            // timestamp, a day or text).
            param.bytes = DbText(value).toUtf8();
            // PostgreSQL text ends at a NUL: refuse rather than store less
            // than was given.
            if (param.bytes.contains('\0'))
                throw TServerError(QStringLiteral("a text value holds a NUL character"));
        }
    }

    // Drops the leading character (the ':' of ":name") and lower-cases the rest; 0 means no such
    // parameter.
    int parameterIndex(const char* name) const override {
        return names_.value(QString::fromUtf8(name).mid(1).toLower(), 0);
    }

    // Runs the statement on the first call. row_ ends one past the current row, so value() reads
    // row_ - 1, and false comes once every row has been stepped over.
    bool next() override {
        execute();
        return row_ < PQntuples(result_) && ++row_ <= PQntuples(result_);
    }
    // Returns the row count PostgreSQL reports for the command; an empty count reads as 0.
    int run() override {
        execute();
        return QByteArray(PQcmdTuples(result_)).toInt();
    }
    // Columns are known once the statement ran: asking runs it.
    int columnCount() const override {
        execute();
        return PQnfields(result_);
    }
    // The spellings are worked out from the statement and schema on first need; a name without one
    // comes back as PostgreSQL reported it.
    QString columnName(int column) const override {
        execute();
        const QString name = QString::fromUtf8(PQfname(result_, column));
        if (spellings_.isEmpty())
            spellings_ = ColumnSpellings(source_);
        return spellings_.value(name, name);
    }
    // NUMERIC reads as REAL, and any type not listed reads as TEXT.
    QString declaredType(int column) const override {
        execute();
        switch (PQftype(result_, column)) {
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid:
            return QStringLiteral("INTEGER");
        case kFloat4:
        case kFloat8:
        case kNumeric:
            return QStringLiteral("REAL");
        case kBool:
            return QStringLiteral("BOOL");
        case kBytea:
            return QStringLiteral("BLOB");
        case kDate:
            return QStringLiteral("DATE");
        case kTimestamp:
        case kTimestampTz:
            return QStringLiteral("DATETIME");
        default:
            return QStringLiteral("TEXT");
        }
    }
    // Reads the row next() last moved to; before any next(), or for SQL NULL, returns an invalid
    // QVariant. Values arrive as text, because the last argument to PQexecParams is 0, so booleans
    // become 1 for 't' and 0 otherwise, and bytea text is unescaped into raw bytes.
    QVariant value(int column) const override {
        const int row = row_ - 1;
        if (!result_ || row < 0 || PQgetisnull(result_, row, column))
            return {};
        const char* text = PQgetvalue(result_, row, column);
        switch (PQftype(result_, column)) {
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid:
            return QVariant::fromValue<qint64>(QByteArray(text).toLongLong());
        case kFloat4:
        case kFloat8:
        case kNumeric:
            return QByteArray(text).toDouble();
        case kBool:
            return QVariant::fromValue<qint64>(text[0] == 't' ? 1 : 0);
        case kBytea: {
            size_t length = 0;
            unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
            const QByteArray data(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length));
            PQfreemem(bytes);
            return data;
        }
        default:
            // The length comes from libpq, so a value is read in full.
            return QString::fromUtf8(text, PQgetlength(result_, row, column));
        }
    }

private:
    // One slot for each $N. A default slot is a SQL NULL with type 0, which leaves the type to the
    // server.
    struct TParam {
        Oid type = 0;
        bool null = true;
        bool binary = false;
        QByteArray bytes;
    };

    // "?N", "?" and ":name" outside quotes become "$N"; LIKE a parameter
    // becomes ILIKE it without an escape character.
    void translate(const QString& sql) {
        // Quoted literals are copied unchanged. A bare "?" takes the next sequential number and
        // "?N" keeps N. Each new ":name" gets one past the highest number so far, so a repeated
        // name shares one slot. The check on the preceding character leaves casts like "x::text"
        // alone. Example: "a = ?1 AND b = :who AND c = :who" becomes "a = $1 AND b = $2 AND c =
        // $2".
        QString out;
        int sequential = 0;
        int highest = 0;
        const int n = static_cast<int>(sql.size());
        for (int i = 0; i < n; ++i) {
            const QChar c = sql.at(i);
            if (c == u'\'') {
                const int end = sql.indexOf(u'\'', i + 1);
                // An unterminated quote copies the rest of the text.
                const int stop = end < 0 ? n - 1 : end;
                out += sql.mid(i, stop - i + 1);
                i = stop;
            } else if (c == u'?') {
                int j = i + 1;
                while (j < n && sql.at(j).isDigit())
                    ++j;
                const int index = j > i + 1 ? sql.mid(i + 1, j - i - 1).toInt() : ++sequential;
                highest = std::max(highest, index);
                out += u'$' + QString::number(index);
                i = j - 1;
            } else if (c == u':' && i + 1 < n && (sql.at(i + 1).isLetter() || sql.at(i + 1) == u'_') &&
                       (i == 0 || sql.at(i - 1) != u':')) {
                int j = i + 1;
                while (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == u'_'))
                    ++j;
                const QString name = sql.mid(i + 1, j - i - 1).toLower();
                if (!names_.contains(name))
                    names_.insert(name, ++highest);
                out += u'$' + QString::number(names_.value(name));
                i = j - 1;
            } else {
                out += c;
            }
        }
        static const QRegularExpression like(QStringLiteral("\\bLIKE\\s+(\\$\\d+)"),
                                             QRegularExpression::CaseInsensitiveOption);
        // Only LIKE followed directly by a parameter is rewritten; LIKE with a literal pattern
        // stays as written.
        out.replace(like, QStringLiteral("ILIKE \\1 ESCAPE ''"));
        sql_ = out.toUtf8();
        // The slot count is the highest number used, so with only ?1 and ?3, slot 2 stays NULL.
        params_.resize(static_cast<size_t>(highest));
    }

    // Returns at once after the first run. Every slot is sent, null ones as a null pointer. The
    // holder frees the result if Check throws, and is emptied afterwards so the cursor owns the
    // result.
    void execute() const {
        if (result_)
            return;
        std::vector<Oid> types;
        std::vector<const char*> values;
        std::vector<int> lengths;
        std::vector<int> formats;
        for (const TParam& param : params_) {
            types.push_back(param.type);
            values.push_back(param.null ? nullptr : param.bytes.constData());
            lengths.push_back(static_cast<int>(param.bytes.size()));
            formats.push_back(param.binary ? 1 : 0);
        }
        TResult holder;
        holder.result = PQexecParams(conn_, sql_.constData(), static_cast<int>(params_.size()), types.data(),
                                     values.data(), lengths.data(), formats.data(), 0);
        Check(conn_, holder);
        result_ = holder.result;
        holder.result = nullptr;
    }

    pg_conn* conn_;
    QString source_;
    QByteArray sql_;
    QHash<QString, int> names_;
    std::vector<TParam> params_;
    mutable PGresult* result_ = nullptr;
    int row_ = 0;
    mutable QHash<QString, QString> spellings_;
};
} // namespace

bool IsPostgresUrl(const QString& location) {
    // Only these two scheme prefixes count, compared case-sensitively.
    return location.startsWith(QLatin1String("postgresql://")) ||
           location.startsWith(QLatin1String("postgres://"));
}

// The whole URL goes in as dbname with expansion on (the 1), so libpq reads host, user and options
// from it, and the later keys set the encoding and application name. On failure the connection is
// finished before throwing.
TPostgresDb::TPostgresDb(const QString& url) {
    const QByteArray dbname = url.toUtf8();
    const char* keys[] = {"dbname", "client_encoding", "application_name", nullptr};
    const char* values[] = {dbname.constData(), "UTF8", "wnserver", nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (PQstatus(conn_) != CONNECTION_OK) {
        const QString message = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
        PQfinish(conn_);
        conn_ = nullptr;
        throw TServerError(QStringLiteral("cannot connect to the PostgreSQL database: %1").arg(message));
    }
    // A new session starts with the server's defaults, so settle() repeats this after a reset.
    exec(QStringLiteral("SET datestyle TO ISO, YMD; SET client_min_messages TO WARNING"));
}

TPostgresDb::~TPostgresDb() {
    PQfinish(conn_);
}

// PQexec accepts several statements separated by semicolons, as the session setup needs; it takes
// no parameters.
void TPostgresDb::exec(const QString& sql) {
    TResult holder;
    holder.result = PQexec(conn_, sql.toUtf8().constData());
    Check(conn_, holder);
}

std::unique_ptr<TDbCursor> TPostgresDb::prepare(const QString& sql) {
    return std::make_unique<TPgCursor>(conn_, sql);
}

void TPostgresDb::begin() {
    exec(QStringLiteral("BEGIN ISOLATION LEVEL READ COMMITTED"));
}

// A broken link is reset and, if the reset works, the session settings are applied again; a new
// session has no transaction to roll back. On a live link, any state other than idle, such as an
// open or failed transaction, is rolled back.
void TPostgresDb::settle() {
    if (PQstatus(conn_) != CONNECTION_OK) {
        PQreset(conn_);
        if (PQstatus(conn_) == CONNECTION_OK)
            exec(QStringLiteral("SET datestyle TO ISO, YMD; SET client_min_messages TO WARNING"));
        return;
    }
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE)
        exec(QStringLiteral("ROLLBACK"));
}

// The rules run in order: INTEGER PRIMARY KEY must become an identity key before the plain INTEGER
// rule turns every other INTEGER into BIGINT. A nocase collation and an instr() function are then
// put before the schema, so SQL written for SQLite finds them.
QString PostgresSchema(const QString& sqliteSchema) {
    struct TRule {
        const char* pattern;
        const char* replacement;
    };
    static const TRule rules[] = {
        {"\\bINTEGER PRIMARY KEY( AUTOINCREMENT)?", "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"},
        {"\\bINTEGER\\b", "BIGINT"},
        {"\\bDATETIME\\b", "TIMESTAMP(0)"},
        {"\\bBLOB\\b", "BYTEA"},
        {"DEFAULT \\(datetime\\('now','localtime'\\)\\)", "DEFAULT LOCALTIMESTAMP(0)"},
        {"CREATE VIEW IF NOT EXISTS", "CREATE OR REPLACE VIEW"},
    };
    QString sql = sqliteSchema;
    for (const TRule& rule : rules)
        sql.replace(QRegularExpression(QString::fromLatin1(rule.pattern)),
                    QString::fromLatin1(rule.replacement));
    // Account ids compare without regard to case, as SQLite's NOCASE does;
    // instr() is SQLite's name for strpos() with the same arguments.
    return QStringLiteral(
               "CREATE COLLATION IF NOT EXISTS nocase (provider = icu, locale = 'und-u-ks-level2', "
               "deterministic = false);\n"
               "CREATE OR REPLACE FUNCTION instr(text, text) RETURNS integer "
               "LANGUAGE sql IMMUTABLE AS 'SELECT strpos($1, $2)';\n") +
           sql;
}

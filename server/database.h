#pragma once
// One connection to the server's database, whichever store holds it: a
// SQLite file or a PostgreSQL server. The server's own SQL is written once,
// in the common subset of both (RETURNING, ON CONFLICT, coalesce, LIMIT),
// with "?1" or ":name" parameters; each connection translates what differs.
// Values travel as QVariant: null, integers, doubles, text, bytes and
// date-times (written as "yyyy-MM-dd HH:mm:ss").
#include <QString>
#include <QVariant>

#include <memory>
#include <stdexcept>

class TServerError : public std::runtime_error {
public:
    explicit TServerError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// A transaction lost to another one (a deadlock or a serialisation
// failure); running it again from the start may succeed.
class TDbConflict : public TServerError {
public:
    using TServerError::TServerError;
};

enum class TDbDialect { Sqlite, Postgres };

// One statement of a connection, with its parameters and its rows.
class TDbCursor {
public:
    virtual ~TDbCursor() = default;
    virtual void bind(int index, const QVariant& value) = 0;
    // The index of ":name", 0 when the statement does not use it.
    virtual int parameterIndex(const char* name) const = 0;
    virtual bool next() = 0;
    virtual int run() = 0;
    virtual int columnCount() const = 0;
    virtual QString columnName(int column) const = 0;
    virtual QString declaredType(int column) const = 0;
    virtual QVariant value(int column) const = 0;
};

class TServerDb {
public:
    virtual ~TServerDb() = default;
    // Runs one or more statements without parameters or results.
    virtual void exec(const QString& sql) = 0;
    virtual std::unique_ptr<TDbCursor> prepare(const QString& sql) = 0;
    virtual TDbDialect dialect() const = 0;
    // Starts a transaction that will write; see TTransaction.
    virtual void begin() = 0;
    // After a use: ends what a failed caller left open.
    virtual void settle() = 0;
};

// Rows read with this clause stay locked to the transaction; with
// skipLocked, rows another transaction holds are passed over instead of
// waited for. SQLite locks the whole file for a writing transaction and
// needs no clause.
QString RowLock(const TServerDb& db, bool skipLocked = false);

class TSqlQuery {
public:
    TSqlQuery(TServerDb& db, const QString& sql) : cursor_(db.prepare(sql)) {}

    void bind(int index, const QVariant& value) { cursor_->bind(index, value); }
    // Binds ":name"; a name the statement does not use is ignored.
    void bind(const char* name, const QVariant& value);
    bool hasParameter(const char* name) const { return cursor_->parameterIndex(name) > 0; }

    // Steps once: true while a row is there.
    bool next() { return cursor_->next(); }
    // Runs a statement that returns no rows; answers the rows changed.
    int run() { return cursor_->run(); }

    int columnCount() const { return cursor_->columnCount(); }
    QString columnName(int column) const { return cursor_->columnName(column); }
    // Declared type of a result column that reads a table column, else empty.
    QString declaredType(int column) const { return cursor_->declaredType(column); }
    QVariant value(int column) const { return cursor_->value(column); }
    qint64 intValue(int column) const { return cursor_->value(column).toLongLong(); }
    QString textValue(int column) const { return cursor_->value(column).toString(); }

private:
    std::unique_ptr<TDbCursor> cursor_;
};

// One-value helpers for the common "SELECT x FROM … WHERE …" look-ups.
QVariant QueryValue(TServerDb& db, const QString& sql, const QVariantList& values = {});
int ExecSql(TServerDb& db, const QString& sql, const QVariantList& values = {});

// Text form of date-times in the database.
QString DbDateTime(const QDateTime& when);
QString DbNow();
// Whether a value is bound as an integer (bools and every integer type).
bool IsIntegerValue(const QVariant& value);
// A value bound as text: date-times and days in the database's form.
QString DbText(const QVariant& value);

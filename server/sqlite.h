#pragma once
// A thin owner of one SQLite connection and its prepared statements. Values
// travel as QVariant: null, integers, doubles, text, bytes and date-times
// (stored as "yyyy-MM-dd HH:mm:ss" text so SQLite's date functions work).
#include <QString>
#include <QVariant>

#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

class TServerError : public std::runtime_error {
public:
    explicit TServerError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

class TSqliteDb {
public:
    // Opens (and creates) the file; throws TServerError when it cannot.
    explicit TSqliteDb(const QString& fileName);
    ~TSqliteDb();
    TSqliteDb(const TSqliteDb&) = delete;
    TSqliteDb& operator=(const TSqliteDb&) = delete;

    // Runs one or more statements without parameters or results.
    void exec(const QString& sql);
    qint64 lastInsertId() const;
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

class TSqlQuery {
public:
    TSqlQuery(TSqliteDb& db, const QString& sql);
    ~TSqlQuery();
    TSqlQuery(const TSqlQuery&) = delete;
    TSqlQuery& operator=(const TSqlQuery&) = delete;

    void bind(int index, const QVariant& value);
    // Binds ":name"; a name the statement does not use is ignored.
    void bind(const char* name, const QVariant& value);
    bool hasParameter(const char* name) const;

    // Steps once: true while a row is there.
    bool next();
    // Runs a statement that returns no rows; answers the rows changed.
    int run();

    int columnCount() const;
    QString columnName(int column) const;
    // Declared type of a result column that reads a table column, else empty.
    QString declaredType(int column) const;
    // Storage class of the current row's value: 1 int, 2 float, 3 text, 4 blob, 5 null.
    int valueKind(int column) const;
    QVariant value(int column) const;
    qint64 intValue(int column) const;
    QString textValue(int column) const;

private:
    TSqliteDb& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// One-value helpers for the common "SELECT x FROM … WHERE …" look-ups.
QVariant QueryValue(TSqliteDb& db, const QString& sql, const QVariantList& values = {});
int ExecSql(TSqliteDb& db, const QString& sql, const QVariantList& values = {});

// Text form of date-times in the database.
QString DbDateTime(const QDateTime& when);
QString DbNow();

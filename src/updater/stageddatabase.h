#pragma once
// The copy of the local database an update's "dbex" lines run on, confined
// to itself: SQLite's authorizer refuses every statement that would reach
// another file (ATTACH, VACUUM INTO), load a library, or move SQLite's own
// files elsewhere.
#include <QSqlDatabase>
#include <QString>

#include <memory>

// Thread affinity: the thread that made it.
class TStagedDatabase {
public:
    explicit TStagedDatabase(const QString& file);
    ~TStagedDatabase();
    TStagedDatabase(const TStagedDatabase&) = delete;
    TStagedDatabase& operator=(const TStagedDatabase&) = delete;

    bool isOpen() const { return open_; }
    QSqlDatabase database() const { return QSqlDatabase::database(name_, false); }

    enum class TOutcome {
        Done,   // the statement ran
        Failed, // SQLite refused it as an ordinary error (errorText says why)
        Refused // it reached outside the database: the update must not go on
    };
    // Runs one statement.
    TOutcome exec(const QString& statement, QString* errorText);
    void close();

    // What the authorizer saw denied, kept until the next statement.
    struct TGuard {
        bool denied = false;
    };

private:
    QString name_;
    bool open_ = false;
    std::unique_ptr<TGuard> guard_;
};

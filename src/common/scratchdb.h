#pragma once
// A private, read-only SQLite connection to one file, removed again when the
// guard ends: for reading a database that is not the client's open one.
#include <QSqlDatabase>
#include <QString>

class TScratchConnection {
public:
    explicit TScratchConnection(const QString& file);
    ~TScratchConnection();
    TScratchConnection(const TScratchConnection&) = delete;
    TScratchConnection& operator=(const TScratchConnection&) = delete;

    QSqlDatabase database() const { return QSqlDatabase::database(name_, false); }

private:
    QString name_;
};

/*
 * Registers a read-only SQLite connection under a fresh UUID-based name, so several guards can be
 * live at once, and removes it in the destructor.
 */
#include "common/scratchdb.h"

#include <QUuid>

TScratchConnection::TScratchConnection(const QString& file)
    : name_(QStringLiteral("wren-scratch-") + QUuid::createUuid().toString(QUuid::Id128)) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(file);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
}

TScratchConnection::~TScratchConnection() {
    {
        // Scoped so this handle is gone before removeDatabase runs; Qt warns when a connection is
        // removed while a handle to it is still alive.
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

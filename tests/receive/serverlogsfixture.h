#pragma once
// An account acme01 with 90 days of history on a real wnserver on
// loopback, logged in with its local database open; helpers to read the
// server's own rows for comparison.
#include "wnserverlogin.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

class TServerLogTest : public TServerSessionTest {
protected:
    void SetUp() override {
        TProgramFolderTest::SetUp();
        ASSERT_TRUE(server.addAccount(QStringLiteral("acme01"), QStringLiteral("1065701"),
                                      QStringLiteral("pw1"),
                                      {QStringLiteral("--balance"), QStringLiteral("1000"),
                                       QStringLiteral("--can-report"), QStringLiteral("1")}));
        int exitCode = -1;
        server.run({QStringLiteral("history"), QStringLiteral("--corp"), QStringLiteral("acme01"),
                    QStringLiteral("--days"), QStringLiteral("90")},
                   &exitCode);
        ASSERT_EQ(exitCode, 0);
        ASSERT_TRUE(server.start()) << server.output().toStdString();
        logInAt(QStringLiteral("acme01"), QStringLiteral("pw1"));
    }

    // The first value of a statement run on the server's database.
    QVariant serverValue(const QString& sql, const QVariantList& values = {}) const {
        QVariant result;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("server"));
            db.setDatabaseName(server.databaseFile());
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery query(db);
                query.prepare(sql);
                for (const QVariant& value : values)
                    query.addBindValue(value);
                if (query.exec() && query.next())
                    result = query.value(0);
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("server"));
        return result;
    }
};

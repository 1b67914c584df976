/*
 * Sets up each SMS test by creating account acme01 in the server's database, starting the server
 * and logging in, so dm's local database is open before the test body runs. balance and
 * serverOptions are virtual and are read before the server starts, so a subclass changes the setup
 * by overriding them. The helpers read local rows through dm's connection. serverBatches reads the
 * server's queued batches through a separate read-only connection to the server's database file,
 * and shoot saves window pictures.
 */
#pragma once
// An account acme01 logged in against a real wnserver on loopback, with its
// local database open, and helpers that read the local and the server's rows.
#include "wnserverlogin.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantMap>
#include <QWidget>

class TSmsTest : public TServerSessionTest {
protected:
    void SetUp() override {
        TProgramFolderTest::SetUp();
        // The account is added before start so the running server finds it; --balance comes from
        // balance(), 1000 unless a subclass overrides it, and the MMS balance is fixed at 100.
        ASSERT_TRUE(server.addAccount(QStringLiteral("acme01"), QStringLiteral("1065701"),
                                      QStringLiteral("pw1"),
                                      {QStringLiteral("--balance"), QString::number(balance()),
                                       QStringLiteral("--mms-balance"), QStringLiteral("100")}));
        // The server's merged output goes into the failure message to show why it did not start.
        ASSERT_TRUE(server.start(serverOptions())) << server.output().toStdString();
        logInAt(QStringLiteral("acme01"), QStringLiteral("pw1"));
    }
    virtual int balance() const { return 1000; }
    // Extra options of "wnserver serve" (e.g. a long --send-delay).
    virtual QStringList serverOptions() const { return {}; }

    // The connection belongs to the account's local database opened by logInAt, so these helpers
    // work only after SetUp has logged in.
    QSqlDatabase db() const { return dm->Conn(); }

    // The local row of table with that id, column by column.
    QVariantMap row(const QString& table, qint64 id) const {
        QSqlQuery query(db());
        query.prepare(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ID=?"));
        query.addBindValue(id);
        QVariantMap values;
        // An unknown id leaves the query without a row, so the result is an empty map rather than
        // a failure.
        if (query.exec() && query.next())
            for (int i = 0; i < query.record().count(); ++i)
                values.insert(query.record().fieldName(i), query.value(i));
        return values;
    }
    qint64 count(const QString& table) const {
        QSqlQuery query(db());
        query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        // -1 marks a failed query, such as one on an unknown table, apart from an empty table's 0.
        return query.next() ? query.value(0).toLongLong() : -1;
    }
    qint64 addContact(const QVariantMap& fields) {
        QVariantMap values = fields;
        // UID and TID are forced to acme01 and 1, overriding any values the caller passed for
        // them.
        values.insert(QStringLiteral("UID"), QStringLiteral("acme01"));
        values.insert(QStringLiteral("TID"), 1);
        QStringList marks;
        for (int i = 0; i < values.size(); ++i)
            marks << QStringLiteral("?");
        QSqlQuery sql(db());
        // QVariantMap keeps its keys sorted, and keys() and the bind loop walk the same order, so
        // each placeholder gets its own column's value; e.g. {Phone1, PeopleName} plus UID and TID
        // gives PeopleName, Phone1, TID, UID and four marks.
        sql.prepare(QStringLiteral("INSERT INTO People(") + values.keys().join(u',') +
                    QStringLiteral(") VALUES(") + marks.join(u',') + u')');
        for (const QVariant& value : std::as_const(values))
            sql.addBindValue(value);
        EXPECT_TRUE(sql.exec()) << sql.lastError().text().toStdString();
        return sql.lastInsertId().toLongLong();
    }

    // The batches the server took: phones, content, delay date, in order.
    std::vector<QVariantMap> serverBatches() const {
        std::vector<QVariantMap> batches;
        {
            // The enclosing block destroys serverDb and the query before removeDatabase runs, so
            // no handle to the "server" connection is still alive then; the read-only option keeps
            // the test from writing to the server's file.
            QSqlDatabase serverDb =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("server"));
            serverDb.setDatabaseName(server.databaseFile());
            serverDb.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            // If the file cannot be opened, the result is simply an empty list.
            if (serverDb.open()) {
                QSqlQuery query(serverDb);
                query.exec(
                    QStringLiteral("SELECT Phones, sContent, DelayDate FROM PX_SMSTMP ORDER BY rowid"));
                while (query.next())
                    batches.push_back({{QStringLiteral("Phones"), query.value(0)},
                                       {QStringLiteral("sContent"), query.value(1)},
                                       {QStringLiteral("DelayDate"), query.value(2)}});
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("server"));
        return batches;
    }

    // Saves build/screenshots/<name>.png: the window, with another window
    // above it (a progress window) painted where it stands.
    static void shoot(QWidget& base, const QString& name, QWidget* above = nullptr) {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
        QDir().mkpath(folder);
        // Pending events run first so both windows paint their latest state before they are
        // grabbed.
        QCoreApplication::processEvents();
        QImage picture = base.grab().toImage();
        if (above) {
            QPainter painter(&picture);
            // The offset is the difference of the two windows' top-left corners; e.g. base at
            // (100,100) and the progress window at (250,180) paints it at (150,80) in the picture.
            painter.drawImage(above->geometry().topLeft() - base.geometry().topLeft(),
                              above->grab().toImage());
        }
        EXPECT_TRUE(picture.save(folder + u'/' + name + QStringLiteral(".png"))) << name.toStdString();
    }
};

#pragma once
// Writes and reads the rows of a running wnserver's database directly, so a
// test can set up what the server holds and check what a call left there.
#include "wnserverprocess.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

#include <gtest/gtest.h>

class TServerRows {
public:
    explicit TServerRows(const TWnServerProcess& server) {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("serverrows"));
        db_.setDatabaseName(server.databaseFile());
        db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        EXPECT_TRUE(db_.open()) << db_.lastError().text().toStdString();
    }
    ~TServerRows() {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("serverrows"));
    }
    TServerRows(const TServerRows&) = delete;
    TServerRows& operator=(const TServerRows&) = delete;

    // Runs a statement; the new row's id.
    qint64 exec(const QString& sql, const QVariantList& values = {}) {
        QSqlQuery query(db_);
        EXPECT_TRUE(query.prepare(sql)) << query.lastError().text().toStdString();
        for (const QVariant& value : values)
            query.addBindValue(value);
        EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
        return query.lastInsertId().toLongLong();
    }
    QVariant value(const QString& sql, const QVariantList& values = {}) {
        QSqlQuery query(db_);
        query.prepare(sql);
        for (const QVariant& value : values)
            query.addBindValue(value);
        return query.exec() && query.next() ? query.value(0) : QVariant();
    }

private:
    QSqlDatabase db_;
};

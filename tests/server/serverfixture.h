/*
 * Gives each test a new store in a temporary folder holding account 1001, with helpers to query
 * that store and to unpack dataset answers. SetUp must run before any helper, since every helper
 * goes through store. value and run each take the database only for the length of their own call.
 */
#pragma once
// A fresh server database with one account, for tests that drive the
// server's pieces in-process; once for each store (INSTANTIATE_FOR_STORES).
#include "storeparam.h"

#include "server/accounts.h"
#include "server/rpcservice.h"
#include "server/statements.h"
#include "server/store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

class TServerDbTest : public ::testing::TestWithParam<TDbDialect> {
protected:
    static constexpr const char* kCorp = "1001";
    static constexpr const char* kCell = "10657001";
    static constexpr const char* kPassword = "s3cret";

    // Account 1001 starts with balance 100 and MMS balance 10, and the tests compute their
    // expected balances from these two numbers.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QString location;
        USE_FRESH_DATABASE(location, GetParam(), folder.filePath(QStringLiteral("server.db")));
        store = std::make_unique<TServerStore>(location);
        addAccount(QString::fromLatin1(kCorp), QString::fromLatin1(kCell), 100, 10);
    }

    // Every account gets the same password, s3cret, so any added account also logs in with it.
    void addAccount(const QString& corp, const QString& cell, qint64 balance, qint64 mmsBalance) {
        TAccountFields fields;
        fields.cell = cell;
        fields.password = QString::fromLatin1(kPassword);
        fields.balance = balance;
        fields.mmsBalance = mmsBalance;
        AddAccount(db(), corp, fields);
    }

    // The database, locked until the end of the statement that asks for it.
    TLockedDb db() { return store->Lock(); }
    QVariant value(const QString& sql, const QVariantList& values = {}) {
        return QueryValue(db(), sql, values);
    }

    // The statement is checked and run on behalf of corp, which is 1001 unless another is given.
    TCallResult run(TStatementKind kind, const QString& sql,
                    const QString& corp = QString::fromLatin1(kCorp)) {
        return RunStatement(*store, kind, sql, corp);
    }
    // Rows of a $dataset answer.
    static QJsonArray rows(const TCallResult& result) {
        return result.value()
            .toObject()
            .value(QStringLiteral("$dataset"))
            .toObject()
            .value(QStringLiteral("rows"))
            .toArray();
    }
    // Both rows and columns are empty when the result holds no $dataset. columns joins each
    // column's name and type as name:type.
    static QStringList columns(const TCallResult& result) {
        QStringList names;
        for (const QJsonValue& column : result.value()
                                            .toObject()
                                            .value(QStringLiteral("$dataset"))
                                            .toObject()
                                            .value(QStringLiteral("columns"))
                                            .toArray())
            names.append(column.toObject().value(QStringLiteral("name")).toString() + u':' +
                         column.toObject().value(QStringLiteral("type")).toString());
        return names;
    }

    // Declared before store, so store is destroyed first and the database is closed before the
    // temporary folder is removed.
    QTemporaryDir folder;
    std::unique_ptr<TServerStore> store;
};

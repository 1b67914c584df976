#pragma once
// A program folder with the settings object and the data module, logged in
// as an account of the test's choice.
#include "localsession.h"
#include "testsupport.h"

#include <QSqlQuery>
#include <QVariant>

class TDbTest : public TProgramFolderTest, protected TLocalSession {
protected:
    void SetUp() override {
        TProgramFolderTest::SetUp();
        begin();
    }
    void TearDown() override {
        end();
        TProgramFolderTest::TearDown();
    }

    // One value of the local database, or null.
    QVariant Value(const QString& sql, const QVariantList& params = {}) { return dm->GetValue(sql, params); }
    int Count(const QString& sql, const QVariantList& params = {}) { return Value(sql, params).toInt(); }
    void Exec(const QString& sql, const QVariantList& params = {}) {
        ASSERT_GE(dm->ExecSql(sql, params), 0) << sql.toStdString();
    }
};

#pragma once
// A program folder with the settings object and the data module, logged in
// as an account of the test's choice.
#include "app/session/global.h"
#include "db/dm.h"

#include "testsupport.h"

#include <QSqlQuery>
#include <QVariant>

#include <memory>

class TDbTest : public TProgramFolderTest {
protected:
    void SetUp() override {
        TProgramFolderTest::SetUp();
        global = std::make_unique<TGlobal>();
        dm = std::make_unique<TDM>(*global);
    }
    void TearDown() override {
        dm.reset();
        global.reset();
        TProgramFolderTest::TearDown();
    }

    // Logs the account in as the login dialog would, then seeds it.
    bool Login(const QString& uid) {
        global->session.UID = uid;
        global->session.IsTry = uid == QStringLiteral("0");
        return dm->SetData();
    }

    // One value of the local database, or null.
    QVariant Value(const QString& sql, const QVariantList& params = {}) { return dm->GetValue(sql, params); }
    int Count(const QString& sql, const QVariantList& params = {}) { return Value(sql, params).toInt(); }
    void Exec(const QString& sql, const QVariantList& params = {}) {
        ASSERT_GE(dm->ExecSql(sql, params), 0) << sql.toStdString();
    }

    std::unique_ptr<TGlobal> global;
    std::unique_ptr<TDM> dm;
};

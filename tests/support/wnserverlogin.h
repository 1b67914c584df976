#pragma once
// A test logged in at a wnserver on loopback, with the account's local
// database open: where the server-backed tests start. Its SetUp prepares
// server and calls logInAt once the server runs.
#include "account/accountlogic.h"
#include "localsession.h"
#include "remote/remotecall.h"
#include "testsupport.h"
#include "wnserverprocess.h"

class TServerSessionTest : public TProgramFolderTest, protected TLocalSession {
protected:
    void TearDown() override {
        DisconnectServer();
        end();
        TProgramFolderTest::TearDown();
    }

    // Names the server in Setting.ini and logs user in there and locally,
    // as the login dialog does.
    void logInAt(const QString& user, const QString& password) {
        writeFile(QStringLiteral("Setting.ini"),
                  QStringLiteral("[Setting]\r\nURL=%1\r\n").arg(server.url()).toUtf8());
        begin();
        InitServer(*global);
        ASSERT_EQ(LoginClient(user, password), TLoginOutcome::LoggedIn);
        ASSERT_TRUE(logIn(user)) << dm->LastError().toStdString();
    }

    TWnServerProcess server;
};

#pragma once
// A client logged in against a wnserver of its own on loopback, for the
// benchmarks that measure a road through the server. The account is added,
// and `prepare` may run wnserver commands on its database, before the server
// starts; the program folder's Setting.ini points at it.
#include "account/accountlogic.h"
#include "contactbook.h"
#include "localsession.h"
#include "remote/remotecall.h"
#include "wnserverprocess.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>

struct TServerSession : TLocalSession {
    QTemporaryDir folder;
    TWnServerProcess server;

    TServerSession(const QString& uid, const QString& password, const QStringList& accountOptions = {},
                   const std::function<void(TWnServerProcess&)>& prepare = {}) {
        UseBenchFolder(folder.path());
        if (!server.addAccount(uid, QStringLiteral("1065701"), password, accountOptions))
            qFatal("cannot add the account");
        if (prepare)
            prepare(server);
        if (!server.start())
            qFatal("cannot start wnserver: %s", qPrintable(server.output()));
        QFile ini(folder.path() + QStringLiteral("/Setting.ini"));
        if (!ini.open(QIODevice::WriteOnly) ||
            ini.write(QStringLiteral("[Setting]\r\nURL=%1\r\n").arg(server.url()).toUtf8()) < 0)
            qFatal("cannot write Setting.ini");
        ini.close();
        begin(uid);
        InitServer(*global);
        if (LoginClient(uid, password) != TLoginOutcome::LoggedIn)
            qFatal("cannot log in");
        if (!logIn(uid))
            qFatal("cannot open the database: %s", qPrintable(dm->LastError()));
    }
    ~TServerSession() {
        DisconnectServer();
        end();
    }
};

template <typename T> std::unique_ptr<T>& ServerSessionSlot() {
    static std::unique_ptr<T> session;
    return session;
}

// The session ends while the application still stands.
template <typename T> void EndServerSession() {
    ServerSessionSlot<T>().reset();
}

// The benchmark program's one session of type T, made on first use.
template <typename T> T& ServerSession() {
    std::unique_ptr<T>& session = ServerSessionSlot<T>();
    if (!session) {
        session = std::make_unique<T>();
        qAddPostRoutine(EndServerSession<T>);
    }
    return *session;
}

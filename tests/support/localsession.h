#pragma once
// The logged-in session the data tests and benchmarks start from: the
// settings object and the data module over the program folder's database.
// Begin it once the program folder is set (WRENMMS_HOME); tests and
// benchmarks reach its parts as global and dm.
#include "db/dm.h"
#include "session/global.h"

#include <QString>

#include <memory>

class TLocalSession {
public:
    TLocalSession() = default;
    ~TLocalSession() { end(); }
    TLocalSession(const TLocalSession&) = delete;
    TLocalSession& operator=(const TLocalSession&) = delete;

    // A fresh settings object with uid as the session's account (trial for
    // "0") and a data module whose database is not opened yet.
    void begin(const QString& uid = QStringLiteral("0")) {
        end();
        global = std::make_unique<TGlobal>();
        setAccount(uid);
        dm = std::make_unique<TDM>(*global);
    }
    // Logs uid in as the login dialog would: opens the database and seeds
    // the account. False with the reason in dm->LastError().
    bool logIn(const QString& uid) {
        setAccount(uid);
        return dm->SetData();
    }
    void end() {
        dm.reset();
        global.reset();
    }

    std::unique_ptr<TGlobal> global;
    std::unique_ptr<TDM> dm;

private:
    void setAccount(const QString& uid) {
        global->session.UID = uid;
        global->session.IsTry = uid == QStringLiteral("0");
    }
};

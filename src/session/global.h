#pragma once
// The one settings-and-session object of the client: the program folder,
// Setting.ini, the registry root and the state of the logged-in session.
//
// Thread affinity: GUI thread only. It is built first at start-up and read
// and written without locking; a worker that needs a value (the modem's
// port settings) receives a copy when it is started.
#include "common/settingkeys.h"

#include <QString>
#include <QStringList>

#include <memory>

class TRegistry;

class TGlobal {
public:
    TGlobal();
    ~TGlobal();
    TGlobal(const TGlobal&) = delete;
    TGlobal& operator=(const TGlobal&) = delete;

    // Writes Proxy and ProxyLogin to Setting.ini (the proxy password is a
    // secret and goes to the credential store instead).
    bool SaveIni();
    // Writes WavePort, WaveBound and WaveNo to Setting.ini. Both keep the
    // file readable by its owner only.
    bool SaveWave();
    void SetSkinFile(const QString& skinName);
    // Turns the session into the guest session.
    void SetTryUser();

    QString IniFileName() const { return settings.AppPath + QStringLiteral("Setting.ini"); }

    // The installation: program folder, registry root, Setting.ini, the
    // chosen skin and the build constants. Read once when the object is built.
    struct TSettings {
        QString AppPath;
        QString RootKey;
        QString ProjectName;
        QString URL;
        bool Proxy = false;
        QString ProxyLogin;
        // Read from an older Setting.ini; never written back in clear text.
        QString ProxyPass;
        // Proxy host ("host:port"); empty = the system's proxy.
        QString ProxyHost;
        // Extra certificate authority file for a provider with its own CA.
        QString CAFile;
        // The "Port" argument of every remote call.
        int RecNo = 1;
        QString WavePort;
        QString WaveBound;
        QString WaveNo;
        // Every SMS must end with a signature in 【】.
        bool ForceQM = false;
        // Key text of the stored login password.
        QString sKey;
        QString SkinFile;
        // Build constants: the MMS features, the kind of client (1 shows the
        // modem), the updater's base name.
        bool IsMMS = true;
        int PTYPE = 0;
        QString PgNameupdate = QStringLiteral("wrenupdate");
    } settings;

    // Who is logged in; SetTryUser gives the guest session.
    struct TSession {
        QString UID;
        QString UNAME;
        QString Cell;
        QString PASS;
        bool IsTry = true;
        // 0 = the account has no profile yet.
        int Flag = 0;
    } session;

    // The account's terms from the server: counts, billing, limits, signature.
    struct TBilling {
        int SHCount = 0;
        int FeeCount = 0;
        int FeeCountLong = 0;
        int MmsShCount = 0;
        bool CanReport = false;
        int MAXNO = 50000;
        bool HidePhone = false;
        bool IsQm = false;
        QString Qm;
    } billing;

    // The account's local settings (table xSet) and personal fields, loaded
    // by the data module after every login.
    struct TAccountSettings {
        bool NoticeBackup = false;
        bool AutoRev = false;
        int AutoRevTime = 0;
        QStringList TSPeople;
        QStringList TSPeopleF;
    } account;

    std::unique_ptr<TRegistry> Reg;
};

// The process-wide settings object (null before it is built and after it is freed).
TGlobal* Global();
// The logged-in account's UID; "0" while there is no settings object.
QString AccountUid();

// Parses RecNo: decimal, or hexadecimal with a 0x (or $) prefix; anything else gives 1.
int ParseRecNo(const QString& text);

// Title T of the registry root: the executable's base name with every
// character after the first in lower case.
QString DefaultApplicationTitle();

#pragma once
// The one settings-and-session object of the client: the program folder,
// Setting.ini, the registry root and the state of the logged-in session.
#include <QString>
#include <QStringList>

#include <memory>

class TRegistry;
class QObject;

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

    QString IniFileName() const { return AppPath + QStringLiteral("Setting.ini"); }

    QString ProjectName;
    QString AppPath;
    QString RootKey;
    QString UID;
    QString UNAME;
    QString Cell;
    QString PASS;
    QString SkinFile;
    QString URL;
    QString Proxy;
    QString ProxyLogin;
    // Read from an older Setting.ini; never written back in clear text.
    QString ProxyPass;
    std::unique_ptr<TRegistry> Reg;
    QString sKey;
    QString NoticeBackup;
    QString AutoRev;
    QString WavePort;
    QString WaveBound;
    QString WaveNo;
    QString ForceQM;
    int AutoRevTime = 0;
    int RecNo = 1;
    int Flag = 0;
    QObject* Frame = nullptr;
    bool IsTry = true;
    bool IsMMS = true;
    int PTYPE = 0;
    QStringList TSPeople;
    QStringList TSPeopleF;
    QString PgNameupdate;
    int SHCount = 0;
    int FeeCount = 0;
    int FeeCountLong = 0;
    int MmsShCount = 0;
    int CanReport = 0;
    int MAXNO = 50000;
    int HidePhone = 0;
    bool IsQm = false;
    QString Qm;
    // Extra certificate authority file for a provider with its own CA ("CAFile").
    QString CAFile;
    // Proxy host of Setting.ini ("ProxyHost", "host:port"); empty = the system's proxy.
    QString ProxyHost;
};

// The process-wide settings object (null before it is built and after it is freed).
TGlobal* Global();

// Parses RecNo: decimal, or hexadecimal with a 0x (or $) prefix; anything else gives 1.
int ParseRecNo(const QString& text);

// Title T of the registry root: the executable's base name with every
// character after the first in lower case.
QString DefaultApplicationTitle();

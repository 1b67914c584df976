/*
 * Builds and keeps the single settings-and-session object. The constructor fills in defaults,
 * starts as the guest session and derives the per-user registry root from the guest UID. It then
 * reads the skin from the registry and the remaining values from Setting.ini, and only after that
 * registers itself for Global(). SaveIni and SaveWave each rewrite a few keys and restrict the
 * file to its owner, and the destructor unregisters the object only if it is still the registered
 * instance.
 */
#include "app/session/global.h"

#include "common/crypto.h"
#include "common/files.h"
#include "common/inifile.h"
#include "common/registry.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Set only at the end of the constructor, so Global() does not return an object that is still
// being built.
TGlobal* instance = nullptr;

const QString kSection = QStringLiteral("Setting");

// Built-in default of the key the client ships with; an installation may
// override it in Setting.ini.
const QString kDefaultPassKey = kBuiltinPassKey;

// Setting.ini is kept readable by its owner only, however it was made.
bool SaveOwnerOnly(TIniFile& ini) {
    // Short-circuits: when the file cannot be saved, its permissions are not touched and false is
    // returned.
    return ini.save() && RestrictToOwner(ini.fileName());
}

} // namespace

TGlobal* Global() {
    return instance;
}

int ParseRecNo(const QString& text) {
    const QString value = text.trimmed();
    bool ok = false;
    int number = 0;
    // Examples: "0x1A" gives 26, "$ff" gives 255 and " 42 " gives 42, while "0x", "12abc" or ""
    // fail to parse and give 1.
    if (value.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        number = value.mid(2).toInt(&ok, 16);
    else if (value.startsWith(u'$'))
        number = value.mid(1).toInt(&ok, 16);
    else
        number = value.toInt(&ok, 10);
    return ok ? number : 1;
}

QString DefaultApplicationTitle() {
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (name.isEmpty())
        name = QStringLiteral("Wrenmms");
    // An executable named "WrenMMS" gives "Wrenmms"; the first character keeps its case, so
    // "wrenmms" stays all lower case.
    return name.left(1) + name.mid(1).toLower();
}

TGlobal::TGlobal() {
    sKey = kDefaultPassKey;
    IsQm = false;
    MAXNO = 50000;
    HidePhone = 0;
    IsMMS = true;
    PgNameupdate = QStringLiteral("wrenupdate");

    Reg = std::make_unique<TRegistry>();
    AppPath = ProgramFolder();
    // UID is "0" from here on, so the root is built for the guest as Software\<title>\USER0\, and
    // the skin below is read from that root.
    SetTryUser();
    RootKey = QStringLiteral("Software\\") + DefaultApplicationTitle() + QStringLiteral("\\USER") + UID +
              QStringLiteral("\\");
    SetUserRegRoot(Reg.get(), RootKey);

    SkinFile = ReadUserReg(QStringLiteral("Setting"), QStringLiteral("SkinFile"));
    if (SkinFile.isEmpty())
        SkinFile = QStringLiteral("默认");

    const TIniFile ini(IniFileName());
    ProjectName = ini.readString(kSection, QStringLiteral("ProjectName"));
    URL = ini.readString(kSection, QStringLiteral("URL"));
    Proxy = ini.readString(kSection, QStringLiteral("Proxy"), QStringLiteral("0"));
    ProxyLogin = ini.readString(kSection, QStringLiteral("ProxyLogin"));
    ProxyPass = ini.readString(kSection, QStringLiteral("ProxyPass"));
    RecNo = ParseRecNo(ini.readString(kSection, QStringLiteral("RecNo"), QStringLiteral("1")));
    WavePort = ini.readString(kSection, QStringLiteral("WavePort"), QStringLiteral("COM3")).trimmed();
    WaveBound = ini.readString(kSection, QStringLiteral("WaveBound"), QStringLiteral("9600")).trimmed();
    WaveNo = ini.readString(kSection, QStringLiteral("WaveNO")).trimmed();
    ForceQM = ini.readString(kSection, QStringLiteral("ForceQM"), QStringLiteral("0")).trimmed();
    // A PassKey entry in Setting.ini replaces the built-in key; when the entry is missing, the
    // default passed here keeps the built-in key.
    sKey = ini.readString(kSection, QStringLiteral("PassKey"), kDefaultPassKey);
    CAFile = ini.readString(kSection, QStringLiteral("CAFile")).trimmed();
    ProxyHost = ini.readString(kSection, QStringLiteral("ProxyHost")).trimmed();

    instance = this;
}

TGlobal::~TGlobal() {
    // Leaves in place any other instance that registered later.
    if (instance == this)
        instance = nullptr;
    SetUserRegRoot(nullptr, QString());
}

bool TGlobal::SaveIni() {
    TIniFile ini(IniFileName());
    ini.writeString(kSection, QStringLiteral("Proxy"), Proxy);
    ini.writeString(kSection, QStringLiteral("ProxyLogin"), ProxyLogin);
    // The proxy password is a secret: it is never written here in clear text.
    // An older installation's clear value is blanked when the settings are saved.
    if (ini.hasKey(kSection, QStringLiteral("ProxyPass")))
        ini.writeString(kSection, QStringLiteral("ProxyPass"), QString());
    return SaveOwnerOnly(ini);
}

bool TGlobal::SaveWave() {
    TIniFile ini(IniFileName());
    ini.writeString(kSection, QStringLiteral("WavePort"), WavePort);
    ini.writeString(kSection, QStringLiteral("WaveBound"), WaveBound);
    ini.writeString(kSection, QStringLiteral("WaveNo"), WaveNo);
    return SaveOwnerOnly(ini);
}

void TGlobal::SetSkinFile(const QString& skinName) {
    SkinFile = skinName;
    WriteUserReg(skinName, QStringLiteral("Setting"), QStringLiteral("SkinFile"));
}

void TGlobal::SetTryUser() {
    // PASS is emptied and Flag reset, so a previous account's password and flag are not carried
    // into the guest session.
    UID = QStringLiteral("0");
    UNAME = QStringLiteral("试用用户");
    Cell = QStringLiteral("无");
    PASS.clear();
    IsTry = true;
    Flag = 0;
}

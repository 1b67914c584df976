/*
 * Keeps the single TGlobal session object reached through Global(). Its constructor loads settings
 * from the user's registry branch and the ini file, and the save methods write selected groups
 * back. instance is set only at the end of construction and cleared in the destructor, so Global()
 * returns null before and after the object's life. A new object starts as the trial user, whose
 * UID "0" becomes part of the registry root.
 */
#include "session/global.h"

#include "common/files.h"
#include "common/inifile.h"
#include "common/registry.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// The object Global() returns, set by TGlobal's constructor and cleared by its destructor.
TGlobal* instance = nullptr;

QString Switch(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Setting.ini is kept readable by its owner only, however it was made.
bool SaveOwnerOnly(TIniFile& ini) {
    // Permissions are restricted only after a successful save; false means either step failed.
    return ini.save() && RestrictToOwner(ini.fileName());
}

} // namespace

TGlobal* Global() {
    return instance;
}

QString AccountUid() {
    // Without a session this gives "0", the same UID the trial user has.
    return instance ? instance->session.UID : QStringLiteral("0");
}

int ParseRecNo(const QString& text) {
    const QString value = text.trimmed();
    bool ok = false;
    int number = 0;
    if (value.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        number = value.mid(2).toInt(&ok, 16);
    else if (value.startsWith(u'$'))
        number = value.mid(1).toInt(&ok, 16);
    else
        number = value.toInt(&ok, 10);
    // "0x1F" gives 31, "$10" gives 16, "12" gives 12, and anything unreadable, empty included,
    // gives 1.
    return ok ? number : 1;
}

QString DefaultApplicationTitle() {
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (name.isEmpty())
        name = QStringLiteral("Wrenmms");
    // The first character is kept as it stands and the rest is lowercased, so "WRENMMS" gives
    // "Wrenmms".
    return name.left(1) + name.mid(1).toLower();
}

TGlobal::TGlobal() {
    Reg = std::make_unique<TRegistry>();
    settings.AppPath = ProgramFolder();
    // Must run before RootKey is built, since the key embeds session.UID, giving
    // "Software\<Title>\USER0\".
    SetTryUser();
    settings.RootKey = QStringLiteral("Software\\") + DefaultApplicationTitle() + QStringLiteral("\\USER") +
                       session.UID + QStringLiteral("\\");
    // Reg is created first because its pointer is handed here, and ReadUserReg below reads under
    // this root.
    SetUserRegRoot(Reg.get(), settings.RootKey);

    settings.SkinFile = ReadUserReg(QStringLiteral("Setting"), QStringLiteral("SkinFile"));
    if (settings.SkinFile.isEmpty())
        settings.SkinFile = QStringLiteral("默认");

    const TIniFile ini(IniFileName());
    settings.ProjectName = ReadIniKey(ini, TIniKey::ProjectName);
    settings.URL = ReadIniKey(ini, TIniKey::URL);
    // Only an exact "1" after trimming turns the switch on; the ForceQM read below follows the
    // same rule.
    settings.Proxy = ReadIniKey(ini, TIniKey::Proxy).trimmed() == QStringLiteral("1");
    settings.ProxyLogin = ReadIniKey(ini, TIniKey::ProxyLogin);
    settings.ProxyPass = ReadIniKey(ini, TIniKey::ProxyPass);
    // An unreadable RecNo becomes 1 through ParseRecNo rather than failing the load.
    settings.RecNo = ParseRecNo(ReadIniKey(ini, TIniKey::RecNo));
    settings.WavePort = ReadIniKey(ini, TIniKey::WavePort).trimmed();
    settings.WaveBound = ReadIniKey(ini, TIniKey::WaveBound).trimmed();
    settings.WaveNo = ReadIniKey(ini, TIniKey::WaveNo).trimmed();
    settings.ForceQM = ReadIniKey(ini, TIniKey::ForceQM).trimmed() == QStringLiteral("1");
    settings.sKey = ReadIniKey(ini, TIniKey::PassKey);
    settings.CAFile = ReadIniKey(ini, TIniKey::CAFile).trimmed();
    settings.ProxyHost = ReadIniKey(ini, TIniKey::ProxyHost).trimmed();

    instance = this;
}

TGlobal::~TGlobal() {
    // Clears the pointer only while it still names this object, so destroying an older object does
    // not unregister a newer one.
    if (instance == this)
        instance = nullptr;
    // Detaches the registry root while Reg still exists; the unique_ptr member is destroyed only
    // after this body runs.
    SetUserRegRoot(nullptr, QString());
}

bool TGlobal::SaveIni() {
    TIniFile ini(IniFileName());
    // SaveIni writes only the proxy switch and login, plus blanking the password key below;
    // SaveWave writes the wave keys.
    WriteIniKey(ini, TIniKey::Proxy, Switch(settings.Proxy));
    WriteIniKey(ini, TIniKey::ProxyLogin, settings.ProxyLogin);
    // The proxy password is a secret: it is never written here in clear text.
    // An older installation's clear value is blanked when the settings are saved.
    if (HasIniKey(ini, TIniKey::ProxyPass))
        WriteIniKey(ini, TIniKey::ProxyPass, QString());
    return SaveOwnerOnly(ini);
}

bool TGlobal::SaveWave() {
    TIniFile ini(IniFileName());
    WriteIniKey(ini, TIniKey::WavePort, settings.WavePort);
    WriteIniKey(ini, TIniKey::WaveBound, settings.WaveBound);
    WriteIniKey(ini, TIniKey::WaveNo, settings.WaveNo);
    return SaveOwnerOnly(ini);
}

void TGlobal::SetSkinFile(const QString& skinName) {
    settings.SkinFile = skinName;
    // Written under the same Setting/SkinFile value the constructor reads, so the choice survives
    // a restart.
    WriteUserReg(skinName, QStringLiteral("Setting"), QStringLiteral("SkinFile"));
}

void TGlobal::SetTryUser() {
    // The trial identity has UID "0", an empty password and Flag 0.
    session.UID = QStringLiteral("0");
    session.UNAME = QStringLiteral("试用用户");
    session.Cell = QStringLiteral("无");
    session.PASS.clear();
    session.IsTry = true;
    session.Flag = 0;
}

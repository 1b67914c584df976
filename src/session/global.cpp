#include "session/global.h"

#include "common/crypto.h"
#include "common/files.h"
#include "common/inifile.h"
#include "common/registry.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

TGlobal* instance = nullptr;

const QString kSection = QStringLiteral("Setting");

struct TIniKeyInfo {
    TIniKey key;
    const char* name;
    const char* fallback;
};

// Every key of Setting.ini with the value used when it is missing (none:
// the built-in pass key, which an installation may override).
constexpr TIniKeyInfo kIniKeys[] = {
    {TIniKey::ProjectName, "ProjectName", ""},
    {TIniKey::URL, "URL", ""},
    {TIniKey::Proxy, "Proxy", "0"},
    {TIniKey::ProxyLogin, "ProxyLogin", ""},
    {TIniKey::ProxyPass, "ProxyPass", ""},
    {TIniKey::RecNo, "RecNo", "1"},
    {TIniKey::WavePort, "WavePort", "COM3"},
    {TIniKey::WaveBound, "WaveBound", "9600"},
    // Read as "WaveNO" and written as "WaveNo": keys are compared without case.
    {TIniKey::WaveNo, "WaveNo", ""},
    {TIniKey::ForceQM, "ForceQM", "0"},
    {TIniKey::PassKey, "PassKey", nullptr},
    {TIniKey::CAFile, "CAFile", ""},
    {TIniKey::ProxyHost, "ProxyHost", ""},
};

const TIniKeyInfo& InfoOf(TIniKey key) {
    for (const TIniKeyInfo& info : kIniKeys)
        if (info.key == key)
            return info;
    Q_UNREACHABLE();
    return kIniKeys[0];
}

QString Read(const TIniFile& ini, TIniKey key) {
    return ini.readString(kSection, IniKeyName(key), IniKeyDefault(key));
}

void Write(TIniFile& ini, TIniKey key, const QString& value) {
    ini.writeString(kSection, IniKeyName(key), value);
}

QString Switch(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Setting.ini is kept readable by its owner only, however it was made.
bool SaveOwnerOnly(TIniFile& ini) {
    return ini.save() && RestrictToOwner(ini.fileName());
}

} // namespace

QString IniKeyName(TIniKey key) {
    return QLatin1String(InfoOf(key).name);
}

QString IniKeyDefault(TIniKey key) {
    const char* fallback = InfoOf(key).fallback;
    return fallback ? QString::fromLatin1(fallback) : kBuiltinPassKey;
}

TGlobal* Global() {
    return instance;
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
    return ok ? number : 1;
}

QString DefaultApplicationTitle() {
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (name.isEmpty())
        name = QStringLiteral("Wrenmms");
    return name.left(1) + name.mid(1).toLower();
}

TGlobal::TGlobal() {
    Reg = std::make_unique<TRegistry>();
    settings.AppPath = ProgramFolder();
    SetTryUser();
    settings.RootKey = QStringLiteral("Software\\") + DefaultApplicationTitle() + QStringLiteral("\\USER") +
                       session.UID + QStringLiteral("\\");
    SetUserRegRoot(Reg.get(), settings.RootKey);

    settings.SkinFile = ReadUserReg(QStringLiteral("Setting"), QStringLiteral("SkinFile"));
    if (settings.SkinFile.isEmpty())
        settings.SkinFile = QStringLiteral("默认");

    const TIniFile ini(IniFileName());
    settings.ProjectName = Read(ini, TIniKey::ProjectName);
    settings.URL = Read(ini, TIniKey::URL);
    settings.Proxy = Read(ini, TIniKey::Proxy).trimmed() == QStringLiteral("1");
    settings.ProxyLogin = Read(ini, TIniKey::ProxyLogin);
    settings.ProxyPass = Read(ini, TIniKey::ProxyPass);
    settings.RecNo = ParseRecNo(Read(ini, TIniKey::RecNo));
    settings.WavePort = Read(ini, TIniKey::WavePort).trimmed();
    settings.WaveBound = Read(ini, TIniKey::WaveBound).trimmed();
    settings.WaveNo = Read(ini, TIniKey::WaveNo).trimmed();
    settings.ForceQM = Read(ini, TIniKey::ForceQM).trimmed() == QStringLiteral("1");
    settings.sKey = Read(ini, TIniKey::PassKey);
    settings.CAFile = Read(ini, TIniKey::CAFile).trimmed();
    settings.ProxyHost = Read(ini, TIniKey::ProxyHost).trimmed();

    instance = this;
}

TGlobal::~TGlobal() {
    if (instance == this)
        instance = nullptr;
    SetUserRegRoot(nullptr, QString());
}

bool TGlobal::SaveIni() {
    TIniFile ini(IniFileName());
    Write(ini, TIniKey::Proxy, Switch(settings.Proxy));
    Write(ini, TIniKey::ProxyLogin, settings.ProxyLogin);
    // The proxy password is a secret: it is never written here in clear text.
    // An older installation's clear value is blanked when the settings are saved.
    if (ini.hasKey(kSection, IniKeyName(TIniKey::ProxyPass)))
        Write(ini, TIniKey::ProxyPass, QString());
    return SaveOwnerOnly(ini);
}

bool TGlobal::SaveWave() {
    TIniFile ini(IniFileName());
    Write(ini, TIniKey::WavePort, settings.WavePort);
    Write(ini, TIniKey::WaveBound, settings.WaveBound);
    Write(ini, TIniKey::WaveNo, settings.WaveNo);
    return SaveOwnerOnly(ini);
}

void TGlobal::SetSkinFile(const QString& skinName) {
    settings.SkinFile = skinName;
    WriteUserReg(skinName, QStringLiteral("Setting"), QStringLiteral("SkinFile"));
}

void TGlobal::SetTryUser() {
    session.UID = QStringLiteral("0");
    session.UNAME = QStringLiteral("试用用户");
    session.Cell = QStringLiteral("无");
    session.PASS.clear();
    session.IsTry = true;
    session.Flag = 0;
}

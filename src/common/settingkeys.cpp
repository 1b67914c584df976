#include "common/settingkeys.h"

#include "common/crypto.h"
#include "common/inifile.h"

namespace {

const QString kSection = QStringLiteral("Setting");

struct TIniKeyInfo {
    TIniKey key;
    const char* name;
    const char* fallback;
};

// Every key with the value used when it is missing (none: the built-in pass
// key, which an installation may override). No server, account or key of
// the updater is built in: they are installation data.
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
    {TIniKey::PGNAME, "PGNAME", ""},
    {TIniKey::dbName, "dbName", ""},
    {TIniKey::ftpserver, "ftpserver", ""},
    {TIniKey::ftpport, "ftpport", "21"},
    {TIniKey::ftpuser, "ftpuser", ""},
    {TIniKey::ftppass, "ftppass", ""},
    {TIniKey::ftppath, "ftppath", ""},
    {TIniKey::ver, "ver", "1"},
    {TIniKey::UpdateKey, "UpdateKey", ""},
};

const TIniKeyInfo& InfoOf(TIniKey key) {
    for (const TIniKeyInfo& info : kIniKeys)
        if (info.key == key)
            return info;
    Q_UNREACHABLE();
    return kIniKeys[0];
}

} // namespace

QString IniKeyName(TIniKey key) {
    return QLatin1String(InfoOf(key).name);
}

QString IniKeyDefault(TIniKey key) {
    const char* fallback = InfoOf(key).fallback;
    return fallback ? QString::fromLatin1(fallback) : kBuiltinPassKey;
}

QString ReadIniKey(const TIniFile& ini, TIniKey key) {
    return ini.readString(kSection, IniKeyName(key), IniKeyDefault(key));
}

bool HasIniKey(const TIniFile& ini, TIniKey key) {
    return ini.hasKey(kSection, IniKeyName(key));
}

void WriteIniKey(TIniFile& ini, TIniKey key, const QString& value) {
    ini.writeString(kSection, IniKeyName(key), value);
}

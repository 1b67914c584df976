#include "updater/updatesettings.h"

#include "common/inifile.h"
#include "common/system.h"

#include <QLocale>

#include <cmath>

namespace {

const QString kSection = QStringLiteral("Setting");

struct TUpdateKeyInfo {
    TUpdateKey key;
    const char* name;
    const char* fallback;
};

// Every key the updater reads, with the value used when it is missing. No
// server, account or key is built in: they are installation data.
constexpr TUpdateKeyInfo kUpdateKeys[] = {
    {TUpdateKey::ProjectName, "ProjectName", ""},
    {TUpdateKey::PGNAME, "PGNAME", ""},
    {TUpdateKey::dbName, "dbName", ""},
    {TUpdateKey::ftpserver, "ftpserver", ""},
    {TUpdateKey::ftpport, "ftpport", "21"},
    {TUpdateKey::ftpuser, "ftpuser", ""},
    {TUpdateKey::ftppass, "ftppass", ""},
    {TUpdateKey::ftppath, "ftppath", ""},
    {TUpdateKey::ver, "ver", "1"},
    {TUpdateKey::UpdateKey, "UpdateKey", ""},
};

const TUpdateKeyInfo& Info(TUpdateKey key) {
    for (const TUpdateKeyInfo& info : kUpdateKeys)
        if (info.key == key)
            return info;
    return kUpdateKeys[0];
}

} // namespace

QString UpdateKeyName(TUpdateKey key) {
    return QString::fromLatin1(Info(key).name);
}

TUpdateSettings TUpdateSettings::Load(const QString& appPath) {
    TUpdateSettings settings;
    settings.appPath = appPath;
    const TIniFile ini(settings.iniFile());
    auto read = [&ini](TUpdateKey key) {
        const TUpdateKeyInfo& info = Info(key);
        return ini.readString(kSection, QString::fromLatin1(info.name), QString::fromLatin1(info.fallback));
    };
    settings.projectName = read(TUpdateKey::ProjectName);
    settings.pgName = read(TUpdateKey::PGNAME);
    settings.dbName = read(TUpdateKey::dbName);
    settings.ftpServer = read(TUpdateKey::ftpserver);
    bool ok = false;
    const int port = read(TUpdateKey::ftpport).toInt(&ok);
    settings.ftpPort = ok && port > 0 && port < 65536 ? port : 21;
    settings.ftpUser = read(TUpdateKey::ftpuser);
    settings.ftpPass = read(TUpdateKey::ftppass);
    settings.ftpPath = read(TUpdateKey::ftppath);
    settings.ver = ParseVersion(read(TUpdateKey::ver));
    settings.updateKey = read(TUpdateKey::UpdateKey);
    return settings;
}

double ParseVersion(const QString& text) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    double value = QLocale::system().toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::c().toDouble(trimmed, &ok);
    return ok && std::isfinite(value) ? value : 1.0;
}

QString VersionText(double version) {
    return QString::number(version, 'g', QLocale::FloatingPointShortest);
}

double VersionOfFile(const QByteArray& bytes) {
    const qsizetype end = bytes.indexOf('\n');
    return ParseVersion(QString::fromLatin1(end < 0 ? bytes : bytes.left(end)).remove(u'\r'));
}

QString UpdaterFileName() {
    return QStringLiteral("wrenupdate") + ExecutableSuffix();
}

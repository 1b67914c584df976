/*
 * Loads the updater's settings from Setting.ini and turns version text into numbers, falling back
 * to version 1 whenever the text cannot be read.
 */
#include "updater/updatesettings.h"

#include "common/inifile.h"
#include "common/settingkeys.h"
#include "common/system.h"

#include <QLocale>

#include <cmath>

TUpdateSettings TUpdateSettings::Load(const QString& appPath) {
    TUpdateSettings settings;
    settings.appPath = appPath;
    const TIniFile ini(settings.iniFile());
    const auto read = [&ini](TIniKey key) { return ReadIniKey(ini, key); };
    settings.projectName = read(TIniKey::ProjectName);
    settings.pgName = read(TIniKey::PGNAME);
    settings.dbName = read(TIniKey::dbName);
    settings.ftpServer = read(TIniKey::ftpserver);
    bool ok = false;
    const int port = read(TIniKey::ftpport).toInt(&ok);
    // A port that is missing, not a number, or outside 1..65535 falls back to 21: "0" and "70000"
    // both give 21.
    settings.ftpPort = ok && port > 0 && port < 65536 ? port : 21;
    settings.ftpUser = read(TIniKey::ftpuser);
    settings.ftpPass = read(TIniKey::ftppass);
    settings.ftpPath = read(TIniKey::ftppath);
    settings.ver = ParseVersion(read(TIniKey::ver));
    settings.updateKey = read(TIniKey::UpdateKey);
    return settings;
}

double ParseVersion(const QString& text) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    // The system locale is tried first, then the C locale, so "1.5" is read even where the locale
    // writes "1,5". A value that is not finite gives 1.0.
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
    // Only the first line counts, read as Latin-1 with carriage returns removed, so a first line
    // of "2.1\r" from a file with Windows line ends gives 2.1.
    return ParseVersion(QString::fromLatin1(end < 0 ? bytes : bytes.left(end)).remove(u'\r'));
}

QString UpdaterFileName() {
    return QStringLiteral("wrenupdate") + ExecutableSuffix();
}

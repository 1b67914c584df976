#pragma once
// The updater's settings from Setting.ini and the paths of its work folder.
#include <QString>

// Thread affinity: a plain value, copied where needed.
struct TUpdateSettings {
    QString appPath; // program folder with a trailing "/"
    QString projectName;
    QString pgName;
    QString dbName;
    QString ftpServer;
    int ftpPort = 21;
    QString ftpUser;
    QString ftpPass;
    QString ftpPath;
    double ver = 1;
    // Base64 of the Ed25519 public key packages must be signed with.
    QString updateKey;

    // Reads appPath + "Setting.ini" (the updater's keys of common/settingkeys.h).
    static TUpdateSettings Load(const QString& appPath);

    QString iniFile() const { return appPath + QStringLiteral("Setting.ini"); }
    QString workFolder() const { return appPath + QStringLiteral("tmp/"); }
    QString versionFile() const { return workFolder() + projectName + QStringLiteral(".txt"); }
    QString packageFile() const { return workFolder() + projectName + QStringLiteral(".rar"); }
    QString extractDir() const { return workFolder() + projectName; }
    // Where a package is unpacked before its top folder becomes extractDir().
    QString unpackFolder() const { return workFolder() + QStringLiteral(".unpack/"); }
};

// A version as the system writes decimal numbers ("1.5"; "1,5" where the
// locale uses a comma); anything unreadable is version 1.
double ParseVersion(const QString& text);
// The shortest decimal form ("1.1", "2").
QString VersionText(double version);
// The first line of a version file as a version; an empty file, a blank or
// unreadable first line is version 1.
double VersionOfFile(const QByteArray& bytes);

// The updater program's file name ("wrenupdate", plus ".exe" on Windows).
QString UpdaterFileName();

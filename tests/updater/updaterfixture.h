#pragma once
// The updater's test fixture: an installation in the test's program folder,
// a loopback FTP server, RAR 4 packages written here and a signing key.
#include "testsupport.h"
#include "updater/manifest.h"
#include "updater/updatesettings.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <vector>

QByteArray ReadBytes(const QString& file); // "<missing>" when it cannot be read
void WriteBytes(const QString& file, const QByteArray& bytes);
// "ver" of the installation's Setting.ini.
QString InstalledVersion(const QString& home);

// The default release's update.sql: folders, a copy, a delete, a statement.
inline const QByteArray kScript = "DIRX  Skins\r\n"
                                  "dirx skins\\New\r\n"
                                  "copy skins/a.skn\r\n"
                                  "delx old.txt\r\n"
                                  "nope something ignored\r\n"
                                  "\r\n"
                                  "dbex INSERT INTO info VALUES ('NEW')\r\n";

struct TPackEntry {
    QString name;
    QByteArray data;
    bool folder = false;
};
// A stored-method RAR 4 archive of the entries.
QByteArray WriteRar4(const std::vector<TPackEntry>& entries);

// pyftpdlib on 127.0.0.1, serving a folder of its own.
class TFtpServer {
public:
    TFtpServer();
    ~TFtpServer();
    bool start();
    int port() const { return port_; }
    // The folder served.
    QString folder() const { return folder_.path() + QStringLiteral("/srv/"); }
    void put(const QString& name, const QByteArray& bytes) const;
    // The log of downloads: "RETR pub/wren.txt", "SENT ...", "INCOMPLETE ...".
    QStringList log() const;
    static QString user() { return QStringLiteral("updates"); }
    static QString password() { return QStringLiteral("s3cret-ftp"); }

private:
    QTemporaryDir folder_;
    QProcess process_;
    int port_ = 0;
};

class TUpdaterTest : public TProgramFolderTest {
protected:
    void SetUp() override;

public:
    // Setting.ini and a database for an installation at version ver.
    void install(const QString& ver = QStringLiteral("1.5"), bool withKey = true);
    TUpdateSettings settings() const { return TUpdateSettings::Load(home()); }
    // Puts the package on the server with, when signed, its signed version
    // file and signature as "wrenupdate sign" writes them; unsigned, with a
    // version file of the old kind (the version and a note).
    void publish(const QString& version, const QByteArray& package, bool sign = true,
                 const QString& from = {});
    // The manifest "wrenupdate sign" would write for package.
    TUpdateManifest manifestOf(const QByteArray& package, const QString& version) const;
    // A manifest for package made without the signing tool's checks:
    // generous bounds, the package's size and digest.
    static TUpdateManifest rawManifest(const QByteArray& package, const QString& version);
    // Puts a version file with manifest, signed with the test's key.
    void publishManifest(const TUpdateManifest& manifest);
    QByteArray signedManifest(const TUpdateManifest& manifest) const;
    // The package written to settings().packageFile() and checked against its
    // manifest at version, as the updater does after a download.
    TVerifiedPackage downloaded(const QByteArray& package, const QString& version);
    // The default package: a top folder "wren" with new program files,
    // the updater, the library, a database file and update.sql.
    static std::vector<TPackEntry> newRelease(const QByteArray& script);
    QStringList tableValues() const;

    TFtpServer ftp;
    QTemporaryDir keys;
    QString keyFile;
    QString publicKey;
};

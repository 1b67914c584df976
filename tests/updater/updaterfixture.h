#pragma once
// The updater's test fixture: an installation in the test's program folder,
// a loopback FTP server, RAR 4 packages written here and a signing key.
#include "testsupport.h"
#include "updater/updatesettings.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <vector>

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
    QString folder() const { return folder_.path() + u'/'; }
    void put(const QString& name, const QByteArray& bytes) const;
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
    // Puts version file, package and its signature on the server.
    void publish(const QString& version, const QByteArray& package, bool sign = true);
    QByteArray sign(const QByteArray& package) const;
    // The default package: a top folder "wren" with new program files,
    // the updater, the library, a database file and update.sql.
    static std::vector<TPackEntry> newRelease(const QByteArray& script);
    QStringList tableValues() const;

    TFtpServer ftp;
    QTemporaryDir keys;
    QString keyFile;
    QString publicKey;
};

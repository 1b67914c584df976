/*
 * Test fixture for the updater: it builds RAR 4 archives in memory, runs a loopback FTP server as
 * a python3 child process, and sets up a fake installation made of Setting.ini, placeholder
 * program files and a SQLite database. SetUp starts the server and makes a signing key, so every
 * later helper can use ftp.port(), keyFile and publicKey. install() must run before settings() or
 * downloaded(), because both read the Setting.ini it writes. Packages are signed through a copy
 * written to the keys folder, and the results are uploaded under "pub/" on the server.
 */
#include "updaterfixture.h"

#include "common/inifile.h"
#include "updater/signature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <zlib.h>

namespace {

// Little-endian and cut to the low 16 bits: 0x1234 gives the bytes 0x34, 0x12, and any higher bits
// are dropped.
void PutU16(QByteArray& bytes, uint32_t value) {
    bytes.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
}
// Little-endian, with the low half first: 0x11223344 gives 44 33 22 11.
void PutU32(QByteArray& bytes, uint32_t value) {
    PutU16(bytes, value & 0xFFFF);
    PutU16(bytes, value >> 16);
}
// zlib CRC-32 with a zero seed; Block keeps only its low 16 bits.
uint32_t Crc(const QByteArray& bytes) {
    return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}
// CRC16 | type | flags | size | body, the CRC over everything after it.
QByteArray Block(int type, uint32_t flags, const QByteArray& body) {
    // The CRC covers the type, flags, size and body, but not the two CRC bytes that go in front of
    // them.
    QByteArray header;
    header.append(char(type));
    PutU16(header, flags);
    // The size counts the whole block: 2 CRC bytes, 1 type byte, 2 flag bytes and 2 size bytes
    // make 7. A 6-byte body therefore gives 13.
    PutU16(header, uint32_t(7 + body.size()));
    header += body;
    QByteArray block;
    PutU16(block, Crc(header) & 0xFFFF);
    return block + header;
}

} // namespace

// An empty file that opens reads as an empty array, not as the marker text.
QByteArray ReadBytes(const QString& file) {
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
}

void WriteBytes(const QString& file, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    // A fatal assertion in a void helper returns only from this helper, so the write is skipped
    // and the test goes on with a failure recorded.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
}

QString InstalledVersion(const QString& home) {
    return TIniFile(home + QStringLiteral("Setting.ini"))
        .readString(QStringLiteral("Setting"), QStringLiteral("ver"));
}

// The layout is the fixed signature, one leading block with six zero bytes of body, one block per
// entry followed at once by its raw bytes, then a closing block with an empty body.
QByteArray WriteRar4(const std::vector<TPackEntry>& entries) {
    QByteArray rar = QByteArray::fromHex("526172211a0700");
    rar += Block(0x73, 0, QByteArray(6, '\0'));
    for (const TPackEntry& entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        QByteArray body;
        // With nothing compressed, the packed and unpacked sizes are the same byte count.
        PutU32(body, uint32_t(entry.data.size())); // packed size
        PutU32(body, uint32_t(entry.data.size())); // unpacked size
        body.append(char(3));                      // Unix
        PutU32(body, Crc(entry.data));
        PutU32(body, 0x5A8C0000);                 // a DOS time in 2025
        body.append(char(20)).append(char(0x30)); // version, stored
        // This is the length of the UTF-8 name in bytes, not in characters.
        PutU16(body, uint32_t(name.size()));
        // Octal Unix modes: 040755 for a directory and 0100644 for a regular file.
        PutU32(body, entry.folder ? 040755 : 0100644);
        body += name;
        rar += Block(0x74, entry.folder ? 0x80E0 : 0x8000, body) + entry.data;
    }
    rar += Block(0x7B, 0x4000, {});
    return rar;
}

TFtpServer::TFtpServer() = default;

// A server still running at teardown is killed, and the destructor waits up to five seconds for it
// to exit.
TFtpServer::~TFtpServer() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool TFtpServer::start() {
    QDir().mkpath(folder());
    // The script's stderr goes straight to the test's stderr, so only stdout is read here, looking
    // for the port.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("/usr/bin/python3"),
                   {SourceFolder() + QStringLiteral("/tests/updater/ftpserver.py"), folder(), user(),
                    password(), folder_.path() + QStringLiteral("/ftp.log")});
    if (!process_.waitForStarted(10000))
        return false;
    // Lines before "PORT " are skipped. The wait fails if 10 seconds pass with no output or if
    // stdout closes first.
    while (process_.waitForReadyRead(10000)) {
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine().trimmed();
            if (line.startsWith("PORT ")) {
                port_ = line.mid(5).toInt();
                // toInt() gives 0 for text it cannot parse, so a malformed port line counts as a
                // failure.
                return port_ > 0;
            }
        }
    }
    return false;
}

void TFtpServer::put(const QString& name, const QByteArray& bytes) const {
    // folder() ends with '/', so "pub/wren.rar" lands in the pub subfolder. Missing folders are
    // created and an existing file is overwritten.
    const QString file = folder() + name;
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
}

QStringList TFtpServer::log() const {
    QFile in(folder_.path() + QStringLiteral("/ftp.log"));
    // Before the server has logged anything the file may not exist, which yields an empty list.
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(in.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void TUpdaterTest::SetUp() {
    TProgramFolderTest::SetUp();
    // A fatal failure in SetUp stops the test before its body runs.
    ASSERT_TRUE(ftp.start()) << "the FTP server (python3-pyftpdlib) did not start";
    keyFile = keys.path() + QStringLiteral("/signing.pem");
    QString error;
    publicKey = GenerateSigningKey(keyFile, &error);
    // An empty public key means key generation failed, and error then holds the reason.
    ASSERT_FALSE(publicKey.isEmpty()) << qPrintable(error);
}

void TUpdaterTest::install(const QString& ver, bool withKey) {
    QByteArray ini =
        "[Setting]\r\nProjectName=wren\r\nPGNAME=wrenmms-not-running-in-tests\r\ndbName=mms.db\r\n"
        "ftpserver=127.0.0.1\r\n";
    // The port is only known after ftp.start(), so install() depends on SetUp having run.
    ini += "ftpport=" + QByteArray::number(ftp.port()) + "\r\n";
    ini +=
        "ftpuser=" + TFtpServer::user().toUtf8() + "\r\nftppass=" + TFtpServer::password().toUtf8() + "\r\n";
    ini += "ftppath=pub\r\nver=" + ver.toUtf8() + "\r\n";
    if (withKey)
        ini += "UpdateKey=" + publicKey.toLatin1() + "\r\n";
    writeFile(QStringLiteral("Setting.ini"), ini);
    writeFile(QStringLiteral("client.bin"), "old client");
    writeFile(QStringLiteral("lib.so"), "old lib");
    writeFile(QStringLiteral("old.txt"), "to be removed");
    writeFile(QStringLiteral("wrenupdate"), "running updater");
    writeFile(QStringLiteral("unrar.dll"), "old dll");
    // The old database is removed first so that CREATE TABLE cannot fail on an existing table when
    // install() runs twice.
    QFile::remove(path(QStringLiteral("mms.db")));
    // A unique connection name keeps this connection apart from any other one opened in the same
    // process.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path(QStringLiteral("mms.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE info (v TEXT)")));
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO info VALUES ('old')")));
        db.close();
    }
    // removeDatabase comes after the inner scope, once the QSqlDatabase and QSqlQuery objects that
    // use the connection have been destroyed.
    QSqlDatabase::removeDatabase(name);
}

namespace {

// Each call overwrites the same wren.rar in the given folder. EXPECT is used rather than ASSERT
// because this function returns a value.
QString WriteAside(const QTemporaryDir& folder, const QByteArray& package) {
    const QString file = folder.path() + QStringLiteral("/wren.rar");
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(package);
    return file;
}

} // namespace

TUpdateManifest TUpdaterTest::manifestOf(const QByteArray& package, const QString& version) const {
    TUpdateManifest manifest;
    QString error;
    // On failure the expectation is recorded and a default-constructed manifest is returned.
    EXPECT_TRUE(ManifestOfPackage(WriteAside(keys, package), version, {}, &manifest, &error))
        << qPrintable(error);
    return manifest;
}

TUpdateManifest TUpdaterTest::rawManifest(const QByteArray& package, const QString& version) {
    TUpdateManifest manifest;
    manifest.versionText = version;
    manifest.version = version.toDouble();
    manifest.project = QStringLiteral("wren");
    manifest.packageSize = package.size();
    // QCryptographicHash::hash returns the raw 32-byte digest, not hex text.
    manifest.sha256 = QCryptographicHash::hash(package, QCryptographicHash::Sha256);
    manifest.unpackedSize = 1 << 20;
    manifest.entries = 100;
    return manifest;
}

QByteArray TUpdaterTest::signedManifest(const TUpdateManifest& manifest) const {
    QString error;
    const QByteArray text = SignedManifestText(manifest, keyFile, &error);
    EXPECT_FALSE(text.isEmpty()) << qPrintable(error);
    return text;
}

void TUpdaterTest::publishManifest(const TUpdateManifest& manifest) {
    ftp.put(QStringLiteral("pub/wren.txt"), signedManifest(manifest));
}

void TUpdaterTest::publish(const QString& version, const QByteArray& package, bool signIt,
                           const QString& from) {
    ftp.put(QStringLiteral("pub/wren.rar"), package);
    if (!signIt) {
        // This plain two-line file has nothing signed in it, matching the unsigned case.
        ftp.put(QStringLiteral("pub/wren.txt"), version.toUtf8() + "\r\nnotes that are ignored\r\n");
        return;
    }
    const QString file = WriteAside(keys, package);
    QStringList written;
    QString error;
    ASSERT_TRUE(ReleasePackage(file, keyFile, version, from, &written, &error)) << qPrintable(error);
    for (const QString& name : written) {
        QFile in(name);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        // Each file written by ReleasePackage is uploaded under "pub/" with only its file name,
        // whatever folder it was written to.
        ftp.put(QStringLiteral("pub/") + QFileInfo(name).fileName(), in.readAll());
    }
}

TVerifiedPackage TUpdaterTest::downloaded(const QByteArray& package, const QString& version) {
    const TUpdateSettings installed = settings();
    QDir().mkpath(installed.workFolder());
    QFile out(installed.packageFile());
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(package);
    out.close();
    TSignedManifest manifest = TSignedManifest::None();
    TVerifiedPackage verified = TVerifiedPackage::None();
    QString error;
    // The manifest is signed with the test key but read back with the installation's UpdateKey and
    // project name. This only succeeds after install() with its key and the default project
    // "wren".
    EXPECT_TRUE(ReadSignedManifest(signedManifest(manifestOf(package, version)), installed.updateKey,
                                   installed.projectName, &manifest, &error))
        << qPrintable(error);
    EXPECT_TRUE(VerifyPackageFile(installed.packageFile(), manifest, &verified, &error)) << qPrintable(error);
    return verified;
}

std::vector<TPackEntry> TUpdaterTest::newRelease(const QByteArray& script) {
    // Each folder entry comes before the files inside it. Folder entries have empty data and the
    // folder flag set.
    return {{QStringLiteral("wren"), {}, true},
            {QStringLiteral("wren/client.bin"), "new client"},
            {QStringLiteral("wren/lib.so"), "new lib"},
            {QStringLiteral("wren/WrenUpdate"), "new updater"},
            {QStringLiteral("wren/unrar.dll"), "new dll"},
            {QStringLiteral("wren/MMS.db"), "a database that must not replace the live one"},
            {QStringLiteral("wren/skins"), {}, true},
            {QStringLiteral("wren/skins/a.skn"), "QWidget { }"},
            {QStringLiteral("wren/update.sql"), script}};
}

QStringList TUpdaterTest::tableValues() const {
    const QString name = QUuid::createUuid().toString();
    QStringList values;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path(QStringLiteral("mms.db")));
        // If the database cannot be opened, the result is an empty list.
        if (db.open()) {
            // Ordering by rowid returns values in insertion order, so right after install() the
            // list is just "old".
            QSqlQuery query(QStringLiteral("SELECT v FROM info ORDER BY rowid"), db);
            while (query.next())
                values << query.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return values;
}

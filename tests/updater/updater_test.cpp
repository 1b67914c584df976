// The updater: version and script rules, unpacking, signatures, the
// interrupted install, and whole runs against a loopback FTP server.
#include "updaterfixture.h"

#include "common/files.h"
#include "common/inifile.h"
#include "updater/applyupdate.h"
#include "updater/frmupdater.h"
#include "updater/signature.h"
#include "updater/unpack.h"
#include "updater/updater.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray ReadBytes(const QString& file) {
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
}

void WriteBytes(const QString& file, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
}

QString InstalledVersion(const QString& home) {
    return TIniFile(home + QStringLiteral("Setting.ini"))
        .readString(QStringLiteral("Setting"), QStringLiteral("ver"));
}

const QByteArray kScript = "DIRX  Skins\r\n"
                           "dirx skins\\New\r\n"
                           "copy skins/a.skn\r\n"
                           "delx old.txt\r\n"
                           "nope something ignored\r\n"
                           "\r\n"
                           "dbex INSERT INTO info VALUES ('NEW')\r\n";

} // namespace

TEST(UpdateRules, VersionsCompareAsDecimalNumbers) {
    struct TCase {
        const char* installed;
        QByteArray versionFile;
        bool newer;
    } cases[] = {
        {"1.5", "1.10\r\n", false}, // 1.10 is less than 1.5
        {"1.5", "1.6", true},
        {"", "\r\n2\r\n", false}, // blank first line counts as 1; a missing ver is 1
        {"abc", "1.01", true},    // an unreadable ver is 1
        {"2", "2", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(VersionOfFile(c.versionFile) > ParseVersion(QString::fromLatin1(c.installed)), c.newer)
            << c.installed << " / " << c.versionFile.constData();
    EXPECT_EQ(VersionText(ParseVersion(QStringLiteral("1.10"))), QStringLiteral("1.1"));
    EXPECT_EQ(VersionText(2.0), QStringLiteral("2"));
}

TEST(UpdateRules, ScriptLinesSplitAfterTheFifthCharacter) {
    struct TCase {
        const char* line;
        const char* command;
        const char* argument;
    } cases[] = {
        {"DIRX  Skins\\New", "dirx", "skins\\new"},
        {"  dbex UPDATE T SET a='X'  ", "dbex", "update t set a='x'"},
        {"dirx", "dirx", ""},
        {"cop", "cop", ""},
        {"copyfile.txt", "copyf", "ile.txt"}, // the word is always five characters
    };
    for (const TCase& c : cases) {
        const TScriptLine line = ParseScriptLine(QString::fromLatin1(c.line));
        EXPECT_EQ(line.command, QString::fromLatin1(c.command)) << c.line;
        EXPECT_EQ(line.argument, QString::fromLatin1(c.argument)) << c.line;
    }
}

using TUnpackTest = TProgramFolderTest;

TEST_F(TUnpackTest, PathsStayInsideTheirFolder) {
    QDir().mkpath(path(QStringLiteral("app/sub")));
    ASSERT_TRUE(QFile::link(QDir::tempPath(), path(QStringLiteral("app/out"))));
    const QString base = path(QStringLiteral("app/"));
    struct TCase {
        const char* relative;
        bool inside;
    } cases[] = {{"sub/a.txt", true},    {"sub\\b.txt", true},   {"", true},       {"../x", false},
                 {"sub/../../x", false}, {"/etc/passwd", false}, {"c:\\x", false}, {"out/x", false}};
    for (const TCase& c : cases)
        EXPECT_EQ(!PathInside(base, QString::fromLatin1(c.relative)).isEmpty(), c.inside) << c.relative;
}

TEST_F(TUnpackTest, EveryFormatUnpacksWithItsFolders) {
    const QString source = path(QStringLiteral("src/"));
    WriteBytes(source + QStringLiteral("wren/a.txt"), "alpha");
    WriteBytes(source + QStringLiteral("wren/sub/b.txt"), QByteArray(70000, 'b'));
    for (const char* format : {"rar", "zip", "7z", "tar"}) {
        SCOPED_TRACE(format);
        const QString archive = path(QStringLiteral("pack.") + QLatin1String(format));
        if (QLatin1String(format) == QLatin1String("rar")) {
            WriteBytes(archive, WriteRar4({{QStringLiteral("wren"), {}, true},
                                           {QStringLiteral("wren/a.txt"), "alpha"},
                                           {QStringLiteral("wren/sub/b.txt"), QByteArray(70000, 'b')}}));
        } else {
            ASSERT_EQ(QProcess::execute(QStringLiteral("bsdtar"),
                                        {QStringLiteral("-a"), QStringLiteral("-cf"), archive,
                                         QStringLiteral("-C"), source, QStringLiteral("wren")}),
                      0);
        }
        const QString target = path(QStringLiteral("out-") + QLatin1String(format) + u'/');
        QString error;
        ASSERT_TRUE(UnpackPackage(archive, target, &error)) << qPrintable(error);
        EXPECT_EQ(ReadBytes(target + QStringLiteral("wren/a.txt")), "alpha");
        EXPECT_EQ(ReadBytes(target + QStringLiteral("wren/sub/b.txt")), QByteArray(70000, 'b'));
    }
}

TEST_F(TUnpackTest, StoredRarDataIsCheckedAgainstItsCrc) {
    QByteArray rar = WriteRar4({{QStringLiteral("wren/a.txt"), "alpha data"}});
    const qsizetype at = rar.indexOf("alpha data");
    rar[at] = 'A'; // the headers stay sound; only the data changed
    WriteBytes(path(QStringLiteral("bad.rar")), rar);
    QString error;
    EXPECT_FALSE(UnpackPackage(path(QStringLiteral("bad.rar")), path(QStringLiteral("out/")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("校验错误"))) << qPrintable(error);
}

TEST_F(TUnpackTest, EntriesLeadingOutOfTheFolderRefuseTheWholePackage) {
    // A link entry and a ".." entry written by bsdtar, and RAR entries by hand.
    const QString source = path(QStringLiteral("src/"));
    WriteBytes(source + QStringLiteral("wren/a.txt"), "alpha");
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc"), source + QStringLiteral("wren/etc")));
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("bsdtar"), {QStringLiteral("-cf"), path(QStringLiteral("link.tar")),
                                                     QStringLiteral("-C"), source, QStringLiteral("wren")}),
        0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("bsdtar"),
                                {QStringLiteral("-cf"), path(QStringLiteral("dots.tar")),
                                 QStringLiteral("-s"), QStringLiteral(",^wren/a.txt,../../escaped.txt,"),
                                 QStringLiteral("-C"), source, QStringLiteral("wren/a.txt")}),
              0);
    WriteBytes(path(QStringLiteral("dots.rar")),
               WriteRar4({{QStringLiteral("wren/ok.txt"), "ok"}, {QStringLiteral("../escaped.txt"), "out"}}));
    WriteBytes(
        path(QStringLiteral("abs.rar")),
        WriteRar4({{QStringLiteral("wren/ok.txt"), "ok"}, {path(QStringLiteral("abs-escaped.txt")), "out"}}));
    for (const char* name : {"link.tar", "dots.tar", "dots.rar", "abs.rar"}) {
        SCOPED_TRACE(name);
        const QString target = path(QStringLiteral("deep/tmp/"));
        QDir(path(QStringLiteral("deep"))).removeRecursively();
        QString error;
        EXPECT_FALSE(UnpackPackage(path(QLatin1String(name)), target, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("拒绝更新"))) << qPrintable(error);
        EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("wren"))) << "nothing may be written";
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("deep/escaped.txt"))));
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("escaped.txt"))));
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("abs-escaped.txt"))));
    }
}

TEST_F(TUnpackTest, OnlyTheConfiguredKeysSignatureIsAccepted) {
    QTemporaryDir keys;
    QString error;
    const QString key = GenerateSigningKey(keys.filePath(QStringLiteral("a.pem")), &error);
    const QString otherKey = GenerateSigningKey(keys.filePath(QStringLiteral("b.pem")), &error);
    ASSERT_FALSE(key.isEmpty());
    EXPECT_EQ(PublicKeyOf(keys.filePath(QStringLiteral("a.pem")), &error), key);
    const QString package = path(QStringLiteral("p.rar"));
    WriteBytes(package, WriteRar4({{QStringLiteral("wren/a.txt"), "alpha"}}));
    ASSERT_TRUE(SignPackage(package, keys.filePath(QStringLiteral("a.pem")), &error)) << qPrintable(error);
    const QString signature = package + QStringLiteral(".sig");

    TVerifiedPackage verified = TVerifiedPackage::None();
    EXPECT_TRUE(VerifyPackageSignature(package, signature, key, &verified, &error)) << qPrintable(error);
    EXPECT_TRUE(verified.valid());

    struct TCase {
        const char* what;
        QString key;
        std::function<void()> spoil;
        const char* reason;
    } cases[] = {
        {"no key configured", QString(), [] {}, "未配置更新包公钥"},
        {"a malformed key", QStringLiteral("not base64!"), [] {}, "格式错误"},
        {"another key", otherKey, [] {}, "签名无效"},
        {"a changed package", key,
         [&] {
             QByteArray bytes = ReadBytes(package);
             bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] ^ 1);
             WriteBytes(package, bytes);
         },
         "签名无效"},
        {"a cut signature", key, [&] { WriteBytes(signature, ReadBytes(signature).left(40)); }, "签名无效"},
    };
    for (const TCase& c : cases) {
        c.spoil();
        TVerifiedPackage refused = TVerifiedPackage::None();
        EXPECT_FALSE(VerifyPackageSignature(package, signature, c.key, &refused, &error)) << c.what;
        EXPECT_FALSE(refused.valid()) << c.what;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << c.what << ": " << qPrintable(error);
    }
}

// The install is killed after each of its file steps in turn; the client's
// start-up then finishes it, and the installation is the new version whole.
TEST_F(TUpdaterTest, AnInstallKilledAtAnyStepIsFinishedByTheNextStart) {
    const QByteArray rar = WriteRar4(newRelease(kScript));
    for (int killAt = 0;; ++killAt) {
        SCOPED_TRACE(killAt);
        install();
        QDir(path(QStringLiteral("tmp"))).removeRecursively();
        QDir(path(QStringLiteral("skins"))).removeRecursively();
        const TUpdateSettings before = settings();
        WriteBytes(before.packageFile(), rar);
        WriteBytes(before.signatureFile(), sign(rar));
        TVerifiedPackage package = TVerifiedPackage::None();
        QString error;
        ASSERT_TRUE(VerifyPackageSignature(before.packageFile(), before.signatureFile(), before.updateKey,
                                           &package, &error));
        ASSERT_TRUE(UnpackPackage(before.packageFile(), before.workFolder(), &error)) << qPrintable(error);

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TApplyUpdate apply(before, 2.5);
            apply.afterFileStep = [killAt](int step) {
                if (step == killAt)
                    ::kill(::getpid(), SIGKILL);
            };
            apply.run(package);
            ::_exit(apply.statusText() == QStringLiteral("更新完成") ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const bool finished = WIFEXITED(status);
        if (!finished) {
            ASSERT_TRUE(WIFSIGNALED(status));
            // The client's start-up runs what is left.
            ASSERT_TRUE(RunFileJournal(path(QStringLiteral("tmp/update.journal")), &error))
                << qPrintable(error);
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        EXPECT_EQ(ReadBytes(path(QStringLiteral("client.bin"))), "new client");
        EXPECT_EQ(ReadBytes(path(QStringLiteral("lib.so"))), "new lib");
        EXPECT_EQ(ReadBytes(path(QStringLiteral("skins/a.skn"))), "QWidget { }");
        EXPECT_TRUE(QFileInfo(path(QStringLiteral("skins/new"))).isDir());
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("old.txt"))));
        EXPECT_EQ(tableValues(), (QStringList{QStringLiteral("old"), QStringLiteral("new")}));
        EXPECT_EQ(InstalledVersion(home()), QStringLiteral("2.5"));
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("tmp/update.journal"))));
        if (finished)
            break;
        ASSERT_LT(killAt, 50);
    }
}

TEST_F(TUpdaterTest, NoUpdateWhenTheServerVersionIsNotGreater) {
    install(QStringLiteral("1.5"));
    publish(QStringLiteral("1.10"), WriteRar4(newRelease(kScript)));
    TUpdater updater(settings());
    EXPECT_EQ(updater.checkAndUpdate(), TUpdater::TOutcome::Idle);
    EXPECT_EQ(updater.status(), QStringLiteral("无需更新"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("tmp/wren.rar"))));
    EXPECT_FALSE(updater.restartClient());
}

TEST_F(TUpdaterTest, ANewerVersionIsInstalledEndToEnd) {
    install(QStringLiteral("1.5"));
    publish(QStringLiteral("2"), WriteRar4(newRelease(kScript)));
    TUpdater updater(settings());
    updater.setPauseMilliseconds(0);
    QStringList statuses;
    QObject::connect(&updater, &TUpdater::statusChanged,
                     [&statuses](const QString& text) { statuses << text; });

    ASSERT_EQ(updater.checkAndUpdate(), TUpdater::TOutcome::Updated) << qPrintable(statuses.join(u'|'));
    EXPECT_EQ(statuses,
              (QStringList{QStringLiteral("正在连接.."),
                           QStringLiteral("检查到新版本:2 当前版本:1.5....正在下载...."),
                           QStringLiteral("下载完成,正在解压...."), QStringLiteral("解压完成,正在更新...."),
                           QStringLiteral("备份数据库到tmp目录,开始更新.."), QStringLiteral("更新完成")}));
    EXPECT_TRUE(updater.restartClient());
    EXPECT_EQ(ReadBytes(path(QStringLiteral("client.bin"))), "new client");
    EXPECT_EQ(ReadBytes(path(QStringLiteral("lib.so"))), "new lib");
    // The script: folders (lower case), the copy, the delete, the statement.
    EXPECT_EQ(ReadBytes(path(QStringLiteral("skins/a.skn"))), "QWidget { }");
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("skins/new"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("old.txt"))));
    EXPECT_EQ(tableValues(), (QStringList{QStringLiteral("old"), QStringLiteral("new")}));
    EXPECT_EQ(InstalledVersion(home()), QStringLiteral("2"));
    // The updater and the library wait in tmp/ for the client; the running ones are untouched.
    EXPECT_EQ(ReadBytes(path(QStringLiteral("tmp/wrenupdate"))), "new updater");
    EXPECT_EQ(ReadBytes(path(QStringLiteral("tmp/unrar.dll"))), "new dll");
    EXPECT_EQ(ReadBytes(path(QStringLiteral("wrenupdate"))), "running updater");
    EXPECT_EQ(ReadBytes(path(QStringLiteral("unrar.dll"))), "old dll");
    // The backup holds the database as it was before the script.
    const QString backupName = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), backupName);
        db.setDatabaseName(path(QStringLiteral("tmp/mms.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery query(QStringLiteral("SELECT group_concat(v) FROM info"), db);
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toString(), QStringLiteral("old"));
    }
    QSqlDatabase::removeDatabase(backupName);
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(TUpdaterTest, AMissingFileOnTheServerIsAConnectionError) {
    for (const char* missing : {"pub/wren.txt", "pub/wren.rar"}) {
        SCOPED_TRACE(missing);
        install(QStringLiteral("1.5"));
        publish(QStringLiteral("3"), WriteRar4(newRelease(kScript)));
        QFile::remove(ftp.folder() + QLatin1String(missing));
        TUpdater updater(settings());
        EXPECT_EQ(updater.checkAndUpdate(), TUpdater::TOutcome::Idle);
        EXPECT_EQ(updater.status(), QStringLiteral("连接错误"));
        EXPECT_FALSE(updater.detail().isEmpty());
        EXPECT_EQ(InstalledVersion(home()), QStringLiteral("1.5"));
    }
}

TEST_F(TUpdaterTest, AnUnverifiedPackageIsRefusedBeforeAnythingIsTouched) {
    struct TCase {
        const char* what;
        bool withKey;
        std::function<void(TUpdaterTest&)> serve;
        const char* status;
    } cases[] = {
        {"a signature over another package", true,
         [](TUpdaterTest& t) {
             const QByteArray rar = WriteRar4(newRelease(kScript));
             t.publish(QStringLiteral("3"), rar, false);
             t.ftp.put(QStringLiteral("pub/wren.rar.sig"), t.sign(rar + "x"));
         },
         "更新包签名无效,拒绝更新"},
        {"no signature", true,
         [](TUpdaterTest& t) { t.publish(QStringLiteral("3"), WriteRar4(newRelease(kScript)), false); },
         "更新包没有签名文件,拒绝更新"},
        {"no key configured", false,
         [](TUpdaterTest& t) { t.publish(QStringLiteral("3"), WriteRar4(newRelease(kScript))); },
         "未配置更新包公钥(UpdateKey),拒绝更新"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        install(QStringLiteral("1.5"), c.withKey);
        QFile::remove(ftp.folder() + QStringLiteral("pub/wren.rar.sig"));
        c.serve(*this);
        TUpdater updater(settings());
        updater.setPauseMilliseconds(0);
        EXPECT_EQ(updater.checkAndUpdate(), TUpdater::TOutcome::Idle);
        EXPECT_EQ(updater.status(), QString::fromUtf8(c.status));
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("tmp/wren")))) << "never unpacked";
        EXPECT_EQ(ReadBytes(path(QStringLiteral("client.bin"))), "old client");
        EXPECT_EQ(InstalledVersion(home()), QStringLiteral("1.5"));
        EXPECT_FALSE(updater.restartClient());
    }
}

TEST_F(TUpdaterTest, APackageEntryOutsideTheWorkFolderIsRefused) {
    install(QStringLiteral("1.5"));
    std::vector<TPackEntry> entries = newRelease(kScript);
    entries.push_back({QStringLiteral("wren/../../client.bin"), "planted"});
    publish(QStringLiteral("3"), WriteRar4(entries));
    TUpdater updater(settings());
    EXPECT_EQ(updater.checkAndUpdate(), TUpdater::TOutcome::Idle);
    EXPECT_TRUE(updater.status().contains(QStringLiteral("拒绝更新"))) << qPrintable(updater.status());
    EXPECT_EQ(ReadBytes(path(QStringLiteral("client.bin"))), "old client");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("tmp/wren"))));
    EXPECT_EQ(InstalledVersion(home()), QStringLiteral("1.5"));
}

TEST_F(TUpdaterTest, AScriptLineReachingOutsideTheProgramFolderRefusesTheUpdate) {
    for (const char* line :
         {"copy ../../outside.txt", "delx /etc/hostname", "dirx ..\\outside", "regx ../x.dll"}) {
        SCOPED_TRACE(line);
        install(QStringLiteral("1.5"));
        prompter.messages.clear();
        publish(QStringLiteral("3"), WriteRar4(newRelease(kScript + QByteArray(line) + "\r\n")));
        TUpdater updater(settings());
        updater.setPauseMilliseconds(0);
        EXPECT_EQ(updater.checkAndUpdate(), TUpdater::TOutcome::Idle);
        // The dbex before the refused line ran on a copy only: the live
        // database is untouched, so the plain failure text.
        EXPECT_EQ(updater.status(), QStringLiteral("更新失败.."));
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("更新失败..脚本命令超出程序目录")))
            << qPrintable(prompter.lastText());
        EXPECT_EQ(ReadBytes(path(QStringLiteral("client.bin"))), "old client");
        EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("old.txt"))));
        EXPECT_EQ(tableValues(), QStringList{QStringLiteral("old")});
        EXPECT_EQ(InstalledVersion(home()), QStringLiteral("1.5"));
        EXPECT_TRUE(updater.restartClient()) << "the client was closed, so it is started again";
    }
}

// A file that cannot be replaced (a folder in its place) stops the update
// before the first change, not half-way.
TEST_F(TUpdaterTest, AFileThatCannotBeReplacedStopsTheUpdateBeforeAnyChange) {
    install(QStringLiteral("1.5"));
    QFile::remove(path(QStringLiteral("lib.so")));
    QDir().mkpath(path(QStringLiteral("lib.so")));
    publish(QStringLiteral("3"), WriteRar4(newRelease(kScript)));
    TUpdater updater(settings());
    updater.setPauseMilliseconds(0);
    EXPECT_EQ(updater.checkAndUpdate(), TUpdater::TOutcome::Idle);
    EXPECT_EQ(updater.status(), QStringLiteral("覆盖文件lib.so失败:") + QString::number(EISDIR));
    EXPECT_EQ(ReadBytes(path(QStringLiteral("client.bin"))), "old client");
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("old.txt"))));
    EXPECT_EQ(tableValues(), QStringList{QStringLiteral("old")});
    EXPECT_EQ(InstalledVersion(home()), QStringLiteral("1.5"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("tmp/update.journal"))));
}

// While an earlier installation cannot be finished, its files in tmp/ are
// kept: a new check would delete what the installation still needs.
TEST_F(TUpdaterTest, AnUnfinishableEarlierInstallKeepsItsFiles) {
    install(QStringLiteral("1.5"));
    publish(QStringLiteral("3"), WriteRar4(newRelease(kScript)));
    WriteBytes(path(QStringLiteral("tmp/wren/lib.so")), "new lib");
    QDir().mkpath(path(QStringLiteral("blocked")));
    ASSERT_TRUE(WriteFileJournal(path(QStringLiteral("tmp/update.journal")),
                                 {{TFileStep::TKind::Move, path(QStringLiteral("tmp/wren/lib.so")),
                                   path(QStringLiteral("blocked"))}}));
    TUpdater updater(settings());
    EXPECT_EQ(updater.checkAndUpdate(), TUpdater::TOutcome::Blocked);
    EXPECT_EQ(updater.status(), QStringLiteral("上次更新未完成,请重新安装"));
    EXPECT_EQ(ReadBytes(path(QStringLiteral("tmp/wren/lib.so"))), "new lib");
}

TEST_F(TUpdaterTest, TheWindowShowsTheDownloadAndARefusedPackage) {
    install(QStringLiteral("1.5"));
    // Big enough for several progress reports.
    std::vector<TPackEntry> entries = newRelease(kScript);
    entries.push_back({QStringLiteral("wren/big.bin"), QByteArray(24 * 1024 * 1024, 'z')});
    const QByteArray rar = WriteRar4(entries);
    publish(QStringLiteral("3"), rar, false);
    ftp.put(QStringLiteral("pub/wren.rar.sig"), sign(rar + "x"));
    TUpdater updater(settings());
    updater.setPauseMilliseconds(0);
    TFrmUpdater window(updater);
    window.show();
    const QString folder = qEnvironmentVariable("WREN_SCREENSHOT_DIR", home());
    bool grabbed = false;
    QObject::connect(&updater, &TUpdater::progressChanged, &window, [&](qint64 received, qint64 total) {
        if (!grabbed && total > 0 && received > total / 3) {
            grabbed = true;
            EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/wrenupdate-downloading.png")));
            EXPECT_FALSE(window.findChild<QPushButton*>(QStringLiteral("BtnUpdate"))->isEnabled());
        }
    });
    window.findChild<QPushButton*>(QStringLiteral("BtnUpdate"))->click();
    EXPECT_TRUE(grabbed);
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("Panel1"))->text(),
              QStringLiteral("更新包签名无效,拒绝更新"));
    EXPECT_TRUE(window.findChild<QPushButton*>(QStringLiteral("BtnUpdate"))->isEnabled());
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/wrenupdate-refused.png")));
    // Idle: cancel closes without a question.
    window.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(prompter.messages.empty());
}

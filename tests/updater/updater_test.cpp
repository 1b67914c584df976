// The updater: whole runs against a loopback FTP server, the window, and an
// install killed at every step.
#include "updaterfixture.h"

#include "common/files.h"
#include "updater/applyupdate.h"
#include "updater/frmupdater.h"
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

// The install is killed after each of its file steps in turn; the client's
// start-up or the updater's then finishes it, and the installation is the
// new version whole.
TEST_F(TUpdaterTest, AnInstallKilledAtAnyStepIsFinishedByTheNextStart) {
    const QByteArray rar = WriteRar4(newRelease(kScript));
    for (int killAt = 0;; ++killAt) {
        SCOPED_TRACE(killAt);
        install();
        QDir(path(QStringLiteral("tmp"))).removeRecursively();
        QDir(path(QStringLiteral("skins"))).removeRecursively();
        const TUpdateSettings before = settings();
        const TVerifiedPackage package = downloaded(rar, QStringLiteral("2.5"));
        ASSERT_TRUE(package.valid());
        QString error;
        ASSERT_TRUE(
            UnpackPackage(before.packageFile(), before.workFolder(), package.manifest().limits(), &error))
            << qPrintable(error);

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TApplyUpdate apply(before);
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
        if (!finished && killAt % 2 == 0) {
            ASSERT_TRUE(WIFSIGNALED(status));
            // The client's start-up runs what is left.
            ASSERT_TRUE(RunFileJournal(path(QStringLiteral("tmp/update.journal")), &error))
                << qPrintable(error);
        } else if (!finished) {
            ASSERT_TRUE(WIFSIGNALED(status));
            // The updater's start runs it, saying so and counting the steps.
            TUpdater updater(before);
            QStringList statuses;
            QObject::connect(&updater, &TUpdater::statusChanged,
                             [&statuses](const QString& text) { statuses << text; });
            std::pair<int, int> steps{-1, -1};
            QObject::connect(&updater, &TUpdater::stepsChanged, [&steps](int done, int total) {
                steps = {done, total};
            });
            ASSERT_TRUE(updater.finishInterruptedInstall()) << qPrintable(updater.detail());
            EXPECT_EQ(statuses, (QStringList{QStringLiteral("正在完成上次未完成的更新"),
                                             QStringLiteral("上次未完成的更新已完成")}));
            // Every step is counted; the ones left are done (none after the last).
            EXPECT_GE(steps.second, killAt + 1);
            EXPECT_EQ(steps.first, steps.second > killAt + 1 ? steps.second : 0);
            EXPECT_EQ(updater.settings().ver, 2.5) << "the version it recorded is read again";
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

// The release is made by the real "wrenupdate sign"; the updater reads its
// manifest, then fetches the package it names, and installs it.
TEST_F(TUpdaterTest, ANewerVersionIsInstalledEndToEnd) {
    install(QStringLiteral("1.5"));
    const QString release = keys.path() + QStringLiteral("/release/");
    WriteBytes(release + QStringLiteral("wren.rar"), WriteRar4(newRelease(kScript)));
    QProcess sign;
    sign.start(BuiltProgramFolder() + QStringLiteral("/wrenupdate"),
               {QStringLiteral("sign"), keyFile, release + QStringLiteral("wren.rar"), QStringLiteral("2"),
                QStringLiteral("1.2")});
    ASSERT_TRUE(sign.waitForFinished(20000));
    ASSERT_EQ(sign.exitCode(), 0) << sign.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(sign.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{release + QStringLiteral("wren.rar.sig"), release + QStringLiteral("wren.txt")}));
    for (const char* name : {"wren.rar", "wren.rar.sig", "wren.txt"})
        ftp.put(QStringLiteral("pub/") + QLatin1String(name), ReadBytes(release + QLatin1String(name)));
    // The first line stays the version, for updaters that read only that.
    EXPECT_TRUE(ReadBytes(release + QStringLiteral("wren.txt")).startsWith("2\r\n"));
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
    // The manifest first, then the package; the signature file is for older updaters.
    EXPECT_EQ(ftp.log(),
              (QStringList{QStringLiteral("RETR pub/wren.txt"), QStringLiteral("SENT pub/wren.txt"),
                           QStringLiteral("RETR pub/wren.rar"), QStringLiteral("SENT pub/wren.rar")}));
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

TEST_F(TUpdaterTest, APackageEntryOutsideTheWorkFolderIsRefused) {
    install(QStringLiteral("1.5"));
    std::vector<TPackEntry> entries = newRelease(kScript);
    entries.push_back({QStringLiteral("wren/../../client.bin"), "planted"});
    // The signing tool refuses such a package: its manifest is made by hand.
    const QByteArray rar = WriteRar4(entries);
    ftp.put(QStringLiteral("pub/wren.rar"), rar);
    publishManifest(rawManifest(rar, QStringLiteral("3")));
    TUpdater updater(settings());
    EXPECT_EQ(updater.checkAndUpdate(), TUpdater::TOutcome::Idle);
    EXPECT_TRUE(updater.status().contains(QStringLiteral("拒绝更新"))) << qPrintable(updater.status());
    EXPECT_EQ(ReadBytes(path(QStringLiteral("client.bin"))), "old client");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("tmp/wren"))));
    EXPECT_EQ(InstalledVersion(home()), QStringLiteral("1.5"));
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
    // The manifest names a package of the same size with another client.
    entries[1].data = "new clienT";
    publish(QStringLiteral("3"), WriteRar4(entries));
    ftp.put(QStringLiteral("pub/wren.rar"), rar);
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
              QStringLiteral("更新包与更新清单不符,拒绝更新"));
    EXPECT_TRUE(window.findChild<QPushButton*>(QStringLiteral("BtnUpdate"))->isEnabled());
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/wrenupdate-refused.png")));
    // Idle: cancel closes without a question.
    window.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(prompter.messages.empty());
}

/*
 * TUpdater runs one update on the GUI thread. It first finishes any installation whose journal is
 * still in the work folder and clears what earlier runs left behind. Then it downloads the
 * manifest over FTP, and only when the signed manifest names a newer version does it fetch, verify
 * and unpack the package. The project folder from the package is moved into place before
 * TApplyUpdate installs it. Every long step handles events through progress callbacks, and those
 * callbacks return false once cancelled_ is set, which is how cancel() stops a download. busy_
 * turns away a second check started by an event handled during one.
 */
#include "updater/updater.h"

#include "common/files.h"
#include "common/prompter.h"
#include "updater/applyupdate.h"
#include "updater/ftpfetch.h"
#include "updater/manifest.h"
#include "updater/unpack.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

// A symbolic link is removed as a link rather than followed: a link to a folder goes through
// QFile::remove, so removeRecursively never walks into its target. Plain files are removed the
// same way, and only a real folder is emptied recursively.
bool DeleteFolderTree(const QString& folder) {
    const QFileInfo info(folder);
    // A missing path counts as success. A dangling link fails exists() yet still has to be
    // removed, hence the isSymLink test.
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(folder);
    return QDir(folder).removeRecursively();
}

TUpdater::TUpdater(TUpdateSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {}

// Only statuses that carry a detail are logged, as text and detail. The signal carries the short
// text alone, and the detail stays readable through detail().
void TUpdater::setStatus(const QString& text, const QString& detail) {
    status_ = text;
    detail_ = detail;
    if (!detail.isEmpty())
        qWarning("wrenupdate: %s: %s", qUtf8Printable(text), qUtf8Printable(detail));
    emit statusChanged(text);
}

// Waits while keeping the window alive: events are handled in slices of at most 50 ms, with a 10
// ms sleep between slices, until the deadline passes. A zero wait still handles events once,
// because the loop body runs before the test.
void TUpdater::pause(int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!deadline.hasExpired())
            QThread::msleep(10);
    } while (!deadline.hasExpired());
}

// run() handles events during its long steps, so a second click can arrive here while a check
// runs; it gets Blocked. cancelled_ is reset so a cancel from an earlier run does not stop this
// one.
TUpdater::TOutcome TUpdater::checkAndUpdate() {
    if (busy_)
        return TOutcome::Blocked;
    busy_ = true;
    cancelled_ = false;
    const TOutcome outcome = run();
    busy_ = false;
    return outcome;
}

// Replays the journal of an installation that stopped half-way. A journal that cannot be opened
// shows 0 steps but is still run.
bool TUpdater::finishInterruptedInstall() {
    const QString journal = TApplyUpdate::JournalFile(settings_);
    if (!QFileInfo::exists(journal))
        return true;
    setStatus(QStringLiteral("正在完成上次未完成的更新"));
    // The journal holds a heading line, then one line per step.
    int total = 0;
    QFile file(journal);
    if (file.open(QIODevice::ReadOnly))
        total = std::max(0, int(file.readAll().trimmed().count('\n')));
    file.close();
    emit stepsChanged(0, total);
    // Lets the window show 0 of total before the first step runs.
    QCoreApplication::processEvents();
    QString error;
    // RunFileJournal reports each finished step by its zero-based index, hence step + 1 as the
    // count done.
    const bool finished = RunFileJournal(journal, &error, nullptr, nullptr, [this, total](int step) {
        emit stepsChanged(step + 1, total);
        QCoreApplication::processEvents();
    });
    if (!finished) {
        setStatus(QStringLiteral("上次更新未完成,请重新安装"), error);
        return false;
    }
    // The installation's last step recorded the new version.
    settings_ = TUpdateSettings::Load(settings_.appPath);
    setStatus(QStringLiteral("上次未完成的更新已完成"));
    return true;
}

// Each path may be a file or a folder. Failed deletions are not reported, and the outcome is Idle
// so the user may check again.
TUpdater::TOutcome TUpdater::refuse(const QString& text, const QStringList& files) {
    for (const QString& file : files)
        DeleteFolderTree(file);
    setStatus(text);
    return TOutcome::Idle;
}

// The project name is checked before any path built from it is used. The interrupted installation
// is finished before tmp/ is cleared, because its journal and files live there. Leftovers are
// removed before downloading so a stale package or manifest is never verified or unpacked. If they
// cannot be removed, the result is Blocked.
TUpdater::TOutcome TUpdater::run() {
    const QString work = settings_.workFolder();
    QDir().mkpath(work);
    const QString extract = settings_.extractDir();
    if (settings_.projectName.trimmed().isEmpty()) {
        setStatus(QStringLiteral("未设置更新项目名称(ProjectName)"));
        return TOutcome::Idle;
    }
    // An unfinished installation still needs its files in tmp/.
    if (!finishInterruptedInstall())
        return TOutcome::Blocked;
    for (const QString& folder : {extract, settings_.unpackFolder()}) {
        if (!DeleteFolderTree(folder)) {
            setStatus(QStringLiteral("删除目录[") + QDir::toNativeSeparators(folder) +
                      QStringLiteral("]失败"));
            return TOutcome::Blocked;
        }
    }
    // The signature file is what updaters before the manifest fetched.
    for (const QString& file : {settings_.versionFile(), settings_.packageFile(),
                                settings_.packageFile() + QStringLiteral(".sig")}) {
        if (QFileInfo::exists(file) && !QFile::remove(file)) {
            setStatus(QStringLiteral("删除临时文件[") + QDir::toNativeSeparators(file) +
                      QStringLiteral("]失败"));
            return TOutcome::Blocked;
        }
    }

    setStatus(QStringLiteral("正在连接.."));
    TFtpFetch fetch(settings_);
    // Returning false ends the download, which is how cancel() reaches it. The byte counts are not
    // needed for the small manifest.
    auto keepResponsive = [this](qint64, qint64) {
        QCoreApplication::processEvents();
        return !cancelled_;
    };
    QString error;
    if (!fetch.download(settings_.projectName + QStringLiteral(".txt"), settings_.versionFile(),
                        kMaxManifestBytes, keepResponsive, &error)) {
        // tooLarge() separates an answer over kMaxManifestBytes from a connection failure; only
        // the oversized case is refused.
        if (fetch.tooLarge())
            return refuse(QStringLiteral("更新清单过大,拒绝更新"), {});
        setStatus(QStringLiteral("连接错误"), error);
        return TOutcome::Idle;
    }
    QFile versionFile(settings_.versionFile());
    // An empty or unopenable manifest is reported as a connection error instead of being read as
    // version 1.
    if (!versionFile.open(QIODevice::ReadOnly) || versionFile.size() == 0) {
        setStatus(QStringLiteral("连接错误"), QStringLiteral("版本文件为空"));
        return TOutcome::Idle;
    }
    const QByteArray versionBytes = versionFile.readAll();
    versionFile.close();
    // The unsigned first line is read only to skip signature checking when it shows no newer
    // version. The signed fields replace it below, so a wrong first line can at most make the
    // updater report that nothing is needed.
    remoteVersion_ = VersionOfFile(versionBytes);
    if (!(remoteVersion_ > settings_.ver)) {
        setStatus(QStringLiteral("无需更新"));
        return TOutcome::Idle;
    }
    // Nothing is fetched for an installation that could not check it.
    if (settings_.updateKey.trimmed().isEmpty())
        return refuse(QStringLiteral("未配置更新包公钥(UpdateKey),拒绝更新"), {settings_.versionFile()});
    // The version and the package it names are the release key's word, or nothing.
    TSignedManifest manifest = TSignedManifest::None();
    if (!ReadSignedManifest(versionBytes, settings_.updateKey, settings_.projectName, &manifest, &error))
        return refuse(error, {settings_.versionFile()});
    const TUpdateManifest& release = manifest.fields();
    // From here remoteVersion_ is the signed version, which ver becomes after a successful
    // install.
    remoteVersion_ = release.version;
    if (!(release.version > settings_.ver)) {
        setStatus(QStringLiteral("无需更新"));
        return TOutcome::Idle;
    }
    // A release that names a starting version is refused for installations older than it, and only
    // the manifest is deleted.
    if (!release.fromText.isEmpty() && settings_.ver < release.fromVersion)
        return refuse(QStringLiteral("当前版本%1低于此更新要求的版本%2,请重新安装")
                          .arg(VersionText(settings_.ver), release.fromText),
                      {settings_.versionFile()});

    setStatus(QStringLiteral("检查到新版本:") + VersionText(remoteVersion_) + QStringLiteral(" 当前版本:") +
              VersionText(settings_.ver) + QStringLiteral("....正在下载...."));
    // Progress is measured against the size the signed manifest states. That size is also the
    // download cap, so a longer package is cut off and refused as not matching the manifest.
    auto showProgress = [this, &release](qint64 received, qint64) {
        emit progressChanged(received, release.packageSize);
        QCoreApplication::processEvents();
        return !cancelled_;
    };
    if (!fetch.download(settings_.projectName + QStringLiteral(".rar"), settings_.packageFile(),
                        release.packageSize, showProgress, &error)) {
        if (fetch.tooLarge())
            return refuse(QStringLiteral("更新包大小与更新清单不符,拒绝更新"), {settings_.versionFile()});
        setStatus(cancelled_ ? QStringLiteral("下载已取消") : QStringLiteral("连接错误"), error);
        return TOutcome::Idle;
    }
    // The connection is closed before the verify, unpack and install steps.
    fetch.disconnect();
    setStatus(QStringLiteral("下载完成,正在解压...."));

    // The package is checked before a single byte of it is unpacked.
    TVerifiedPackage package = TVerifiedPackage::None();
    // package, filled here, is what apply.run receives later.
    if (!VerifyPackageFile(settings_.packageFile(), manifest, &package, &error))
        return refuse(error, {settings_.versionFile(), settings_.packageFile()});
    // Unpacked apart first: a refused package leaves nothing behind, and
    // only its top folder reaches tmp/.
    const QString unpacked = settings_.unpackFolder();
    if (!UnpackPackage(settings_.packageFile(), unpacked, release.limits(), &error))
        return refuse(error, {unpacked, settings_.versionFile(), settings_.packageFile()});
    // Only folders are considered, hidden ones included. The one matching projectName without
    // regard to case is kept, and with several matches the last one listed wins.
    const QStringList tops = QDir(unpacked).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    QString top;
    for (const QString& name : tops)
        if (name.compare(settings_.projectName, Qt::CaseInsensitive) == 0)
            top = name;
    if (top.isEmpty())
        return refuse(QStringLiteral("更新包中没有文件夹 %1,拒绝更新").arg(settings_.projectName),
                      {unpacked, settings_.versionFile(), settings_.packageFile()});
    // unpackFolder() ends with a slash, so unpacked + top names the folder inside it. The rename
    // moves it to extractDir, which was cleared above.
    if (!QDir().rename(unpacked + top, extract)) {
        setStatus(QStringLiteral("解压 %1 失败").arg(settings_.projectName));
        DeleteFolderTree(unpacked);
        return TOutcome::Idle;
    }
    // The unpack folder goes whether or not anything besides the project folder was in the
    // package.
    DeleteFolderTree(unpacked);

    TApplyUpdate apply(settings_);
    apply.onStatus = [this](const QString& text) { setStatus(text); };
    // Each wait the installation asks for is capped by pause_, so setPauseMilliseconds shortens
    // every pause.
    apply.onWait = [this](int milliseconds) { pause(std::min(milliseconds, pause_)); };
    // Brackets apply.run so the window takes no input while files are replaced.
    emit installing(true);
    const TApplyUpdate::TResult result = apply.run(package);
    emit installing(false);
    // Taken from apply whatever the result.
    restartClient_ = apply.restartClient();
    if (result == TApplyUpdate::TResult::Done) {
        // Kept in memory so a later check in the same session compares against the installed
        // version.
        settings_.ver = remoteVersion_;
        return TOutcome::Updated;
    }
    if (!apply.errorText().isEmpty())
        ShowInfo(apply.errorText());
    return TOutcome::Idle;
}

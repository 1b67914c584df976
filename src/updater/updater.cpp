#include "updater/updater.h"

#include "common/files.h"
#include "common/prompter.h"
#include "updater/applyupdate.h"
#include "updater/ftpfetch.h"
#include "updater/signature.h"
#include "updater/unpack.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

bool DeleteFolderTree(const QString& folder) {
    const QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(folder);
    return QDir(folder).removeRecursively();
}

TUpdater::TUpdater(TUpdateSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {}

void TUpdater::setStatus(const QString& text, const QString& detail) {
    status_ = text;
    detail_ = detail;
    if (!detail.isEmpty())
        qWarning("wrenupdate: %s: %s", qUtf8Printable(text), qUtf8Printable(detail));
    emit statusChanged(text);
}

void TUpdater::pause(int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!deadline.hasExpired())
            QThread::msleep(10);
    } while (!deadline.hasExpired());
}

TUpdater::TOutcome TUpdater::checkAndUpdate() {
    if (busy_)
        return TOutcome::Blocked;
    busy_ = true;
    cancelled_ = false;
    const TOutcome outcome = run();
    busy_ = false;
    return outcome;
}

TUpdater::TOutcome TUpdater::run() {
    const QString work = settings_.workFolder();
    QDir().mkpath(work);
    const QString extract = settings_.extractDir();
    if (settings_.projectName.trimmed().isEmpty()) {
        setStatus(QStringLiteral("未设置更新项目名称(ProjectName)"));
        return TOutcome::Idle;
    }
    // An unfinished installation still needs its files in tmp/.
    QString error;
    if (!RunFileJournal(TApplyUpdate::JournalFile(settings_), &error)) {
        setStatus(QStringLiteral("上次更新未完成,请重新安装"), error);
        return TOutcome::Blocked;
    }
    if (!DeleteFolderTree(extract)) {
        setStatus(QStringLiteral("删除目录[") + QDir::toNativeSeparators(extract) + QStringLiteral("]失败"));
        return TOutcome::Blocked;
    }
    for (const QString& file :
         {settings_.versionFile(), settings_.packageFile(), settings_.signatureFile()}) {
        if (QFileInfo::exists(file) && !QFile::remove(file)) {
            setStatus(QStringLiteral("删除临时文件[") + QDir::toNativeSeparators(file) +
                      QStringLiteral("]失败"));
            return TOutcome::Blocked;
        }
    }

    setStatus(QStringLiteral("正在连接.."));
    TFtpFetch fetch(settings_);
    auto keepResponsive = [this](qint64, qint64) {
        QCoreApplication::processEvents();
        return !cancelled_;
    };
    if (!fetch.download(settings_.projectName + QStringLiteral(".txt"), settings_.versionFile(),
                        keepResponsive, &error)) {
        setStatus(QStringLiteral("连接错误"), error);
        return TOutcome::Idle;
    }
    QFile versionFile(settings_.versionFile());
    if (!versionFile.open(QIODevice::ReadOnly) || versionFile.size() == 0) {
        setStatus(QStringLiteral("连接错误"), QStringLiteral("版本文件为空"));
        return TOutcome::Idle;
    }
    remoteVersion_ = VersionOfFile(versionFile.readAll());
    versionFile.close();
    if (!(remoteVersion_ > settings_.ver)) {
        setStatus(QStringLiteral("无需更新"));
        return TOutcome::Idle;
    }
    // Nothing is fetched for an installation that could not check it.
    if (settings_.updateKey.trimmed().isEmpty()) {
        setStatus(QStringLiteral("未配置更新包公钥(UpdateKey),拒绝更新"));
        return TOutcome::Idle;
    }

    setStatus(QStringLiteral("检查到新版本:") + VersionText(remoteVersion_) + QStringLiteral(" 当前版本:") +
              VersionText(settings_.ver) + QStringLiteral("....正在下载...."));
    auto showProgress = [this](qint64 received, qint64 total) {
        emit progressChanged(received, total);
        QCoreApplication::processEvents();
        return !cancelled_;
    };
    const QString packageName = settings_.projectName + QStringLiteral(".rar");
    if (!fetch.download(packageName, settings_.packageFile(), showProgress, &error)) {
        setStatus(cancelled_ ? QStringLiteral("下载已取消") : QStringLiteral("连接错误"), error);
        return TOutcome::Idle;
    }
    if (!fetch.download(packageName + QStringLiteral(".sig"), settings_.signatureFile(), keepResponsive,
                        &error)) {
        setStatus(QStringLiteral("更新包没有签名文件,拒绝更新"), error);
        return TOutcome::Idle;
    }
    fetch.disconnect();
    setStatus(QStringLiteral("下载完成,正在解压...."));

    // The package is checked before a single byte of it is unpacked.
    TVerifiedPackage package = TVerifiedPackage::None();
    if (!VerifyPackageSignature(settings_.packageFile(), settings_.signatureFile(), settings_.updateKey,
                                &package, &error)) {
        setStatus(error);
        return TOutcome::Idle;
    }
    if (!UnpackPackage(settings_.packageFile(), work, &error)) {
        setStatus(error);
        return TOutcome::Idle;
    }

    TApplyUpdate apply(settings_, remoteVersion_);
    apply.onStatus = [this](const QString& text) { setStatus(text); };
    apply.onWait = [this](int milliseconds) { pause(std::min(milliseconds, pause_)); };
    emit installing(true);
    const TApplyUpdate::TResult result = apply.run(package);
    emit installing(false);
    restartClient_ = apply.restartClient();
    if (result == TApplyUpdate::TResult::Done) {
        settings_.ver = remoteVersion_;
        return TOutcome::Updated;
    }
    if (!apply.errorText().isEmpty())
        ShowInfo(apply.errorText());
    return TOutcome::Idle;
}

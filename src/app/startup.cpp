#include "app/startup.h"

#include "common/files.h"
#include "common/prompter.h"
#include "common/system.h"
#include "session/global.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLockFile>
#include <QObject>
#include <QStandardPaths>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#endif

namespace {

bool ProcessAlive(qint64 pid) {
#ifdef Q_OS_UNIX
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#else
    Q_UNUSED(pid);
    return true;
#endif
}

} // namespace

QString TInstanceGuard::lockFileName(const QString& name, const QString& folder) {
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    // Two spellings of one folder (a link, a trailing "/") share one lock.
    const QString program = folder.isEmpty() ? ProgramFolder() : folder;
    QString canonical = QFileInfo(program).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(QDir(program).absolutePath());
    const QByteArray digest =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
    return runtime + u'/' + name + u'-' + QString::fromLatin1(digest.left(16)) + QStringLiteral(".lock");
}

TInstanceGuard::TInstanceGuard(const QString& name, const QString& folder)
    : lock_(std::make_unique<QLockFile>(lockFileName(name, folder))) {
    // Only a lock whose process has died is stale; a live copy keeps it however long it runs.
    lock_->setStaleLockTime(0);
    acquired_ = lock_->tryLock(0);
    if (acquired_)
        return;
    const QString file = QDir::toNativeSeparators(lock_->fileName());
    switch (lock_->error()) {
    case QLockFile::LockFailedError: {
        qint64 pid = 0;
        QString host;
        QString application;
        if (lock_->getLockInfo(&pid, &host, &application) && pid > 0 && ProcessAlive(pid))
            failure_ = QStringLiteral("程序已在运行");
        else
            failure_ =
                QStringLiteral("无法启动:运行锁 %1 已存在,但不是运行中的程序留下的,请检查后删除它").arg(file);
        break;
    }
    case QLockFile::PermissionError:
        failure_ = QStringLiteral("无法启动:没有权限创建运行锁 %1").arg(file);
        break;
    default:
        failure_ = QStringLiteral("无法启动:不能创建运行锁 %1").arg(file);
        break;
    }
}

TInstanceGuard::~TInstanceGuard() = default;

namespace {

void MoveReplacing(const QString& from, const QString& to) {
    if (!QFileInfo::exists(from))
        return;
    // A failed move leaves the old file in use and the new one waiting in
    // tmp/ for the next start; it is logged, not shown.
    QString error;
    if (!ReplaceFile(from, to, &error))
        qWarning("%s", qUtf8Printable(error));
}

} // namespace

void InstallPendingUpdater(const QString& appPath, const QString& updaterBaseName) {
    const QString updater = updaterBaseName + ExecutableSuffix();
    KillProcessByName(updater, appPath);
    // An update the updater could not finish (killed, power lost) is finished
    // first, before anything reads the program's files or database.
    QString error;
    if (!RunFileJournal(appPath + QStringLiteral("tmp/update.journal"), &error))
        qWarning("%s", qUtf8Printable(error));
    MoveReplacing(appPath + QStringLiteral("tmp/") + updater, appPath + updater);
    MoveReplacing(appPath + QStringLiteral("tmp/unrar.dll"), appPath + QStringLiteral("unrar.dll"));
}

namespace {

// Watches for the first showing of the login dialog (see InstallLoginProbe).
class TLoginProbe final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!done_ && event->type() == QEvent::Show && watched->isWidgetType() &&
            qstrcmp(watched->metaObject()->className(), "TFrmLogin") == 0) {
            done_ = true;
            std::fputs(kLoginShownLine, stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
            // Cancelled once its own event loop runs, as the operator's "取消" would.
            QMetaObject::invokeMethod(watched, "reject", Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool done_ = false;
};

} // namespace

void InstallLoginProbe() {
    auto* app = QCoreApplication::instance();
    if (!app || qEnvironmentVariable("WRENMMS_EXIT_AT_LOGIN") != QLatin1String("1"))
        return;
    app->installEventFilter(new TLoginProbe(app));
}

QString ClientTitle() {
    return QStringLiteral("鸿笺通[") + GetFileVersionText() + u']';
}

TClientStartup::TClientStartup(TClientParts& parts) : parts_(parts) {}

TClientStartup::~TClientStartup() = default;

bool TClientStartup::Start() {
    guard_ = std::make_unique<TInstanceGuard>(QStringLiteral("wrenmms"));
    if (!guard_->acquired()) {
        Prompter().ask(guard_->failure(), ClientTitle(), TButtons::Ok);
        guard_.reset();
        return false;
    }
    global_ = std::make_unique<TGlobal>();
    // The delivered build hides the modem route; WRENMMS_PTYPE=1 shows it
    // (the demo sets it when it runs the simulated modem).
    global_->settings.PTYPE = qEnvironmentVariableIntValue("WRENMMS_PTYPE") == 1 ? 1 : 0;
    SetApplicationTitle(ClientTitle());
    parts_.CreateDataModule(*global_);
    InstallPendingUpdater(global_->settings.AppPath, global_->settings.PgNameupdate);
    parts_.CreateMainWindow();
    if (!LoginAndProfile(false)) {
        FreeObjects();
        return false;
    }
    if (!parts_.SetData()) {
        FreeObjects();
        return false;
    }
    parts_.ShowMainWindow(false);
    return true;
}

bool TClientStartup::LoginAndProfile(bool changeUser) {
    if (!parts_.Login(changeUser))
        return false;
    return global_->session.IsTry || global_->session.Flag != 0 || parts_.AccountProfile();
}

bool TClientStartup::ChangeUser() {
    if (!parts_.Login(true))
        return false;
    if ((!global_->session.IsTry && global_->session.Flag == 0 && !parts_.AccountProfile()) ||
        !parts_.SetData()) {
        EndLater();
        return false;
    }
    parts_.ShowMainWindow(true);
    return true;
}

void TClientStartup::EndLater() {
    // The change of user runs inside a handler of the main window (the very
    // button clicked): the windows are freed once that handler has returned.
    if (!ending_)
        ending_ = std::make_unique<QObject>();
    QMetaObject::invokeMethod(
        ending_.get(),
        [this] {
            FreeObjects();
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

void TClientStartup::FreeObjects() {
    parts_.FreeDataModule();
    global_.reset();
}

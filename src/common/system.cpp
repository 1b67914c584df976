#include "common/system.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QThread>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <csignal>
#include <sys/sysinfo.h>
#include <sys/types.h>
#include <unistd.h>
#endif

QString ExecutableSuffix() {
#ifdef Q_OS_WIN
    return QStringLiteral(".exe");
#else
    return {};
#endif
}

#ifdef Q_OS_LINUX
namespace {

// executable is the canonical path the kernel gives for a process.
bool Matches(const QString& executable, const QString& name, const QString& folder) {
    const QFileInfo info(executable);
    return info.fileName().compare(name, Qt::CaseInsensitive) == 0 && info.absolutePath() == folder;
}

bool ProcessAlive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

bool Terminate(pid_t pid) {
    if (::kill(pid, SIGTERM) != 0)
        return false;
    QDeadlineTimer deadline(2000);
    while (!deadline.hasExpired()) {
        // A child of ours stays a zombie until reaped; the kernel reports its state.
        QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return true;
        const QByteArray stat = status.readAll();
        const qsizetype close = stat.lastIndexOf(')');
        if (close > 0 && close + 2 < stat.size() && stat.at(close + 2) == 'Z')
            return true;
        if (!ProcessAlive(pid))
            return true;
        QThread::msleep(20);
    }
    return ::kill(pid, SIGKILL) == 0;
}

} // namespace
#endif

bool KillProcessByName(const QString& name, const QString& folder) {
#ifdef Q_OS_LINUX
    // A folder that does not exist holds no running program.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (canonicalFolder.isEmpty() || name.isEmpty())
        return true;
    bool result = true;
    const pid_t self = ::getpid();
    const uid_t user = ::getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid || pid == self)
            continue;
        // The process's folder belongs to the process's user (the
        // executable file may belong to anyone).
        if (QFileInfo(QStringLiteral("/proc/%1").arg(pid)).ownerId() != user)
            continue;
        QString path = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        // A program replaced while it runs still counts as the one in the folder.
        const QString deleted = QStringLiteral(" (deleted)");
        if (path.endsWith(deleted))
            path.chop(deleted.size());
        if (path.isEmpty() || !Matches(path, name, canonicalFolder))
            continue;
        result = Terminate(pid);
    }
    return result;
#else
    Q_UNUSED(name);
    Q_UNUSED(folder);
    return true;
#endif
}

QString GetFileVersionText() {
    return QStringLiteral(WREN_VERSION_TEXT);
}

THostInfo GetHostInfo() {
    THostInfo info;
    const QString name = QHostInfo::localHostName();
    if (name.isEmpty())
        return info;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
            info.address = address.toString();
            break;
        }
    }
    if (info.address.isEmpty()) {
        const QHostInfo resolved = QHostInfo::fromName(name);
        for (const QHostAddress& address : resolved.addresses())
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                info.address = address.toString();
                break;
            }
    }
    if (info.address.isEmpty())
        return {};
    info.hostName = name;
    return info;
}

double CpuSpeedMHz() {
    // Files under /proc report a size of 0, so they are read whole, never line by line to atEnd().
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    double best = 0;
    if (cpuinfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : cpuinfo.readAll().split('\n')) {
            if (!line.startsWith("cpu MHz"))
                continue;
            bool ok = false;
            const double mhz = line.mid(line.indexOf(':') + 1).trimmed().toDouble(&ok);
            if (ok && mhz > best)
                best = mhz;
        }
    }
    if (best > 0)
        return best;
    // Processors whose cpuinfo names no speed give their top frequency in kHz here.
    QFile frequency(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"));
    if (frequency.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const double khz = frequency.readAll().trimmed().toDouble(&ok);
        if (ok && khz > 0)
            return khz / 1000;
    }
    return 0;
}

uint64_t PhysicalMemoryBytes() {
#ifdef Q_OS_LINUX
    struct sysinfo info {};
    if (::sysinfo(&info) != 0)
        return 0;
    return static_cast<uint64_t>(info.totalram) * info.mem_unit;
#else
    return 0;
#endif
}

namespace {
QString applicationTitle;
} // namespace

QString ApplicationTitle() {
    return applicationTitle;
}

void SetApplicationTitle(const QString& title) {
    applicationTitle = title;
}

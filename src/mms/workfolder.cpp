#include "mms/workfolder.h"

#include "common/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>

namespace {

const QString kLockSuffix = QStringLiteral(".lock");
// QLockFile's own helper lock while it removes a stale one.
const QString kHelperLockSuffix = QStringLiteral(".lock.rmlock");

std::unique_ptr<QLockFile> NewLock(const QString& file) {
    auto lock = std::make_unique<QLockFile>(file);
    // Only a lock whose editor has died is stale; a live editor keeps its
    // folder however long it stays open.
    lock->setStaleLockTime(0);
    return lock;
}

} // namespace

QString TEditorWorkFolder::RootOf(const QString& programFolder) {
    return PathSlash(programFolder, true) + QStringLiteral("Editor/");
}

QStringList TEditorWorkFolder::RemoveLeftovers(const QString& root) {
    QStringList removed;
    const QDir folder(root);
    const auto entries =
        folder.entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (entry.isDir() && !entry.isSymLink()) {
            // Taking the lock proves no living editor holds the folder, and
            // keeps another editor from taking it while it goes.
            const auto lock = NewLock(folder.filePath(name + kLockSuffix));
            if (!lock->tryLock(0))
                continue;
            if (QDir(entry.absoluteFilePath()).removeRecursively())
                removed << name;
            lock->unlock();
        } else if (name.endsWith(kHelperLockSuffix)) {
            continue; // another editor is taking a stale lock right now
        } else if (name.endsWith(kLockSuffix)) {
            // A lock without its folder: gone with the lock when nobody holds it.
            const auto lock = NewLock(entry.absoluteFilePath());
            if (lock->tryLock(0)) {
                lock->unlock();
                removed << name;
            }
        } else if (QFile::remove(entry.absoluteFilePath())) {
            // An older version kept its one presentation right here and
            // emptied the folder at every start.
            removed << name;
        }
    }
    return removed;
}

TEditorWorkFolder::TEditorWorkFolder(const QString& programFolder) {
    const QString root = RootOf(programFolder);
    if (!QDir().mkpath(root))
        throw TFileError(QStringLiteral("无法创建文件夹 %1").arg(QDir::toNativeSeparators(root)));
    RemoveLeftovers(root);
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString name = QStringLiteral("%1-%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        auto lock = NewLock(root + name + kLockSuffix);
        if (!lock->tryLock(0)) {
            if (lock->error() == QLockFile::LockFailedError)
                continue; // that name is taken; draw another
            throw TFileError(
                QStringLiteral("无法锁定编辑文件夹 %1").arg(QDir::toNativeSeparators(root + name)));
        }
        const QString folder = root + name;
        // A folder of that name left by a dead editor is no one's any more.
        if (QFileInfo::exists(folder) && !QDir(folder).removeRecursively())
            continue;
        if (!QDir().mkpath(folder))
            throw TFileError(QStringLiteral("无法创建文件夹 %1").arg(QDir::toNativeSeparators(folder)));
        lock_ = std::move(lock);
        path_ = folder + u'/';
        return;
    }
    throw TFileError(QStringLiteral("无法在 %1 中建立编辑文件夹").arg(QDir::toNativeSeparators(root)));
}

TEditorWorkFolder::~TEditorWorkFolder() {
    // A file still open elsewhere (a viewer on Windows) may keep the folder;
    // the next editor removes it once the lock is gone.
    QDir(path_).removeRecursively();
    lock_->unlock();
}

/*
 * Finds the program and standard folders and writes files so that a crash leaves either the old or
 * the new file whole: bytes go to a ".part" file, which is synced and renamed over the target, and
 * the folder is then synced. Database copies are made with VACUUM INTO into an owner-only ".part"
 * file, which must pass an integrity check before ReplaceFile puts it in place. A journal of file
 * steps is written whole the same way. RunFileJournal then resumes at the count kept in the
 * ".done" file beside it and appends each index after its step. Failures come back as false with
 * text set through SetError.
 */
#include "common/files.h"

#include "common/prompter.h"
#include "common/scratchdb.h"
#include "common/textdecode.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <io.h>
#endif

// Fallback order is the environment variable, then the executable's folder, then the current
// folder. A relative value such as "data/../home" with current folder /tmp becomes "/tmp/home/".
QString ProgramFolder() {
    QString folder = qEnvironmentVariable("WRENMMS_HOME");
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    if (folder.isEmpty())
        folder = QDir::currentPath();
    return PathSlash(QDir::cleanPath(QDir(folder).absolutePath()), true);
}

namespace {

bool IsSeparator(QChar ch) {
    return ch == u'/' || ch == u'\\';
}

} // namespace

QString PathSlash(const QString& path, bool add) {
    QString result = path.trimmed();
    if (result.isEmpty())
        return result;
    if (add) {
        if (!IsSeparator(result.back()))
            result += u'/';
    } else if (IsSeparator(result.back())) {
        result.chop(1);
    }
    return result;
}

// Ids outside the enum give an empty text, as does a location Qt cannot resolve on this system.
QString SpecialFolderPath(int folderId) {
    QStandardPaths::StandardLocation location;
    switch (folderId) {
    case sfDesktop:
        location = QStandardPaths::DesktopLocation;
        break;
    case sfPersonal:
        location = QStandardPaths::DocumentsLocation;
        break;
    case sfAppData:
        location = QStandardPaths::AppDataLocation;
        break;
    case sfLocalAppData:
        location = QStandardPaths::AppLocalDataLocation;
        break;
    case sfTemp:
        location = QStandardPaths::TempLocation;
        break;
    default:
        return {};
    }
    const QString folder = QStandardPaths::writableLocation(location);
    return folder.isEmpty() ? QString() : PathSlash(folder, true);
}

// The temporary file is created only to reserve a unique name and is removed at once. When it
// cannot be opened, a UUID written as 32 hex digits makes the name instead.
QString TempFileName() {
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/~SMXXXXXX.tmp"));
    if (!file.open())
        return QDir::tempPath() + QStringLiteral("/~SM") + QUuid::createUuid().toString(QUuid::Id128) +
               QStringLiteral(".tmp");
    const QString name = file.fileName();
    file.close();
    file.remove();
    return name;
}

// why receives WriteWholeFile's reason, so the exception names both the file and the cause.
void SaveBufferToFile(const QByteArray& bytes, const QString& fileName) {
    QString why;
    if (!WriteWholeFile(fileName, bytes, &why))
        throw TFileError(QStringLiteral("无法写入文件 %1: %2").arg(fileName, why));
}

// text must not be null. Both an open failure and a read error end here, because a file that
// failed to open is not open, and readAll leaves error() set.
bool ReadTextFile(const QString& file, QString* text, QString* errorText) {
    QFile in(file);
    QByteArray bytes;
    if (in.open(QIODevice::ReadOnly))
        bytes = in.readAll();
    if (!in.isOpen() || in.error() != QFileDevice::NoError) {
        if (errorText)
            *errorText = in.errorString();
        return false;
    }
    *text = DecodeTextFile(bytes);
    return true;
}

QString DatabaseFileName() {
    return ProgramFolder() + QStringLiteral("mms.db");
}

namespace {

// Codes not listed show as their number, so nothing is lost from the message.
QString SystemErrorText(int code) {
    switch (code) {
    case EACCES:
    case EPERM:
        return QStringLiteral("权限不足");
    case ENOENT:
        return QStringLiteral("文件或文件夹不存在");
    case ENOSPC:
        return QStringLiteral("磁盘空间不足");
    case EROFS:
        return QStringLiteral("磁盘只读");
    case EISDIR:
        return QStringLiteral("同名文件夹已存在");
    case EXDEV:
        return QStringLiteral("不在同一磁盘上");
    case EBUSY:
        return QStringLiteral("文件正在使用");
    case EIO:
        return QStringLiteral("磁盘读写错误");
    default:
        return QStringLiteral("系统错误 %1").arg(code);
    }
}

// Always returns false so callers can write "return SetError(...)" or assign its result to a
// success flag.
bool SetError(QString* errorText, const QString& text) {
    if (errorText)
        *errorText = text;
    return false;
}

#ifdef Q_OS_UNIX
// Syncs what open() with the flags finds at path; 0 or the error number.
int SyncPath(const QString& path, int flags) {
    // O_CLOEXEC keeps the descriptor out of child processes; the descriptor is closed whatever
    // fsync returns.
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = 0;
    // fsync is retried only when a signal interrupted it; any other error is reported.
    while (::fsync(fd) != 0) {
        if (errno != EINTR) {
            result = errno;
            break;
        }
    }
    ::close(fd);
    return result;
}
#endif

// Makes the entries of the file's folder durable (a new name, a rename).
bool SyncFolderOf(const QString& file, QString* errorText) {
#ifdef Q_OS_UNIX
    // The folder entry is what a create or a rename changes, so the folder, not the file, is
    // synced here.
    const QString folder = QFileInfo(file).absolutePath();
    const int error = SyncPath(folder, O_RDONLY | O_DIRECTORY);
    // Some file systems cannot sync a folder; their renames are durable anyway.
    if (error != 0 && error != EINVAL && error != ENOTSUP)
        return SetError(errorText,
                        QStringLiteral("无法写入文件夹 %1（%2）").arg(folder, SystemErrorText(error)));
#else
    Q_UNUSED(file);
    Q_UNUSED(errorText);
#endif
    return true;
}

} // namespace

// On Unix the file is opened read-only and fsynced. Elsewhere it is opened for writing, because
// _commit needs a writable handle.
bool SyncFile(const QString& file, QString* errorText) {
#ifdef Q_OS_UNIX
    const int error = SyncPath(file, O_RDONLY);
    if (error != 0)
        return SetError(errorText, QStringLiteral("无法写入文件 %1（%2）").arg(file, SystemErrorText(error)));
    return true;
#else
    QFile handle(file);
    if (!handle.open(QIODevice::ReadWrite))
        return SetError(errorText, QStringLiteral("无法写入文件 %1").arg(file));
    if (_commit(handle.handle()) != 0)
        return SetError(errorText, QStringLiteral("无法写入文件 %1（%2）").arg(file, SystemErrorText(errno)));
    return true;
#endif
}

// from and its folder are synced before the rename, so the new name never points at data still in
// the cache. Syncing the target folder afterwards makes the rename itself durable.
bool ReplaceFile(const QString& from, const QString& to, QString* errorText) {
    if (!SyncFile(from, errorText) || !SyncFolderOf(from, errorText))
        return false;
#ifdef Q_OS_UNIX
    // The names go as the file system spells them, whatever the locale.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return SetError(errorText, QStringLiteral("无法替换文件 %1（%2）").arg(to, SystemErrorText(errno)));
#else
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(from.toStdWString()),
                            std::filesystem::path(to.toStdWString()), error);
    if (error)
        return SetError(errorText,
                        QStringLiteral("无法替换文件 %1（%2）").arg(to, SystemErrorText(error.value())));
#endif
    return SyncFolderOf(to, errorText);
}

// A stale ".part" is removed first because NewOnly refuses an existing file. The inner scope
// closes the QFile before permissions are changed and the file is renamed.
bool WriteWholeFile(const QString& file, const QByteArray& bytes, QString* errorText, bool ownerOnly) {
    const QString part = file + QStringLiteral(".part");
    QFile::remove(part);
    {
        QFile out(part);
        const bool opened = ownerOnly ? out.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                                      : out.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        // A short write is caught by comparing the count written with the size; the half-written
        // part is removed.
        if (!opened || out.write(bytes) != bytes.size() || !out.flush()) {
            SetError(errorText, out.errorString());
            out.remove();
            return false;
        }
    }
    // The new file keeps the old one's permissions, or is its owner's alone.
    bool permitted = true;
    if (ownerOnly)
        permitted = RestrictToOwner(part, errorText);
    else if (QFileInfo::exists(file) && !QFile::setPermissions(part, QFile::permissions(file)))
        permitted = SetError(errorText, QStringLiteral("无法设置文件权限 %1").arg(part));
    // ReplaceFile leaves from in place on failure, so the part file is removed here and file stays
    // as it was.
    if (!permitted || !ReplaceFile(part, file, errorText)) {
        QFile::remove(part);
        return false;
    }
    return true;
}

bool RestrictToOwner(const QString& file, QString* errorText) {
    if (!QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return SetError(errorText, QStringLiteral("无法设置文件权限 %1").arg(file));
    return true;
}

// On Unix equal device and inode numbers also catch hard links, which canonical paths cannot.
// Canonical paths are compared when stat fails or on other platforms.
bool IsSameFile(const QString& first, const QString& second) {
    const QFileInfo a(first);
    const QFileInfo b(second);
    if (!a.exists() || !b.exists())
        return false;
#ifdef Q_OS_UNIX
    struct stat sa {};
    struct stat sb {};
    if (::stat(QFile::encodeName(first).constData(), &sa) == 0 &&
        ::stat(QFile::encodeName(second).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
    return a.canonicalFilePath() == b.canonicalFilePath();
}

// A missing log file counts as removed. The first one that cannot be removed stops the loop, so
// "-shm" may remain after a "-wal" failure.
bool RemoveDatabaseLogFiles(const QString& databaseFile, QString* errorText) {
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString log = databaseFile + suffix;
        if (QFileInfo::exists(log) && !QFile::remove(log))
            return SetError(errorText, QStringLiteral("无法删除旧的日志文件 %1").arg(log));
    }
    return true;
}

namespace {

// Writes a compact, consistent copy of source to a temporary file beside
// target, readable by the owner only from its creation.
bool WriteCheckedCopy(const QString& source, const QString& temporary, int* errorCode, QString* errorText) {
    // Steps are: create an empty owner-only file, let SQLite fill it with VACUUM INTO from a
    // scratch connection to source, then reopen the result on its own connection and require
    // integrity_check to answer "ok". Any failure removes the temporary file.
    QFile::remove(temporary);
    // The copy is made owner-only before a byte is written: SQLite fills an
    // empty file it is given and keeps its permissions.
    {
        QFile empty(temporary);
        if (!empty.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            if (errorCode)
                *errorCode = 14; // cannot open
            return SetError(
                errorText, QStringLiteral("无法写入数据库副本 %1（%2）").arg(temporary, empty.errorString()));
        }
    }
    bool ok = false;
    {
        // The connection is scoped so it is closed before the copy is checked.
        TScratchConnection connection(source);
        QSqlDatabase db = connection.database();
        if (db.open()) {
            QSqlQuery vacuum(db);
            vacuum.prepare(QStringLiteral("VACUUM INTO ?"));
            vacuum.addBindValue(temporary);
            ok = vacuum.exec();
            if (!ok) {
                if (errorCode)
                    *errorCode = vacuum.lastError().nativeErrorCode().toInt();
                SetError(errorText, QStringLiteral("无法写入数据库副本 %1（SQLite 错误 %2）")
                                        .arg(temporary, vacuum.lastError().nativeErrorCode()));
            }
        } else {
            if (errorCode)
                *errorCode = db.lastError().nativeErrorCode().toInt();
            SetError(errorText, QStringLiteral("无法打开数据库 %1（SQLite 错误 %2）")
                                    .arg(source, db.lastError().nativeErrorCode()));
        }
    }
    if (!ok) {
        QFile::remove(temporary);
        return false;
    }
    bool sound = false;
    {
        TScratchConnection check(temporary);
        QSqlDatabase db = check.database();
        QSqlQuery integrity(db);
        // Only the first row is read: a sound database answers with the single row "ok", and any
        // other first row means damage.
        sound = db.open() && integrity.exec(QStringLiteral("PRAGMA integrity_check")) && integrity.next() &&
                integrity.value(0).toString() == QStringLiteral("ok");
    }
    if (!sound) {
        SetError(errorText, QStringLiteral("数据库副本 %1 未通过完整性检查").arg(temporary));
        QFile::remove(temporary);
    }
    return sound;
}

// Puts a checked copy in place of the database file.
bool PutCopyInPlace(const QString& temporary, const QString& target, int* errorCode, QString* errorText) {
    // Logs are removed before the copy replaces target, so old logs never meet the new file.
    // Either failure reports errorCode 5 and discards the copy.
    if (!RemoveDatabaseLogFiles(target, errorText) || !ReplaceFile(temporary, target, errorText)) {
        if (errorCode)
            *errorCode = 5;
        QFile::remove(temporary);
        return false;
    }
    return true;
}

} // namespace

bool CopyDatabaseFile(const QString& source, const QString& target, int* errorCode, QString* errorText) {
    if (!QFileInfo::exists(source)) {
        if (errorCode)
            *errorCode = 2; // no such file
        return SetError(errorText, QStringLiteral("文件不存在 %1").arg(source));
    }
    // The copy is built beside target, so the final rename stays on the same disk.
    const QString temporary = target + QStringLiteral(".part");
    return WriteCheckedCopy(source, temporary, errorCode, errorText) &&
           PutCopyInPlace(temporary, target, errorCode, errorText);
}

// Year, month and day are written without leading zeros, and a second backup on the same day
// replaces the first.
bool BackupDatabase(bool announce) {
    const QString folder = ProgramFolder() + QStringLiteral("Backup");
    const QDate today = QDate::currentDate();
    const QString target =
        folder + QStringLiteral("/mms_%1_%2_%3.db").arg(today.year()).arg(today.month()).arg(today.day());
    int errorCode = 0;
    // When mkpath fails, CopyDatabaseFile never runs and the message shows error code 0.
    const bool ok = QDir().mkpath(folder) && CopyDatabaseFile(DatabaseFileName(), target, &errorCode);
    if (!ok) {
        ShowInfo(QStringLiteral("备份失败") + QString::number(errorCode) + QStringLiteral("，请手动拷贝") +
                 DatabaseFileName());
        return false;
    }
    if (announce)
        ShowInfo(QStringLiteral("备份数据库到") + target);
    return true;
}

namespace {

// First line of every journal; a file without it is rejected as damaged.
const QByteArray kJournalHeader = QByteArrayLiteral("WRENJOURNAL 1");

// '?' is reached only for a value outside the enum, and ReadJournal rejects it as damaged.
char StepLetter(TFileStep::TKind kind) {
    switch (kind) {
    case TFileStep::TKind::MakeFolder:
        return 'D';
    case TFileStep::TKind::Move:
        return 'M';
    case TFileStep::TKind::MoveDatabase:
        return 'B';
    case TFileStep::TKind::Remove:
        return 'R';
    }
    return '?';
}

// Each line after the header is letter, tab, from, tab, to, with paths in UTF-8, for example
// "M\t/a.part\t/a". Empty lines, such as the one after the final newline, are skipped. Any other
// shape fails the whole read, so no step runs from a damaged list.
bool ReadJournal(const QString& journal, std::vector<TFileStep>* steps, QString* errorText) {
    QFile file(journal);
    if (!file.open(QIODevice::ReadOnly))
        return SetError(errorText, QStringLiteral("无法读取文件 %1").arg(journal));
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.isEmpty() || lines.front() != kJournalHeader)
        return SetError(errorText, QStringLiteral("文件 %1 已损坏").arg(journal));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const QList<QByteArray> fields = lines[i].split('\t');
        if (fields.size() != 3 || fields[0].size() != 1)
            return SetError(errorText, QStringLiteral("文件 %1 已损坏").arg(journal));
        TFileStep step;
        switch (fields[0][0]) {
        case 'D':
            step.kind = TFileStep::TKind::MakeFolder;
            break;
        case 'M':
            step.kind = TFileStep::TKind::Move;
            break;
        case 'B':
            step.kind = TFileStep::TKind::MoveDatabase;
            break;
        case 'R':
            step.kind = TFileStep::TKind::Remove;
            break;
        default:
            return SetError(errorText, QStringLiteral("文件 %1 已损坏").arg(journal));
        }
        step.from = QString::fromUtf8(fields[1]);
        step.to = QString::fromUtf8(fields[2]);
        steps->push_back(step);
    }
    return true;
}

// Number of steps recorded as done in the progress file beside the journal.
int StepsDone(const QString& progress) {
    QFile file(progress);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    int done = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        bool ok = false;
        const int value = line.trimmed().toInt(&ok);
        if (ok && value + 1 > done)
            done = value + 1;
    }
    return done;
}

// Each index is appended and synced before the next step starts, so after a crash the count is
// never ahead of the work done.
bool RecordStepDone(const QString& progress, int index, QString* errorText) {
    QFile file(progress);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) ||
        file.write(QByteArray::number(index) + '\n') < 0 || !file.flush())
        return SetError(errorText, QStringLiteral("无法写入文件 %1").arg(progress));
    file.close();
    return SyncFile(progress, errorText);
}

// One step, safe to repeat; 0 or the system's error number.
int RunStep(const TFileStep& step, QString* errorText) {
    switch (step.kind) {
    case TFileStep::TKind::MakeFolder:
        if (QFileInfo(step.to).isDir() || QDir().mkdir(step.to))
            return 0;
        SetError(errorText, QStringLiteral("无法创建文件夹 %1").arg(step.to));
        return EACCES;
    case TFileStep::TKind::Remove:
        // exists() follows links, so a dangling symbolic link reports missing. It is still removed
        // by checking isSymLink first.
        if (!QFileInfo(step.to).isSymLink() && !QFileInfo::exists(step.to))
            return 0;
        if (QFile::remove(step.to))
            return SyncFolderOf(step.to, errorText) ? 0 : EIO;
        SetError(errorText, QStringLiteral("无法删除文件 %1").arg(step.to));
        return EACCES;
    case TFileStep::TKind::Move:
    case TFileStep::TKind::MoveDatabase:
        break;
    }
    // A from that is gone is taken as already moved; the same holds when from never existed.
    if (!QFileInfo::exists(step.from))
        return 0; // moved by an earlier run
    if (step.kind == TFileStep::TKind::MoveDatabase && !RemoveDatabaseLogFiles(step.to, errorText))
        return EACCES;
    if (!SyncFile(step.from, errorText) || !SyncFolderOf(step.from, errorText))
        return EIO;
#ifdef Q_OS_UNIX
    // On Unix the rename is done here rather than through ReplaceFile, so the caller receives the
    // real errno instead of a fixed code.
    if (::rename(QFile::encodeName(step.from).constData(), QFile::encodeName(step.to).constData()) != 0) {
        const int error = errno;
        SetError(errorText, QStringLiteral("无法替换文件 %1（%2）").arg(step.to, SystemErrorText(error)));
        return error;
    }
    return SyncFolderOf(step.to, errorText) ? 0 : EIO;
#else
    return ReplaceFile(step.from, step.to, errorText) ? 0 : EACCES;
#endif
}

} // namespace

// Tabs and newlines are refused because they separate fields and lines in the journal.
bool WriteFileJournal(const QString& journal, const std::vector<TFileStep>& steps, QString* errorText) {
    QByteArray text = kJournalHeader + '\n';
    for (const TFileStep& step : steps) {
        if (step.from.contains(u'\t') || step.from.contains(u'\n') || step.to.contains(u'\t') ||
            step.to.contains(u'\n'))
            return SetError(errorText, QStringLiteral("文件名含有制表符或换行: %1").arg(step.to));
        text +=
            StepLetter(step.kind) + QByteArray("\t") + step.from.toUtf8() + '\t' + step.to.toUtf8() + '\n';
    }
    const QString temporary = journal + QStringLiteral(".part");
    // Progress from an earlier journal is removed before the new list exists, so its count can
    // never skip steps of this one.
    QFile::remove(journal + QStringLiteral(".done"));
    try {
        SaveBufferToFile(text, temporary);
    } catch (const TFileError& error) {
        return SetError(errorText, error.text());
    }
    // The list reaches journal by rename, so a reader finds either no journal or a complete one.
    if (!ReplaceFile(temporary, journal, errorText)) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

// With a ".done" file holding 0 and 1, a four-step journal resumes at step 2. On failure the
// journal and progress stay, and the next call continues from the failed step.
bool RunFileJournal(const QString& journal, QString* errorText, int* failedStep, int* errorCode,
                    const std::function<void(int)>& afterStep) {
    if (!QFileInfo::exists(journal))
        return true;
    std::vector<TFileStep> steps;
    if (!ReadJournal(journal, &steps, errorText))
        return false;
    const QString progress = journal + QStringLiteral(".done");
    for (int i = StepsDone(progress); i < int(steps.size()); ++i) {
        const int error = RunStep(steps[size_t(i)], errorText);
        if (error != 0) {
            if (failedStep)
                *failedStep = i;
            if (errorCode)
                *errorCode = error;
            return false;
        }
        if (!RecordStepDone(progress, i, errorText))
            return false;
        if (afterStep)
            afterStep(i);
    }
    // The journal goes before the progress file. A crash between them leaves only a stale ".done",
    // which a missing journal ignores and WriteFileJournal removes.
    if (!QFile::remove(journal))
        return SetError(errorText, QStringLiteral("无法删除文件 %1").arg(journal));
    QFile::remove(progress);
    return SyncFolderOf(journal, errorText);
}

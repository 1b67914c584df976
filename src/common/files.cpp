#include "common/files.h"

#include "common/prompter.h"
#include "common/scratchdb.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUuid>

#include <cstdio>
#include <filesystem>
#include <system_error>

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

void SaveBufferToFile(const QByteArray& bytes, const QString& fileName) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw TFileError(
            QStringLiteral("无法写入文件 %1: %2").arg(fileName, file.errorString()).toStdString());
}

QString DatabaseFileName() {
    return ProgramFolder() + QStringLiteral("mms.db");
}

namespace {

bool ReplaceFile(const QString& from, const QString& to, QString* errorText) {
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(from.toStdWString()),
                            std::filesystem::path(to.toStdWString()), error);
    if (error && errorText)
        *errorText = QString::fromStdString(error.message());
    return !error;
}

// Writes a compact, consistent copy of source to a temporary file beside target.
bool WriteCheckedCopy(const QString& source, const QString& temporary, int* errorCode, QString* errorText) {
    QFile::remove(temporary);
    bool ok = false;
    {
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
                if (errorText)
                    *errorText = vacuum.lastError().text();
            }
        } else {
            if (errorCode)
                *errorCode = db.lastError().nativeErrorCode().toInt();
            if (errorText)
                *errorText = db.lastError().text();
        }
    }
    if (!ok) {
        QFile::remove(temporary);
        return false;
    }
    TScratchConnection check(temporary);
    QSqlDatabase db = check.database();
    QSqlQuery integrity(db);
    const bool sound = db.open() && integrity.exec(QStringLiteral("PRAGMA integrity_check")) &&
                       integrity.next() && integrity.value(0).toString() == QStringLiteral("ok");
    if (!sound) {
        if (errorText)
            *errorText = QStringLiteral("integrity check failed");
        QFile::remove(temporary);
    }
    return sound;
}

} // namespace

bool CopyDatabaseFile(const QString& source, const QString& target, int* errorCode, QString* errorText) {
    if (!QFileInfo::exists(source)) {
        if (errorCode)
            *errorCode = 2; // no such file
        if (errorText)
            *errorText = QStringLiteral("no such file");
        return false;
    }
    const QString temporary = target + QStringLiteral(".part");
    if (!WriteCheckedCopy(source, temporary, errorCode, errorText))
        return false;
    if (!ReplaceFile(temporary, target, errorText)) {
        if (errorCode)
            *errorCode = 5;
        QFile::remove(temporary);
        return false;
    }
    return true;
}

bool BackupDatabase(bool announce) {
    const QString folder = ProgramFolder() + QStringLiteral("Backup");
    const QDate today = QDate::currentDate();
    const QString target =
        folder + QStringLiteral("/mms_%1_%2_%3.db").arg(today.year()).arg(today.month()).arg(today.day());
    int errorCode = 0;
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

bool CompactDatabase(const QString& databaseFile) {
    const QString temporary = databaseFile + QStringLiteral(".compact");
    QString error;
    if (!WriteCheckedCopy(databaseFile, temporary, nullptr, &error))
        return false;
    // The rename replaces the file in one step: a crash leaves either the old
    // or the compacted database, never a half-written one.
    if (!ReplaceFile(temporary, databaseFile, &error)) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

#include "db/maintenance.h"

#include "common/files.h"
#include "common/prompter.h"
#include "common/scratchdb.h"
#include "db/dm.h"
#include "session/global.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

// The tables without which the client cannot work on a database.
const QStringList kRequiredTables = {QStringLiteral("People"),    QStringLiteral("PeopleCat"),
                                     QStringLiteral("LeftPanel"), QStringLiteral("SMS"),
                                     QStringLiteral("xCust"),     QStringLiteral("xSet")};

bool IsClientDatabase(const QString& file) {
    TScratchConnection connection(file);
    QSqlDatabase db = connection.database();
    if (!db.open())
        return false;
    const QStringList tables = db.tables();
    for (const QString& table : kRequiredTables)
        if (!tables.contains(table, Qt::CaseInsensitive))
            return false;
    return true;
}

} // namespace

std::function<void()>& ReopenFailedHandler() {
    static std::function<void()> handler;
    return handler;
}

namespace {

// Reopens the data module after a command replaced or changed the database;
// when that fails, the client cannot go on (see ReopenFailedHandler).
bool Reopen(TDM* dm) {
    if (!dm || dm->SetData())
        return true;
    if (ReopenFailedHandler())
        ReopenFailedHandler()();
    else
        QCoreApplication::exit(1);
    return false;
}

} // namespace

bool RestoreDatabase(const QString& file, QString* errorText) {
    auto fail = [&](const QString& reason) {
        if (errorText)
            *errorText = reason;
        return false;
    };
    const QString target = DatabaseFileName();
    if (!QFileInfo(file).isFile())
        return fail(QStringLiteral("文件不存在"));
    if (IsSameFile(file, target))
        return fail(QStringLiteral("不能用当前数据库还原自身"));
    if (!IsClientDatabase(file))
        return fail(QStringLiteral("所选文件不是本程序的数据库"));

    TDM* dm = DM();
    const bool wasOpen = dm && dm->IsOpen();
    if (dm)
        dm->CloseConnection();

    bool ok = true;
    QString reason;
    int code = 0;
    if (QFileInfo::exists(target)) {
        // The copy reads what the log files beside mms.db still hold.
        ok = CopyDatabaseFile(target, target + QStringLiteral(".bak"), &code, &reason);
        if (!ok)
            reason = QStringLiteral("无法备份原数据库: ") + reason;
    }
    if (ok) {
        // The copy replaces mms.db in one step: a failure leaves the old database in place.
        ok = CopyDatabaseFile(file, target, &code, &reason);
        if (!ok)
            reason = QStringLiteral("无法复制所选数据库: ") + reason;
    }
    if (wasOpen && !Reopen(dm))
        return fail(ok ? QStringLiteral("数据库已还原，但无法打开") : reason);
    return ok ? true : fail(reason);
}

namespace {

const QString kCompactSuffix = QStringLiteral(".compact");

bool Fail(QString* errorText, const QString& text) {
    if (errorText)
        *errorText = text;
    return false;
}

// Moves every committed row the log holds into the database file and
// empties the log, through a connection of its own that writes.
bool CheckpointFully(const QString& file, QString* errorText) {
    const QString name = QStringLiteral("wren-checkpoint-") + QUuid::createUuid().toString(QUuid::Id128);
    QString reason;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
        if (!db.open()) {
            reason = db.lastError().text();
        } else {
            QSqlQuery query(db);
            // One row: whether the checkpoint was kept from finishing, the
            // frames in the log, the frames moved.
            if (!query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) || !query.next())
                reason = query.lastError().text();
            else if (query.value(0).toInt() != 0)
                reason = QStringLiteral("数据库正被其他程序使用");
            query.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!reason.isEmpty())
        return Fail(errorText, QStringLiteral("无法把日志写入数据库 %1（%2）").arg(file, reason));
    return true;
}

bool LogIsEmpty(const QString& databaseFile) {
    const QFileInfo log(databaseFile + QStringLiteral("-wal"));
    return !log.exists() || log.size() == 0;
}

bool IsSoundDatabase(const QString& file) {
    TScratchConnection connection(file);
    QSqlDatabase db = connection.database();
    if (!db.open())
        return false;
    QSqlQuery check(db);
    const bool sound = check.exec(QStringLiteral("PRAGMA quick_check")) && check.next() &&
                       check.value(0).toString() == QStringLiteral("ok");
    check.finish();
    return sound;
}

} // namespace

bool CompactDatabaseFile(const QString& databaseFile, QString* errorText, const TCompactHook& beforeStep) {
    const QString copy = databaseFile + kCompactSuffix;
    // Whether the hook stops the compaction before the step.
    auto stopped = [&](TCompactStep step) {
        if (!beforeStep || beforeStep(step))
            return false;
        QFile::remove(copy);
        Fail(errorText, QStringLiteral("压缩被中断"));
        return true;
    };
    if (!QFileInfo(databaseFile).isFile())
        return Fail(errorText, QStringLiteral("文件不存在 %1").arg(databaseFile));
    // 1. The file alone holds every committed row from here on.
    if (stopped(TCompactStep::Checkpoint) || !CheckpointFully(databaseFile, errorText))
        return false;
    // 2. A compact copy, owner-only, checked and synced, beside the file.
    if (stopped(TCompactStep::WriteCopy) || !CopyDatabaseFile(databaseFile, copy, nullptr, errorText))
        return false;
    // 3. A row written since the checkpoint would be in the log only.
    if (stopped(TCompactStep::CheckLog))
        return false;
    if (!LogIsEmpty(databaseFile)) {
        QFile::remove(copy);
        return Fail(errorText, QStringLiteral("压缩期间数据库被改动，未压缩"));
    }
    // 4. The copy replaces the file in one step.
    if (stopped(TCompactStep::PutInPlace))
        return false;
    if (!ReplaceFile(copy, databaseFile, errorText)) {
        QFile::remove(copy);
        return false;
    }
    // 5. Only now the old file's log files go; they are empty, and must
    // never be replayed into the new file.
    if (stopped(TCompactStep::RemoveLogs))
        return false;
    QString reason;
    if (!RemoveDatabaseLogFiles(databaseFile, &reason))
        qWarning("%s", qUtf8Printable(reason)); // empty, so harmless until the next compaction
    return true;
}

QString CleanCompactionLeftovers(const QString& databaseFile) {
    const QString copy = databaseFile + kCompactSuffix;
    // CopyDatabaseFile's copy in the making.
    QFile::remove(copy + QStringLiteral(".part"));
    const QFileInfo info(copy);
    if (!info.isFile())
        return {};
    if (!IsSoundDatabase(copy)) {
        QFile::remove(copy);
        RemoveDatabaseLogFiles(copy);
        return {};
    }
    const QString folder = QFileInfo(databaseFile).absolutePath() + QStringLiteral("/Backup");
    const QString kept =
        folder + u'/' + QFileInfo(databaseFile).completeBaseName() + QStringLiteral("_compact_") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".db");
    QString reason;
    if (!QDir().mkpath(folder) || !ReplaceFile(copy, kept, &reason)) {
        qWarning("%s", qUtf8Printable(reason)); // stays for the next start
        return {};
    }
    RemoveDatabaseLogFiles(copy);
    qWarning("%s", qUtf8Printable(QStringLiteral("上次压缩数据库时留下的副本已移到 %1").arg(kept)));
    return kept;
}

bool RepairDatabase(const std::function<void()>& afterReopen) {
    TDM* dm = DM();
    if (dm)
        dm->CloseConnection();
    QString reason;
    const bool ok = CompactDatabaseFile(DatabaseFileName(), &reason);
    ShowInfo(ok ? QStringLiteral("压缩成功") : QStringLiteral("压缩失败：") + reason);
    if (!Reopen(dm))
        return false;
    if (afterReopen)
        afterReopen();
    return ok;
}

bool DeleteAllRecords(const std::function<void()>& afterReload) {
    if (AskOkCancel(QStringLiteral("你确定删除所有记录，包括联系人信息\n此操作不可恢复")) != TAnswer::Ok)
        return false;
    TDM* dm = DM();
    const QString uid = Global()->session.UID;
    static const QStringList statements = {
        QStringLiteral("DELETE FROM LETTER WHERE UID=? AND TID=-1"),
        QStringLiteral("DELETE FROM MMS WHERE UID=?"),
        QStringLiteral("DELETE FROM MMSLETTER WHERE UID=?"),
        QStringLiteral("DELETE FROM SMS WHERE UID=?"),
        QStringLiteral("DELETE FROM PEOPLE WHERE UID=?"),
        QStringLiteral("DELETE FROM PEOPLECAT WHERE UID=? AND ((UPID<>0) OR (UPID=0 AND SYSID<>0))")};
    QSqlDatabase db = dm->Conn();
    QString failure;
    if (!db.transaction())
        failure = db.lastError().text();
    for (const QString& sql : statements) {
        if (!failure.isEmpty())
            break;
        QSqlQuery query(db);
        if (!query.prepare(sql)) {
            failure = query.lastError().text();
            break;
        }
        query.addBindValue(uid);
        if (!query.exec())
            failure = query.lastError().text();
    }
    if (failure.isEmpty() && !db.commit())
        failure = db.lastError().text();
    if (!failure.isEmpty())
        db.rollback();
    if (!Reopen(dm))
        return true;
    if (afterReload)
        afterReload();
    ShowInfo(failure.isEmpty() ? QStringLiteral("操作成功")
                               : QStringLiteral("删除失败，所有记录保持不变：") + failure);
    return true;
}

#include "db/maintenance.h"

#include "app/global.h"
#include "common/files.h"
#include "common/prompter.h"
#include "db/dm.h"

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
    const QString name = QStringLiteral("wren-check-") + QUuid::createUuid().toString(QUuid::Id128);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            const QStringList tables = db.tables();
            ok = true;
            for (const QString& table : kRequiredTables)
                ok = ok && tables.contains(table, Qt::CaseInsensitive);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

void RemoveStaleLogFiles(const QString& databaseFile) {
    const QString wal = databaseFile + QStringLiteral("-wal");
    if (QFileInfo::exists(wal) && QFileInfo(wal).size() != 0)
        return;
    QFile::remove(wal);
    QFile::remove(databaseFile + QStringLiteral("-shm"));
}

bool RestoreDatabase(const QString& file, QString* errorText) {
    auto fail = [&](const QString& reason) {
        if (errorText)
            *errorText = reason;
        return false;
    };
    const QString target = DatabaseFileName();
    if (!QFileInfo(file).isFile())
        return fail(QStringLiteral("文件不存在"));
    if (QFileInfo(file).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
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
    RemoveStaleLogFiles(target);
    if (wasOpen)
        dm->SetData();
    return ok ? true : fail(reason);
}

bool RepairDatabase(const std::function<void()>& afterReopen) {
    TDM* dm = DM();
    bool ok = false;
    if (dm)
        dm->CloseConnection();
    const QString file = DatabaseFileName();
    ok = CompactDatabase(file);
    RemoveStaleLogFiles(file);
    ShowInfo(ok ? QStringLiteral("压缩成功") : QStringLiteral("压缩失败"));
    if (dm)
        dm->SetData();
    if (afterReopen)
        afterReopen();
    return ok;
}

bool DeleteAllRecords(const std::function<void()>& afterReload) {
    if (AskOkCancel(QStringLiteral("你确定删除所有记录，包括联系人信息\n此操作不可恢复")) != TAnswer::Ok)
        return false;
    TDM* dm = DM();
    const QString uid = Global()->UID;
    QSqlDatabase db = dm->Conn();
    const bool inTransaction = db.transaction();
    // A statement that fails is passed over; the others still run.
    dm->ExecSql(QStringLiteral("DELETE FROM LETTER WHERE UID=? AND TID=-1"), {uid});
    dm->ExecSql(QStringLiteral("DELETE FROM MMS WHERE UID=?"), {uid});
    dm->ExecSql(QStringLiteral("DELETE FROM MMSLETTER WHERE UID=?"), {uid});
    dm->ExecSql(QStringLiteral("DELETE FROM SMS WHERE UID=?"), {uid});
    dm->ExecSql(QStringLiteral("DELETE FROM PEOPLE WHERE UID=?"), {uid});
    dm->ExecSql(QStringLiteral("DELETE FROM PEOPLECAT WHERE UID=? AND ((UPID<>0) OR (UPID=0 AND SYSID<>0))"),
                {uid});
    QString failure;
    if (inTransaction && !db.commit()) {
        failure = db.lastError().text();
        db.rollback();
    }
    dm->SetData();
    if (afterReload)
        afterReload();
    ShowInfo(failure.isEmpty() ? QStringLiteral("操作成功") : failure);
    return true;
}

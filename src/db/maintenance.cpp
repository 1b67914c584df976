#include "db/maintenance.h"

#include "app/session/global.h"
#include "common/files.h"
#include "common/prompter.h"
#include "common/scratchdb.h"
#include "db/dm.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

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

bool RepairDatabase(const std::function<void()>& afterReopen) {
    TDM* dm = DM();
    if (dm)
        dm->CloseConnection();
    QString reason;
    const bool ok = CompactDatabase(DatabaseFileName(), &reason);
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

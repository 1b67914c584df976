/*
 * Acts on the rows of the SMS and MMS lists: adds numbers to a contact group, recounts numbers and
 * billed parts from stored text, and turns a set of rows into a resend list. Writes that must
 * succeed or fail together run inside TTransaction, and database failures surface as TTextError
 * through ExecOrThrow or the checks here.
 */
#include "sms/messagelists.h"

#include "common/errors.h"
#include "common/sqlexec.h"
#include "db/dm.h"
#include "rules/msgrules.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

QString TableName(TSendTable table) {
    return table == TSendTable::Mms ? QStringLiteral("MMS") : QStringLiteral("SMS");
}

// One transaction that is rolled back unless committed.
class TTransaction {
public:
    // Begins the transaction at once; if that fails nothing is open and the constructor throws.
    explicit TTransaction(QSqlDatabase db) : db_(std::move(db)) {
        if (!db_.transaction())
            throw TTextError(QStringLiteral("保存失败:") + db_.lastError().text());
    }
    // Any exception thrown before commit unwinds through here and undoes every write since the
    // constructor.
    ~TTransaction() {
        if (open_)
            db_.rollback();
    }
    // A failed commit throws with open_ still true, so the destructor then rolls back.
    void commit() {
        if (!db_.commit())
            throw TTextError(QStringLiteral("保存失败:") + db_.lastError().text());
        open_ = false;
    }

private:
    QSqlDatabase db_;
    bool open_ = true;
};

// Only commas separate numbers and blank parts are dropped, so "a, ,b," gives "a" and "b".
QStringList SplitNumbers(const QString& phones) {
    QStringList numbers;
    for (const QString& part : phones.split(u',', Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            numbers << part.trimmed();
    return numbers;
}

} // namespace

int AddNumbersToGroup(const QSqlDatabase& db, const QString& uid, qint64 group,
                      const QList<std::pair<QString, QString>>& numbers) {
    TTransaction transaction(db);
    QSqlQuery find(db);
    find.prepare(QStringLiteral("SELECT ID FROM People WHERE TID=? AND UID=? AND PHONE1=? LIMIT 1"));
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO People(TID,PHONE1,PeopleName,UID) VALUES(?,?,?,?)"));
    int added = 0;
    // finish() releases each lookup's result before the next exec reuses the prepared statement.
    // The lookup runs on the same connection as the inserts, so a number repeated in the input is
    // inserted once and found the second time.
    for (const auto& [phone, name] : numbers) {
        find.addBindValue(group);
        find.addBindValue(uid);
        find.addBindValue(phone);
        ExecOrThrow(find, QStringLiteral("读取联系人失败"));
        const bool known = find.next();
        find.finish();
        if (known)
            continue;
        insert.addBindValue(group);
        insert.addBindValue(phone);
        insert.addBindValue(name);
        insert.addBindValue(uid);
        ExecOrThrow(insert, QStringLiteral("保存联系人失败"));
        ++added;
    }
    transaction.commit();
    return added;
}

// QString::size counts UTF-16 units, and each number gets its own mobile check, so one text can
// cost a different number of parts for different numbers.
TResendCount CountResend(const QString& content, const QString& phones) {
    TResendCount count;
    const int length = static_cast<int>(content.size());
    for (const QString& number : SplitNumbers(phones)) {
        const bool mobile = IsMobileNumber(number);
        ++count.numbers;
        count.billed += CountSmsParts(length, mobile);
        count.longBilled += CountLongSmsParts(length, mobile);
    }
    return count;
}

TResendCount RecountRows(TSendTable table, const QList<qint64>& ids) {
    const QSqlDatabase db = OpenedConnection();
    const bool sms = table == TSendTable::Sms;
    TTransaction transaction(db);
    QSqlQuery read(db);
    // An MMS row reads an empty string in place of content, so only its number count is
    // recomputed.
    read.prepare(QStringLiteral("SELECT %1, PHONE1 FROM %2 WHERE ID=?")
                     .arg(sms ? QStringLiteral("Content") : QStringLiteral("''"), TableName(table)));
    QSqlQuery write(db);
    // The SMS statement binds SmsCnt, LCNT and ID; the MMS one binds only LCNT and ID, which is
    // why billed is bound only for SMS.
    write.prepare(sms ? QStringLiteral("UPDATE SMS SET SmsCnt=?, LCNT=? WHERE ID=?")
                      : QStringLiteral("UPDATE MMS SET LCNT=? WHERE ID=?"));
    TResendCount total;
    for (qint64 id : ids) {
        read.addBindValue(id);
        ExecOrThrow(read, QStringLiteral("读取记录失败"));
        // A missing row throws, and the transaction rolls back the rows already rewritten.
        if (!read.next())
            throw TTextError(QStringLiteral("记录已不存在"));
        const TResendCount row = CountResend(read.value(0).toString(), read.value(1).toString());
        read.finish();
        if (sms)
            write.addBindValue(row.billed);
        write.addBindValue(row.numbers);
        write.addBindValue(id);
        ExecOrThrow(write, QStringLiteral("保存记录失败"));
        total.numbers += row.numbers;
        total.billed += row.billed;
        total.longBilled += row.longBilled;
    }
    transaction.commit();
    return total;
}

TSendRows PrepareResend(TSendTable table, const QList<qint64>& ids, const QString& delayTime) {
    const QSqlDatabase db = OpenedConnection();
    const bool sms = table == TSendTable::Sms;
    TSendRows rows(table);
    QList<qint64> order;
    TDraftWriting drafts;
    QSqlQuery read(db);
    read.prepare(QStringLiteral("SELECT * FROM %1 WHERE ID=?").arg(TableName(table)));
    QSqlQuery inPlace(db);
    inPlace.prepare(QStringLiteral("UPDATE %1 SET SenddTime=? WHERE ID=?").arg(TableName(table)));
    for (qint64 id : ids) {
        read.addBindValue(id);
        ExecOrThrow(read, QStringLiteral("读取记录失败"));
        if (!read.next())
            throw TTextError(QStringLiteral("记录已不存在"));
        const QSqlRecord row = read.record();
        read.finish();
        // A sent row (folder 2) is copied: the Append and Finish calls add a new row built from
        // its stored content, counts, names and numbers, and that new row's ID, the last in rows,
        // takes the old ID's place.
        if (row.value(QStringLiteral("TID")).toInt() == 2) {
            const QString ext = row.value(QStringLiteral("ExtCode")).toString();
            const QString pid = row.value(QStringLiteral("PID")).toString();
            const QString names = row.value(QStringLiteral("PeopleName")).toString();
            const QString phones = row.value(QStringLiteral("PHONE1")).toString();
            const int numbers = row.value(QStringLiteral("LCNT")).toInt();
            if (sms) {
                AppendSmsRow(rows, row.value(QStringLiteral("Content")).toString(), delayTime, ext);
                FinishSmsRow(rows, numbers, row.value(QStringLiteral("SmsCnt")).toInt(), pid, names, phones);
            } else {
                AppendMmsRow(rows, row.value(QStringLiteral("Content")).toByteArray(),
                             row.value(QStringLiteral("iLen")).toLongLong(),
                             row.value(QStringLiteral("Title")).toString(), ext, delayTime);
                FinishMmsRow(rows, numbers, phones, pid, names);
            }
            order << rows.ids().back();
        } else {
            inPlace.addBindValue(delayTime.isEmpty() ? QVariant() : QVariant(delayTime));
            inPlace.addBindValue(id);
            ExecOrThrow(inPlace, QStringLiteral("保存记录失败"));
            order << id;
        }
    }
    drafts.commit();
    // The result is rebuilt from order, so it follows the order of ids, with copies in place of
    // sent rows.
    return TSendRows(table, order);
}

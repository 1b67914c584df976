/*
 * Reads and writes the account's address book on the server through the remote channel and mirrors
 * it into the local PeopleCat and People tables. The group statements are built as SQL text, with
 * the account id and names quoted by SqlStr and ids written as numbers. The upload walks the list
 * model and sends one PP_PeopleUP call per ticked row, built by PeopleUpValues. The download reads
 * both server row sets before it touches any local row. It then runs one transaction in a fixed
 * order, because each step uses the maps the one before it filled: root, groups, removed groups,
 * parents, contacts.
 */
#include "contacts/serverbook.h"

#include "common/sqlexec.h"
#include "common/text.h"
#include "contacts/contactrecord.h"
#include "db/dm.h"
#include "lists/listquery.h"
#include "remote/remotecall.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Linear search with a case-insensitive key match, so "phone1" finds "Phone1". If two keys differ
// only in case, the first one in the map's key order wins. A missing field gives an invalid
// QVariant, and its toString() is an empty text.
QVariant FieldOf(const QVariantMap& contact, const QString& name) {
    for (auto it = contact.constBegin(); it != contact.constEnd(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    return {};
}

// A server birthday as the local date text, or null when it is no date.
QVariant BirthDate(const QVariant& value) {
    // A null result is an invalid QVariant, which the download skips so that Born keeps its local
    // value. Empty text is checked first so that it never reaches the date parsers.
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return {};
    // A full database date-time is tried first. Otherwise only the first 10 characters, the date
    // part, are handed to ListDateText, and an empty answer from it means no date.
    const QDateTime stamp = FromDbDateTime(text);
    if (stamp.isValid())
        return ToDbDate(stamp.date());
    const QString date = ListDateText(text.left(10));
    return date.isEmpty() ? QVariant() : QVariant(date);
}

} // namespace

// Same text as the group read inside DownloadServerBook.
QString ServerGroupsSql(const QString& uid) {
    return QStringLiteral("SELECT * FROM PX_Group WHERE CorpID=") + SqlStr(uid);
}

QString ServerNumbersSql(const QString& uid) {
    // Numbers come from the vPX_PHONE view; the download reads the Phone, ID, GroupID, sex,
    // birthday and text columns of its rows.
    return QStringLiteral("SELECT  * FROM vPX_PHONE WHERE CorpID=") + SqlStr(uid);
}

QString ServerGroupAddSql(const QString& uid, const QString& name, qint64 father) {
    return QStringLiteral("INSERT PX_Group(CorpID,GroupName,FatherID)values(") + SqlStr(uid) + u',' +
           SqlStr(name) + u',' + QString::number(father) + u')';
}

QString ServerGroupRenameSql(const QString& uid, qint64 id, const QString& name) {
    return QStringLiteral("UPDATE  PX_Group SET GroupName=") + SqlStr(name) + QStringLiteral(" WHERE  ID=") +
           QString::number(id) + QStringLiteral(" AND CorpID=") + SqlStr(uid);
}

QString ServerGroupDeleteSql(const QString& uid, qint64 id) {
    return QStringLiteral("DELETE PX_Group WHERE CorpID=") + SqlStr(uid) + QStringLiteral(" AND ID=") +
           QString::number(id);
}

QString ServerGroupHasNumbersSql(qint64 id) {
    return QStringLiteral("SELECT TOP 1 ID FROM PX_PHONE WHERE GroupID=") + QString::number(id);
}

TGroupDeleteCheck CheckServerGroupEmpty(qint64 id) {
    // A null or invalid answer means the remote call gave nothing and is reported as Failed.
    // "REC0" means Empty, and any other answer counts as HasNumbers.
    const QVariant answer = RemoteGetValue(ServerGroupHasNumbersSql(id));
    if (answer.isNull() || !answer.isValid())
        return TGroupDeleteCheck::Failed;
    return answer.toString() == QLatin1String("REC0") ? TGroupDeleteCheck::Empty
                                                      : TGroupDeleteCheck::HasNumbers;
}

QVariantList PeopleUpValues(bool keepExisting, qint64 group, const QString& uid, const QVariantMap& contact) {
    // An empty SYSID is sent as "0". The list is four leading values, then ten fields in this
    // order, 14 in all; a field the contact lacks is sent as an empty text.
    const QString sysId = FieldOf(contact, QStringLiteral("SYSID")).toString().trimmed();
    // The first value is 1 to update an existing server number and 0 to keep it.
    QVariantList values{keepExisting ? 0 : 1, group, sysId.isEmpty() ? QStringLiteral("0") : sysId, uid};
    for (const char* field : {"Phone1", "PeopleName", "Sex", "Born", "CompanyTel", "Company", "CompanyAddr",
                              "Email", "QQ", "sMemo"})
        values << FieldOf(contact, QLatin1String(field)).toString();
    return values;
}

TBookUpload UploadTickedContacts(const TListModel& list, qint64 group, bool keepExisting, const QString& uid,
                                 const std::function<void()>& breathe) {
    TBookUpload result;
    QStringList fields;
    // Field names are read once, so each row's map is keyed by the list's own names, which
    // PeopleUpValues then matches without regard to case.
    for (int field = 0; field < list.fieldCount(); ++field)
        fields << list.fieldName(field);
    for (int row = 0; row < list.count(); ++row) {
        if (!list.passesQuickFilter(row))
            continue;
        ++result.listed;
        // After the first refusal the loop keeps walking only to count listed rows; no further
        // call is made.
        if (result.failed || !list.isSelected(row))
            continue;
        QVariantMap contact;
        // Blob fields are left out of the map; none of the fields PeopleUpValues sends is read
        // from them.
        for (int field = 0; field < fields.size(); ++field)
            if (list.fieldKind(field) != TFieldKind::Blob)
                contact.insert(fields.at(field), list.value(row, field));
        QString answer;
        RemoteExecProc(QStringLiteral("PP_PeopleUP"), PeopleUpValues(keepExisting, group, uid, contact),
                       answer, 1);
        bool number = false;
        // The server answers with the new record id. Any text that is not a whole number, or an id
        // below 1, is a refusal, and that answer is kept for the caller.
        const qlonglong id = answer.trimmed().toLongLong(&number);
        if (!number || id < 1) {
            result.failed = true;
            result.answer = answer;
            continue;
        }
        ++result.sent;
        if (breathe)
            breathe();
    }
    return result;
}

TBookDownload DownloadServerBook(const QSqlDatabase& db, const QString& uid,
                                 const std::function<void()>& breathe) {
    TBookDownload result;
    TClientDataSet groups;
    TClientDataSet numbers;
    // Numbers are read only when the group read gave a row set. Either read failing returns
    // ConnectionFailed before the transaction starts.
    RemoteGetSql(QStringLiteral("SELECT  * FROM PX_Group WHERE CorpID=") + SqlStr(uid), groups);
    if (groups.Active())
        RemoteGetSql(ServerNumbersSql(uid), numbers);
    if (!groups.Active() || !numbers.Active()) {
        result.outcome = TBookDownloadOutcome::ConnectionFailed;
        return result;
    }

    QString error;
    const bool written = RunInTransaction(
        db,
        [&] {
            QSqlQuery query(db);
            // The root that holds the book; an account that lost it gets it back.
            ExecOrThrow(
                query,
                QStringLiteral("SELECT ID FROM PeopleCat WHERE UID=? AND SYSID=-1 ORDER BY ID LIMIT 1"),
                {uid});
            // The root is the account's PeopleCat row with SYSID -1. If there are several, the
            // lowest ID is used; if there is none, one is inserted and its new id taken.
            qlonglong root = 0;
            if (query.next()) {
                root = query.value(0).toLongLong();
            } else {
                ExecOrThrow(
                    query,
                    QStringLiteral("INSERT INTO PeopleCat(CatName,UPID,ImgIdx,UID,SYSID) VALUES(?,0,0,?,-1)"),
                    {QStringLiteral("服务器地址簿"), uid});
                root = query.lastInsertId().toLongLong();
            }
            // finish() releases the result set before the same query object runs its next
            // statement.
            query.finish();

            // Groups by server id: kept rows are renamed in place, new ones added.
            QHash<qlonglong, qlonglong> localGroup; // server id -> local id
            ExecOrThrow(query, QStringLiteral("SELECT ID, SYSID FROM PeopleCat WHERE UID=? AND SYSID>0"),
                        {uid});
            while (query.next())
                localGroup.insert(query.value(1).toLongLong(), query.value(0).toLongLong());
            query.finish();
            QSet<qlonglong> onServer;
            for (int row = 0; row < groups.RecordCount(); ++row) {
                const qlonglong sysId = groups.Value(row, QStringLiteral("ID")).toLongLong();
                const QString name = groups.Value(row, QStringLiteral("GroupName")).toString();
                // Ids of zero or below are skipped. A server id that appears twice is handled
                // once, so result.groups counts distinct positive ids.
                if (sysId <= 0 || onServer.contains(sysId))
                    continue;
                onServer.insert(sysId);
                const auto found = localGroup.constFind(sysId);
                if (found != localGroup.constEnd()) {
                    ExecOrThrow(query, QStringLiteral("UPDATE PeopleCat SET CatName=?, ImgIdx=1 WHERE ID=?"),
                                {name, *found});
                } else {
                    ExecOrThrow(query,
                                QStringLiteral(
                                    "INSERT INTO PeopleCat(CatName,UID,ImgIdx,SYSID,UPID) VALUES(?,?,1,?,?)"),
                                {name, uid, sysId, root});
                    // New groups go into localGroup at once, so the removal and parent passes that
                    // follow see them.
                    localGroup.insert(sysId, query.lastInsertId().toLongLong());
                }
                ++result.groups;
            }
            // Groups the server no longer has: gone, their contacts kept in the root.
            for (auto it = localGroup.begin(); it != localGroup.end();) {
                if (onServer.contains(it.key())) {
                    ++it;
                    continue;
                }
                ExecOrThrow(query, QStringLiteral("UPDATE People SET TID=? WHERE UID=? AND TID=?"),
                            {root, uid, it.value()});
                ExecOrThrow(query, QStringLiteral("DELETE FROM PeopleCat WHERE ID=?"), {it.value()});
                it = localGroup.erase(it);
            }
            // Parents: a server parent that has no local row makes a top-level group.
            for (int row = 0; row < groups.RecordCount(); ++row) {
                const qlonglong sysId = groups.Value(row, QStringLiteral("ID")).toLongLong();
                const qlonglong father = groups.Value(row, QStringLiteral("FatherID")).toLongLong();
                const auto self = localGroup.constFind(sysId);
                // Rows whose id was skipped above have no local group and are not linked.
                if (self == localGroup.constEnd())
                    continue;
                // With no positive father the group sits under the root. A father equal to its own
                // id, or one without a local row, gives UPID 0, a top-level group. Example: server
                // group 7 with father 3, where localGroup holds {3→12, 7→15}, gives UPDATE
                // PeopleCat SET UPID=12 WHERE ID=15.
                qlonglong parent = root;
                if (father > 0)
                    parent = father == sysId ? 0 : localGroup.value(father, 0);
                ExecOrThrow(query, QStringLiteral("UPDATE PeopleCat SET UPID=? WHERE ID=?"), {parent, *self});
            }

            // Numbers by server id.
            QHash<qlonglong, qlonglong> localContact; // server id -> local id
            ExecOrThrow(query, QStringLiteral("SELECT ID, SYSID FROM People WHERE UID=? AND SYSID>0"), {uid});
            while (query.next())
                localContact.insert(query.value(1).toLongLong(), query.value(0).toLongLong());
            query.finish();
            for (int row = 0; row < numbers.RecordCount(); ++row) {
                const QString phone = numbers.Value(row, QStringLiteral("Phone")).toString().trimmed();
                const qlonglong sysId = numbers.Value(row, QStringLiteral("ID")).toLongLong();
                // Numbers with an empty phone or an id of zero or below are skipped and counted
                // nowhere.
                if (phone.isEmpty() || sysId <= 0)
                    continue;
                // A server group without a local row sends the contact to the root.
                const qlonglong group =
                    localGroup.value(numbers.Value(row, QStringLiteral("GroupID")).toLongLong(), root);
                const QString sexCode = numbers.Value(row, QStringLiteral("sex")).toString().trimmed();
                QVariant sex;
                if (sexCode == QLatin1String("1"))
                    sex = QStringLiteral("男");
                else if (sexCode == QLatin1String("2"))
                    sex = QStringLiteral("女");
                // Text fields always give a valid value, even when it is empty, so an empty server
                // field clears the local one.
                const auto text = [&](const char* field) {
                    return QVariant(numbers.Value(row, QLatin1String(field)).toString());
                };
                const QHash<QString, QVariant> server = {
                    {QStringLiteral("Phone1"), phone},
                    {QStringLiteral("PeopleName"), text("PhoneName")},
                    {QStringLiteral("Sex"), sex},
                    {QStringLiteral("Born"), BirthDate(numbers.Value(row, QStringLiteral("birthday")))},
                    {QStringLiteral("Company"), text("comPany")},
                    {QStringLiteral("CompanyTel"), text("workPhone")},
                    {QStringLiteral("CompanyAddr"), text("address")},
                    {QStringLiteral("Email"), text("email")},
                    {QStringLiteral("QQ"), text("qq")},
                    {QStringLiteral("sMemo"), text("Remarks")}};
                // TID always leads, so values[0] is the group and values stays in step with
                // columns.
                QStringList columns{QStringLiteral("TID")};
                QVariantList values{group};
                // Other sex codes and dates that are no dates leave the field as it was.
                for (const QString& column : DownloadedContactColumns())
                    if (server.value(column).isValid()) {
                        columns << column;
                        values << server.value(column);
                    }
                const auto found = localContact.constFind(sysId);
                if (found != localContact.constEnd()) {
                    QStringList sets;
                    for (const QString& column : columns)
                        sets << column + QStringLiteral("=?");
                    // The local id goes last to match the trailing WHERE ID=?.
                    values << *found;
                    ExecOrThrow(query,
                                QStringLiteral("UPDATE People SET ") + sets.join(u',') +
                                    QStringLiteral(" WHERE ID=?"),
                                values);
                    ++result.updated;
                } else {
                    // UID and SYSID are only set on insert; the placeholder count is taken from
                    // columns after they are added.
                    columns << QStringLiteral("UID") << QStringLiteral("SYSID");
                    values << uid << sysId;
                    QStringList marks;
                    for (int i = 0; i < columns.size(); ++i)
                        marks << QStringLiteral("?");
                    ExecOrThrow(query,
                                QStringLiteral("INSERT INTO People(") + columns.join(u',') +
                                    QStringLiteral(") VALUES(") + marks.join(u',') + u')',
                                values);
                    // Recording the new id means a server id that comes again later in the same
                    // read updates this row instead of inserting a second one.
                    localContact.insert(sysId, query.lastInsertId().toLongLong());
                    ++result.added;
                }
                // Example: breathe runs after rows 499, 999 and so on, once per 500 numbers read,
                // skipped ones included.
                if (breathe && row % 500 == 499)
                    breathe();
            }
        },
        &error);
    if (!written) {
        // The whole result is reset, so the counts from the failed pass are not reported; only
        // Failed and the error text remain.
        result = TBookDownload();
        result.outcome = TBookDownloadOutcome::Failed;
        result.error = error;
    }
    return result;
}

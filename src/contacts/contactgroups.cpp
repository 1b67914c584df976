/*
 * Changes the group of contacts and builds group path captions. A move updates TID in place. A
 * copy inserts a new row from an INSERT…SELECT generated from the table's actual columns. Both
 * bind the destination group first and the contact ID second, so one loop serves both inside a
 * single transaction. GroupPath reads an account's group rows and climbs the parent chain worked
 * out by GroupTreeParents.
 */
#include "contacts/contactgroups.h"

#include "common/text.h"
#include "db/grouptree.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

// The copy statement: every column but the key, with the destination
// group, unticked, and without the server's id (SYSID): a copy is a new
// local contact, which no later download takes for the server's number.
QString CopyStatement(const QSqlDatabase& db, const QString& table) {
    QStringList columns;
    bool serverId = false;
    QSqlQuery sql(db);
    // Column 1 of table_info's rows is the column name. An unknown table gives no rows, which
    // leads to the error below.
    if (!sql.exec(QStringLiteral("PRAGMA table_info(") + QuotedSqlName(table) + u')'))
        throw TListError(QStringLiteral("复制联系人失败:") + sql.lastError().text());
    while (sql.next()) {
        const QString name = sql.value(1).toString();
        const QString upper = name.toUpper();
        // Names are compared in upper case, so Id, tid or isselect are also left out of the copied
        // columns.
        if (upper == QLatin1String("SYSID"))
            serverId = true;
        else if (upper != QLatin1String("ID") && upper != QLatin1String("TID") &&
                 upper != QLatin1String("ISSELECT"))
            columns << QuotedSqlName(name);
    }
    if (columns.isEmpty())
        throw TListError(QStringLiteral("复制联系人失败:没有数据表 ") + table);
    const QString kept = columns.join(u',');
    const QString into =
        kept + QStringLiteral(",TID,IsSelect") + (serverId ? QStringLiteral(",SYSID") : QString());
    const QString values = kept + QStringLiteral(",?,0") + (serverId ? QStringLiteral(",0") : QString());
    const QString name = QuotedSqlName(table);
    // Example: columns ID, TID, IsSelect, PeopleName, SYSID give INSERT INTO
    // "People"("PeopleName",TID,IsSelect,SYSID) SELECT "PeopleName",?,0,0 FROM "People" WHERE
    // ID=?. The placeholder order matches the UPDATE.
    return QStringLiteral("INSERT INTO ") + name + u'(' + into + QStringLiteral(") SELECT ") + values +
           QStringLiteral(" FROM ") + name + QStringLiteral(" WHERE ID=?");
}

} // namespace

int MoveOrCopyContacts(TListModel& list, const std::vector<int>& rows, qint64 destination,
                       TGroupAction action, const std::function<void()>& breathe) {
    std::vector<qint64> ids;
    // Unticked rows among those given are skipped.
    for (int row : rows)
        if (list.isSelected(row))
            ids.push_back(list.id(row));
    return MoveOrCopyContactIds(list, ids, destination, action, breathe);
}

int MoveOrCopyContactIds(TListModel& list, const std::vector<qint64>& ids, qint64 destination,
                         TGroupAction action, const std::function<void()>& breathe) {
    // Returns before any transaction is opened.
    if (ids.empty())
        return 0;
    const bool copy = action == TGroupAction::Copy;
    const QString failed = copy ? QStringLiteral("复制联系人失败:") : QStringLiteral("移动联系人失败:");
    // A list with no write table works on People.
    const QString table = list.writeTable().isEmpty() ? QStringLiteral("People") : list.writeTable();
    QSqlDatabase db = list.database();
    QString statement;
    if (copy) {
        statement = CopyStatement(db, table);
    } else {
        statement =
            QStringLiteral("UPDATE ") + QuotedSqlName(table) + QStringLiteral(" SET TID=? WHERE ID=?");
    }
    if (!db.transaction())
        throw TListError(failed + db.lastError().text());
    try {
        QSqlQuery sql(db);
        if (!sql.prepare(statement))
            throw TListError(failed + sql.lastError().text());
        constexpr size_t kChunk = 2000;
        for (size_t at = 0; at < ids.size(); ++at) {
            sql.bindValue(0, destination);
            sql.bindValue(1, ids[at]);
            if (!sql.exec())
                throw TListError(failed + sql.lastError().text());
            // Lets the caller keep the interface alive during long batches. Example: 4500 ids call
            // breathe after the 2000th and the 4000th row, while the transaction is still open.
            if (breathe && (at + 1) % kChunk == 0)
                breathe();
        }
        if (!db.commit())
            throw TListError(failed + db.lastError().text());
    } catch (...) {
        db.rollback();
        throw;
    }
    // Counts the ids given, not the rows the database actually changed.
    return static_cast<int>(ids.size());
}

QString GroupPath(const QSqlDatabase& db, const QString& uid, const QString& node) {
    if (node.trimmed() == QLatin1String("0"))
        return QStringLiteral("所有联系人");
    std::vector<TGroupLink> links;
    QStringList names;
    QSqlQuery sql(db);
    sql.prepare(QStringLiteral("SELECT ID, CatName, UPID FROM PeopleCat WHERE UID=? ORDER BY ID"));
    sql.addBindValue(uid);
    // A failed query gives an empty path, the same as an unknown group.
    if (!sql.exec())
        return {};
    while (sql.next()) {
        links.push_back({sql.value(0).toLongLong(), sql.value(2).toLongLong()});
        names << sql.value(1).toString();
    }
    // Up the tree the group pickers show (a loop of parents is cut there).
    const std::vector<qint64> parents = GroupTreeParents(links);
    QHash<qint64, int> place;
    for (int at = 0; at < static_cast<int>(links.size()); ++at)
        place.insert(links[static_cast<size_t>(at)].id, at);
    auto found = place.constFind(node.trimmed().toLongLong());
    if (found == place.constEnd())
        return {};
    QString path = names[*found];
    // Example: group 9 "B" under group 5 "A" gives "A>>B".
    while (parents[static_cast<size_t>(*found)] != 0) {
        found = place.constFind(parents[static_cast<size_t>(*found)]);
        path = names[*found] + QStringLiteral(">>") + path;
    }
    return path;
}

QString GroupPathCaption(const QString& path, int rows) {
    // Example: "A>>B" with 12 rows gives "A>>B--合计(12)".
    return path + QStringLiteral("--合计(") + QString::number(rows) + u')';
}

/*
 * Defines the contact list: the query for a navigation node and the list's fixed rules. The rules'
 * query callback passes only uid and node on to ContactListQuery.
 */
#include "contacts/contactlist.h"

#include "db/searchindex.h"

TListQuery ContactListQuery(const QString& uid, const QString& node) {
    TListQuery query;
    if (node.trimmed() != QLatin1String("0")) {
        // A group node is filtered by account and by group id.
        query =
            TableList(ContactListRules().table, QStringLiteral("UID=? AND TID=?"), {uid, NodeValue(node)});
    } else {
        // "+UID": all of an account's contacts are read in key order, not
        // through the account's index (which would sort them first).
        query = TableList(ContactListRules().table, QStringLiteral("+UID=?"), {uid});
        query.from = QStringLiteral("vPeople");
        // The all-contacts list reads the vPeople view and is only loaded on its first refresh.
        query.pending = true;
    }
    query.searchTable = kContactSearchTable;
    return query;
}

const TListRules& ContactListRules() {
    // Built once, on first use.
    static const TListRules rules = [] {
        TListRules list;
        list.name = QStringLiteral("TFramePeople");
        list.table = QStringLiteral("People");
        list.query = [](const QString& uid, const QString& node, const QString&, const QString&) {
            return ContactListQuery(uid, node);
        };
        list.layoutKeys = TLayoutKeys::AllAndGroups;
        list.columnsPerNode = true;
        list.customFields = QStringLiteral("1");
        list.storedHides = true;
        return list;
    }();
    return rules;
}

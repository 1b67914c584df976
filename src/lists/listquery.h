#pragma once
// A list's query, described rather than written out: the table or view it
// reads, the table its ticks and edits go to, the condition with "?"
// placeholders and the values bound to them in order. Account ids, node ids
// and dates are always bound; nothing here holds text a user typed.
//
// A list frame describes its list with TListRules, given by its feature:
// the list machinery reads and lays out whatever the rules say and never
// knows a frame by its name.
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <utility>
#include <vector>

struct TListQuery {
    // The table or view read (the all-contacts list reads the view "vPeople").
    QString from;
    // The table ticks and edits are written to ("People" for "vPeople").
    QString table;
    // The condition after WHERE, with "?" placeholders; empty = every row.
    QString condition;
    QVariantList values;
    QString columns = QStringLiteral("*");
    // Opens with its fields but no rows until its first refresh (the
    // all-contacts list).
    bool pending = false;
    // The search table keyed by the list's ID that answers the contacts'
    // quick search (see db/searchindex.h); empty: the search looks at the
    // list's own fields.
    QString searchTable = QString();

    bool isEmpty() const { return from.isEmpty(); }
    // The statement that reads the list.
    QString sql() const;
    // The same list, to be read in full.
    TListQuery loaded() const;
};

// A list of one table, read and written there.
TListQuery TableList(const QString& table, const QString& condition, const QVariantList& values);
// A navigation node's id as the value bound for it: a number when it is one.
QVariant NodeValue(const QString& node);

// Where the column layouts of a list are kept in the registry.
enum class TLayoutKeys {
    OnePerList,   // name + "Grid"
    OnePerNode,   // name + "Grid" + node
    AllAndGroups, // name + "Gridall" for node "0" (all contacts), name + "Grid" for the groups
};

// What a list frame shows and how its grid is laid out.
struct TListRules {
    // The frame's class name ("TFrameSMS"); the layout keys begin with it.
    QString name;
    // The table the list shows, writes and deletes from: a change the data
    // module notes to it refreshes the list (see RegisterOpenFrame).
    QString table;
    // The list of a navigation node for the account; the date texts limit
    // the lists that have dates (an empty or invalid text does not limit).
    std::function<TListQuery(const QString& uid, const QString& node, const QString& endDate,
                             const QString& startDate)>
        query;
    TLayoutKeys layoutKeys = TLayoutKeys::OnePerList;
    // The columns are built again at every node (the all-contacts view has
    // other fields than a group) instead of once.
    bool columnsPerNode = false;
    // The xCust group whose custom fields "Cust…" get columns (empty: none).
    QString customFields;
    // Every column may be edited, not only the tick column.
    bool editable = false;
    // A stored "0" hides a column when the layout is restored.
    bool storedHides = false;
    // The columns a node shows (true) or hides, and the fields that never
    // have a column; both applied whenever a node opens.
    std::function<std::vector<std::pair<QString, bool>>(const QString& node)> nodeColumns;
    QStringList withoutColumns;

    // The list of a node; empty when the rules name no list.
    TListQuery listOf(const QString& uid, const QString& node, const QString& endDate = {},
                      const QString& startDate = {}) const;
    // The registry key of a node's column layout.
    QString layoutKey(const QString& node) const;
    // Whether another node keeps another layout (the layout of the node
    // left is then saved).
    bool layoutPerNode() const { return layoutKeys != TLayoutKeys::OnePerList; }
};

// A date box's text as an ISO date ("yyyy-MM-dd"), or empty when it is not a date.
QString ListDateText(const QString& text);

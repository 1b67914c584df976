#pragma once
// A list's query, described rather than written out: the table or view it
// reads, the table its ticks and edits go to, the condition with "?"
// placeholders and the values bound to them in order. Account ids, node ids
// and dates are always bound; nothing here holds text a user typed.
#include <QString>
#include <QVariantList>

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

// The list of a frame for a navigation node: "TFramePeople" (node "0" is
// the all-contacts view, pending until refreshed), "TFrameLetter",
// "TFrameSMS" and "TFrameMMS" (node "-1" = every folder; the date texts
// limit the submission date when they are valid dates). Empty for others.
TListQuery FrameListQuery(const QString& frameClass, const QString& uid, const QString& node,
                          const QString& endDate, const QString& startDate);

// A date box's text as an ISO date ("yyyy-MM-dd"), or empty when it is not a date.
QString ListDateText(const QString& text);

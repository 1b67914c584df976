#pragma once
// A list's query: SQL text with "?" placeholders and the values bound to
// them in order. Account ids, node ids and dates are always bound; the text
// holds nothing a user typed.
#include <QString>
#include <QVariantList>

struct TListQuery {
    QString sql;
    QVariantList values;

    bool isEmpty() const { return sql.trimmed().isEmpty(); }
};

// The table part of a list's "SELECT … FROM <table> WHERE <condition>": the
// all-contacts view "vPeople" maps to its table "People", since ticks and
// edits are written to the table. Empty when the text has no plain table.
QString ListTablePart(const QString& sql);
// The condition after " WHERE " (without the keyword); empty when none.
QString ListConditionPart(const QString& sql);

// The list SQL of a frame for a navigation node: "TFramePeople" (node "0" is
// the all-contacts view, which opens empty until refreshed), "TFrameLetter",
// "TFrameSMS" and "TFrameMMS" (node "-1" = every folder; the date texts
// limit the submission date when they are valid dates). Empty for others.
TListQuery FrameListQuery(const QString& frameClass, const QString& uid, const QString& node,
                          const QString& endDate, const QString& startDate);

// Suffix that keeps the all-contacts list empty until its first refresh.
inline const QString kPendingListSuffix = QStringLiteral("AND ID=-1");
// True when the query is the all-contacts list not yet loaded.
bool IsPendingList(const TListQuery& query);
// The query without that suffix (the same query when it has none).
TListQuery WithoutPendingSuffix(const TListQuery& query);

// A date box's text as an ISO date ("yyyy-MM-dd"), or empty when it is not a date.
QString ListDateText(const QString& text);

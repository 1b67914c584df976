/*
 * Builds list queries and their SELECT text, turns node ids and date-box texts into bound values,
 * and picks the registry key of a grid's layout from TListRules.
 */
#include "lists/listquery.h"

#include <QDate>

// " 12 " gives the number 12. A text that is not a whole number is kept as it is, without
// trimming.
QVariant NodeValue(const QString& node) {
    bool ok = false;
    const qlonglong number = node.trimmed().toLongLong(&ok);
    return ok ? QVariant(number) : QVariant(node);
}

TListQuery TableList(const QString& table, const QString& condition, const QVariantList& values) {
    TListQuery query;
    query.from = query.table = table;
    query.condition = condition;
    query.values = values;
    return query;
}

QString TListQuery::sql() const {
    if (isEmpty())
        return {};
    // With columns "*", from "People" and condition "ID=?", this gives "SELECT * FROM People WHERE
    // ID=?".
    QString text = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + from;
    if (!condition.isEmpty())
        text += QStringLiteral(" WHERE ") + condition;
    // The fields without the rows.
    if (pending)
        text += QStringLiteral(" LIMIT 0");
    return text;
}

TListQuery TListQuery::loaded() const {
    TListQuery query = *this;
    query.pending = false;
    return query;
}

QString ListDateText(const QString& text) {
    const QString trimmed = text.trimmed();
    // The formats are tried in order, and the first valid date wins. An empty text, or one
    // matching no format, gives an empty result.
    for (const QString& format : {QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyy-M-d"),
                                  QStringLiteral("yyyy/M/d"), QStringLiteral("yyyy.M.d")}) {
        const QDate date = QDate::fromString(trimmed, format);
        if (date.isValid())
            return date.toString(Qt::ISODate);
    }
    return {};
}

TListQuery TListRules::listOf(const QString& uid, const QString& node, const QString& endDate,
                              const QString& startDate) const {
    // Rules without a query function give an empty query, and its sql() is empty too.
    return query ? query(uid, node, endDate, startDate) : TListQuery();
}

QString TListRules::layoutKey(const QString& node) const {
    // The node is trimmed, so " 7 " and "7" share a key. With OnePerNode and node "7", the key is
    // name + "Grid7". With AllAndGroups, only node "0" gets "Gridall".
    switch (layoutKeys) {
    case TLayoutKeys::OnePerNode:
        return name + QStringLiteral("Grid") + node.trimmed();
    case TLayoutKeys::AllAndGroups:
        return name +
               (node.trimmed() == QLatin1String("0") ? QStringLiteral("Gridall") : QStringLiteral("Grid"));
    case TLayoutKeys::OnePerList:
        break;
    }
    return name + QStringLiteral("Grid");
}

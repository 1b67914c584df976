/*
 * Builds the SQL text and bound values for each list frame's query, and splits list SQL back into
 * its table and its condition. FrameListQuery picks the statement by frame class and node, adds
 * optional date bounds normalised by ListDateText, and marks the all-contacts list with
 * kPendingListSuffix. IsPendingList and WithoutPendingSuffix detect and strip that suffix.
 * ListTablePart and ListConditionPart work on text whose line breaks have become spaces.
 */
#include "ui/listframe/listquery.h"

#include "common/text.h"

#include <QDate>

namespace {

QString SimplifiedSql(const QString& sql) {
    // CR, LF and tab become spaces so the " FROM " and " WHERE " searches match where the SQL
    // breaks a line; repeated spaces remain.
    QString text = sql;
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    text.replace(u'\t', u' ');
    return text;
}

QVariant NodeValue(const QString& node) {
    bool ok = false;
    // " 12 " binds the integer 12; anything that is not a whole number binds the node text
    // unchanged.
    const qlonglong number = node.trimmed().toLongLong(&ok);
    return ok ? QVariant(number) : QVariant(node);
}

} // namespace

QString ListTablePart(const QString& sql) {
    const QString text = SimplifiedSql(sql);
    const qsizetype from = text.indexOf(QStringLiteral(" FROM "), 0, Qt::CaseInsensitive);
    if (from < 0)
        return {};
    // 6 is the length of " FROM ". At most 1000 characters after it are examined, cut at the first
    // " WHERE ".
    QString rest = text.mid(from + 6, 1000);
    const qsizetype where = rest.indexOf(QStringLiteral(" WHERE "), 0, Qt::CaseInsensitive);
    if (where >= 0)
        rest.truncate(where);
    QString table = rest.trimmed();
    // Only a single identifier is accepted as the table; any other text gives an empty result.
    if (!IsSqlIdentifier(table))
        return {};
    // vPeople maps to its base table, People.
    if (table.compare(QStringLiteral("vPeople"), Qt::CaseInsensitive) == 0)
        table = QStringLiteral("People");
    return table;
}

QString ListConditionPart(const QString& sql) {
    const QString text = SimplifiedSql(sql);
    const qsizetype where = text.indexOf(QStringLiteral(" WHERE "), 0, Qt::CaseInsensitive);
    // 7 is the length of " WHERE "; the condition is everything after the first WHERE, including
    // any later clauses.
    return where < 0 ? QString() : text.mid(where + 7).trimmed();
}

QString ListDateText(const QString& text) {
    const QString trimmed = text.trimmed();
    // The formats are tried in order, and the first valid date comes back as ISO yyyy-MM-dd. Text
    // that fits none gives an empty result, which FrameListQuery treats as no bound.
    for (const QString& format : {QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyy-M-d"),
                                  QStringLiteral("yyyy/M/d"), QStringLiteral("yyyy.M.d")}) {
        const QDate date = QDate::fromString(trimmed, format);
        if (date.isValid())
            return date.toString(Qt::ISODate);
    }
    return {};
}

TListQuery FrameListQuery(const QString& frameClass, const QString& uid, const QString& node,
                          const QString& endDate, const QString& startDate) {
    TListQuery query;
    if (frameClass == QLatin1String("TFramePeople")) {
        // People node "0" is the pending all-contacts view with only UID bound; every other node
        // also filters by TID.
        if (node.trimmed() == QLatin1String("0"))
            query.sql = QStringLiteral("SELECT * FROM vPeople WHERE UID=? ") + kPendingListSuffix;
        else
            query.sql = QStringLiteral("SELECT * FROM People WHERE UID=? AND TID=?");
        query.values << uid;
        if (node.trimmed() != QLatin1String("0"))
            query.values << NodeValue(node);
        return query;
    }
    if (frameClass == QLatin1String("TFrameLetter")) {
        query.sql = QStringLiteral("SELECT * FROM Letter WHERE TID=?");
        query.values << NodeValue(node);
        return query;
    }
    // Any other frame class gets the empty TListQuery.
    if (frameClass != QLatin1String("TFrameSMS") && frameClass != QLatin1String("TFrameMMS"))
        return query;
    query.sql = frameClass == QLatin1String("TFrameSMS") ? QStringLiteral("SELECT * FROM SMS WHERE UID=?")
                                                         : QStringLiteral("SELECT * FROM MMS WHERE UID=?");
    query.values << uid;
    // Node "-1" lists the account's messages from every node.
    if (node.trimmed() != QLatin1String("-1")) {
        query.sql += QStringLiteral(" AND TID=?");
        query.values << NodeValue(node);
    }
    const QString start = ListDateText(startDate);
    if (!start.isEmpty()) {
        query.sql += QStringLiteral(" AND SendTime>=?");
        query.values << start;
    }
    const QString end = ListDateText(endDate);
    if (!end.isEmpty()) {
        // Up to the start of the day after the end date, as the list always had it.
        query.sql += QStringLiteral(" AND SendTime<=date(?,'+1 day')");
        query.values << end;
    }
    return query;
}

bool IsPendingList(const TListQuery& query) {
    // The comparison ignores case, after line breaks become spaces and the ends are trimmed.
    return SimplifiedSql(query.sql).trimmed().endsWith(kPendingListSuffix, Qt::CaseInsensitive);
}

TListQuery WithoutPendingSuffix(const TListQuery& query) {
    if (!IsPendingList(query))
        return query;
    TListQuery result = query;
    // The result keeps the one-line, trimmed text with the suffix chopped off; a list without the
    // suffix is returned unchanged.
    result.sql = SimplifiedSql(query.sql).trimmed();
    result.sql.chop(kPendingListSuffix.size());
    result.sql = result.sql.trimmed();
    return result;
}

#include "lists/listquery.h"

#include "common/text.h"
#include "db/searchindex.h"

#include <QDate>

namespace {

QVariant NodeValue(const QString& node) {
    bool ok = false;
    const qlonglong number = node.trimmed().toLongLong(&ok);
    return ok ? QVariant(number) : QVariant(node);
}

// A list of one table, read and written there.
TListQuery TableList(const QString& table, const QString& condition, const QVariantList& values) {
    TListQuery query;
    query.from = query.table = table;
    query.condition = condition;
    query.values = values;
    return query;
}

} // namespace

QString TListQuery::sql() const {
    if (isEmpty())
        return {};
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
    if (frameClass == QLatin1String("TFramePeople")) {
        TListQuery query;
        if (node.trimmed() != QLatin1String("0")) {
            query = TableList(QStringLiteral("People"), QStringLiteral("UID=? AND TID=?"),
                              {uid, NodeValue(node)});
        } else {
            // "+UID": all of an account's contacts are read in key order, not
            // through the account's index (which would sort them first).
            query = TableList(QStringLiteral("People"), QStringLiteral("+UID=?"), {uid});
            query.from = QStringLiteral("vPeople");
            query.pending = true;
        }
        query.searchTable = kContactSearchTable;
        return query;
    }
    if (frameClass == QLatin1String("TFrameLetter"))
        return TableList(QStringLiteral("Letter"), QStringLiteral("TID=?"), {NodeValue(node)});
    if (frameClass != QLatin1String("TFrameSMS") && frameClass != QLatin1String("TFrameMMS"))
        return {};
    TListQuery query =
        TableList(frameClass == QLatin1String("TFrameSMS") ? QStringLiteral("SMS") : QStringLiteral("MMS"),
                  QStringLiteral("UID=?"), {uid});
    if (node.trimmed() != QLatin1String("-1")) {
        query.condition += QStringLiteral(" AND TID=?");
        query.values << NodeValue(node);
    }
    // Rows never submitted (drafts, and rows the content rule refused) have no
    // submission date: the dates do not hide them.
    const QString start = ListDateText(startDate);
    if (!start.isEmpty()) {
        query.condition += QStringLiteral(" AND (SendTime>=? OR SendTime IS NULL)");
        query.values << start;
    }
    const QString end = ListDateText(endDate);
    if (!end.isEmpty()) {
        // Up to the start of the day after the end date, as the list always had it.
        query.condition += QStringLiteral(" AND (SendTime<=date(?,'+1 day') OR SendTime IS NULL)");
        query.values << end;
    }
    return query;
}

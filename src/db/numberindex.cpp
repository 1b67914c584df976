/*
 * Maps the account's phone numbers to contact names and IDs. LoadNumberIndex fills the map from
 * People, and Resolve turns a comma-separated list of numbers into display names.
 */
#include "db/numberindex.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

// Numbers are keyed trimmed, and the first name added for a number stays; LoadNumberIndex adds in
// ID order, so the lowest ID wins.
void TNumberIndex::add(const QString& phone, const QString& name, qint64 id) {
    const QString key = phone.trimmed();
    if (!byPhone_.contains(key))
        byPhone_.insert(key, TEntry{name, id});
}

// Each known number adds its name and a comma. Only a single known number loses the trailing comma
// and gets its ID; otherwise id stays "0". For example, "N1,N2" with only N1 known as A gives "A,
// [1未知]", and empty input gives an empty name with "0".
TNumberNames TNumberIndex::Resolve(const QString& numbers) const {
    const QStringList list = numbers.split(u',', Qt::SkipEmptyParts);
    TNumberNames result{QString(), QStringLiteral("0")};
    int unknown = 0;
    const TEntry* found = nullptr;
    for (const QString& number : list) {
        const auto it = byPhone_.constFind(number.trimmed());
        if (it == byPhone_.constEnd()) {
            ++unknown;
            continue;
        }
        found = &it.value();
        result.names += found->name + u',';
    }
    if (list.size() == 1 && found) {
        result.names.chop(1);
        result.id = QString::number(found->id);
    }
    if (unknown > 0)
        result.names += QStringLiteral(" [") + QString::number(unknown) + QStringLiteral("未知]");
    return result;
}

bool LoadNumberIndex(QSqlDatabase db, const QString& uid, TNumberIndex* index, QString* errorText) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT ID, PeopleName, Phone1 FROM People WHERE UID=? ORDER BY ID"))) {
        if (errorText)
            *errorText = query.lastError().text();
        return false;
    }
    query.addBindValue(uid);
    if (!query.exec()) {
        if (errorText)
            *errorText = query.lastError().text();
        return false;
    }
    while (query.next())
        index->add(query.value(2).toString(), query.value(1).toString(), query.value(0).toLongLong());
    // Catches an error met while stepping through rows, which next() alone reports only as the
    // end.
    if (query.lastError().type() != QSqlError::NoError) {
        if (errorText)
            *errorText = query.lastError().text();
        return false;
    }
    return true;
}

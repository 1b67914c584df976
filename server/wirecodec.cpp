#include "server/wirecodec.h"

#include "server/sqlite.h"

#include <QDateTime>
#include <QJsonArray>

#include <cmath>

namespace {
const QString kDate = QStringLiteral("$date");
const QString kBytes = QStringLiteral("$bytes");

QDateTime ParseDbDateTime(const QString& text) {
    QDateTime when = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!when.isValid())
        when = QDateTime::fromString(text, Qt::ISODate);
    if (!when.isValid()) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (day.isValid())
            when = day.startOfDay();
    }
    return when;
}
} // namespace

QVariant WireToVariant(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (std::floor(number) == number && std::fabs(number) < 9.0e15)
            return QVariant::fromValue<qint64>(static_cast<qint64>(number));
        return number;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& item : value.toArray())
            list.append(WireToVariant(item));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.size() == 1 && object.contains(kDate)) {
            const QDateTime when = QDateTime::fromString(object.value(kDate).toString(), Qt::ISODate);
            return when.isValid() ? QVariant(when) : QVariant();
        }
        if (object.size() == 1 && object.contains(kBytes))
            return QByteArray::fromBase64(object.value(kBytes).toString().toLatin1());
        return {};
    }
    default:
        return {};
    }
}

QJsonValue VariantToWire(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QJsonValue::Null;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QDateTime:
        return QJsonObject{{kDate, value.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))}};
    case QMetaType::QDate:
        return QJsonObject{
            {kDate, value.toDate().startOfDay().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))}};
    case QMetaType::QByteArray:
        return QJsonObject{{kBytes, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QVariantList: {
        QJsonArray list;
        for (const QVariant& item : value.toList())
            list.append(VariantToWire(item));
        return list;
    }
    default:
        return value.toString();
    }
}

QString WireTypeOfDeclared(const QString& declared) {
    const QString type = declared.toUpper();
    if (type.isEmpty())
        return {};
    if (type.contains(QLatin1String("BOOL")) || type == QLatin1String("BIT"))
        return QStringLiteral("bool");
    if (type.contains(QLatin1String("DATE")) || type.contains(QLatin1String("TIME")))
        return QStringLiteral("date");
    if (type.contains(QLatin1String("INT")))
        return QStringLiteral("int");
    if (type.contains(QLatin1String("BLOB")))
        return QStringLiteral("bytes");
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) ||
        type.contains(QLatin1String("DOUB")) || type.contains(QLatin1String("NUM")) ||
        type.contains(QLatin1String("DEC")))
        return QStringLiteral("float");
    return QStringLiteral("text");
}

QJsonValue DbValueToWire(const QVariant& value, const QString& wireType) {
    if (!value.isValid() || value.isNull())
        return QJsonValue::Null;
    if (wireType == QLatin1String("date")) {
        const QDateTime when = ParseDbDateTime(value.toString());
        return when.isValid() ? VariantToWire(when) : QJsonValue(value.toString());
    }
    if (wireType == QLatin1String("bool"))
        return value.toLongLong() != 0;
    if (wireType == QLatin1String("text") && value.typeId() != QMetaType::QString)
        return value.toString();
    if (wireType == QLatin1String("int") && value.typeId() == QMetaType::QString)
        return value.toString().toLongLong();
    return VariantToWire(value);
}

QJsonObject ReadDataset(TSqlQuery& query, const QHash<QString, QString>& overrides) {
    const int count = query.columnCount();
    QStringList types;
    QStringList names;
    for (int c = 0; c < count; ++c) {
        names.append(query.columnName(c));
        QString type = WireTypeOfDeclared(query.declaredType(c));
        if (type.isEmpty())
            type = overrides.value(names.last().toLower());
        types.append(type);
    }
    // Rows are kept as database values until every undeclared column has
    // shown what it holds, then written with one type per column.
    std::vector<QVariantList> rows;
    while (query.next()) {
        QVariantList row;
        row.reserve(count);
        for (int c = 0; c < count; ++c) {
            row.append(query.value(c));
            if (types.at(c).isEmpty() || types.at(c).startsWith(QLatin1Char('?'))) {
                QString seen;
                switch (query.valueKind(c)) {
                case 1:
                    seen = QStringLiteral("?int");
                    break;
                case 2:
                    seen = QStringLiteral("?float");
                    break;
                case 3:
                    seen = QStringLiteral("?text");
                    break;
                case 4:
                    seen = QStringLiteral("?bytes");
                    break;
                default:
                    break;
                }
                if (!seen.isEmpty() && (types.at(c).isEmpty() || types.at(c) == QLatin1String("?int")))
                    types[c] = seen;
            }
        }
        rows.push_back(std::move(row));
    }
    QJsonArray columns;
    for (int c = 0; c < count; ++c) {
        if (types.at(c).isEmpty())
            types[c] = QStringLiteral("text");
        else if (types.at(c).startsWith(QLatin1Char('?')))
            types[c] = types.at(c).mid(1);
        columns.append(
            QJsonObject{{QStringLiteral("name"), names.at(c)}, {QStringLiteral("type"), types.at(c)}});
    }
    QJsonArray out;
    for (const QVariantList& row : rows) {
        QJsonArray line;
        for (int c = 0; c < count; ++c)
            line.append(DbValueToWire(row.at(c), types.at(c)));
        out.append(line);
    }
    return QJsonObject{{QStringLiteral("$dataset"),
                        QJsonObject{{QStringLiteral("columns"), columns}, {QStringLiteral("rows"), out}}}};
}

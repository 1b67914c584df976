/*
 * Converts values between the JSON wire form, Qt variants and database values. Plain JSON types
 * map to bool, integer, double, string and list, while dates and byte arrays travel as one-key
 * objects under "$date" (ISO text without zone) and "$bytes" (base64). A column's declared SQL
 * type is mapped to a wire type name, which decides how DbValueToWire and ReadDataset encode its
 * values. ReadDataset writes a whole query result by hand as
 * {"$dataset":{"columns":[...],"rows":[...]}} text, with AppendJsonString escaping every string.
 */
#include "server/wirecodec.h"

#include "server/database.h"

#include <QDateTime>
#include <QJsonArray>

#include <cmath>

namespace {
const QString kDate = QStringLiteral("$date");
const QString kBytes = QStringLiteral("$bytes");

// Tries the stored form yyyy-MM-dd HH:mm:ss, then any ISO date-time, then a bare ISO date taken as
// the start of that day; returns an invalid QDateTime when none fits.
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
        // Whole numbers below 9.0e15 in magnitude become qint64, inside the range where a double
        // holds every integer exactly; e.g. 3.0 gives qint64 3, while 2.5 and 1e16 stay double.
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
        // Only an object with exactly one key is read as a tag; a $date that does not parse gives
        // an empty QVariant, as does any other object.
        if (object.size() == 1 && object.contains(kDate)) {
            const QDateTime when = QDateTime::fromString(object.value(kDate).toString(), Qt::ISODate);
            return when.isValid() ? QVariant(when) : QVariant();
        }
        if (object.size() == 1 && object.contains(kBytes))
            return QByteArray::fromBase64(object.value(kBytes).toString().toLatin1());
        return {};
    }
    // JSON null and undefined also give an empty QVariant.
    default:
        return {};
    }
}

// Null or invalid variants become JSON null; every integer type goes out as a signed 64-bit
// number, and a QDate goes out as a date at midnight.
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
    // Strings and every type not listed go out through toString().
    default:
        return value.toString();
    }
}

// The checks run in order and the first match wins: DATETIME and DATE give date, INTEGER int, BLOB
// bytes, NUMERIC or DECIMAL float, anything else text. An empty declared type, as for a computed
// column, gives an empty name.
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

// A date column's text is parsed and, when it does not parse, sent as plain text. bool is any
// nonzero integer. A text column turns other stored kinds into text, e.g. 42 becomes "42". An int
// column holding text is parsed, with non-numeric text giving 0.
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

void AppendJsonString(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    // The reservation assumes nothing is escaped; escapes grow the buffer further.
    out.reserve(out.size() + utf8.size() + 2);
    out.append('"');
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.append('\\');
            out.append(c);
        } else if (byte < 0x20) {
            switch (c) {
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            default:
                out.append("\\u00");
                out.append(hex[byte >> 4]);
                out.append(hex[byte & 0xF]);
            }
        } else {
            out.append(c);
        }
    }
    out.append('"');
}

namespace {
// WireUnknown marks a column whose type is settled later from the values it holds.
enum TWireType { WireText, WireInt, WireFloat, WireBool, WireDate, WireBytes, WireUnknown };

// Any name other than the six, including an empty one, gives WireUnknown.
TWireType WireTypeCode(const QString& name) {
    if (name == QLatin1String("int"))
        return WireInt;
    if (name == QLatin1String("float"))
        return WireFloat;
    if (name == QLatin1String("bool"))
        return WireBool;
    if (name == QLatin1String("date"))
        return WireDate;
    if (name == QLatin1String("bytes"))
        return WireBytes;
    if (name == QLatin1String("text"))
        return WireText;
    return WireUnknown;
}

// WireUnknown and WireText both give "text".
const char* WireTypeName(TWireType type) {
    switch (type) {
    case WireInt:
        return "int";
    case WireFloat:
        return "float";
    case WireBool:
        return "bool";
    case WireDate:
        return "date";
    case WireBytes:
        return "bytes";
    default:
        return "text";
    }
}

// Null is written as null whatever the column's type.
void AppendValue(QByteArray& out, const QVariant& value, TWireType type) {
    if (!value.isValid() || value.isNull()) {
        out.append("null");
        return;
    }
    switch (type) {
    case WireInt:
        // A double in an int column is truncated toward zero, e.g. 2.9 gives 2.
        if (value.typeId() == QMetaType::Double)
            out.append(QByteArray::number(static_cast<qint64>(value.toDouble())));
        else
            out.append(QByteArray::number(value.toLongLong()));
        return;
    case WireFloat:
        // 17 significant digits are enough to read back the same double.
        out.append(QByteArray::number(value.toDouble(), 'g', 17));
        return;
    case WireBool:
        out.append(value.toLongLong() != 0 ? "true" : "false");
        return;
    case WireBytes:
        // Base64 text needs no JSON escaping, so it is written directly.
        out.append("{\"$bytes\":\"");
        out.append(value.toByteArray().toBase64());
        out.append("\"}");
        return;
    case WireDate: {
        const QString text = value.toString();
        // Stored as "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-dd"; anything else is
        // sent as the text it is.
        QString iso;
        // Only the shape is checked, not the digits: 19 characters with a space at index 10 get a
        // T there, and 10 characters with a dash at index 4 get T00:00:00 appended.
        if (text.size() == 19 && text.at(10) == u' ')
            iso = text.left(10) + u'T' + text.mid(11);
        else if (text.size() == 10 && text.at(4) == u'-')
            iso = text + QStringLiteral("T00:00:00");
        if (iso.isEmpty()) {
            AppendJsonString(out, text);
        } else {
            out.append("{\"$date\":");
            AppendJsonString(out, iso);
            out.append('}');
        }
        return;
    }
    default:
        AppendJsonString(out, value.toString());
    }
}
} // namespace

// Builds the rows first and the header last, because inferred column types are known only after
// every row is read; with no rows the result still lists the columns and has an empty rows array.
QByteArray ReadDataset(TSqlQuery& query, const QHash<QString, QString>& overrides) {
    const int count = query.columnCount();
    QStringList names;
    std::vector<TWireType> types;
    bool allKnown = true;
    for (int c = 0; c < count; ++c) {
        names.append(query.columnName(c));
        // A computed column's type is the shape's, whatever the store makes of it.
        QString type = overrides.value(names.last().toLower());
        if (type.isEmpty())
            type = WireTypeOfDeclared(query.declaredType(c));
        types.push_back(WireTypeCode(type));
        allKnown = allKnown && types.back() != WireUnknown;
    }
    QByteArray rowsText;
    QVariantList row;
    // Writes one row as a JSON array, with a comma before every row but the first.
    auto appendRow = [&](const QVariantList& values) {
        rowsText.append(rowsText.isEmpty() ? "[" : ",[");
        for (int c = 0; c < count; ++c) {
            if (c)
                rowsText.append(',');
            AppendValue(rowsText, values.at(c), types[static_cast<size_t>(c)]);
        }
        rowsText.append(']');
    };
    // Columns of unknown type are settled by the values they hold, so their
    // rows wait until every row was read.
    std::vector<QVariantList> waiting;
    while (query.next()) {
        row.clear();
        for (int c = 0; c < count; ++c)
            row.append(query.value(c));
        if (allKnown)
            appendRow(row);
        else
            waiting.push_back(row);
    }
    if (!allKnown) {
        for (int c = 0; c < count; ++c) {
            if (types[static_cast<size_t>(c)] != WireUnknown)
                continue;
            // The first non-null value sets the kind, and only an int kind can still change: 1,
            // 2.5, 3 gives float, while text followed by 2.5 stays text; any value that is not
            // bytes, double or string counts as int.
            TWireType seen = WireUnknown;
            for (const QVariantList& values : waiting) {
                const QVariant& value = values.at(c);
                if (value.isNull())
                    continue;
                const TWireType kind = value.typeId() == QMetaType::QByteArray ? WireBytes
                                       : value.typeId() == QMetaType::Double   ? WireFloat
                                       : value.typeId() == QMetaType::QString  ? WireText
                                                                               : WireInt;
                if (seen == WireUnknown || (seen == WireInt && kind != WireInt))
                    seen = kind;
            }
            // A column with no non-null value goes out as text.
            types[static_cast<size_t>(c)] = seen == WireUnknown ? WireText : seen;
        }
        for (const QVariantList& values : waiting)
            appendRow(values);
    }
    // Each column is listed with its final type, so a reader knows how to take that column's
    // values.
    QByteArray out("{\"$dataset\":{\"columns\":[");
    for (int c = 0; c < count; ++c) {
        if (c)
            out.append(',');
        out.append("{\"name\":");
        AppendJsonString(out, names.at(c));
        out.append(",\"type\":\"");
        out.append(WireTypeName(types[static_cast<size_t>(c)]));
        out.append("\"}");
    }
    out.append("],\"rows\":[");
    out.append(rowsText);
    out.append("]}}");
    return out;
}

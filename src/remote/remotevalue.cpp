/*
 * Converts between QVariant values and the JSON form the server uses. Types JSON lacks are tagged
 * as objects with a single key: $date, $bytes or $dataset. EncodeValue and DecodeValue recurse
 * through lists, and through EncodePacket and DecodePacket for row sets. Decoded cells then pass
 * through CoerceValue, so each cell matches its column's declared type. kTypeNames is the single
 * table read by both FieldTypeFromName and FieldTypeName. Errors travel as a false return plus a
 * text set through Fail. WholeNumber separately reads counts out of loosely typed answers.
 */
#include "remote/remotevalue.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>

namespace {

// Tag keys: an incoming object is recognised only when one of these is its one and only key.
const QString kDate = QStringLiteral("$date");
const QString kBytes = QStringLiteral("$bytes");
const QString kDataset = QStringLiteral("$dataset");

struct TTypeName {
    TFieldType type;
    const char* name;
};
// Each TFieldType appears exactly once, so lookups by type and by name each give a single answer.
constexpr TTypeName kTypeNames[] = {{TFieldType::Int, "int"},   {TFieldType::Float, "float"},
                                    {TFieldType::Text, "text"}, {TFieldType::Bool, "bool"},
                                    {TFieldType::Date, "date"}, {TFieldType::Bytes, "bytes"}};

// Lets callers write "return Fail(error, ...)". error may be null, in which case the reason is
// dropped.
bool Fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

// The server speaks local wall-clock time without a zone; a stamp that does
// carry a zone is moved into local time.
QString EncodeDateTime(const QDateTime& value) {
    // A stamp already in local time is used as is; a UTC or offset stamp is shifted by the
    // machine's zone before formatting.
    const QDateTime local = value.timeSpec() == Qt::LocalTime ? value : value.toLocalTime();
    // Milliseconds are written only when nonzero: 250 ms adds ".250", while 0 ms gives whole
    // seconds.
    const QString format = local.time().msec() != 0 ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")
                                                    : QStringLiteral("yyyy-MM-ddTHH:mm:ss");
    return local.toString(format);
}

bool DecodeDateTime(const QString& text, QDateTime* value) {
    // A full ISO stamp is tried first. A bare date falls back to its start of day in local time. A
    // text carrying a zone or offset is converted to local time below.
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return false;
        parsed = date.startOfDay();
    }
    if (parsed.timeSpec() != Qt::LocalTime)
        parsed = parsed.toLocalTime();
    *value = parsed;
    return true;
}

// Columns go out as name/type objects and rows as arrays of cells, each encoded through
// EncodeValue. The whole is wrapped under the $dataset key.
QJsonValue EncodePacket(const TDataPacket& packet) {
    QJsonArray columns;
    for (const TDataField& field : packet.columns)
        columns.append(QJsonObject{{QStringLiteral("name"), field.name},
                                   {QStringLiteral("type"), FieldTypeName(field.type)}});
    QJsonArray rows;
    for (const QVariantList& row : packet.rows) {
        QJsonArray cells;
        for (const QVariant& cell : row)
            cells.append(EncodeValue(cell));
        rows.append(cells);
    }
    return QJsonObject{
        {kDataset, QJsonObject{{QStringLiteral("columns"), columns}, {QStringLiteral("rows"), rows}}}};
}

// Appends to packet rather than replacing it, and stops at the first error, leaving what was
// appended so far in packet.
bool DecodePacket(const QJsonValue& json, TDataPacket* packet, QString* error) {
    if (!json.isObject())
        return Fail(error, QStringLiteral("数据集格式错误"));
    const QJsonObject body = json.toObject();
    const QJsonValue columns = body.value(QStringLiteral("columns"));
    const QJsonValue rows = body.value(QStringLiteral("rows"));
    if (!columns.isArray() || !rows.isArray())
        return Fail(error, QStringLiteral("数据集格式错误"));
    for (const QJsonValue& column : columns.toArray()) {
        TDataField field;
        field.name = column.toObject().value(QStringLiteral("name")).toString();
        // An empty name or an unknown type name rejects the whole packet.
        if (field.name.isEmpty() ||
            !FieldTypeFromName(column.toObject().value(QStringLiteral("type")).toString(), &field.type))
            return Fail(error, QStringLiteral("数据集的字段格式错误"));
        packet->columns.append(field);
    }
    const QJsonArray rowArray = rows.toArray();
    packet->rows.reserve(rowArray.size());
    for (const QJsonValue& row : rowArray) {
        const QJsonArray cells = row.toArray();
        // Every row must have exactly one cell per column: with 3 columns, a row of 2 cells fails.
        if (!row.isArray() || cells.size() != packet->columns.size())
            return Fail(error, QStringLiteral("数据集的记录格式错误"));
        QVariantList values;
        values.reserve(cells.size());
        for (int i = 0; i < cells.size(); ++i) {
            QVariant decoded;
            QVariant typed;
            // DecodeValue has already set the reason, so only false is passed up.
            if (!DecodeValue(cells.at(i), &decoded, error))
                return false;
            // For example, a cell 2.0 in an int column becomes qlonglong 2, while 2.5 fails with
            // the column's name in the message.
            if (!CoerceValue(decoded, packet->columns.at(i).type, &typed))
                return Fail(error,
                            QStringLiteral("数据集字段 %1 的值类型错误").arg(packet->columns.at(i).name));
            values.append(typed);
        }
        packet->rows.append(values);
    }
    return true;
}

} // namespace

bool FieldTypeFromName(const QString& name, TFieldType* type) {
    for (const TTypeName& entry : kTypeNames) {
        // Names match case-insensitively, so "INT" and "int" both give TFieldType::Int.
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0) {
            *type = entry.type;
            return true;
        }
    }
    return false;
}

QString FieldTypeName(TFieldType type) {
    for (const TTypeName& entry : kTypeNames) {
        if (entry.type == type)
            return QLatin1String(entry.name);
    }
    // Reached only for a value outside the table; each current TFieldType has an entry.
    return QStringLiteral("text");
}

QJsonValue EncodeValue(const QVariant& value) {
    // Invalid and null variants both become JSON null, which DecodeValue turns back into an
    // invalid QVariant.
    if (!value.isValid() || value.isNull())
        return QJsonValue(QJsonValue::Null);
    // TDataPacket is a registered user type with no fixed id, so it is tested before the switch on
    // built-in ids.
    if (value.metaType() == QMetaType::fromType<TDataPacket>())
        return EncodePacket(value.value<TDataPacket>());
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        // All signed types, and the unsigned types narrower than 64 bits, are widened to qint64.
        return QJsonValue(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QJsonValue(static_cast<qint64>(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QDateTime:
        return QJsonObject{{kDate, EncodeDateTime(value.toDateTime())}};
    case QMetaType::QDate:
        // A QDate is sent as its local midnight, so the receiver always gets a $date stamp, never
        // a separate date form.
        return QJsonObject{{kDate, EncodeDateTime(value.toDate().startOfDay())}};
    case QMetaType::QByteArray:
        // The bytes travel as base64 text inside a $bytes object.
        return QJsonObject{{kBytes, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QVariantList:
    // A QStringList is taken through toList, so its items are encoded as strings like any list
    // element.
    case QMetaType::QStringList: {
        QJsonArray array;
        for (const QVariant& item : value.toList())
            array.append(EncodeValue(item));
        return array;
    }
    default:
        // Any other type goes out as its toString text and therefore decodes back as a string.
        return value.toString();
    }
}

bool DecodeValue(const QJsonValue& json, QVariant* value, QString* error) {
    switch (json.type()) {
    case QJsonValue::Null:
        *value = QVariant();
        return true;
    case QJsonValue::Bool:
        *value = json.toBool();
        return true;
    case QJsonValue::Double: {
        // Integral JSON numbers keep every digit of a 64-bit integer.
        const QVariant number = json.toVariant();
        if (number.metaType().id() == QMetaType::LongLong)
            *value = number.toLongLong();
        else
            *value = number.toDouble();
        return true;
    }
    case QJsonValue::String:
        *value = json.toString();
        return true;
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& item : json.toArray()) {
            QVariant decoded;
            if (!DecodeValue(item, &decoded, error))
                return false;
            list.append(decoded);
        }
        *value = list;
        return true;
    }
    case QJsonValue::Object: {
        const QJsonObject object = json.toObject();
        // An object holding a tag plus any other key fails the size check and ends as
        // unrecognised.
        if (object.size() == 1 && object.contains(kDate)) {
            QDateTime stamp;
            if (!object.value(kDate).isString() || !DecodeDateTime(object.value(kDate).toString(), &stamp))
                return Fail(error, QStringLiteral("日期格式错误"));
            *value = stamp;
            return true;
        }
        if (object.size() == 1 && object.contains(kBytes)) {
            const QJsonValue text = object.value(kBytes);
            // AbortOnBase64DecodingErrors makes invalid characters fail rather than be skipped. A
            // non-string value is rejected by the isString test whatever the decode gave.
            auto decoded = QByteArray::fromBase64Encoding(text.toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (!text.isString() || !decoded)
                return Fail(error, QStringLiteral("二进制数据格式错误"));
            *value = *decoded;
            return true;
        }
        if (object.size() == 1 && object.contains(kDataset)) {
            TDataPacket packet;
            if (!DecodePacket(object.value(kDataset), &packet, error))
                return false;
            *value = QVariant::fromValue(packet);
            return true;
        }
        return Fail(error, QStringLiteral("无法识别的数据类型"));
    }
    // Undefined leaves the switch and gets the same error as an unknown object.
    case QJsonValue::Undefined:
        break;
    }
    return Fail(error, QStringLiteral("无法识别的数据类型"));
}

// Examples: qlonglong 5 gives 5; " 12.7 " gives 12; -1.5 gives -2; "REC0", null, bool and any type
// not listed give nullopt.
std::optional<qlonglong> WholeNumber(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const int id = value.metaType().id();
    if (id == QMetaType::LongLong || id == QMetaType::Int || id == QMetaType::UInt ||
        id == QMetaType::ULongLong)
        return value.toLongLong();
    double number = 0;
    if (id == QMetaType::Double || id == QMetaType::Float) {
        number = value.toDouble();
    } else if (id == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        bool ok = false;
        // Whole-number text is parsed as an integer first, so long digit strings keep every digit
        // a double would round away.
        const qlonglong whole = text.toLongLong(&ok);
        if (ok)
            return whole;
        number = text.toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Beyond these bounds a double has no fraction and no qlonglong holds it.
    if (!std::isfinite(number) || number < -9.2e18 || number > 9.2e18)
        return std::nullopt;
    // floor rounds toward negative infinity, so negative fractions go down: -0.5 gives -1.
    return static_cast<qlonglong>(std::floor(number));
}

// *result is set only when the conversion succeeds or the value is null. isNumber deliberately
// leaves out Bool, which only Int and Bool columns accept.
bool CoerceValue(const QVariant& value, TFieldType type, QVariant* result) {
    if (!value.isValid() || value.isNull()) {
        *result = QVariant();
        return true;
    }
    const int id = value.metaType().id();
    const bool isNumber = id == QMetaType::LongLong || id == QMetaType::Double || id == QMetaType::Int;
    switch (type) {
    case TFieldType::Int:
        // Int accepts a bool as 0 or 1; true gives 1.
        if (id == QMetaType::LongLong || id == QMetaType::Int || id == QMetaType::Bool) {
            *result = value.toLongLong();
            return true;
        }
        // A double is accepted only when finite and integral: 3.0 gives 3, while 3.5 and infinity
        // fail.
        if (id == QMetaType::Double && std::isfinite(value.toDouble()) &&
            value.toDouble() == std::trunc(value.toDouble())) {
            *result = static_cast<qlonglong>(value.toDouble());
            return true;
        }
        return false;
    case TFieldType::Float:
        if (!isNumber)
            return false;
        *result = value.toDouble();
        return true;
    case TFieldType::Text:
        // Numbers become their text form, so 7 gives "7"; bools and stamps are refused.
        if (id == QMetaType::QString || isNumber) {
            *result = value.toString();
            return true;
        }
        return false;
    case TFieldType::Bool:
        if (id == QMetaType::Bool || isNumber) {
            *result = id == QMetaType::Bool ? value.toBool() : value.toDouble() != 0.0;
            return true;
        }
        return false;
    case TFieldType::Date:
        if (id == QMetaType::QDateTime) {
            *result = value;
            return true;
        }
        // A $date value already arrives as a QDateTime. A plain string is accepted if
        // DecodeDateTime can read it.
        if (id == QMetaType::QString) {
            QDateTime stamp;
            if (!DecodeDateTime(value.toString(), &stamp))
                return false;
            *result = stamp;
            return true;
        }
        return false;
    case TFieldType::Bytes:
        if (id == QMetaType::QByteArray) {
            *result = value;
            return true;
        }
        return false;
    }
    // Reached only for a type value outside the enum's listed cases.
    return false;
}

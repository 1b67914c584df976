#pragma once
// Values as they travel between the client and the provider's server:
// JSON scalars, {"$date": …}, {"$bytes": …}, arrays, and row sets
// ({"$dataset": {"columns": […], "rows": […]}}).
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVector>

#include <optional>

enum class TFieldType { Int, Float, Text, Bool, Date, Bytes };

struct TDataField {
    QString name;
    TFieldType type = TFieldType::Text;
};

// A row set as the server answers it; every value already has its column's type.
struct TDataPacket {
    QVector<TDataField> columns;
    QVector<QVariantList> rows;
};
Q_DECLARE_METATYPE(TDataPacket)

// "int", "float", "text", "bool", "date", "bytes"; false for an unknown name.
bool FieldTypeFromName(const QString& name, TFieldType* type);
QString FieldTypeName(TFieldType type);

// QVariant → JSON: null, integers, floats, texts, booleans, QDateTime/QDate
// (local time, no zone), QByteArray, lists, and TDataPacket.
QJsonValue EncodeValue(const QVariant& value);
// JSON → QVariant: integers become qlonglong, other numbers double, dates a
// local QDateTime, bytes a QByteArray, arrays a QVariantList and row sets a
// TDataPacket. Returns false with a reason for anything malformed.
bool DecodeValue(const QJsonValue& json, QVariant* value, QString* error = nullptr);

// A count (a balance, say) as a whole number: integers as they are, decimals
// and numeric texts rounded down. Null, words ("REC0") and non-finite
// numbers give nothing.
std::optional<qlonglong> WholeNumber(const QVariant& value);

// Converts a decoded value to a column's type (null stays null).
bool CoerceValue(const QVariant& value, TFieldType type, QVariant* result);

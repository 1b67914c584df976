#pragma once
// Values on the wire: JSON scalars, {"$date": "..."} for local date-times,
// {"$bytes": "<base64>"} for byte strings, and row sets as
// {"$dataset": {"columns": [{"name", "type"}...], "rows": [[...]...]}}.
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>

class TSqlQuery;

QVariant WireToVariant(const QJsonValue& value);
QJsonValue VariantToWire(const QVariant& value);

// Wire type of a declared SQLite column type ("int", "float", "text",
// "bool", "date", "bytes"); empty when nothing is declared.
QString WireTypeOfDeclared(const QString& declared);

// Reads every remaining row of the query into a dataset, written straight
// as JSON text (large row sets are the server's hot path). Columns without
// a declared type take the type named in overrides (by lower-case column
// name) or the one their values show; overrides win over a declared type.
QByteArray ReadDataset(TSqlQuery& query, const QHash<QString, QString>& overrides = {});

// A text as a JSON string literal, quotes included.
void AppendJsonString(QByteArray& out, const QString& text);

// A database value as the wire type says: "date" text becomes a date-time.
QJsonValue DbValueToWire(const QVariant& value, const QString& wireType);

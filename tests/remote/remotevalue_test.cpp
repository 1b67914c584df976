/*
 * Checks the JSON form that EncodeValue and DecodeValue give QVariant values on the wire. Each
 * listed kind must come back equal and of the same meta type after passing through compact JSON
 * text. Dates and byte arrays use single-key objects tagged $date and $bytes, and malformed input
 * is refused with an error text. Row sets travel as a $dataset object of named, typed columns and
 * rows, decoded into a TDataPacket with each cell converted to its column's type.
 */
#include "remote/remotevalue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Wraps the text in an array before parsing, so bare scalars such as 7 or null can be compared as
// well as objects.
QJsonValue Parse(const char* text) {
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// All 256 byte values once, so zero and high bytes both pass through base64.
QByteArray EveryByte() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    return bytes;
}

} // namespace

// The cases hold the edges: null, a 64-bit integer too large for 32 bits, negative and fractional
// doubles, empty and non-empty strings and byte arrays, a time with milliseconds, and a nested
// list holding a null. The meta type check catches a value that compares equal but changed kind,
// such as an integer coming back as a double.
TEST(RemoteValue, EveryKindSurvivesTheRoundTrip) {
    const QDateTime stamp(QDate(2026, 12, 13), QTime(8, 30, 0), Qt::LocalTime);
    const QDateTime withMs(QDate(2026, 2, 28), QTime(23, 59, 58, 123), Qt::LocalTime);
    const QVariantList cases{
        QVariant(),
        QVariant(qlonglong(0)),
        QVariant(qlonglong(-42)),
        QVariant(qlonglong(1) << 60),
        QVariant(1.5),
        QVariant(-0.25),
        QVariant(QStringLiteral("张三 O'Neil <b>")),
        QVariant(QString()),
        QVariant(true),
        QVariant(false),
        QVariant(stamp),
        QVariant(withMs),
        QVariant(EveryByte()),
        QVariant(QByteArray()),
        QVariant(QVariantList{QStringLiteral("a"), qlonglong(1), QVariant(), QVariantList{true}}),
    };
    for (const QVariant& value : cases) {
        const QJsonValue json = EncodeValue(value);
        // Through text, as on the wire.
        const QByteArray wire = QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact);
        QVariant back;
        QString error;
        ASSERT_TRUE(DecodeValue(QJsonDocument::fromJson(wire).array().at(0), &back, &error))
            << wire.constData() << " " << error.toStdString();
        EXPECT_EQ(back, value) << wire.constData();
        EXPECT_EQ(back.metaType(), value.metaType()) << wire.constData();
    }
}

// A QDate is sent as midnight, bytes as base64 under $bytes, a plain int as a bare number, and an
// invalid QVariant as JSON null.
TEST(RemoteValue, WireFormsAreTheAgreedOnes) {
    const QDateTime stamp(QDate(2026, 12, 13), QTime(8, 30, 0), Qt::LocalTime);
    EXPECT_EQ(EncodeValue(stamp), Parse(R"({"$date":"2026-12-13T08:30:00"})"));
    EXPECT_EQ(EncodeValue(QDate(2026, 1, 2)), Parse(R"({"$date":"2026-01-02T00:00:00"})"));
    EXPECT_EQ(EncodeValue(QByteArray("\x00\xff", 2)), Parse(R"({"$bytes":"AP8="})"));
    EXPECT_EQ(EncodeValue(7), Parse("7"));
    EXPECT_EQ(EncodeValue(QVariant()), Parse("null"));
    // A stamp with a zone is sent as the local wall-clock time.
    const QDateTime utc(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    QVariant back;
    ASSERT_TRUE(DecodeValue(EncodeValue(utc), &back));
    EXPECT_EQ(back.toDateTime(), utc.toLocalTime());
    EXPECT_EQ(back.toDateTime().timeSpec(), Qt::LocalTime);
}

// Each case breaks one rule: bad base64 or a non-string under $bytes, a date not in ISO form or
// null, an unknown tag, an extra key beside a tag, a row longer than its columns, an unknown
// column type, a cell that does not fit int, a bytes cell given as a bare string, rows given as an
// object, and a bad value nested in a list.
TEST(RemoteValue, MalformedValuesAreRefused) {
    const char* cases[] = {
        R"({"$bytes":"@@not base64@@"})",
        R"({"$bytes":12})",
        R"({"$date":"13.12.2026"})",
        R"({"$date":null})",
        R"({"something":1})",
        R"({"$date":"2026-12-13T08:30:00","x":1})",
        R"({"$dataset":{"columns":[{"name":"A","type":"int"}],"rows":[[1,2]]}})",
        R"({"$dataset":{"columns":[{"name":"A","type":"money"}],"rows":[]}})",
        R"({"$dataset":{"columns":[{"name":"A","type":"int"}],"rows":[["x"]]}})",
        R"({"$dataset":{"columns":[{"name":"A","type":"int"}],"rows":[[1.5]]}})",
        R"({"$dataset":{"columns":[{"name":"A","type":"bytes"}],"rows":[["AP8="]]}})",
        R"({"$dataset":{"columns":[],"rows":{}}})",
        R"([1,{"$bytes":"%%"}])",
    };
    for (const char* text : cases) {
        QVariant value;
        QString error;
        EXPECT_FALSE(DecodeValue(Parse(text), &value, &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

// Cells take their column's type: 2 in a float column becomes double 2.0, 1 and false in a bool
// column become booleans, 17 in a text column becomes "17", and 2.0 in an int column becomes
// integer 2. A date column takes either a $date object or a plain ISO string. The first ID is
// 2^53+1, which a double cannot hold exactly, so it must be read as an integer.
TEST(RemoteValue, RowSetDecodesEveryColumnType) {
    const QJsonValue json = Parse(R"({"$dataset":{"columns":[
        {"name":"ID","type":"int"},{"name":"Fee","type":"float"},{"name":"Name","type":"text"},
        {"name":"IsQM","type":"bool"},{"name":"SendDate","type":"date"},{"name":"bContent","type":"bytes"}],
      "rows":[[9007199254740993,2,"张三",1,{"$date":"2026-12-13T08:30:00"},{"$bytes":"AP8="}],
              [null,null,null,null,null,null],
              [2.0,0.5,17,false,"2026-01-02T03:04:05",{"$bytes":""}]]}})");
    QVariant value;
    QString error;
    ASSERT_TRUE(DecodeValue(json, &value, &error)) << error.toStdString();
    ASSERT_EQ(value.metaType(), QMetaType::fromType<TDataPacket>());
    const TDataPacket packet = value.value<TDataPacket>();
    ASSERT_EQ(packet.columns.size(), 6);
    EXPECT_EQ(packet.columns[4].type, TFieldType::Date);
    ASSERT_EQ(packet.rows.size(), 3);
    const QVariantList& first = packet.rows[0];
    EXPECT_EQ(first[0], QVariant(qlonglong(9007199254740993LL)));
    EXPECT_EQ(first[1], QVariant(2.0));
    EXPECT_EQ(first[1].metaType().id(), QMetaType::Double);
    EXPECT_EQ(first[2], QVariant(QStringLiteral("张三")));
    EXPECT_EQ(first[3], QVariant(true));
    EXPECT_EQ(first[4], QVariant(QDateTime(QDate(2026, 12, 13), QTime(8, 30), Qt::LocalTime)));
    EXPECT_EQ(first[5], QVariant(QByteArray("\x00\xff", 2)));
    for (const QVariant& cell : packet.rows[1])
        EXPECT_TRUE(cell.isNull());
    const QVariantList& third = packet.rows[2];
    EXPECT_EQ(third[0], QVariant(qlonglong(2)));
    EXPECT_EQ(third[2], QVariant(QStringLiteral("17")));
    EXPECT_EQ(third[3], QVariant(false));
    EXPECT_EQ(third[4], QVariant(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::LocalTime)));

    // And back again unchanged.
    QVariant again;
    // Encoding the packet and decoding it again must reproduce the rows exactly.
    ASSERT_TRUE(DecodeValue(EncodeValue(value), &again));
    EXPECT_EQ(again.value<TDataPacket>().rows, packet.rows);
}

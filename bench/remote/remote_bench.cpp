// Client side of a large row set: decoding the answer and loading it into
// the data set that grids bind to.
#include "remote/clientdataset.h"
#include "remote/remotevalue.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

// Each row gets values derived from its index i: for i = 7 the phone is "1380013" plus 7 padded to
// four digits ("13800130007"), the flag is 7 % 3 = 1, the stamp is 7 seconds later and the fee is
// 0.7.
QByteArray RowSetBody(int rows) {
    TDataPacket packet;
    // Six columns cover four field types (int, text, date, float), so every row exercises each
    // decoding branch the data packet has.
    packet.columns = {
        {QStringLiteral("ID"), TFieldType::Int},          {QStringLiteral("Phone"), TFieldType::Text},
        {QStringLiteral("sContent"), TFieldType::Text},   {QStringLiteral("Flag"), TFieldType::Int},
        {QStringLiteral("createdate"), TFieldType::Date}, {QStringLiteral("Fee"), TFieldType::Float}};
    const QDateTime stamp(QDate(2026, 12, 13), QTime(8, 30), Qt::LocalTime);
    for (int i = 0; i < rows; ++i)
        packet.rows.append({qlonglong(i), QStringLiteral("1380013%1").arg(i, 4, 10, QLatin1Char('0')),
                            QStringLiteral("您好，您的订单%1已发货，请注意查收。").arg(i), qlonglong(i % 3),
                            stamp.addSecs(i), 0.1 * i});
    // The packet is wrapped the way the server answers a call: a "result" object holding "sErr" =
    // "OK" and the encoded value under "Ret", as compact JSON.
    const QJsonObject result{{QStringLiteral("sErr"), QStringLiteral("OK")},
                             {QStringLiteral("Ret"), EncodeValue(QVariant::fromValue(packet))}};
    return QJsonDocument(QJsonObject{{QStringLiteral("result"), result}}).toJson(QJsonDocument::Compact);
}

void BM_DecodeAndLoadRowSet(benchmark::State& state) {
    // The body is built once outside the timed loop, so each iteration times only the JSON parse,
    // DecodeValue and SetData; the same data set is loaded again each time.
    const QByteArray body = RowSetBody(static_cast<int>(state.range(0)));
    TClientDataSet ds;
    for (auto _ : state) {
        const QJsonValue ret = QJsonDocument::fromJson(body)
                                   .object()
                                   .value(QStringLiteral("result"))
                                   .toObject()
                                   .value(QStringLiteral("Ret"));
        QVariant value;
        // DecodeValue reports failure through its return value, and the run is then marked as an
        // error.
        if (!DecodeValue(ret, &value))
            state.SkipWithError("decode failed");
        ds.SetData(value);
        benchmark::DoNotOptimize(ds.RecordCount());
    }
    // Items are rows, so the items-per-second figure is rows loaded per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // The body size is recorded beside the timing because parse time grows with it.
    state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_DecodeAndLoadRowSet)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

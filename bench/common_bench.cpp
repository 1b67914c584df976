// Pasting a whole customer list and filtering a large address book must not
// freeze the window: these run over 100,000 numbers and names.
#include "common/text.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

// Text laid out like a pasted customer list: each entry is a label with its index, a space and an
// 11-digit number made of 13 and nine random digits. bounded(100000000, 999999999) never returns
// the upper bound, so the random part always has nine digits. The fixed seed 42 gives the same
// text on every run.
QString PastedNumbers(int count) {
    QRandomGenerator random(42);
    QString text;
    for (int i = 0; i < count; ++i) {
        text += QStringLiteral("客户%1 ").arg(i);
        text += QStringLiteral("13%1").arg(random.bounded(100000000, 999999999));
        // Every third entry (i = 0, 3, 6, …) ends with a full-width comma and CRLF and the others
        // with a space, so the text mixes separators and line breaks.
        text += (i % 3 == 0) ? QStringLiteral("，\r\n") : QStringLiteral(" ");
    }
    return text;
}

// Each name is one character from the first set, two from the second and " Li". The fixed seed 7
// gives the same list on every run.
QStringList Names(int count) {
    static const QString family = QStringLiteral("张王李赵刘陈杨黄周吴徐孙胡朱高林何郭马罗");
    static const QString given = QStringLiteral("伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀英华");
    QRandomGenerator random(7);
    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i)
        names << QString(family[random.bounded(family.size())]) + given[random.bounded(given.size())] +
                     given[random.bounded(given.size())] + QStringLiteral(" Li");
    return names;
}

void BM_ExtractPhones100k(benchmark::State& state) {
    const QString text = PastedNumbers(100000);
    qsizetype found = 0;
    for (auto _ : state) {
        const QString numbers = ExtractPhones(text);
        // The result is stored and passed to DoNotOptimize so the compiler cannot drop the timed
        // call.
        found = numbers.size();
        benchmark::DoNotOptimize(found);
    }
    // QString holds UTF-16, two bytes for each code unit, so the byte count is size() * 2.
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
    state.counters["chars"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ExtractPhones100k)->Unit(benchmark::kMillisecond);

void BM_PinyinInitials100kNames(benchmark::State& state) {
    const QStringList names = Names(100000);
    qsizetype bytes = 0;
    // The byte total is counted once, outside the timed loop.
    for (const QString& name : names)
        bytes += name.size() * 2;
    for (auto _ : state) {
        qsizetype total = 0;
        for (const QString& name : names)
            total += PinyinInitials(name).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_PinyinInitials100kNames)->Unit(benchmark::kMillisecond);

} // namespace

// Contact import of 100,000 rows with the duplicate check on, from an
// .xlsx written by libxlsxwriter and from a comma-separated text file,
// next to a bare bulk insert of the same rows in one transaction. The goal
// is an import within 3x of the bare insert; the counters give rows/s.
#include "common/sheetreader.h"
#include "contactbook.h"
#include "contacts/importcontacts.h"
#include "localsession.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <xlsxwriter.h>

namespace {

// Import requires exactly this many rows to succeed, and SetRate divides this count by the time.
constexpr int kRows = 100000;
const QString kUid = QStringLiteral("1001");

void EndSession();

// Names depend only on the index. For i = 10 the name is family[10], then given[1] and given[3].
// Names repeat across rows, but Phone gives every row its own number.
QString Name(int i) {
    static const QString family = QStringLiteral("张王李赵刘陈杨黄周吴徐孙胡朱高林何郭马罗");
    static const QString given = QStringLiteral("伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀英华");
    return QString(family[i % family.size()]) + given[(i / 7) % given.size()] + given[(i / 3) % given.size()];
}

// Row 0 gets 13800000000 and row 99,999 gets 13800099999, so all numbers are distinct.
QString Phone(int i) {
    return QString::number(13800000000LL + i);
}

struct TImportBench : TLocalSession {
    QTemporaryDir folder;
    QString book;
    QString text;
    qint64 group = 0;

    TImportBench() {
        UseBenchFolder(folder.path());
        begin(kUid);
        // qAddPostRoutine runs EndSession from the QCoreApplication destructor, so the session
        // ends while the application still exists.
        qAddPostRoutine(EndSession);
        if (!logIn(kUid))
            qFatal("cannot open the database: %s", qPrintable(dm->LastError()));
        QSqlQuery sql(dm->Conn());
        sql.exec(QStringLiteral("SELECT ID FROM PeopleCat WHERE UID='1001' AND CatName='同事'"));
        // Falls back to group 1 when the account has no 同事 group.
        group = sql.next() ? sql.value(0).toLongLong() : 1;

        book = folder.filePath(QStringLiteral("contacts.xlsx"));
        lxw_workbook* workbook = workbook_new(QFile::encodeName(book).constData());
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, "名单");
        worksheet_write_string(sheet, 0, 0, "姓名", nullptr);
        worksheet_write_string(sheet, 0, 1, "手机", nullptr);
        worksheet_write_string(sheet, 0, 2, "公司", nullptr);
        // The text file repeats the workbook's header and rows, with comma-separated fields and
        // CRLF line ends.
        QByteArray lines = QByteArrayLiteral("姓名,手机,公司\r\n");
        for (int i = 0; i < kRows; ++i) {
            const QByteArray name = Name(i).toUtf8();
            const QByteArray company = QStringLiteral("公司%1").arg(i % 500).toUtf8();
            worksheet_write_string(sheet, static_cast<lxw_row_t>(i + 1), 0, name.constData(), nullptr);
            // The workbook stores the phone as a numeric cell, while the text file stores it as
            // digits.
            worksheet_write_number(sheet, static_cast<lxw_row_t>(i + 1), 1, 13800000000.0 + i, nullptr);
            worksheet_write_string(sheet, static_cast<lxw_row_t>(i + 1), 2, company.constData(), nullptr);
            lines += name + ',' + Phone(i).toUtf8() + ',' + company + "\r\n";
        }
        // The workbook is written to disk only here, so any write error shows up at close.
        if (workbook_close(workbook) != LXW_NO_ERROR)
            qFatal("cannot write the workbook");
        text = folder.filePath(QStringLiteral("contacts.txt"));
        QFile out(text);
        if (!out.open(QIODevice::WriteOnly) || out.write(lines) != lines.size())
            qFatal("cannot write the text file");
    }
    ~TImportBench() { end(); }

    // Deletes every People row for all accounts. Each import therefore starts empty, and the
    // duplicate check never finds rows left by an earlier round.
    void clear() {
        QSqlQuery sql(dm->Conn());
        sql.exec(QStringLiteral("DELETE FROM People"));
    }
};

// Built on the first call only, so the two 100,000-row files are written once and shared by every
// benchmark here.
TImportBench& Bench() {
    static TImportBench bench;
    return bench;
}

void EndSession() {
    Bench().end();
}

// Maps each source column to a People field and kind. Columns 0, 1 and 2 match the name, phone and
// company order of both files.
std::vector<TImportPair> Pairs() {
    return {{0, QStringLiteral("PeopleName"), TImportFieldKind::Text},
            {1, QStringLiteral("Phone1"), TImportFieldKind::Phone},
            {2, QStringLiteral("Company"), TImportFieldKind::Text}};
}

// The run is skipped as failed whenever the success count differs from kRows, for example if the
// duplicate check rejected any rows.
void Import(benchmark::State& state, const TImportTable& source) {
    TImportOptions options;
    options.uid = kUid;
    options.tid = QString::number(Bench().group);
    options.checkDuplicates = true;
    TContactImport import(Bench().dm->Conn(), options);
    const TImportResult result = import.run(source, Pairs());
    if (result.success != kRows)
        state.SkipWithError("not every row was imported");
}

void SetRate(benchmark::State& state) {
    // kIsIterationInvariantRate multiplies kRows by the iteration count and divides by elapsed
    // time, which gives rows per second.
    state.counters["rows/s"] = benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
}

// The same rows in one transaction with one prepared statement, no checks.
void BM_BareInsert(benchmark::State& state) {
    TImportBench& bench = Bench();
    for (auto _ : state) {
        state.PauseTiming();
        bench.clear();
        state.ResumeTiming();
        // The timed part covers the transaction, the prepare, all 100,000 binds and executions,
        // and the commit.
        QSqlDatabase db = bench.dm->Conn();
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(
            QStringLiteral("INSERT INTO People(UID,TID,PeopleName,Phone1,Company) VALUES(?,?,?,?,?)"));
        for (int i = 0; i < kRows; ++i) {
            insert.bindValue(0, kUid);
            insert.bindValue(1, bench.group);
            insert.bindValue(2, Name(i));
            insert.bindValue(3, Phone(i));
            insert.bindValue(4, QStringLiteral("公司%1").arg(i % 500));
            insert.exec();
        }
        db.commit();
    }
    SetRate(state);
}
BENCHMARK(BM_BareInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reading the workbook and importing its rows.
void BM_ImportXlsx(benchmark::State& state) {
    TImportBench& bench = Bench();
    for (auto _ : state) {
        state.PauseTiming();
        bench.clear();
        state.ResumeTiming();
        TWorkbook book;
        TSheetTable table;
        QString error;
        // If opening or reading fails, the error text is reported and the loop stops.
        if (!book.open(bench.book, &error) || !book.readTable(0, &table, &error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        Import(state, ImportTableFromSheet(std::move(table)));
    }
    SetRate(state);
}
BENCHMARK(BM_ImportXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reading the workbook alone, for where the time of the import goes.
void BM_ReadXlsx(benchmark::State& state) {
    // Nothing is written here, so no clear is needed between rounds.
    for (auto _ : state) {
        TWorkbook book;
        TSheetTable table;
        QString error;
        if (!book.open(Bench().book, &error) || !book.readTable(0, &table, &error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        benchmark::DoNotOptimize(table.rows.size());
    }
    SetRate(state);
}
BENCHMARK(BM_ReadXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reading, decoding and splitting the text file and importing its rows.
void BM_ImportText(benchmark::State& state) {
    TImportBench& bench = Bench();
    for (auto _ : state) {
        state.PauseTiming();
        bench.clear();
        state.ResumeTiming();
        QString text;
        QString error;
        if (!ReadImportText(bench.text, &text, &error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        // Lines are split on CRLF and fields on commas.
        TImportTable table = SplitImportText(text, kSepCrLf, kSepComma, false);
        // Drops the 姓名,手机,公司 header so only the kRows data rows remain.
        table.rows.erase(table.rows.begin()); // the header line
        Import(state, table);
    }
    SetRate(state);
}
BENCHMARK(BM_ImportText)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

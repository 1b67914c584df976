// The contact list over a large address book: 100,000 contacts, one group
// of 20,000 of them. Opening that group, ticking all its rows, moving
// 10,000 ticked contacts to another group and copying 10,000 must each stay
// well under a second; saving one contact in the editor opened on the list
// costs what the one row costs, not a reading of the list.
#include "contactbook.h"
#include "contacts/ui/framepeople.h"
#include "contacts/ui/frmpeople.h"
#include "localsession.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kContacts = 100000;
constexpr int kBigGroup = 20000;
constexpr int kTicked = 10000;
const QString kUid = QStringLiteral("1001");

void EndBook();

struct TBook : TLocalSession {
    QTemporaryDir folder;
    qint64 big = 0;    // 20,000 contacts
    qint64 other = 0;  // 10,000 contacts
    qint64 target = 0; // empty at first

    TBook() {
        UseBenchFolder(folder.path());
        begin(kUid);
        qAddPostRoutine(EndBook);
        if (!logIn(kUid))
            qFatal("cannot open the database: %s", qPrintable(dm->LastError()));
        QSqlDatabase db = dm->Conn();
        const auto addGroup = [&](const QString& name) {
            QSqlQuery sql(db);
            sql.prepare(QStringLiteral("INSERT INTO PeopleCat(CatName,UPID,UID,ImgIdx) VALUES(?,1,?,1)"));
            sql.addBindValue(name);
            sql.addBindValue(kUid);
            sql.exec();
            return sql.lastInsertId().toLongLong();
        };
        big = addGroup(QStringLiteral("大组"));
        other = addGroup(QStringLiteral("其他"));
        target = addGroup(QStringLiteral("目标"));
        FillContacts(db, kUid, kContacts, [this](int i) {
            return i < kBigGroup ? big : i < kBigGroup + 10000 ? other : 100000 + i % 7;
        });
    }
    ~TBook() { end(); }

    void exec(const QString& statement, const QVariantList& values) {
        QSqlQuery sql(dm->Conn());
        sql.prepare(statement);
        for (const QVariant& value : values)
            sql.addBindValue(value);
        sql.exec();
    }
};

TBook& Book() {
    static TBook book;
    return book;
}

// The session ends while the application still stands.
void EndBook() {
    Book().end();
}

// Every contact of the big group unticked but the first 10,000.
void TickFirstRows(TFramePeople& frame) {
    Book().exec(QStringLiteral("UPDATE People SET IsSelect=(ID IN (SELECT ID FROM People WHERE TID=? "
                               "ORDER BY ID LIMIT ?)) WHERE TID=?"),
                {Book().big, kTicked, Book().big});
    frame.refreshList();
}

// The contact list on the big group. The book comes first: the frame reads
// the database the book opens.
std::unique_ptr<TFramePeople> BigGroupFrame() {
    const QString group = QString::number(Book().big);
    auto frame = std::make_unique<TFramePeople>();
    frame->SetTID(group, QStringLiteral("0"));
    return frame;
}

void BM_OpenGroup(benchmark::State& state) {
    Book();
    TFramePeople frame;
    frame.resize(1000, 700);
    frame.show();
    bool big = false;
    for (auto _ : state) {
        big = !big;
        frame.SetTID(QString::number(big ? Book().big : Book().other), QStringLiteral("0"));
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = kBigGroup;
}
BENCHMARK(BM_OpenGroup)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_TickAllInGroup(benchmark::State& state) {
    const auto shown = BigGroupFrame();
    TFramePeople& frame = *shown;
    bool tick = true;
    for (auto _ : state) {
        frame.MUSELClick(tick ? TSelectionMode::TickAll : TSelectionMode::UntickAll);
        tick = !tick;
    }
}
BENCHMARK(BM_TickAllInGroup)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_Move10000(benchmark::State& state) {
    const auto shown = BigGroupFrame();
    TFramePeople& frame = *shown;
    for (auto _ : state) {
        state.PauseTiming();
        TickFirstRows(frame);
        state.ResumeTiming();
        frame.MoveOrCopyTicked(TGroupAction::Move, Book().target);
        state.PauseTiming();
        if (frame.list().totalCount() != kBigGroup - kTicked)
            state.SkipWithError("the moved rows are still listed");
        // Back again for the next round.
        Book().exec(QStringLiteral("UPDATE People SET TID=? WHERE TID=?"), {Book().big, Book().target});
        state.ResumeTiming();
    }
    state.counters["moved"] = kTicked;
}
BENCHMARK(BM_Move10000)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_Copy10000(benchmark::State& state) {
    const auto shown = BigGroupFrame();
    TFramePeople& frame = *shown;
    for (auto _ : state) {
        state.PauseTiming();
        TickFirstRows(frame);
        state.ResumeTiming();
        frame.MoveOrCopyTicked(TGroupAction::Copy, Book().target);
        state.PauseTiming();
        Book().exec(QStringLiteral("DELETE FROM People WHERE TID=?"), {Book().target});
        state.ResumeTiming();
    }
    state.counters["copied"] = kTicked;
}
BENCHMARK(BM_Copy10000)->Unit(benchmark::kMillisecond)->Iterations(4);

// 保存 in the contact editor opened on a row of the big group: the name
// changes each round. Only the click on 保存 is timed.
// Arg 0: the big group; 1: the all-contacts list (100,000); 2: the
// all-contacts list ordered by name (the grid then holds every row); 3: a
// new contact in the big group ordered by name.
void BM_SaveOneContact(benchmark::State& state) {
    const bool all = state.range(0) == 1 || state.range(0) == 2;
    const bool added = state.range(0) == 3;
    const QString node = all ? QStringLiteral("0") : QString::number(Book().big);
    TFramePeople frame;
    frame.SetTID(node, QStringLiteral("0"));
    if (all)
        frame.refreshList();
    if (state.range(0) >= 2)
        frame.grid().sortByField(QStringLiteral("PeopleName"), Qt::AscendingOrder);
    frame.resize(1000, 700);
    frame.show();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog) {
                state.SkipWithError("the editor did not open");
                return;
            }
            dialog->findChild<QLineEdit*>(QStringLiteral("EPeopleName"))
                ->setText(QStringLiteral("改名%1").arg(++round));
            dialog->findChild<QLineEdit*>(QStringLiteral("EPhone1"))->setText(QStringLiteral("13912345678"));
            state.ResumeTiming();
            dialog->findChild<QPushButton*>(QStringLiteral("BtnSave"))->click();
            state.PauseTiming();
            dialog->findChild<QPushButton*>(QStringLiteral("BtnClose"))->click();
        });
        EditContactInList(&frame, frame.list(), added ? -1 : 500, node);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveOneContact)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

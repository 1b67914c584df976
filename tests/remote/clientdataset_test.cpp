/*
 * Exercises TClientDataSet as an in-memory table model. A packet of typed columns and rows is
 * loaded, then read by field name in any case, walked with a cursor, searched with Locate,
 * narrowed by a record filter and edited. Throughout, the fixture's QAbstractItemModelTester
 * checks that the model signals stay consistent. People() builds the shared four-row packet whose
 * nulls and mixed-case names drive the lookup and search cases. The last test brackets a burst of
 * changes with SuspendDataSetEvents and RestoreDataSetEvents, and checks that views see one reset
 * and the handlers come back.
 */
#include "remote/clientdataset.h"
#include "remote/remotecall.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Four rows shaped for the cases below. The second row has a null SendDate, and the fourth has a
// null Phone and a null SendDate. The names mix Chinese, capitalised and lower-case Latin text, so
// exact, case-insensitive and partial matches give different rows. The two stamps are one day
// apart.
TDataPacket People() {
    TDataPacket packet;
    packet.columns = {{QStringLiteral("ID"), TFieldType::Int},
                      {QStringLiteral("Name"), TFieldType::Text},
                      {QStringLiteral("Phone"), TFieldType::Text},
                      {QStringLiteral("SendDate"), TFieldType::Date}};
    // Local time, so the text read back for the first row's SendDate is the same wall-clock value
    // with no zone shift.
    const QDateTime stamp(QDate(2026, 12, 13), QTime(8, 30), Qt::LocalTime);
    packet.rows = {{qlonglong(1), QStringLiteral("张三"), QStringLiteral("13800000001"), stamp},
                   {qlonglong(2), QStringLiteral("Li Si"), QStringLiteral("13800000002"), QVariant()},
                   {qlonglong(3), QStringLiteral("王五"), QStringLiteral("13900000003"), stamp.addDays(1)},
                   {qlonglong(4), QStringLiteral("li wu"), QVariant(), QVariant()}};
    return packet;
}

// Each test gets a fresh data set, watched by the tester for the whole test; the first
// inconsistent model signal fails the test at once.
class ClientDataSet : public ::testing::Test {
protected:
    TClientDataSet ds;
    // Declared after ds, so it is built after the model it watches and destroyed before it;
    // swapping the two members would hand it an unconstructed model.
    QAbstractItemModelTester tester{&ds, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

} // namespace

// Loading opens the set, fires AfterOpen once and puts the cursor on row 0. FindField answers -1
// for an unknown name, while FieldByName throws. A date cell reads as "yyyy-MM-dd hh:mm:ss" text
// in the display role, and a null cell stays an invalid QVariant in the edit role.
TEST_F(ClientDataSet, OpensWithFieldsByNameInAnyCase) {
    EXPECT_FALSE(ds.Active());
    QSignalSpy opened(&ds, &TClientDataSet::AfterOpen);
    ds.LoadPacket(People());
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(ds.RecordCount(), 4);
    EXPECT_EQ(ds.columnCount(), 4);
    EXPECT_EQ(ds.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_EQ(ds.CurrentRow(), 0);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("张三"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("PHONE")).AsString(), QStringLiteral("13800000001"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("senddate")).AsString(), QStringLiteral("2026-12-13 08:30:00"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("id")).AsInteger(), 1);
    EXPECT_EQ(ds.FindField(QStringLiteral("Missing")), -1);
    EXPECT_THROW(ds.FieldByName(QStringLiteral("Missing")), TFieldNotFound);
    EXPECT_EQ(ds.data(ds.index(0, 3)).toString(), QStringLiteral("2026-12-13 08:30:00"));
    EXPECT_EQ(ds.data(ds.index(1, 3), Qt::EditRole), QVariant());

    // Close empties both rows and columns. SetData with a variant that holds no packet returns
    // false and leaves the set closed.
    ds.Close();
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(ds.columnCount(), 0);
    EXPECT_FALSE(ds.SetData(QVariant(QStringLiteral("not a row set"))));
    EXPECT_FALSE(ds.Active());
}

// The forward walk stops at Eof with CurrentRow left on the last index, 3, not past it. The
// backward walk from Last ends at Bof. AsString of the integer ID gives its decimal text.
TEST_F(ClientDataSet, NavigationVisitsEveryRowOnce) {
    ds.LoadPacket(People());
    QStringList names;
    for (ds.First(); !ds.Eof(); ds.Next())
        names << ds.FieldByName(QStringLiteral("Name")).AsString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("张三"), QStringLiteral("Li Si"), QStringLiteral("王五"),
                                  QStringLiteral("li wu")}));
    EXPECT_EQ(ds.CurrentRow(), 3);
    ds.Last();
    EXPECT_FALSE(ds.Eof());
    QStringList backwards;
    for (; !ds.Bof(); ds.Prior())
        backwards << ds.FieldByName(QStringLiteral("ID")).AsString();
    EXPECT_EQ(backwards, (QStringList{QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("2"),
                                      QStringLiteral("1")}));

    // Same columns, no rows: the set is still active, First lands on Eof with row -1, and a field
    // read gives null instead of throwing.
    TDataPacket empty = People();
    empty.rows.clear();
    ds.LoadPacket(empty);
    EXPECT_TRUE(ds.Active());
    EXPECT_TRUE(ds.IsEmpty());
    ds.First();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.CurrentRow(), -1);
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("Name")).IsNull());
}

// Each case starts from First, so row 0 is where a failed search must leave the cursor. The cases
// cover: an exact match by default; PartialKey letting "1390" match a full number; CaseInsensitive
// folding "LI SI" to "Li Si"; an integer field matched by a string holding the number; a null
// value finding the first null Phone, row 3; and an ID no row has.
TEST_F(ClientDataSet, LocateFindsByValueAndOptions) {
    ds.LoadPacket(People());
    struct TCase {
        const char* field;
        QVariant value;
        TLocateOptions options;
        int row;
    };
    const TCase cases[] = {
        {"Phone", QStringLiteral("13900000003"), {}, 2},
        {"phone", QStringLiteral("1390"), {}, -1},
        {"Phone", QStringLiteral("1390"), TLocateOption::PartialKey, 2},
        {"Name", QStringLiteral("LI SI"), {}, -1},
        {"Name", QStringLiteral("LI SI"), TLocateOption::CaseInsensitive, 1},
        {"Name", QStringLiteral("li"), TLocateOption::CaseInsensitive | TLocateOption::PartialKey, 1},
        {"ID", qlonglong(4), {}, 3},
        {"ID", QStringLiteral("3"), {}, 2},
        {"Phone", QVariant(), {}, 3},
        {"ID", 99, {}, -1},
    };
    for (const TCase& c : cases) {
        ds.First();
        const bool found = ds.Locate(QString::fromLatin1(c.field), c.value, c.options);
        // The streamed text names the failing case, since all cases run inside one test.
        EXPECT_EQ(found, c.row >= 0) << c.field << " " << c.value.toString().toStdString();
        if (found)
            EXPECT_EQ(ds.CurrentRow(), c.row) << c.field;
        else
            EXPECT_EQ(ds.CurrentRow(), 0) << "a failed search keeps the row";
    }
    // An unknown field name throws rather than returning false.
    EXPECT_THROW(ds.Locate(QStringLiteral("Nope"), 1), TFieldNotFound);
}

// The second SetFilter replaces the first predicate instead of adding to it, leaving one row. Row
// counts and indexes are then in filtered terms, so model row 0 is packet row 2.
TEST_F(ClientDataSet, RecordFilterHidesRowsUntilCleared) {
    ds.LoadPacket(People());
    ds.SetFilter([](const TRecord& record) { return !record.FieldByName(QStringLiteral("phone")).IsNull(); });
    EXPECT_TRUE(ds.Filtered());
    EXPECT_EQ(ds.RecordCount(), 3);
    ds.SetFilter([](const TRecord& record) {
        return record.Value(QStringLiteral("Phone")).toString().startsWith(QStringLiteral("139"));
    });
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("Name")).AsString(), QStringLiteral("王五"));
    EXPECT_EQ(ds.data(ds.index(0, 1)).toString(), QStringLiteral("王五"));
    // Editing through the filter changes the right row.
    EXPECT_TRUE(ds.setData(ds.index(0, 1), QStringLiteral("王六")));
    // After ClearFilter the edit shows at packet row 2, so setData mapped the filtered index back
    // to the stored row. Packet() still has four rows because the filter removed none.
    ds.ClearFilter();
    EXPECT_EQ(ds.RecordCount(), 4);
    EXPECT_EQ(ds.Value(2, QStringLiteral("Name")).toString(), QStringLiteral("王六"));
    EXPECT_EQ(ds.Packet().rows.size(), 4);
}

// Append fires one rowsInserted, moves the cursor to the new last row and leaves the missing
// trailing values null. Delete fires one rowsRemoved and shifts later rows up. Delete returns
// false for an out-of-range row.
TEST_F(ClientDataSet, AppendAndDeleteKeepViewsInStep) {
    ds.LoadPacket(People());
    QSignalSpy inserted(&ds, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&ds, &QAbstractItemModel::rowsRemoved);
    ds.Append({qlonglong(5), QStringLiteral("赵六")});
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(ds.RecordCount(), 5);
    EXPECT_EQ(ds.CurrentRow(), 4);
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("Phone")).IsNull());
    // A value of the wrong type is refused, not stored.
    EXPECT_FALSE(ds.SetFieldValue(4, QStringLiteral("SendDate"), QStringLiteral("soon")));
    EXPECT_TRUE(ds.Delete(0));
    EXPECT_EQ(removed.count(), 1);
    // After deleting row 0, the former second row, ID 2, sits at index 0.
    EXPECT_EQ(ds.Value(0, QStringLiteral("ID")), QVariant(qlonglong(2)));
    EXPECT_FALSE(ds.Delete(10));
}

// While suspended, the set still changes but emits no rowsInserted, dataChanged, AfterScroll or
// NewRecord. Close still emits modelAboutToBeReset once, and Restore closes that pair with one
// modelReset so views reread the whole set. Row count: 4 loaded + 1 appended - 1 deleted = 4.
TEST_F(ClientDataSet, SuspendedFillIsOneResetAndEventsComeBack) {
    ds.LoadPacket(People());
    int scrolls = 0;
    QObject::connect(&ds, &TClientDataSet::AfterScroll, [&] { ++scrolls; });
    int newRecords = 0;
    QObject::connect(&ds, &TClientDataSet::NewRecord, [&](int) { ++newRecords; });
    QSignalSpy resets(&ds, &QAbstractItemModel::modelReset);
    QSignalSpy aboutToReset(&ds, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy inserted(&ds, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&ds, &QAbstractItemModel::dataChanged);

    // With false, NewRecord is held back too; the later call with true keeps it attached.
    SuspendDataSetEvents(ds, false);
    ds.Close();
    ds.LoadPacket(People());
    ds.Append({qlonglong(9)});
    ds.SetFieldValue(0, QStringLiteral("Name"), QStringLiteral("x"));
    ds.Next();
    ds.Delete(1);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(aboutToReset.count(), 1);
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(newRecords, 0);
    RestoreDataSetEvents(ds, false);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(aboutToReset.count(), 1);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(ds.RecordCount(), 4);

    // The handlers attached before still fire.
    ds.First();
    EXPECT_EQ(scrolls, 1);
    ds.Append({qlonglong(10)});
    EXPECT_EQ(newRecords, 1);

    // Keeping OnNewRecord attached.
    SuspendDataSetEvents(ds, true);
    ds.Append({qlonglong(11)});
    // With true, NewRecord fires during the suspension while AfterScroll stays silent. So scrolls
    // is still the 2 from First and the Append made before suspending.
    EXPECT_EQ(newRecords, 2);
    EXPECT_EQ(scrolls, 2) << "only the append before the suspension scrolled";
    RestoreDataSetEvents(ds, true);
}

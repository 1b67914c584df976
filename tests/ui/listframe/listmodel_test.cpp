// The list model, its query shapes, the quick search and the operations
// that need no grid.
#include "listfixture.h"

#include "lists/listproxy.h"
#include "sms/listrules.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QSqlQuery>

#include <array>
#include <functional>

namespace {

// One expected listing: the rules to ask, the node, the end and start date texts passed to listOf,
// and the statement and bound values it must build.
struct TQueryCase {
    const TListRules* rules;
    const char* node;
    const char* end;
    const char* start;
    const char* sql;
    QVariantList values;
};

// Node "0" of the contact rules gives the pending all-contacts list (LIMIT 0). A message node of
// "-1" adds no TID condition. The phrase rules bind only TID. A start date binds before an end
// date. An unreadable end date ("not a date") drops its condition, while "2024/5/1" is bound as
// "2024-05-01". Rules naming no list give an empty statement and no values.
TEST(FrameListQueryTest, BuildsEachFramesListWithBoundValues) {
    const TListRules noList;
    const std::vector<TQueryCase> cases = {
        {&ContactListRules(),
         "0",
         "",
         "",
         "SELECT * FROM vPeople WHERE +UID=? LIMIT 0",
         {QStringLiteral("1001")}},
        {&ContactListRules(),
         "7",
         "",
         "",
         "SELECT * FROM People WHERE UID=? AND TID=?",
         {QStringLiteral("1001"), 7}},
        {&PhraseListRules(), "-1", "", "", "SELECT * FROM Letter WHERE TID=?", {-1}},
        {&MessageListRules(TSendTable::Sms),
         "-1",
         "",
         "",
         "SELECT * FROM SMS WHERE UID=?",
         {QStringLiteral("1001")}},
        {&MessageListRules(TSendTable::Sms),
         "2",
         "2024-05-04",
         "2024-05-01",
         "SELECT * FROM SMS WHERE UID=? AND TID=? AND (SendTime>=? OR SendTime IS NULL) AND "
         "(SendTime<=date(?,'+1 "
         "day') OR SendTime IS NULL)",
         {QStringLiteral("1001"), 2, QStringLiteral("2024-05-01"), QStringLiteral("2024-05-04")}},
        {&MessageListRules(TSendTable::Mms),
         "4",
         "not a date",
         "2024/5/1",
         "SELECT * FROM MMS WHERE UID=? AND TID=? AND (SendTime>=? OR SendTime IS NULL)",
         {QStringLiteral("1001"), 4, QStringLiteral("2024-05-01")}},
        // Rules that name no list.
        {&noList, "-1", "", "", "", {}},
    };
    for (const TQueryCase& c : cases) {
        SCOPED_TRACE(c.rules->name.toStdString() + " " + c.node);
        // The account is always "1001", so the first bound value of every account-scoped case is
        // that ID.
        const TListQuery query = c.rules->listOf(QStringLiteral("1001"), QString::fromLatin1(c.node),
                                                 QString::fromUtf8(c.end), QString::fromUtf8(c.start));
        EXPECT_EQ(query.sql(), QString::fromLatin1(c.sql));
        // Sizes are asserted first, so the index loop below never reads past either list.
        ASSERT_EQ(query.values.size(), c.values.size());
        for (int i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(query.values[i].toString(), c.values[i].toString());
    }
}

// The all-contacts list reads the view vPeople but names People as the table it writes. It starts
// pending, and loaded() keeps the condition and values but drops the LIMIT 0.
TEST(FrameListQueryTest, NamesTheTableItWritesAndThePendingAllContactsList) {
    const TListQuery all = ContactListQuery(QStringLiteral("1001"), QStringLiteral("0"));
    EXPECT_EQ(all.from, QStringLiteral("vPeople"));
    EXPECT_EQ(all.table, QStringLiteral("People"));
    EXPECT_EQ(all.condition, QStringLiteral("+UID=?"));
    EXPECT_TRUE(all.pending);
    const TListQuery loaded = all.loaded();
    EXPECT_FALSE(loaded.pending);
    EXPECT_EQ(loaded.sql(), QStringLiteral("SELECT * FROM vPeople WHERE +UID=?"));
    EXPECT_EQ(loaded.values, all.values);
    const TListQuery sms =
        MessageListQuery(TSendTable::Sms, QStringLiteral("1001"), QStringLiteral("2"), {}, {});
    EXPECT_EQ(sms.from, sms.table);
    EXPECT_EQ(sms.condition, QStringLiteral("UID=? AND TID=?"));
    EXPECT_FALSE(sms.pending);
}

// A date is due when its month and day fall exactly days after today, in whatever year. With today
// 10 June, "1980-06-13" is due at 3 days and not at 2. A time part is ignored. Null, empty and
// unreadable values are never due, and a QDate works like a string.
TEST(IsDateDueTest, AnniversaryExactlyNDaysAhead) {
    const QDate today(2023, 6, 10);
    struct TCase {
        QVariant stored;
        int days;
        bool due;
    };
    const std::vector<TCase> cases = {
        {QStringLiteral("1980-06-13"), 3, true},
        {QStringLiteral("1980-06-13 00:00:00"), 3, true},
        {QStringLiteral("1980-06-13"), 2, false},
        {QStringLiteral("1980-06-10"), 0, true},
        {QVariant(), 0, false},
        {QStringLiteral(""), 0, false},
        {QStringLiteral("garbage"), 0, false},
        {QDate(1999, 6, 11), 1, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        EXPECT_EQ(IsDateDue(c.stored, c.days, today), c.due);
    }
    // Late in December the next January's dates are due.
    EXPECT_TRUE(IsDateDue(QStringLiteral("1990-01-02"), 3, QDate(2023, 12, 30)));
    // A 29 February is remembered on 28 February in other years.
    EXPECT_TRUE(IsDateDue(QStringLiteral("2000-02-29"), 0, QDate(2023, 2, 28)));
    // In the leap year 2024 the date is due on 29 February itself, not on the 28th.
    EXPECT_TRUE(IsDateDue(QStringLiteral("2000-02-29"), 0, QDate(2024, 2, 29)));
    EXPECT_FALSE(IsDateDue(QStringLiteral("2000-02-29"), 0, QDate(2024, 2, 28)));
}

} // namespace

// Three contacts belong to account 1001, two of them in group 1; the fourth is in group 1 but
// under account 2002, so group 1 of 1001 holds 2 rows. The tester in Fatal mode aborts on any
// model-contract break during open, setData, requery and close.
TEST_F(TListFrameTest, ModelPassesTheItemModelTesterAndWritesTicksThrough) {
    const qint64 zhang =
        addContact(QStringLiteral("张三"), QStringLiteral("13800000001"), 1,
                   {{QStringLiteral("Cust4"), 2.5}, {QStringLiteral("Born"), QStringLiteral("1980-01-02")}});
    addContact(QStringLiteral("李四"), QStringLiteral("13800000002"));
    addContact(QStringLiteral("王五"), QStringLiteral("13800000003"), 2);
    addContact(QStringLiteral("别人"), QStringLiteral("13800000004"), 1, {}, QStringLiteral("2002"));

    TListModel model(db());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.open(ContactListQuery(QStringLiteral("1001"), QStringLiteral("1")));
    ASSERT_EQ(model.count(), 2);
    // Field lookup ignores case.
    EXPECT_EQ(model.fieldIndex(QStringLiteral("phone1")), model.fieldIndex(QStringLiteral("PHONE1")));
    EXPECT_EQ(model.fieldKind(model.fieldIndex(QStringLiteral("IsSelect"))), TFieldKind::Boolean);
    EXPECT_TRUE(model.isNumericField(model.fieldIndex(QStringLiteral("cust4"))));
    EXPECT_FALSE(model.isNumericField(model.fieldIndex(QStringLiteral("isSend1"))));
    const int row = model.rowOfId(zhang);
    ASSERT_GE(row, 0);
    EXPECT_EQ(model.value(row, QStringLiteral("peoplename")).toString(), QStringLiteral("张三"));
    EXPECT_DOUBLE_EQ(model.value(row, QStringLiteral("Cust4")).toDouble(), 2.5);
    // Company was never set, so it reads back as an invalid (NULL) value.
    EXPECT_FALSE(model.value(row, QStringLiteral("Company")).isValid());

    QSignalSpy posted(&model, &TListModel::posted);
    // Only the select field is checkable; other columns stay read-only until setFieldEditable.
    const QModelIndex tick = model.index(row, model.selectField());
    EXPECT_TRUE(model.flags(tick) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(model.index(row, model.fieldIndex(QStringLiteral("PeopleName")))) &
                 Qt::ItemIsEditable);
    // A tick is written to the database at once and emits posted exactly once, as the next three
    // checks show.
    ASSERT_TRUE(model.setData(tick, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model.data(tick, Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(stored(QStringLiteral("People"), zhang, QStringLiteral("IsSelect")).toInt(), 1);
    EXPECT_EQ(posted.count(), 1);

    // An editable field is written through too.
    const int name = model.fieldIndex(QStringLiteral("PeopleName"));
    model.setFieldEditable(name, true);
    ASSERT_TRUE(model.setData(model.index(row, name), QStringLiteral("张三丰")));
    EXPECT_EQ(stored(QStringLiteral("People"), zhang, QStringLiteral("PeopleName")).toString(),
              QStringLiteral("张三丰"));
    // The quick filter sees the written name: "zsf" are the initials of the new name.
    EXPECT_TRUE(model.matchQuickFilter(QStringLiteral("zsf"), row));

    // After the re-query the tick comes back from the database, and the field's editable setting
    // is kept.
    model.requery();
    EXPECT_TRUE(model.isSelected(model.rowOfId(zhang)));
    EXPECT_TRUE(model.fieldEditable(name)) << "field settings outlive a re-query";
    model.close();
    EXPECT_TRUE(IsDataSetEmpty(model));
}

// Thirty contacts with phones "1380000" plus a four-digit index, 13800000000 to 13800000029.
TEST_F(TListFrameTest, ProxyPassesTheItemModelTesterThroughSearchSortAndRequery) {
    for (int i = 0; i < 30; ++i)
        addContact(QStringLiteral("联系人%1").arg(i),
                   QStringLiteral("1380000%1").arg(i, 4, 10, QLatin1Char('0')));
    TListModel model(db());
    TListProxy proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setListModel(&model);
    model.open(ContactListQuery(QStringLiteral("1001"), QStringLiteral("1")));
    EXPECT_EQ(proxy.rowCount(), 30);
    // "00001" occurs in 13800000001 and in 13800000010 to 13800000019, so 11 rows pass.
    ApplyQuickFilter(QStringLiteral("00001"), model);
    ASSERT_EQ(proxy.rowCount(), 11);
    // Sorted descending, the highest passing number, 13800000019, comes first.
    proxy.sort(model.fieldIndex(QStringLiteral("Phone1")), Qt::DescendingOrder);
    EXPECT_EQ(proxy.index(0, model.fieldIndex(QStringLiteral("Phone1"))).data().toString(),
              QStringLiteral("13800000019"));
    // "人11" matches only the name 联系人11, since no 联系人110 exists.
    proxy.setColumnFilter(model.fieldIndex(QStringLiteral("PeopleName")), QStringLiteral("人11"));
    EXPECT_EQ(proxy.rowCount(), 1);
    // setSelected takes model rows, so the proxy row is mapped back with sourceRow.
    model.setSelected({proxy.sourceRow(0)}, {true});
    EXPECT_EQ(proxy.index(0, model.selectField()).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    model.requery();
    EXPECT_EQ(proxy.rowCount(), 1) << "search, column filter and order outlive a re-query";
    EXPECT_EQ(proxy.index(0, model.selectField()).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // Both the column filter and the quick search must be cleared to show all 30 again; close
    // leaves the proxy with no rows.
    proxy.clearColumnFilters();
    ApplyQuickFilter(QString(), model);
    EXPECT_EQ(proxy.rowCount(), 30);
    model.close();
    EXPECT_EQ(proxy.rowCount(), 0);
}

TEST_F(TListFrameTest, AccountIdIsBoundNotSpliced) {
    // If this text were joined into the statement it would break the quotes or match every row.
    // Bound, it matches only the one contact stored under exactly this account ID.
    const QString odd = QStringLiteral("10'01 OR 1=1");
    addContact(QStringLiteral("甲"), QStringLiteral("13800000001"), 1, {}, odd);
    addContact(QStringLiteral("乙"), QStringLiteral("13800000002"), 1);
    TListModel model(db());
    model.open(ContactListQuery(odd, QStringLiteral("1")));
    ASSERT_EQ(model.count(), 1);
    EXPECT_EQ(model.value(0, QStringLiteral("PeopleName")).toString(), QStringLiteral("甲"));
}

namespace {

// A list query that reads and writes the same table, with an optional condition and bound values.
// Its other members keep a default TListQuery's values.
TListQuery TableQuery(const QString& table, const QString& condition = {}, const QVariantList& values = {}) {
    TListQuery query;
    query.from = query.table = table;
    query.condition = condition;
    query.values = values;
    return query;
}

} // namespace

// A statement on a missing table throws TListError, and the model stays closed with zero rows.
TEST_F(TListFrameTest, FailingListQueryThrowsAndLeavesTheListClosed) {
    TListModel model(db());
    EXPECT_THROW(model.open(TableQuery(QStringLiteral("NoSuchTable"), QStringLiteral("UID=?"), {1})),
                 TListError);
    EXPECT_FALSE(model.isOpen());
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(TListFrameTest, TheListsErrorsReachTheOperatorInChinese) {
    addContact(QStringLiteral("甲"), QStringLiteral("13800000001"), 1);
    TListModel model(db());
    // Returns the text of a thrown TListError, or an empty string when the action throws nothing.
    const auto errorOf = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const TListError& error) {
            return error.text();
        }
        return QString();
    };
    EXPECT_TRUE(errorOf([&] {
                    model.open(TableQuery(QStringLiteral("NoSuchTable")));
                }).startsWith(QStringLiteral("读取列表失败:")));
    model.open(ContactListQuery(QStringLiteral("1001"), QStringLiteral("1")));
    // Only one contact is listed, so row 5 does not exist.
    EXPECT_EQ(errorOf([&] { model.setValue(5, 0, 1); }), QStringLiteral("没有这一行或这一列"));
    EXPECT_TRUE(errorOf([&] {
                    model.exec(QStringLiteral("DELETE FROM NoSuchTable"), {});
                }).startsWith(QStringLiteral("执行语句失败:")));
}

TEST_F(TListFrameTest, BlobsAreReadWhenAskedFor) {
    QSqlQuery sql(db());
    // The row is written directly with a 3-byte blob. Node "-1" then lists every MMS of the
    // account.
    sql.prepare(
        QStringLiteral("INSERT INTO MMS (UID, TID, Title, Content, iLen) VALUES ('1001', 2, 't', ?, 3)"));
    sql.addBindValue(QByteArray("\x01\x02\x03", 3));
    ASSERT_TRUE(sql.exec());
    TListModel model(db());
    model.open(MessageListQuery(TSendTable::Mms, QStringLiteral("1001"), QStringLiteral("-1"), {}, {}));
    ASSERT_EQ(model.count(), 1);
    EXPECT_EQ(model.fieldKind(model.fieldIndex(QStringLiteral("Content"))), TFieldKind::Blob);
    EXPECT_EQ(model.value(0, QStringLiteral("Content")).toByteArray(), QByteArray("\x01\x02\x03", 3));
}

// The walk of the stepped search and the stepped count: a span of keys a
// statement, on at the next key there is after each range (an empty
// stretch costs no statement), every key left in the last; a walk again
// from the lowest key; nothing to walk in a table without keys; and its
// step runs from the event loop only while it goes on.
TEST_F(TListFrameTest, KeyWalkStepsOverRangesAndJumpsEmptyStretches) {
    // Keys 5, 6, 7, 8, 40, 41 and 1000 under a span of 3. The walk starts just below the lowest
    // key, at 4, and bound 4+3=7 covers 5 to 7. From 7 the range to 10 covers 8; the next key, 40,
    // starts at 39 and runs to 42. The remaining key 1000 starts at 999 and takes kRest.
    QSqlQuery sql(db());
    ASSERT_TRUE(sql.exec(QStringLiteral("CREATE TABLE Walked (ID INTEGER PRIMARY KEY)")));
    for (int key : {5, 6, 7, 8, 40, 41, 1000})
        ASSERT_TRUE(sql.exec(QStringLiteral("INSERT INTO Walked (ID) VALUES (%1)").arg(key)));
    int steps = 0;
    TKeyWalk walk([&steps] { ++steps; });
    walk.setSpan(3, 0);
    ASSERT_TRUE(walk.start(db(), QStringLiteral("Walked")));
    // The walk is cut off at 10 ranges, so a walk that never finishes fails the check instead of
    // hanging the test.
    const auto ranges = [&walk] {
        std::vector<std::pair<qint64, qint64>> walked;
        while (!walk.done() && walked.size() < 10) {
            const qint64 bound = walk.bound(walk.at());
            walked.emplace_back(walk.at(), bound);
            walk.passed(bound);
        }
        return walked;
    };
    const std::vector<std::pair<qint64, qint64>> expected = {
        {4, 7}, {7, 10}, {39, 42}, {999, TKeyWalk::kRest}};
    EXPECT_EQ(ranges(), expected);
    walk.restart();
    EXPECT_EQ(ranges(), expected) << "again from the lowest key";
    // A statement whose rows were enough goes on after its last row.
    walk.restart();
    // After stoppedAt(6) the next bound is 6 plus the span of 3, which is 9.
    walk.stoppedAt(6);
    EXPECT_EQ(walk.bound(0), 9);

    ASSERT_TRUE(sql.exec(QStringLiteral("DELETE FROM Walked")));
    // With no keys, start reports false, the walk is done, and restart leaves it done.
    EXPECT_FALSE(walk.start(db(), QStringLiteral("Walked")));
    EXPECT_TRUE(walk.done());
    walk.restart();
    EXPECT_TRUE(walk.done());
    EXPECT_THROW(walk.start(db(), QStringLiteral("NoSuchTable")), TListError);

    walk.goOn();
    EXPECT_TRUE(walk.goingOn());
    walk.stop();
    // stop comes before the event loop runs, so the first goOn never runs a step.
    QCoreApplication::processEvents();
    EXPECT_FALSE(walk.goingOn());
    walk.goOn();
    // Up to 100 waits on the event loop; the walk runs one step and stops going on, so steps ends
    // at 1.
    for (int turn = 0; turn < 100 && walk.goingOn(); ++turn)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(steps, 1);
}

TEST_F(TListFrameTest, QuickFilterMatchesNameNumberAndPinyinInitials) {
    // The last contact has no name, so only its number can match.
    const qint64 zhang = addContact(QStringLiteral("张伟"), QStringLiteral("13800000001"));
    addContact(QStringLiteral("王芳"), QStringLiteral("13900000002"));
    addContact(QStringLiteral("Lily Zhao"), QStringLiteral("02088886666"));
    addContact(QString(), QStringLiteral("13700000003"));
    TListModel model(db());
    model.open(ContactListQuery(QStringLiteral("1001"), QStringLiteral("1")));
    QSignalSpy changed(&model, &TListModel::quickFilterChanged);
    const auto shown = [&model](const QString& text) {
        ApplyQuickFilter(text, model);
        QStringList phones;
        for (int row = 0; row < model.count(); ++row)
            if (model.passesQuickFilter(row))
                phones << model.value(row, QStringLiteral("Phone1")).toString();
        return phones;
    };
    EXPECT_EQ(shown(QStringLiteral("张")), QStringList{QStringLiteral("13800000001")});
    // Spaces are trimmed, and pinyin initials match in either case.
    EXPECT_EQ(shown(QStringLiteral(" ZW ")), QStringList{QStringLiteral("13800000001")});
    EXPECT_EQ(shown(QStringLiteral("w")), QStringList{QStringLiteral("13900000002")})
        << "initials only from the start";
    EXPECT_EQ(shown(QStringLiteral("wf")), QStringList{QStringLiteral("13900000002")});
    EXPECT_EQ(shown(QStringLiteral("zhao")), QStringList{QStringLiteral("02088886666")});
    // Three phones hold four zeros in a row; 02088886666 holds none.
    EXPECT_EQ(shown(QStringLiteral("0000")),
              (QStringList{QStringLiteral("13800000001"), QStringLiteral("13900000002"),
                           QStringLiteral("13700000003")}));
    EXPECT_EQ(shown(QStringLiteral("00000")).size(), 3);
    EXPECT_EQ(shown(QStringLiteral("000000")).size(), 3);
    // Narrowing from "000000" to "0000001" leaves only 13800000001.
    EXPECT_EQ(shown(QStringLiteral("0000001")), QStringList{QStringLiteral("13800000001")})
        << "narrowing looks again at each passing row";
    // Text that is only spaces clears the filter, so all 4 rows pass and the model is no longer
    // quick-filtered.
    EXPECT_EQ(shown(QStringLiteral("   ")).size(), 4);
    EXPECT_FALSE(model.isQuickFiltered());
    // Each ApplyQuickFilter call above is expected to signal a change, at least 8 in all.
    EXPECT_GE(changed.count(), 8);
    // The filter survives a re-query (the frames clear it themselves).
    ApplyQuickFilter(QStringLiteral("wf"), model);
    model.requery();
    // No contact is ticked, so the selected count is 0 even though the filter is kept.
    EXPECT_EQ(SelectedRowCount(model), 0);
    int passing = 0;
    for (int row = 0; row < model.count(); ++row)
        passing += model.passesQuickFilter(row) ? 1 : 0;
    EXPECT_EQ(passing, 1);
    EXPECT_TRUE(MatchQuickFilter(QStringLiteral("ZW"), model, model.rowOfId(zhang)));
}

TEST_F(TListFrameTest, CountSelectedRowsCountsTheQuickSearchedList) {
    // Two contacts start ticked through IsSelect=1, and the third does not.
    const qint64 a = addContact(QStringLiteral("张伟"), QStringLiteral("13800000001"), 1,
                                {{QStringLiteral("IsSelect"), 1}});
    addContact(QStringLiteral("王芳"), QStringLiteral("13900000002"), 1, {{QStringLiteral("IsSelect"), 1}});
    addContact(QStringLiteral("李娜"), QStringLiteral("13900000003"));
    TListModel model(db());
    model.open(ContactListQuery(QStringLiteral("1001"), QStringLiteral("1")));
    EXPECT_EQ(CountSelectedRows(model), QStringLiteral("已选[2]条"));
    // Only ticked rows that pass the quick search are counted: "zw" leaves 张伟 alone.
    ApplyQuickFilter(QStringLiteral("zw"), model);
    EXPECT_EQ(CountSelectedRows(model), QStringLiteral("已选[1]条"));
    model.setSelected({model.rowOfId(a)}, {false});
    EXPECT_EQ(CountSelectedRows(model), QStringLiteral("已选[0]条"));
}

TEST_F(TListFrameTest, ResolveNumberNamesNamesKnownNumbersAndCountsUnknownOnes) {
    const qint64 zhang = addContact(QStringLiteral("张三"), QStringLiteral("13800000001"));
    addContact(QStringLiteral("李四"), QStringLiteral("13800000002"));
    TListModel contacts(db());
    contacts.open(ContactListQuery(QStringLiteral("1001"), QStringLiteral("1")));
    struct TCase {
        const char* numbers;
        const char* names;
        QString id;
    };
    // A single known number gives its name and that contact's ID. Several numbers give names each
    // followed by a comma and ID "0". Unknown numbers are counted into a " [n未知]" part, and no
    // numbers give empty names and ID "0".
    const std::vector<TCase> cases = {
        {"13800000001", "张三", QString::number(zhang)},
        {"13800000001,13800000002", "张三,李四,", QStringLiteral("0")},
        {"13800000001,13900000000", "张三, [1未知]", QStringLiteral("0")},
        {"13900000000", " [1未知]", QStringLiteral("0")},
        {"", "", QStringLiteral("0")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.numbers);
        const TNumberNames result = ResolveNumberNames(contacts, QString::fromUtf8(c.numbers));
        EXPECT_EQ(result.names, QString::fromUtf8(c.names));
        EXPECT_EQ(result.id, c.id);
    }
}

TEST_F(TListFrameTest, RefreshOpenFrameRefreshesOnlyTheShownFrameOfTheKind) {
    struct TFrame {
        QString cls;
        std::unique_ptr<QObject> object = std::make_unique<QObject>();
        int refreshed = 0;
    };
    // Each frame gets its own QObject from the member's initializer.
    std::vector<TFrame> frames(4);
    // The tables the SMS, MMS, contact and phrase lists read.
    const QStringList classes = {QStringLiteral("SMS"), QStringLiteral("MMS"), QStringLiteral("People"),
                                 QStringLiteral("Letter")};
    for (int i = 0; i < 4; ++i) {
        frames[i].cls = classes[i];
        // The vector holds exactly four frames and never grows, so the captured references stay
        // valid.
        RegisterOpenFrame(frames[i].object.get(), {classes[i]}, [&frame = frames[i]] { ++frame.refreshed; });
    }
    // kind → which of SMS, MMS, People, Letter it refreshes when shown.
    const std::vector<std::pair<TFrameKind, std::array<bool, 4>>> kinds = {
        {TFrameKind::SmsList, {true, false, false, false}},
        {TFrameKind::MmsList, {false, true, false, false}},
        {TFrameKind::ContactList, {false, false, true, false}},
        {TFrameKind::MessageList, {true, true, false, false}},
        {TFrameKind::AnyList, {true, true, true, true}},
    };
    for (const auto& [kind, expected] : kinds) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(QStringLiteral("kind %1 frame %2").arg(int(kind)).arg(classes[i]).toStdString());
            // Only the shown frame is refreshed, and only if its table is among those the kind
            // covers.
            SetShownFrame(frames[i].object.get());
            const int before = frames[i].refreshed;
            RefreshOpenFrame(kind);
            EXPECT_EQ(frames[i].refreshed - before, expected[i] ? 1 : 0);
        }
    }
    // A frame that is not shown is never refreshed; a destroyed one is forgotten.
    SetShownFrame(nullptr);
    // With no shown frame, even AnyList refreshes nothing.
    RefreshOpenFrame(TFrameKind::AnyList);
    SetShownFrame(frames[0].object.get());
    frames[0].object.reset();
    EXPECT_EQ(ShownFrame(), nullptr);
    RefreshOpenFrame(TFrameKind::SmsList);
    // Frame 0 was refreshed by SmsList, MessageList and AnyList, three times. The destroyed frame
    // is no longer shown, so the last refresh adds nothing.
    EXPECT_EQ(frames[0].refreshed, 3);
}

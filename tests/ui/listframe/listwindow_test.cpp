// A list read a window of rows at a time: what the operator sees first, the
// rows read as the grid scrolls, and the whole-list work (counts, sums,
// ticks, deleting, duplicate filtering, export, quick search) reaching rows
// not read yet.
#include "listfixture.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>

#include <limits>

namespace {

constexpr int kWindow = 10;
constexpr int kContacts = 25;

// A contact frame's list and grid for group 1, read kWindow rows at a time.
struct TWindowedList {
    explicit TWindowedList(const QSqlDatabase& db) : model(db) {
        model.setFetchWindow(kWindow);
        OpenFrameList(model, grid, ContactListRules(), {}, {}, tid, QStringLiteral("1"));
    }
    QString footer(int column) const { return grid.footerText(column); }
    TListModel model;
    TListGrid grid;
    QString tid;
};

// The group's list read kWindow rows at a time, with or without its search
// table, walking three keys per statement and one statement per step.
void OpenWalking(TListModel& model, bool searchTable) {
    model.setFetchWindow(kWindow);
    model.setScanSpan(3, 0);
    TListQuery query = ContactListQuery(QStringLiteral("1001"), QStringLiteral("1"));
    if (!searchTable)
        query.searchTable.clear();
    model.open(query);
}

} // namespace

class TListWindowTest : public TListFrameTest {
protected:
    void SetUp() override {
        TListFrameTest::SetUp();
        QSqlDatabase conn = db();
        conn.transaction();
        for (int i = 0; i < kContacts; ++i)
            ids.push_back(addContact(QStringLiteral("联系人%1").arg(i),
                                     QStringLiteral("1380000%1").arg(i, 4, 10, QLatin1Char('0')), 1,
                                     {{QStringLiteral("Cust4"), i}}));
        conn.commit();
        // Another group and another account stay out of every whole-list count.
        addContact(QStringLiteral("别组"), QStringLiteral("13900000001"), 2,
                   {{QStringLiteral("IsSelect"), 1}});
        addContact(QStringLiteral("外人"), QStringLiteral("13900000002"), 1,
                   {{QStringLiteral("IsSelect"), 1}}, QStringLiteral("2002"));
        // Cust4 is a column of the grid (with a sum in its footer).
        QSqlQuery(db()).exec(QStringLiteral(
            "INSERT INTO xCust (TID, FLD, Caption, UID, Visible) VALUES (1, 'Cust4', '积分', '1001', 1)"));
    }
    void tick(qint64 id) {
        QSqlQuery sql(db());
        sql.prepare(QStringLiteral("UPDATE People SET IsSelect=1 WHERE ID=?"));
        sql.addBindValue(id);
        ASSERT_TRUE(sql.exec());
    }
    int tickedInGroup() const {
        return storedCount(
            QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='1001' AND TID=1 AND IsSelect<>0"));
    }
    std::vector<qint64> ids;
};

TEST_F(TListWindowTest, OpensWithOneWindowAndReadsOneMoreAtATime) {
    TWindowedList list(db());
    TListProxy& proxy = *list.grid.proxy();
    EXPECT_EQ(list.model.count(), kWindow);
    EXPECT_EQ(proxy.rowCount(), kWindow);
    EXPECT_FALSE(list.model.fullyFetched());
    EXPECT_EQ(list.model.totalCount(), kContacts);
    ASSERT_TRUE(proxy.canFetchMore({}));
    proxy.fetchMore({});
    EXPECT_EQ(proxy.rowCount(), 2 * kWindow);
    proxy.fetchMore({});
    EXPECT_EQ(proxy.rowCount(), kContacts);
    EXPECT_TRUE(list.model.fullyFetched());
    EXPECT_FALSE(proxy.canFetchMore({}));
    // Every row once, each found by its key, in list order.
    for (size_t at = 0; at < ids.size(); ++at) {
        const int row = list.model.rowOfId(ids[at]);
        ASSERT_EQ(row, static_cast<int>(at));
        EXPECT_EQ(proxy.rowOfSource(row), row);
    }
    list.model.requery();
    EXPECT_EQ(list.model.count(), kWindow) << "reading again starts with one window";
}

TEST_F(TListWindowTest, ModelAndProxyPassTheItemModelTesterWhileReadingWindows) {
    TListModel model(db());
    model.setFetchWindow(kWindow);
    TListProxy proxy;
    QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setListModel(&model);
    const TListQuery query = ContactListQuery(QStringLiteral("1001"), QStringLiteral("1"));
    model.open(query);
    while (proxy.canFetchMore({}))
        proxy.fetchMore({});
    EXPECT_EQ(proxy.rowCount(), kContacts);

    // A search and an order kept over a new reading reach the whole list.
    model.requery();
    ApplyQuickFilter(QStringLiteral("联系人24"), model);
    ASSERT_EQ(proxy.rowCount(), 1);
    EXPECT_EQ(model.id(proxy.sourceRow(0)), ids.back());
    model.requery();
    ASSERT_EQ(proxy.rowCount(), 1);
    ApplyQuickFilter(QString(), model);
    proxy.sort(model.fieldIndex(QStringLiteral("Cust4")), Qt::DescendingOrder);
    model.requery();
    ASSERT_EQ(proxy.rowCount(), kContacts);
    EXPECT_EQ(model.id(proxy.sourceRow(0)), ids.back()) << "the order is one of the whole list";
    model.close();
    EXPECT_EQ(proxy.rowCount(), 0);
}

TEST_F(TListWindowTest, AViewScrollingToTheEndReadsEveryRow) {
    TWindowedList list(db());
    QTableView* view = list.grid.view();
    view->resize(400, 200);
    list.grid.show();
    for (int step = 0; step < 10 && list.model.canFetchMore({}); ++step) {
        view->scrollToBottom();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(list.grid.rowCount(), kContacts);
}

TEST_F(TListWindowTest, FooterAndTickCountCoverRowsNotReadYet) {
    tick(ids[3]);
    tick(ids[22]);
    TWindowedList list(db());
    ASSERT_EQ(list.model.count(), kWindow);
    EXPECT_EQ(list.footer(0), QStringLiteral("条数:%1").arg(kContacts));
    const int cust4 = list.grid.columnOfField(QStringLiteral("Cust4"));
    ASSERT_GE(cust4, 0);
    EXPECT_EQ(list.footer(cust4), QString::number(kContacts * (kContacts - 1) / 2));
    EXPECT_EQ(SelectedRowCount(list.model), 2);
    EXPECT_EQ(CountSelectedRows(list.model), QStringLiteral("已选[2]条"));
    EXPECT_EQ(list.model.count(), kWindow) << "counting reads no rows";
}

// Counting in steps from the event loop gives what one statement over the
// whole list gives, for every way the list is searched, and a tick set by
// hand while it counts is not lost.
TEST_F(TListWindowTest, CountingInStepsAgreesWithTheWholeListCount) {
    tick(ids[3]);
    tick(ids[22]);
    struct TCase {
        const char* text;
        bool searchTable;
    };
    const TCase cases[] = {
        {"", true},       // no search
        {"联", true},     // one character: the search table is walked
        {"联系人", true}, // the trigram index
        {"联", false},    // the list's own fields
    };
    for (const TCase& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        TListModel model(db());
        OpenWalking(model, c.searchTable);
        ApplyQuickFilter(text, model);
        const std::vector<int> sums{model.fieldIndex(QStringLiteral("Cust4"))};
        ASSERT_FALSE(model.countsKnown(sums)) << c.text;
        int counted = 0;
        QObject::connect(&model, &TListModel::counted, [&counted] { ++counted; });
        model.countInSteps(sums);
        // A tick by hand on a row the count has passed or not.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        model.setSelected({0}, {true});
        for (int turn = 0; turn < 500 && counted == 0; ++turn)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ASSERT_EQ(counted, 1) << c.text;
        EXPECT_TRUE(model.countsKnown(sums)) << c.text;
        EXPECT_EQ(model.totalCount(), kContacts) << c.text;
        EXPECT_EQ(model.selectedTotal(), 3) << c.text;
        EXPECT_EQ(model.sumOfField(sums[0]), kContacts * (kContacts - 1) / 2) << c.text;
        EXPECT_EQ(model.count(), kWindow) << c.text << ": counting reads no rows";
        model.setSelected({0}, {false});
    }
}

TEST_F(TListWindowTest, WholeListTicksReachRowsNotReadYet) {
    struct TCase {
        TSelectionMode mode;
        bool walkGrid;
        int ticked;
    };
    // Ticks before: rows 3 and 22. The walk flag walks the grid rows (all
    // of them, read first); without it one statement changes the list.
    const TCase cases[] = {
        {TSelectionMode::TickAll, false, kContacts},
        {TSelectionMode::TickAll, true, kContacts},
        {TSelectionMode::InvertAll, false, kContacts - 2},
        {TSelectionMode::InvertAll, true, kContacts - 2},
        {TSelectionMode::UntickAll, true, 0},
    };
    for (const TCase& c : cases) {
        QSqlQuery(db()).exec(QStringLiteral("UPDATE People SET IsSelect=0 WHERE UID='1001' AND TID=1"));
        tick(ids[3]);
        tick(ids[22]);
        TWindowedList list(db());
        ASSERT_TRUE(ChangeSelection(list.model, list.grid, c.mode, c.walkGrid));
        EXPECT_EQ(tickedInGroup(), c.ticked) << int(c.mode) << " walk " << c.walkGrid;
        EXPECT_EQ(SelectedRowCount(list.model), c.ticked) << int(c.mode) << " walk " << c.walkGrid;
        // The rows read afterwards show the ticks the database has.
        list.model.fetchAll();
        int shown = 0;
        for (int row = 0; row < list.model.count(); ++row)
            shown += list.model.isSelected(row) ? 1 : 0;
        EXPECT_EQ(shown, c.ticked) << int(c.mode) << " walk " << c.walkGrid;
        EXPECT_EQ(storedCount(QStringLiteral("SELECT COUNT(*) FROM People WHERE IsSelect<>0 AND (TID<>1 OR "
                                             "UID<>'1001')")),
                  2)
            << "rows outside the list keep their ticks";
    }
}

TEST_F(TListWindowTest, DeleteAndDuplicateFilterReachRowsNotReadYet) {
    // A ticked duplicate of row 2's number far down the list.
    QSqlQuery(db()).exec(
        QStringLiteral("UPDATE People SET Phone1='13800000002', IsSelect=1 WHERE ID IN (%1, %2)")
            .arg(ids[2])
            .arg(ids[21]));
    tick(ids[23]);
    {
        TWindowedList list(db());
        ASSERT_EQ(list.model.count(), kWindow);
        EXPECT_EQ(FilterDuplicateNumbers(list.model, list.grid), 1);
        EXPECT_EQ(stored(QStringLiteral("People"), ids[21], QStringLiteral("IsSelect")).toInt(), 1);
        EXPECT_EQ(stored(QStringLiteral("People"), ids[2], QStringLiteral("IsSelect")).toInt(), 0);
    }
    TWindowedList list(db());
    ASSERT_EQ(list.model.count(), kWindow);
    prompter.answer(TAnswer::Ok);
    EXPECT_EQ(DeleteSelectedRows(list.model, list.grid, QStringLiteral("People")), 2);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("成功删除2条记录"));
    EXPECT_FALSE(stored(QStringLiteral("People"), ids[21], QStringLiteral("ID")).isValid());
    EXPECT_FALSE(stored(QStringLiteral("People"), ids[23], QStringLiteral("ID")).isValid());
    EXPECT_EQ(storedCount(QStringLiteral("SELECT COUNT(*) FROM People")), kContacts);
    EXPECT_EQ(list.model.totalCount(), kContacts - 2);
}

TEST_F(TListWindowTest, ExportWritesRowsNotReadYet) {
    // Without a search every row; with one (more matches than a window) the
    // matches only. The list itself reads no further rows for it.
    const struct {
        const char* search;
        int rows;
        const char* last;
    } cases[] = {{"", kContacts, "联系人24"}, {"联系人1", 11, "联系人19"}};
    for (const auto& c : cases) {
        TWindowedList list(db());
        ApplyQuickFilter(QString::fromUtf8(c.search), list.model);
        ASSERT_EQ(list.model.count(), kWindow);
        const QString file = path(QStringLiteral("联系人.xlsx"));
        QString error;
        ASSERT_TRUE(WriteGridToXlsx(list.grid, file, &error)) << error.toStdString();
        EXPECT_EQ(list.model.count(), kWindow) << c.search;
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys,openpyxl\n"
                                     "s=openpyxl.load_workbook(sys.argv[1]).active\n"
                                     "names=[str(c.value) for c in s[s.max_row] if c.value is not None]\n"
                                     "print(s.max_row)\nprint(','.join(names))"),
                      file});
        ASSERT_TRUE(python.waitForFinished(30000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        const QStringList output = QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(u'\n');
        ASSERT_EQ(output.size(), 2);
        EXPECT_EQ(output[0].toInt(), c.rows + 1) << c.search << ": heading and every row";
        EXPECT_TRUE(output[1].contains(QString::fromUtf8(c.last))) << output[1].toStdString();
    }
}

TEST_F(TListWindowTest, QuickSearchFindsRowsNotReadYet) {
    TWindowedList list(db());
    ASSERT_EQ(list.model.count(), kWindow);
    struct TCase {
        QString text;
        qint64 id;
    };
    const TCase cases[] = {
        {QStringLiteral("联系人23"), ids[23]},    // name
        {QStringLiteral("13800000024"), ids[24]}, // number
    };
    for (const TCase& c : cases) {
        ApplyQuickFilter(c.text, list.model);
        ASSERT_EQ(list.grid.rowCount(), 1) << c.text.toStdString();
        EXPECT_EQ(list.model.id(list.grid.sourceRow(0)), c.id) << c.text.toStdString();
    }
    // A list whose own condition names the key (the composer's contacts)
    // searches the same way, short texts and long.
    TListModel byKey(db());
    byKey.setFetchWindow(kWindow);
    TListQuery query{QStringLiteral("People"),
                     QStringLiteral("People"),
                     QStringLiteral("UID=? AND ID>=?"),
                     {QStringLiteral("1001"), ids[20]}};
    query.searchTable = QStringLiteral("PeopleSearch");
    byKey.open(query);
    for (const TCase& c : cases) {
        ApplyQuickFilter(c.text, byKey);
        ASSERT_EQ(byKey.count(), 1) << c.text.toStdString();
        EXPECT_EQ(byKey.id(0), c.id);
        EXPECT_EQ(byKey.totalCount(), 1);
    }
    ApplyQuickFilter(QStringLiteral("人2"), byKey);
    EXPECT_EQ(byKey.count(), 5);
    // Pinyin initials of 联系人 match every row of the list: one window is
    // read, and the count is the whole list's.
    ApplyQuickFilter(QStringLiteral("lxr"), list.model);
    EXPECT_EQ(list.grid.rowCount(), kWindow);
    EXPECT_EQ(list.footer(0), QStringLiteral("条数:%1").arg(kContacts));
    list.model.fetchAll();
    EXPECT_EQ(list.grid.rowCount(), kContacts);
}

// The search in the database finds what the search in memory finds, for
// texts the trigram index answers (three characters or more) and texts it
// cannot (shorter ones scan the search table), whatever the text holds.
TEST_F(TListWindowTest, QuickSearchInTheDatabaseAgreesWithTheSearchInMemory) {
    addContact(QStringLiteral("Zhang San"), QStringLiteral("13712345678"), 1);
    addContact(QStringLiteral("张三丰"), QStringLiteral("+86 139 0000 1234"), 1);
    addContact(QStringLiteral("引号\"OR*"), QStringLiteral("13600000000"), 1);
    addContact(QStringLiteral("无号码"), QString(), 1);
    addContact(QString(), QStringLiteral("13500000000"), 1);
    const QString texts[] = {
        QStringLiteral("联"),      QStringLiteral("人2"),         QStringLiteral("联系人1"),
        QStringLiteral("lx"),      QStringLiteral("xr"),          QStringLiteral("lxr"),
        QStringLiteral("zsf"),     QStringLiteral("ZHANG"),       QStringLiteral("g s"),
        QStringLiteral("1234"),    QStringLiteral("139 0000"),    QStringLiteral("\"or*"),
        QStringLiteral("\""),      QStringLiteral("' OR 1=1 --"), QStringLiteral("OR"),
        QStringLiteral("NEAR(a)"), QStringLiteral("13500000000"), QStringLiteral("没有这个人"),
    };
    TListModel memory(db());
    memory.open(ContactListQuery(QStringLiteral("1001"), QStringLiteral("1")));
    TWindowedList list(db());
    // The same list without its search table tests its own fields in SQL.
    TListModel fields(db());
    fields.setFetchWindow(kWindow);
    TListQuery plain = ContactListQuery(QStringLiteral("1001"), QStringLiteral("1"));
    plain.searchTable.clear();
    fields.open(plain);
    for (const QString& text : texts) {
        QList<qint64> expected;
        ApplyQuickFilter(text, memory);
        for (int row = 0; row < memory.count(); ++row)
            if (memory.passesQuickFilter(row))
                expected << memory.id(row);
        ApplyQuickFilter(text, list.model);
        const int total = list.model.totalCount();
        list.model.fetchAll();
        QList<qint64> found;
        for (int row = 0; row < list.grid.rowCount(); ++row)
            found << list.model.id(list.grid.sourceRow(row));
        EXPECT_EQ(found, expected) << text.toStdString();
        EXPECT_EQ(total, expected.size()) << text.toStdString();
        ApplyQuickFilter(text, fields);
        fields.fetchAll();
        QList<qint64> scanned;
        for (int row = 0; row < fields.count(); ++row)
            scanned << fields.id(row);
        EXPECT_EQ(scanned, expected) << "fields: " << text.toStdString();
    }
}

// A search no index answers walks the keys a few at a time and reads on
// from the event loop: the keystroke returns at once, the rows found
// arrive in key order until the window is full or the keys run out, and
// the next keystroke drops what the last one had not read yet.
TEST_F(TListWindowTest, AScanningSearchReadsOnFromTheEventLoop) {
    const auto idsOf = [](const TListModel& model) {
        QList<qint64> keys;
        for (int row = 0; row < model.count(); ++row)
            keys << model.id(row);
        return keys;
    };
    const auto settle = [](const TListModel& model) {
        for (int turn = 0; turn < 500 && model.readingOn(); ++turn)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        EXPECT_FALSE(model.readingOn());
    };
    // 联系人2 and 联系人20..24: the last keys of the group.
    const QList<qint64> two = {ids[2], ids[20], ids[21], ids[22], ids[23], ids[24]};
    struct TCase {
        const char* list;
        bool searchTable;
    };
    for (const TCase& c : {TCase{"search table", true}, TCase{"own fields", false}}) {
        TListModel model(db());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        OpenWalking(model, c.searchTable);

        ApplyQuickFilter(QStringLiteral("人2"), model);
        EXPECT_LT(model.count(), two.size()) << c.list;
        settle(model);
        EXPECT_EQ(idsOf(model), two) << c.list;
        EXPECT_TRUE(model.fullyFetched()) << c.list;
        EXPECT_EQ(model.totalCount(), two.size()) << c.list;

        // Every row matches: the reading rests when the window is full.
        ApplyQuickFilter(QStringLiteral("联"), model);
        settle(model);
        QCoreApplication::processEvents();
        EXPECT_EQ(model.count(), kWindow) << c.list;
        EXPECT_EQ(model.totalCount(), kContacts) << c.list;
        model.fetchAll();
        EXPECT_EQ(model.count(), kContacts) << c.list;

        // A keystroke while the last search still reads on.
        ApplyQuickFilter(QStringLiteral("人2"), model);
        ApplyQuickFilter(QStringLiteral("人1"), model);
        settle(model);
        EXPECT_EQ(idsOf(model), (QList<qint64>{ids[1], ids[10], ids[11], ids[12], ids[13], ids[14], ids[15],
                                               ids[16], ids[17], ids[18]}))
            << c.list;
        model.fetchAll();
        EXPECT_EQ(model.count(), 11) << c.list;
    }
}

// The search table follows every write of a contact: new, renamed,
// renumbered, replaced and deleted contacts are found by what they are now.
TEST_F(TListWindowTest, TheSearchIndexFollowsEveryWriteOfAContact) {
    const auto exec = [this](const QString& sql) {
        QSqlQuery query(db());
        ASSERT_TRUE(query.exec(sql)) << query.lastError().text().toStdString() << " " << sql.toStdString();
    };
    const auto found = [this](const QString& text) {
        TWindowedList list(db());
        ApplyQuickFilter(text, list.model);
        list.model.fetchAll();
        QList<qint64> hits;
        for (int row = 0; row < list.model.count(); ++row)
            hits << list.model.id(row);
        return hits;
    };
    const qint64 wang = addContact(QStringLiteral("王小明"), QStringLiteral("13911112222"), 1);
    EXPECT_EQ(found(QStringLiteral("王小明")), QList<qint64>{wang});
    EXPECT_EQ(found(QStringLiteral("wxm")), QList<qint64>{wang});
    exec(QStringLiteral("UPDATE People SET PeopleName='李大卫' WHERE ID=%1").arg(wang));
    EXPECT_TRUE(found(QStringLiteral("王小明")).isEmpty());
    EXPECT_TRUE(found(QStringLiteral("wxm")).isEmpty());
    EXPECT_EQ(found(QStringLiteral("ldw")), QList<qint64>{wang});
    exec(QStringLiteral("UPDATE People SET Phone1='13733334444' WHERE ID=%1").arg(wang));
    EXPECT_TRUE(found(QStringLiteral("1391111")).isEmpty());
    EXPECT_EQ(found(QStringLiteral("1373333")), QList<qint64>{wang});
    // Ticking writes no search keys, and changes nothing found.
    exec(QStringLiteral("UPDATE People SET IsSelect=1 WHERE ID=%1").arg(wang));
    EXPECT_EQ(found(QStringLiteral("李大卫")), QList<qint64>{wang});
    exec(QStringLiteral("INSERT OR REPLACE INTO People (ID, UID, TID, PeopleName, Phone1) "
                        "VALUES (%1, '1001', 1, '赵六', '13655556666')")
             .arg(wang));
    EXPECT_TRUE(found(QStringLiteral("李大卫")).isEmpty());
    EXPECT_EQ(found(QStringLiteral("赵六")), QList<qint64>{wang});
    exec(QStringLiteral("DELETE FROM People WHERE ID=%1").arg(wang));
    EXPECT_TRUE(found(QStringLiteral("赵六")).isEmpty());
    EXPECT_TRUE(found(QStringLiteral("zl")).isEmpty());
    EXPECT_EQ(storedCount(QStringLiteral("SELECT COUNT(*) FROM PeopleSearch")),
              storedCount(QStringLiteral("SELECT COUNT(*) FROM People")));
    // The full-text index agrees with its table.
    exec(QStringLiteral("INSERT INTO PeopleSearchIndex(PeopleSearchIndex) VALUES('integrity-check')"));
}

// Work on the whole list while a search is on acts on the rows it finds,
// read or not, and on no other.
TEST_F(TListWindowTest, WorkOnTheWholeListDuringASearchKeepsToTheRowsFound) {
    for (int i : {1, 12, 19, 2, 21})
        tick(ids[static_cast<size_t>(i)]);
    TWindowedList list(db());
    // "联系人1" finds rows 1 and 10..19, one more than a window; ticked
    // among them: 1, 12 and 19 (not read yet).
    ApplyQuickFilter(QStringLiteral("联系人1"), list.model);
    ASSERT_FALSE(list.model.fullyFetched());
    EXPECT_EQ(list.model.totalCount(), 11);
    EXPECT_EQ(SelectedRowCount(list.model), 3);
    prompter.answer(TAnswer::Ok);
    EXPECT_EQ(DeleteSelectedRows(list.model, list.grid, QStringLiteral("People")), 3);
    for (int i : {2, 21})
        EXPECT_TRUE(
            stored(QStringLiteral("People"), ids[static_cast<size_t>(i)], QStringLiteral("ID")).isValid())
            << "a ticked row the search does not find stays";
    EXPECT_FALSE(stored(QStringLiteral("People"), ids[19], QStringLiteral("ID")).isValid());
    EXPECT_EQ(storedCount(QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='1001' AND TID=1")),
              kContacts - 3);
    EXPECT_EQ(list.model.totalCount(), 8);
}

// Whole-list statements run a range of keys at a time: keys far apart (more
// ranges than one) are all reached, and rows outside the list are not.
// Keys near both ends of the key range (a database written by another
// program may hold them): a walk, a count in steps and the whole-list
// statements jump over the empty stretch instead of stepping through it.
TEST_F(TListWindowTest, KeysAtTheEndsOfTheRangeAreWalkedInFewSteps) {
    const qint64 low = std::numeric_limits<qint64>::min() + 2;
    const qint64 high = std::numeric_limits<qint64>::max() - 2;
    for (qint64 key : {low, high})
        addContact(QStringLiteral("联系人远"), QStringLiteral("13600000000"), 1,
                   {{QStringLiteral("ID"), key}});
    const int all = kContacts + 2;
    TListModel model(db());
    model.setFetchWindow(kWindow);
    model.setScanSpan(1000, 0);
    model.open(ContactListQuery(QStringLiteral("1001"), QStringLiteral("1")));
    // "联" walks the search table; "人远" the same, to the far key.
    ApplyQuickFilter(QStringLiteral("人远"), model);
    for (int turn = 0; turn < 50 && model.readingOn(); ++turn)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_FALSE(model.readingOn());
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(model.id(0), low);
    EXPECT_EQ(model.id(1), high);
    ApplyQuickFilter(QStringLiteral("联"), model);
    int counted = 0;
    QObject::connect(&model, &TListModel::counted, [&counted] { ++counted; });
    model.countInSteps();
    for (int turn = 0; turn < 50 && counted == 0; ++turn)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_EQ(counted, 1);
    EXPECT_EQ(model.totalCount(), all);

    TWindowedList list(db());
    ASSERT_TRUE(ChangeSelection(list.model, list.grid, TSelectionMode::TickAll, false));
    EXPECT_EQ(tickedInGroup(), all);
    prompter.answer(TAnswer::Ok);
    EXPECT_EQ(DeleteSelectedRows(list.model, list.grid, QStringLiteral("People")), all);
}

TEST_F(TListWindowTest, WholeListStatementsReachKeysFarApart) {
    const qint64 far =
        addContact(QStringLiteral("远处"), QStringLiteral("13700000001"), 1, {{QStringLiteral("ID"), 60000}});
    const qint64 farther = addContact(QStringLiteral("更远"), QStringLiteral("13700000002"), 1,
                                      {{QStringLiteral("ID"), 130001}});
    const qint64 outside = addContact(QStringLiteral("别组远处"), QStringLiteral("13700000003"), 2,
                                      {{QStringLiteral("ID"), 90000}});
    TWindowedList list(db());
    ASSERT_TRUE(ChangeSelection(list.model, list.grid, TSelectionMode::TickAll, false));
    EXPECT_EQ(tickedInGroup(), kContacts + 2);
    for (qint64 id : {far, farther})
        EXPECT_EQ(stored(QStringLiteral("People"), id, QStringLiteral("IsSelect")).toInt(), 1) << id;
    EXPECT_EQ(stored(QStringLiteral("People"), outside, QStringLiteral("IsSelect")).toInt(), 0);
    prompter.answer(TAnswer::Ok);
    EXPECT_EQ(DeleteSelectedRows(list.model, list.grid, QStringLiteral("People")), kContacts + 2);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("成功删除%1条记录").arg(kContacts + 2));
    EXPECT_TRUE(stored(QStringLiteral("People"), outside, QStringLiteral("ID")).isValid());
    EXPECT_EQ(list.model.totalCount(), 0);
}

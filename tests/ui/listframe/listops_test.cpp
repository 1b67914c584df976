// Ticking, deleting, duplicate filtering, the all-contacts list and export,
// on the client's real database.
#include "listfixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>

#include "ui/listframe/frmseldate.h"
#include "ui/listframe/listticks.h"

#include <algorithm>
#include <functional>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// A contact frame's list and grid for one node.
struct TContactList {
    // Opens the list through OpenFrameList at once, so a new TContactList is already showing the
    // node's rows. tid is passed by reference and afterwards holds the node that was opened; the
    // all-contacts test checks it becomes "0".
    explicit TContactList(const QSqlDatabase& db, const QString& node = QStringLiteral("1")) : model(db) {
        OpenFrameList(model, grid, ContactListRules(), {}, {}, tid, node);
    }
    // Maps a key to its model row, then through the proxy to the row the grid shows. Highlighting
    // needs grid rows, and these differ from model rows once the grid sorts or filters.
    int gridRowOf(qint64 id) const { return grid.proxy()->rowOfSource(model.rowOfId(id)); }
    TListModel model;
    TListGrid grid;
    QString tid;
};

} // namespace

// Fixture with three contacts of group 1 under the list's account: wang starts ticked and li has a
// company. It adds one contact in group 2 and one in group 1 under another UID, "2002". The last
// two must never be touched by any selection mode.
class TSelectionTest : public TListFrameTest {
protected:
    void SetUp() override {
        TListFrameTest::SetUp();
        zhang = addContact(QStringLiteral("张伟"), QStringLiteral("13800000001"));
        wang = addContact(QStringLiteral("王芳"), QStringLiteral("13800000002"), 1,
                          {{QStringLiteral("IsSelect"), 1}});
        li = addContact(QStringLiteral("李娜"), QStringLiteral("13800000003"), 1,
                        {{QStringLiteral("Company"), QStringLiteral("甲公司")}});
        other = addContact(QStringLiteral("赵六"), QStringLiteral("13800000004"), 2);
        foreign =
            addContact(QStringLiteral("外人"), QStringLiteral("13800000005"), 1, {}, QStringLiteral("2002"));
    }
    // True if either out-of-list contact got ticked. Each test uses it to show that whole-list
    // statements stay inside the group and the account.
    bool foreignTicked() const {
        return stored(QStringLiteral("People"), foreign, QStringLiteral("IsSelect")).toInt() != 0 ||
               stored(QStringLiteral("People"), other, QStringLiteral("IsSelect")).toInt() != 0;
    }
    qint64 zhang = 0, wang = 0, li = 0, other = 0, foreign = 0;
};

// The quick filter leaves one row shown, yet with the walk flag off every mode acts on all three
// rows of the query. For example, InvertAll starting from {wang} gives {zhang, li}.
TEST_F(TSelectionTest, WholeListModesChangeEveryRowOfTheQueryIncludingQuickSearchedOnes) {
    struct TCase {
        TSelectionMode mode;
        QList<qint64> expected;
    };
    for (const TCase& c : std::vector<TCase>{{TSelectionMode::TickAll, {zhang, wang, li}},
                                             {TSelectionMode::UntickAll, {}},
                                             {TSelectionMode::InvertAll, {zhang, li}}}) {
        SCOPED_TRACE(int(c.mode));
        // Ticks are reset in the database before each case, so each case starts from wang alone
        // whatever the previous mode did.
        QSqlQuery(db()).exec(QStringLiteral("UPDATE People SET IsSelect=0"));
        QSqlQuery(db()).exec(QStringLiteral("UPDATE People SET IsSelect=1 WHERE ID=%1").arg(wang));
        // The list is opened after the reset so that it reads the fresh ticks.
        TContactList list(db());
        ApplyQuickFilter(QStringLiteral("zw"), list.model);
        ASSERT_EQ(list.grid.rowCount(), 1);
        // With the walk flag false the mode is applied to the whole query, not walked over the
        // grid's rows.
        ChangeSelection(list.model, list.grid, c.mode, false);
        EXPECT_EQ(tickedContacts(), c.expected);
        EXPECT_FALSE(foreignTicked());
        // The list shows what the database holds.
        for (qint64 id : {zhang, wang, li})
            EXPECT_EQ(list.model.isSelected(list.model.rowOfId(id)), c.expected.contains(id));
    }
}

// A column filter limits whole-list modes to the shown rows even with the walk flag off. With only
// li shown, TickAll gives {wang, li} and InvertAll then flips li alone back to {wang}. In the
// second block the walk flag limits them to the rows the quick filter shows.
TEST_F(TSelectionTest, ColumnFilterOrWalkFlagLimitsWholeListModesToTheShownRows) {
    {
        TContactList list(db());
        list.grid.setColumnFilter(QStringLiteral("Company"), QStringLiteral("甲"));
        ASSERT_EQ(list.grid.rowCount(), 1);
        ChangeSelection(list.model, list.grid, TSelectionMode::TickAll, false);
        EXPECT_EQ(tickedContacts(), (QList<qint64>{wang, li}));
        ChangeSelection(list.model, list.grid, TSelectionMode::InvertAll, false);
        EXPECT_EQ(tickedContacts(), (QList<qint64>{wang}));
    }
    {
        TContactList list(db());
        ApplyQuickFilter(QStringLiteral("13800000001"), list.model);
        // Only zhang is shown, so walking ticks zhang and leaves wang's earlier tick alone, giving
        // {zhang, wang}.
        ChangeSelection(list.model, list.grid, TSelectionMode::TickAll, true);
        EXPECT_EQ(tickedContacts(), (QList<qint64>{zhang, wang}));
        // Clearing the search shows all three rows again, so the walking UntickAll reaches every
        // ticked row.
        ApplyQuickFilter(QString(), list.model);
        ChangeSelection(list.model, list.grid, TSelectionMode::UntickAll, true);
        EXPECT_EQ(tickedContacts(), QList<qint64>{});
        // The tick count is reported as display text, here with zero selected.
        EXPECT_EQ(CountSelectedRows(list.model), QStringLiteral("已选[0]条"));
    }
    EXPECT_FALSE(foreignTicked());
}

// Only the highlighted rows zhang and wang change, and li keeps its tick. Untick gives {li};
// Invert ticks zhang and unticks wang, giving {zhang, li}.
TEST_F(TSelectionTest, HighlightedRowModesChangeOnlyHighlightedRows) {
    struct TCase {
        TSelectionMode mode;
        QList<qint64> expected;
    };
    // Before each case wang and li are ticked; zhang and wang are highlighted.
    for (const TCase& c : std::vector<TCase>{{TSelectionMode::TickHighlighted, {zhang, wang, li}},
                                             {TSelectionMode::UntickHighlighted, {li}},
                                             {TSelectionMode::InvertHighlighted, {zhang, li}}}) {
        SCOPED_TRACE(int(c.mode));
        // One statement sets IsSelect to 1 for wang and li and to 0 for every other row, including
        // the two out-of-list contacts.
        QSqlQuery(db()).exec(QStringLiteral("UPDATE People SET IsSelect=(ID IN (%1,%2))").arg(wang).arg(li));
        TContactList list(db());
        // Rows are highlighted by grid row, found through gridRowOf.
        list.grid.highlightRows({list.gridRowOf(zhang), list.gridRowOf(wang)});
        ASSERT_EQ(list.grid.highlightedRows().size(), 2u);
        ChangeSelection(list.model, list.grid, c.mode, false);
        EXPECT_EQ(tickedContacts(), c.expected);
        EXPECT_FALSE(foreignTicked());
    }
}

// Commands over the ticked rows (reply, resend, 加入到联系人) take them in
// the grid's order, as the operator sees them.
TEST_F(TSelectionTest, TickedRowsComeInTheGridsOrder) {
    TContactList list(db());
    ChangeSelection(list.model, list.grid, TSelectionMode::TickAll, false);
    // Sorting after ticking shows that TickedRecords follows the grid's current order, not the
    // order in which rows were read or ticked.
    list.grid.sortByField(QStringLiteral("Phone1"), Qt::DescendingOrder);
    QStringList phones;
    for (const TTickedRecord& ticked : TickedRecords(list.model, list.grid, {QStringLiteral("Phone1")}))
        phones << ticked.values.at(0).toString();
    // At least three rows are required so that a wrong order cannot pass by chance.
    ASSERT_GE(phones.size(), 3);
    QStringList descending = phones;
    // The phones compared are strings of equal length, so a descending string sort is also a
    // descending numeric sort.
    std::sort(descending.begin(), descending.end(), std::greater<>());
    EXPECT_EQ(phones, descending) << "not in key order: " << phones.join(u',').toStdString();
}

// Clicking the tick column's header inverts every tick: from {wang} it gives {zhang, li}. The
// click also raises tickHeaderClicked once and leaves the proxy unsorted.
TEST_F(TSelectionTest, TickColumnHeaderInvertsEveryTick) {
    TContactList list(db());
    int clicked = 0;
    QObject::connect(&list.grid, &TListGrid::tickHeaderClicked, [&clicked] { ++clicked; });
    InvertTicksOnHeaderClick(list.model, list.grid, false);
    // Emitting the header's sectionClicked with the select field's column stands in for a mouse
    // click.
    list.grid.view()->horizontalHeader()->sectionClicked(list.model.selectField());
    EXPECT_EQ(tickedContacts(), (QList<qint64>{zhang, li}));
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(list.grid.proxy()->sortColumn(), -1) << "the tick column does not sort";
}

// Fixture with due three days ahead. Born holds year 1980 with due's month and day, so a match
// must come from month and day alone. born has only a birthday, allowed also has isSendBorn, and
// special has sDate2 with isSend2. A fourth contact, ticked and due in ten days, must be unticked
// by every case.
class TDateSelectionTest : public TListFrameTest {
protected:
    void SetUp() override {
        TListFrameTest::SetUp();
        const QString dueText = QStringLiteral("1980-") + due.toString(QStringLiteral("MM-dd"));
        born = addContact(QStringLiteral("甲"), QStringLiteral("1"), 1, {{QStringLiteral("Born"), dueText}});
        allowed = addContact(QStringLiteral("乙"), QStringLiteral("2"), 1,
                             {{QStringLiteral("Born"), dueText}, {QStringLiteral("isSendBorn"), 1}});
        special = addContact(QStringLiteral("丙"), QStringLiteral("3"), 1,
                             {{QStringLiteral("sDate2"), dueText + QStringLiteral(" 00:00:00")},
                              {QStringLiteral("isSend2"), 1}});
        // Ticked before, not due: the date selection unticks it.
        addContact(QStringLiteral("丁"), QStringLiteral("4"), 1,
                   {{QStringLiteral("Born"),
                     QStringLiteral("1981-") + today.addDays(10).toString(QStringLiteral("MM-dd"))},
                    {QStringLiteral("IsSelect"), 1}});
    }
    // today is declared before due because members are set up in declaration order and due is
    // computed from today.
    QDate today = QDate::currentDate();
    QDate due = today.addDays(3);
    qint64 born = 0, allowed = 0, special = 0;
};

// The cases are matched on exactly daysAhead. With 3 days, born alone gives {born, allowed}, and
// adding onlyAllowed keeps allowed. Adding date2 brings in special. Choosing no date gives
// nothing, and 2 days gives nothing since every date falls 3 days out.
TEST_F(TDateSelectionTest, TicksContactsWhoseChosenDateIsDueInNDays) {
    struct TCase {
        int days;
        bool born;
        bool onlyAllowed;
        bool date2;
        QList<qint64> expected;
    };
    const std::vector<TCase> cases = {
        {3, true, false, false, {born, allowed}},
        {3, true, true, false, {allowed}},
        {3, true, false, true, {born, allowed, special}},
        {3, false, false, true, {special}},
        {3, false, false, false, {}},
        {2, true, false, true, {}},
    };
    // Read whole, and read two rows at a time (the dates of rows not read
    // are looked at in the database).
    for (const int window : {0, 2})
        for (const TCase& c : cases) {
            // QString::arg fills the lowest-numbered marker first, so the fifth arg call, window,
            // lands on %5.
            SCOPED_TRACE(QStringLiteral("window %5 days %1 born %2 allowed %3 date2 %4")
                             .arg(c.days)
                             .arg(c.born)
                             .arg(c.onlyAllowed)
                             .arg(c.date2)
                             .arg(window)
                             .toStdString());
            TContactList list(db());
            // The constructor already opened the list, so the window only takes effect after
            // requery.
            list.model.setFetchWindow(window);
            list.model.requery();
            ASSERT_EQ(list.model.fullyFetched(), window == 0);
            TSelDateOptions options;
            options.daysAhead = c.days;
            options.born = c.born;
            options.onlyAllowed = c.onlyAllowed;
            options.date2 = c.date2;
            // SelectRowsByDate returns how many rows it ticked. The ticked set must equal expected
            // exactly, which also shows the fourth contact was unticked.
            EXPECT_EQ(SelectRowsByDate(list.model, options, today), c.expected.size());
            EXPECT_EQ(tickedContacts(), c.expected);
            EXPECT_EQ(SelectedRowCount(list.model), c.expected.size());
        }
}

// AnswerNextModal queues a callback that runs on the next modal dialog. It checks the defaults
// (Born on, Date1 off, days "0"), then asks for 3 days, allowed only, and presses OK.
TEST_F(TDateSelectionTest, DialogAsksForDatesAndDaysAhead) {
    TContactList list(db());
    AnswerNextModal([](QWidget* modal) {
        auto* dialog = qobject_cast<TFrmSelDate*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("日期选择"));
        EXPECT_TRUE(dialog->findChild<QCheckBox*>(QStringLiteral("CheckBorn"))->isChecked());
        EXPECT_FALSE(dialog->findChild<QCheckBox*>(QStringLiteral("CheckDate1"))->isChecked());
        EXPECT_EQ(dialog->findChild<QCheckBox*>(QStringLiteral("CheckAllowed"))->text(),
                  QStringLiteral("仅选择联系人资料中设置允许的"));
        EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("EditDays"))->text(), QStringLiteral("0"));
        dialog->findChild<QLineEdit*>(QStringLiteral("EditDays"))->setText(QStringLiteral("3"));
        dialog->findChild<QCheckBox*>(QStringLiteral("CheckAllowed"))->setChecked(true);
        dialog->findChild<QPushButton*>(QStringLiteral("BtnOk"))->click();
    });
    // ByDate returns true when the dialog is accepted. No pending answers left afterwards proves
    // the dialog really opened.
    EXPECT_TRUE(ChangeSelection(list.model, list.grid, TSelectionMode::ByDate, false));
    EXPECT_EQ(PendingModalAnswers(), 0);
    EXPECT_EQ(tickedContacts(), QList<qint64>{allowed});
}

// Cancelling returns false and leaves the fixture's one earlier tick in place. options() reads the
// days text leniently: "abc" gives 0, and " 7 " gives 7 once the spaces are dropped.
TEST_F(TDateSelectionTest, CancelledDialogChangesNothingAndDaysNotANumberCountAsZero) {
    TContactList list(db());
    AnswerNextModal(
        [](QWidget* modal) { modal->findChild<QPushButton*>(QStringLiteral("BtnCancel"))->click(); });
    EXPECT_FALSE(ChangeSelection(list.model, list.grid, TSelectionMode::ByDate, false));
    EXPECT_EQ(tickedContacts().size(), 1);
    // The dialog is built without being shown, only to read options() from its edits.
    TFrmSelDate dialog;
    dialog.findChild<QLineEdit*>(QStringLiteral("EditDays"))->setText(QStringLiteral("abc"));
    EXPECT_EQ(dialog.options().daysAhead, 0);
    dialog.findChild<QLineEdit*>(QStringLiteral("EditDays"))->setText(QStringLiteral(" 7 "));
    EXPECT_EQ(dialog.options().daysAhead, 7);
}

// Among ticked rows sharing a number, the one lowest in the grid keeps its tick and the others
// above it lose theirs. Sorted by ascending ID, first loses its tick; third's duplicate is
// unticked, so the count is 1.
TEST_F(TListFrameTest, DuplicateFilteringKeepsTheLowestTickedRow) {
    const QVariantMap ticked = {{QStringLiteral("IsSelect"), 1}};
    const qint64 first = addContact(QStringLiteral("甲"), QStringLiteral("13800000001"), 1, ticked);
    const qint64 second = addContact(QStringLiteral("乙"), QStringLiteral("13800000001"), 1, ticked);
    const qint64 third = addContact(QStringLiteral("丙"), QStringLiteral("13800000002"), 1, ticked);
    const qint64 unticked = addContact(QStringLiteral("丁"), QStringLiteral("13800000002"));
    TContactList list(db());
    list.grid.sortByField(QStringLiteral("ID"), Qt::AscendingOrder);
    EXPECT_EQ(FilterDuplicateNumbers(list.model, list.grid), 1);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("成功过滤1条记录"));
    EXPECT_EQ(tickedContacts(), (QList<qint64>{second, third}));
    // Sorted the other way the other row is the lowest.
    QSqlQuery(db()).exec(QStringLiteral("UPDATE People SET IsSelect=1 WHERE ID=%1").arg(first));
    list.model.requery();
    // In descending order first is the bottom row, so second loses its tick instead.
    list.grid.sortByField(QStringLiteral("ID"), Qt::DescendingOrder);
    EXPECT_EQ(FilterDuplicateNumbers(list.model, list.grid), 1);
    EXPECT_EQ(tickedContacts(), (QList<qint64>{first, third}));
    // Nothing ticked.
    ChangeSelection(list.model, list.grid, TSelectionMode::UntickAll, false);
    EXPECT_EQ(FilterDuplicateNumbers(list.model, list.grid), 0);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("没有选中记录"));
    // unticked exists only to give third a duplicate that is not ticked.
    Q_UNUSED(unticked);
}

// Only ticked rows the quick filter shows are deleted, and only after the confirmation is answered
// OK. The "139" number keeps hidden out of the "138" search, so it survives although it is ticked.
TEST_F(TListFrameTest, DeleteRemovesTickedShownRowsAndReportsTheCount) {
    const QVariantMap ticked = {{QStringLiteral("IsSelect"), 1}};
    const qint64 a = addContact(QStringLiteral("张伟"), QStringLiteral("13800000001"), 1, ticked);
    const qint64 b = addContact(QStringLiteral("王芳"), QStringLiteral("13800000002"), 1, ticked);
    const qint64 hidden = addContact(QStringLiteral("李娜"), QStringLiteral("13900000003"), 1, ticked);
    const qint64 kept = addContact(QStringLiteral("赵六"), QStringLiteral("13800000004"));
    TContactList list(db());
    ApplyQuickFilter(QStringLiteral("138"), list.model);

    // The prompter's answer is set before each call, since every delete asks for confirmation
    // first.
    prompter.answer(TAnswer::Cancel);
    EXPECT_EQ(DeleteSelectedRows(list.model, list.grid, QStringLiteral("People")), 0);
    EXPECT_EQ(storedCount(QStringLiteral("SELECT COUNT(*) FROM People")), 4);

    prompter.answer(TAnswer::Ok);
    EXPECT_EQ(DeleteSelectedRows(list.model, list.grid, QStringLiteral("People")), 2);
    EXPECT_EQ(prompter.messages.back().text, QStringLiteral("成功删除2条记录"));
    // The confirmation text comes just before the success text.
    EXPECT_EQ(prompter.messages[prompter.messages.size() - 2].text, QStringLiteral("删除无法撤销,是否继续"));
    EXPECT_FALSE(stored(QStringLiteral("People"), a, QStringLiteral("ID")).isValid());
    EXPECT_FALSE(stored(QStringLiteral("People"), b, QStringLiteral("ID")).isValid());
    EXPECT_TRUE(stored(QStringLiteral("People"), hidden, QStringLiteral("ID")).isValid());
    // The model drops the deleted rows: four less two.
    EXPECT_EQ(list.model.count(), 2);

    prompter.answer(TAnswer::Ok);
    // Nothing ticked is shown any more (hidden is filtered out), so nothing is deleted and the
    // no-selection text is shown.
    EXPECT_EQ(DeleteSelectedRows(list.model, list.grid, QStringLiteral("People")), 0);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("没有选中记录"));
    EXPECT_TRUE(stored(QStringLiteral("People"), kept, QStringLiteral("ID")).isValid());

    prompter.answer(TAnswer::Ok);
    // A table name carrying a second statement is refused with TListError.
    EXPECT_THROW(DeleteSelectedRows(list.model, list.grid, QStringLiteral("People; DROP TABLE x")),
                 TListError);
}

// Node "0" is the all-contacts list: empty and untickable until RefreshFrameList, then read from
// the vPeople view. Ticks made there reach the People table. A refresh keeps the current row,
// reopening the same node changes nothing, and another node reopens the list.
TEST_F(TListFrameTest, AllContactsListIsEmptyUntilFirstRefreshThenRequeries) {
    const qint64 group = addGroup(QStringLiteral("同事"), 0);
    const qint64 zhang = addContact(QStringLiteral("张三"), QStringLiteral("13800000001"), int(group));
    // A contact whose group 99 has no group row still belongs to the all-contacts list, making the
    // count of 2. The "2002" contact does not.
    addContact(QStringLiteral("李四"), QStringLiteral("13800000002"), 99);
    addContact(QStringLiteral("外人"), QStringLiteral("13800000003"), int(group), {}, QStringLiteral("2002"));
    TContactList list(db(), QStringLiteral("0"));
    EXPECT_EQ(list.tid, QStringLiteral("0"));
    EXPECT_EQ(list.model.count(), 0);
    EXPECT_TRUE(IsDataSetEmpty(list.model));
    // Ticking an empty list does nothing.
    ChangeSelection(list.model, list.grid, TSelectionMode::TickAll, false);
    EXPECT_EQ(tickedContacts(), QList<qint64>{});

    RefreshFrameList(list.model, list.grid);
    ASSERT_EQ(list.model.count(), 2);
    EXPECT_EQ(list.model.value(list.model.rowOfId(zhang), QStringLiteral("CatName")).toString(),
              QStringLiteral("同事"));
    EXPECT_EQ(list.model.query().sql(), QStringLiteral("SELECT * FROM vPeople WHERE +UID=?"));
    // Ticks on the view go to the table.
    ChangeSelection(list.model, list.grid, TSelectionMode::TickAll, false);
    EXPECT_EQ(tickedContacts().size(), 2);

    list.grid.setCurrentId(zhang);
    addContact(QStringLiteral("王五"), QStringLiteral("13800000009"), int(group));
    RefreshFrameList(list.model, list.grid);
    EXPECT_EQ(list.model.count(), 3);
    EXPECT_EQ(list.grid.currentId(), zhang) << "the current row is kept";

    // Selecting the same node again changes nothing; another node reopens.
    QString tid = list.tid;
    OpenFrameList(list.model, list.grid, ContactListRules(), {}, {}, tid, QStringLiteral("0"));
    EXPECT_EQ(list.model.count(), 3);
    OpenFrameList(list.model, list.grid, ContactListRules(), {}, {}, tid, QString::number(group));
    EXPECT_EQ(list.model.count(), 2);
    EXPECT_EQ(tid, QString::number(group));
    EXPECT_LT(list.grid.columnOfField(QStringLiteral("CatName")), 0) << "the group list has no group column";
}

// Export writes the visible columns, with the custom field's caption from xCust, and all rows. The
// tick column and the hidden Company column are left out. The file is read back with openpyxl in
// Python, as JSON rows.
TEST_F(TListFrameTest, ExportWritesVisibleColumnsAndAllRowsToXlsx) {
    addContact(QStringLiteral("张三"), QStringLiteral("13800000001"), 1,
               {{QStringLiteral("Cust4"), 12},
                {QStringLiteral("IsSelect"), 1},
                {QStringLiteral("Company"), QStringLiteral("甲")}});
    addContact(QStringLiteral("李四"), QStringLiteral("13800000002"), 1, {{QStringLiteral("isSendBorn"), 1}});
    // The xCust row is added before the list opens so that Cust4 becomes a grid column.
    QSqlQuery(db()).exec(QStringLiteral(
        "INSERT INTO xCust (TID, FLD, Caption, UID, Visible) VALUES (1, 'Cust4', '积分', '1001', 1)"));
    TContactList list(db());
    list.grid.sortByField(QStringLiteral("ID"), Qt::AscendingOrder);
    list.grid.setColumnVisible(list.grid.columnOfField(QStringLiteral("Company")), false);
    const QString file = path(QStringLiteral("导出/联系人.xlsx"));
    QDir().mkpath(path(QStringLiteral("导出")));
    // The picked name has no extension, and the export returns it with ".xlsx" added.
    prompter.pick(path(QStringLiteral("导出/联系人")));
    EXPECT_EQ(ExportGridToExcel(QStringLiteral("联系人列表"), list.grid), file);

    QProcess python;
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import json,sys,openpyxl\n"
                        "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
                        "print(json.dumps([[c for c in r] for r in ws.iter_rows(values_only=True)]))"),
         file});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    // One heading row plus the two contacts.
    ASSERT_EQ(rows.size(), 3);
    const QJsonArray header = rows[0].toArray();
    QStringList captions;
    for (const auto& caption : header)
        captions << caption.toString();
    EXPECT_TRUE(captions.contains(QStringLiteral("序号")));
    EXPECT_TRUE(captions.contains(QStringLiteral("姓名")));
    EXPECT_TRUE(captions.contains(QStringLiteral("手机号码")));
    EXPECT_TRUE(captions.contains(QStringLiteral("积分")));
    EXPECT_FALSE(captions.contains(QStringLiteral("选择"))) << "the tick column is not exported";
    EXPECT_FALSE(captions.contains(QStringLiteral("公司名称"))) << "hidden columns are not exported";
    // Cells are found by caption, so the test does not rely on column order.
    const auto cell = [&](int row, const QString& caption) -> QJsonValue {
        return rows[row].toArray()[captions.indexOf(caption)];
    };
    EXPECT_EQ(cell(1, QStringLiteral("姓名")).toString(), QStringLiteral("张三"));
    EXPECT_EQ(cell(1, QStringLiteral("手机号码")).toString(), QStringLiteral("13800000001"));
    // The custom field is exported as a number, not as text.
    EXPECT_EQ(cell(1, QStringLiteral("积分")).toDouble(), 12.0);
    EXPECT_EQ(cell(2, QStringLiteral("姓名")).toString(), QStringLiteral("李四"));
    EXPECT_EQ(cell(2, QStringLiteral("生日选为日期")).toString(), QStringLiteral("是"));

    // Cancelling the dialog writes nothing.
    prompter.pick(QString());
    // An empty pick means the dialog was cancelled, and the export returns an empty path.
    EXPECT_EQ(ExportGridToExcel(QStringLiteral("联系人列表"), list.grid), QString());
}

namespace {

// Records where the export dialog starts.
class TRecordingPrompter final : public TPrompter {
public:
    // Every question is answered OK, and its text is kept for the test.
    TAnswer ask(const QString& text, const QString&, TButtons) override {
        texts << text;
        return TAnswer::Ok;
    }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFileNames(const QString&, const QString&, const QString&) override { return {}; }
    // The second argument is the proposed name, which the test checks ends with the file name. The
    // filter is recorded too, and the preset answer is returned as the chosen path.
    QString saveFileName(const QString&, const QString& folder, const QString& filter) override {
        proposed = folder;
        filters = filter;
        return answer;
    }
    QString folderName(const QString&, const QString&) override { return {}; }
    void setBusy(bool) override {}
    QString proposed;
    QString filters;
    QString answer;
    QStringList texts;
};

} // namespace

// The folder's events while an earlier export is overwritten: the old file is
// replaced by a rename, never deleted first.
TEST_F(TListFrameTest, ExportReplacesAnEarlierFileWithoutDeletingItFirst) {
    addContact(QStringLiteral("张三"), QStringLiteral("13800000001"), 1, {});
    TContactList list(db());
    const QString folder = path(QStringLiteral("导出"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/联系人.xlsx");
    writeFile(QStringLiteral("导出/联系人.xlsx"), "earlier export");

    // Non-blocking, so the read loop ends once the queued events are drained instead of waiting.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch is added before the export so that every delete or move into the folder during it
    // is queued.
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_DELETE | IN_MOVED_TO), 0);
    prompter.pick(file);
    EXPECT_EQ(ExportGridToExcel(QStringLiteral("联系人列表"), list.grid), file);
    QStringList deleted;
    QStringList movedIn;
    // Events are read straight from this buffer, so it is aligned for inotify_event.
    alignas(inotify_event) char buffer[8192];
    for (ssize_t size; (size = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // The name is read only when len is non-zero.
            const QString name = event->len ? QFile::decodeName(event->name) : QString();
            ((event->mask & IN_DELETE) ? deleted : movedIn) << name;
            // Each event is its header followed by len bytes of name.
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    EXPECT_FALSE(deleted.contains(QStringLiteral("联系人.xlsx"))) << deleted.join(u',').toStdString();
    EXPECT_TRUE(movedIn.contains(QStringLiteral("联系人.xlsx")));
    // xlsx is a zip file, which begins with "PK". This shows the earlier text was replaced by the
    // new workbook.
    EXPECT_TRUE(readFile(QStringLiteral("导出/联系人.xlsx")).startsWith("PK"));
    // The temporary ".part" file must not be left behind.
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".part")));
}

TEST_F(TListFrameTest, ExportProposesAnXlsxNamedAfterTheListAndReportsFailures) {
    addContact(QStringLiteral("张三"), QStringLiteral("13800000001"));
    TContactList list(db());
    TRecordingPrompter recorder;
    // SetPrompter returns the previous prompter, which is put back right after the export.
    TPrompter* previous = SetPrompter(&recorder);
    // A path in a folder that does not exist makes the export fail.
    recorder.answer = path(QStringLiteral("no-such-folder/x.xlsx"));
    EXPECT_EQ(ExportGridToExcel(QStringLiteral("所有联系人列表"), list.grid), QString());
    // It is restored before any ASSERT can return early and leave the fixture pointing at the
    // local recorder.
    SetPrompter(previous);
    // The proposed name is today's date in brackets followed by the list's title and ".xlsx".
    EXPECT_TRUE(recorder.proposed.endsWith(QStringLiteral("(") +
                                           QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                                           QStringLiteral(")所有联系人列表.xlsx")))
        << recorder.proposed.toStdString();
    EXPECT_TRUE(recorder.filters.contains(QStringLiteral("*.xlsx")));
    // The failure is reported through exactly one ask, whose text starts with the export-failed
    // prefix.
    ASSERT_EQ(recorder.texts.size(), 1);
    EXPECT_TRUE(recorder.texts[0].startsWith(QStringLiteral("导出失败:")));
}

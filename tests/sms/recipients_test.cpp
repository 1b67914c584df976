/*
 * Tests the recipient panel and the two recipient pickers on four seeded contacts: one in each of
 * two local subgroups, one directly in the local root, and one in the server address book.
 * Dragging a group from the panel's tree onto the grid ticks its members, while dropping it on the
 * number box or pasting into the box adds numbers, which are sorted and deduplicated when
 * auto-filter is on. recipients() merges the typed numbers with the ticked contacts. Ticks live in
 * the People table's IsSelect column, which ticked() reads back. The pickers write IsSelect either
 * at once or when OK is pressed, and the tests check which writes a cancel undoes.
 */
#include "sms/ui/recipients.h"

#include "sms/ui/frmselpeople.h"
#include "sms/ui/frmseltree.h"

#include "composerfixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTableView>
#include <QTreeView>
#include <QTreeWidget>

#include <memory>

namespace {

// Adds the four contacts after the base setup and keeps their IDs for comparisons with ticked().
class RecipientPanelTest : public TComposerTest {
protected:
    void SetUp() override {
        TComposerTest::SetUp();
        if (HasFatalFailure())
            return;
        zhang = contact(QStringLiteral("张三"), QStringLiteral("13800000011"), QStringLiteral("同事"));
        li = contact(QStringLiteral("李四"), QStringLiteral("13800000012"), QStringLiteral("朋友"));
        wang = contact(QStringLiteral("王五"), QStringLiteral("13800000013"), QStringLiteral("本地地址簿"));
        server1 = contact(QStringLiteral("赵六"), QStringLiteral("13800000014"),
                          QStringLiteral("服务器地址簿"), false, 7);
    }
    // What dragging the group out of the panel's tree carries.
    static std::unique_ptr<QMimeData> dragged(const TRecipientPanel& panel, const QString& group) {
        const QAbstractItemModel* groups = panel.findChild<QTreeView*>(QStringLiteral("TreeCat"))->model();
        const QModelIndexList found = groups->match(groups->index(0, 0), Qt::DisplayRole, group, 1,
                                                    Qt::MatchExactly | Qt::MatchRecursive);
        EXPECT_EQ(found.size(), 1) << group.toStdString();
        return std::unique_ptr<QMimeData>(found.isEmpty() ? nullptr : groups->mimeData(found));
    }
    // Drops the group dragged from the panel's tree on one of its widgets.
    static bool drop(const TRecipientPanel& panel, QWidget* target, const QString& group) {
        const std::unique_ptr<QMimeData> data = dragged(panel, group);
        if (!data)
            return false;
        const QPointF at(5, 5);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }
    qint64 zhang = 0, li = 0, wang = 0, server1 = 0;
};

TEST_F(RecipientPanelTest, GroupDroppedOnTheGridTicksItsOwnMembers) {
    struct Case {
        const char* group;
        QList<qint64> expected;
    };
    const Case cases[] = {
        {"同事", {zhang}},
        // The local root: every local contact; its subgroups' members too.
        {"本地地址簿", {zhang, li, wang}},
        {"服务器地址簿", {server1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        // Every case starts with nothing ticked and builds a fresh panel, so no case sees the
        // ticks of the one before.
        QSqlQuery(db()).exec(QStringLiteral("UPDATE People SET IsSelect=0"));
        TRecipientPanel panel;
        panel.showTickedContacts();
        ASSERT_EQ(panel.list().count(), 0);
        // Drops go to the viewport, since that is the widget a view takes them on.
        ASSERT_TRUE(drop(panel, panel.grid().view()->viewport(), QString::fromUtf8(c.group)));
        const QList<qint64>& expected = c.expected;
        EXPECT_EQ(ticked(), expected);
        EXPECT_EQ(panel.list().count(), expected.size()) << "the grid shows the ticked contacts";
        // LSCNT counts the ticked contacts shown, as in 已选[2]条.
        EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("LSCNT"))->text(),
                  QStringLiteral("已选[%1]条").arg(expected.size()));
    }
}

TEST_F(RecipientPanelTest, GroupDroppedOnTheNumberBoxAddsItsNumbers) {
    TRecipientPanel panel;
    QWidget* box = panel.numberBox()->viewport();
    ASSERT_TRUE(drop(panel, box, QStringLiteral("朋友")));
    // The first drop leaves the box holding just 李四's number.
    EXPECT_EQ(panel.numbersText(), QStringLiteral("13800000012")) << "an empty box gets no leading comma";
    ASSERT_TRUE(drop(panel, box, QStringLiteral("本地地址簿")));
    // With the filter off, each drop is appended after a comma as it stands, so 13800000012
    // appears twice.
    EXPECT_EQ(panel.numbersText(), QStringLiteral("13800000012,13800000011,13800000012,13800000013"));
    EXPECT_TRUE(ticked().isEmpty()) << "numbers only, no ticks";

    // With auto-filter on, the box is sorted and deduplicated after the drop. 同事 adds 13800000011,
    // which is already present, so three numbers remain and LMCNT reads 共[3]个.
    panel.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(true);
    ASSERT_TRUE(drop(panel, box, QStringLiteral("同事")));
    EXPECT_EQ(panel.numbersText(), QStringLiteral("13800000011,13800000012,13800000013"));
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("LMCNT"))->text(), QStringLiteral("共[3]个"));
}

TEST_F(RecipientPanelTest, PasteGoesInAtTheCaretAndIsFilteredWhenAsked) {
    // The pasted text mixes a name, a full-width comma, a semicolon, a newline, a word and the
    // short entry 12345 with valid numbers.
    const QString pasted = QStringLiteral("张三 13900000002，abc 0101234567;12345\n13900000001");
    for (const bool autoFilter : {false, true}) {
        SCOPED_TRACE(autoFilter);
        TRecipientPanel panel;
        panel.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(autoFilter);
        // Preset to a wrong count so that the paste's effect on the label can be seen.
        panel.findChild<QLabel*>(QStringLiteral("LMCNT"))->setText(QStringLiteral("共[9]个"));
        panel.setNumbersText(QStringLiteral("13900000002,"));
        // The caret goes to the end, so the paste lands after the existing "13900000002,".
        panel.numberBox()->moveCursor(QTextCursor::End);
        QApplication::clipboard()->setText(pasted);
        panel.numberBox()->paste();
        if (autoFilter) {
            // Filtered, only three numbers are left, sorted, and 13900000002 appears once although
            // it was both typed and pasted.
            EXPECT_EQ(panel.numbersText(), QStringLiteral("0101234567,13900000001,13900000002"));
            EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("LMCNT"))->text(), QStringLiteral("共[3]个"));
        } else {
            EXPECT_EQ(panel.numbersText(), QStringLiteral("13900000002,") + pasted);
            // Without the filter the label is emptied, not recounted.
            EXPECT_TRUE(panel.findChild<QLabel*>(QStringLiteral("LMCNT"))->text().isEmpty());
        }
    }
}

TEST_F(RecipientPanelTest, RecipientsMergeTypedAndTickedNumbersSortedOnce) {
    QSqlQuery(db()).exec(QStringLiteral("UPDATE People SET IsSelect=1 WHERE PeopleName IN ('张三','李四')"));
    TRecipientPanel panel;
    panel.showTickedContacts();
    // The typed numbers contain a space, an empty entry and a repeat.
    panel.setNumbersText(QStringLiteral("13900000001 ,13800000012,,13900000001"));
    const TRecipients recipients = panel.recipients();
    // typed holds the typed numbers trimmed, without empties, deduplicated and sorted.
    EXPECT_EQ(recipients.typed, (QStringList{QStringLiteral("13800000012"), QStringLiteral("13900000001")}));
    // numbers adds the ticked contacts' numbers; 13800000012 is both typed and 李四's and appears
    // once.
    EXPECT_EQ(recipients.numbers, (QStringList{QStringLiteral("13800000011"), QStringLiteral("13800000012"),
                                               QStringLiteral("13900000001")}));
    EXPECT_EQ(recipients.names, (QStringList{QStringLiteral("张三"), QStringLiteral("李四")}));
    ASSERT_EQ(recipients.contacts.size(), 2u);
    // Contact ids are held as strings.
    EXPECT_EQ(recipients.contacts[0].id, QString::number(zhang));
}

TEST_F(RecipientPanelTest, NumbersComeFromTextFilesAndGoBackToThem) {
    // The file uses CRLF line ends.
    writeFile(QStringLiteral("in.txt"), QStringLiteral("13900000003\r\n13900000001").toUtf8());
    TRecipientPanel panel;
    panel.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(true);
    panel.setNumbersText(QStringLiteral("13900000002"));
    prompter.pick(path(QStringLiteral("in.txt")));
    // Button4 imports the picked file into the box; with auto-filter on, the result is merged and
    // sorted.
    panel.Button4Click();
    EXPECT_EQ(panel.numbersText(), QStringLiteral("13900000001,13900000002,13900000003"));

    // Exporting to "out" writes out.txt, so ".txt" is added to the picked name; Button3 writes the
    // box's text.
    prompter.pick(path(QStringLiteral("out")));
    panel.Button3Click();
    EXPECT_EQ(readFile(QStringLiteral("out.txt")), QByteArray("13900000001,13900000002,13900000003"));

    prompter.pick(path(QStringLiteral("missing.txt")));
    // A file that cannot be opened leaves the box as it was and shows an error.
    panel.Button4Click();
    EXPECT_EQ(prompter.lastText(), QStringLiteral("打开文件错误"));
    EXPECT_EQ(panel.numbersText(), QStringLiteral("13900000001,13900000002,13900000003"));
}

TEST_F(RecipientPanelTest, AutoFilterIsRemembered) {
    {
        // The first panel is destroyed at the end of this scope, before the second one reads the
        // setting.
        TRecipientPanel panel;
        EXPECT_FALSE(panel.autoFilter());
        panel.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(true);
    }
    TRecipientPanel again;
    EXPECT_TRUE(again.autoFilter());
}

TEST_F(RecipientPanelTest, ClearUnticksEveryRowOfTheGrid) {
    QSqlQuery(db()).exec(QStringLiteral("UPDATE People SET IsSelect=1"));
    TRecipientPanel panel;
    panel.showContacts({zhang, li});
    // BtnChg2 unticks only the rows the grid shows, so the contacts not shown stay ticked.
    panel.BtnChg2Click();
    EXPECT_EQ(ticked(), (QList<qint64>{wang, server1})) << "only the grid's rows";
    EXPECT_EQ(panel.list().count(), 2);
}

// ---------------------------------------------------------------------------

using RecipientPickerTest = RecipientPanelTest;

// A hand tick is written at once. OK then sets every contact to the tick state of the rows still
// shown, so 李四 (hidden by "zs") and 王五 (ticked earlier but not shown) end up unticked.
TEST_F(RecipientPickerTest, ContactPickerWritesTheTicksOfTheRowsShown) {
    QSqlQuery(db()).exec(QStringLiteral("UPDATE People SET IsSelect=1 WHERE ID=") + QString::number(wang));
    TFrmSelPeople picker;
    TListModel& list = picker.list();
    // By hand: 张三 and 李四; the quick search then hides 李四.
    for (qint64 id : {zhang, li})
        ASSERT_TRUE(
            list.setData(list.index(list.rowOfId(id), list.selectField()), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(ticked(), (QList<qint64>{zhang, li, wang})) << "ticks by hand are written at once";
    picker.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("zs"));
    // "zs" leaves only 张三's row.
    ASSERT_EQ(picker.grid().rowCount(), 1);
    picker.Button1Click();
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(ticked(), QList<qint64>{zhang});
}

// Cancel undoes the hand ticks, unticking 张三 again and re-ticking 王五, but a TickAll command was
// written at once and stays after a cancel.
TEST_F(RecipientPickerTest, ContactPickerCancelUndoesHandTicksButNotTheWholeListCommands) {
    QSqlQuery(db()).exec(QStringLiteral("UPDATE People SET IsSelect=1 WHERE ID=") + QString::number(wang));
    {
        TFrmSelPeople picker;
        TListModel& list = picker.list();
        ASSERT_TRUE(list.setData(list.index(list.rowOfId(zhang), list.selectField()), Qt::Checked,
                                 Qt::CheckStateRole));
        ASSERT_TRUE(list.setData(list.index(list.rowOfId(wang), list.selectField()), Qt::Unchecked,
                                 Qt::CheckStateRole));
        picker.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
        EXPECT_EQ(picker.result(), QDialog::Rejected);
    }
    EXPECT_EQ(ticked(), QList<qint64>{wang});
    {
        TFrmSelPeople picker;
        picker.MUSELClick(TSelectionMode::TickAll);
        picker.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    }
    EXPECT_EQ(ticked(), (QList<qint64>{zhang, li, wang, server1})) << "全选 writes at once";
}

// Checking a group checks its whole subtree and unchecking clears it. OK ticks only the members
// directly in the checked groups and unticks everyone else; everyone starts ticked here.
TEST_F(RecipientPickerTest, GroupPickerChecksSubtreesAndTicksDirectMembers) {
    QSqlQuery(db()).exec(QStringLiteral("UPDATE People SET IsSelect=1"));
    TFrmSELTREE picker;
    QTreeWidget* tree = picker.tree();
    const QList<QTreeWidgetItem*> roots = tree->findItems(QStringLiteral("本地地址簿"), Qt::MatchExactly);
    ASSERT_EQ(roots.size(), 1);
    QTreeWidgetItem* local = roots.first();
    ASSERT_EQ(local->childCount(), 2);
    local->setCheckState(0, Qt::Checked);
    EXPECT_EQ(local->child(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(local->child(1)->checkState(0), Qt::Checked);
    local->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(local->child(1)->checkState(0), Qt::Unchecked);

    // Only 同事: its members, not its parent's.
    local->child(0)->setCheckState(0, Qt::Checked);
    picker.BtnOKClick();
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(ticked(), QList<qint64>{zhang});
}

// With no group checked, OK unticks every contact.
TEST_F(RecipientPickerTest, GroupPickerWithNothingCheckedUnticksEveryone) {
    QSqlQuery(db()).exec(QStringLiteral("UPDATE People SET IsSelect=1"));
    TFrmSELTREE picker;
    picker.BtnOKClick();
    EXPECT_TRUE(ticked().isEmpty());
}

} // namespace

// The contact picker and the composer's grid of ticked contacts on a list
// longer than one fetch window: counts, ticks and the chosen contacts cover
// rows the grid has not read, and "取消" of the picker undoes ticks set by
// hand in any window.
#include "sms/ui/frmselpeople.h"
#include "sms/ui/recipients.h"

#include "composerfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

namespace {

constexpr int kWindow = 5;
constexpr int kContacts = 12;

class WindowedPickerTest : public TComposerTest {
protected:
    void SetUp() override {
        TComposerTest::SetUp();
        if (HasFatalFailure())
            return;
        for (int i = 0; i < kContacts; ++i)
            ids << contact(QStringLiteral("联系人%1").arg(i), QStringLiteral("1380000%1").arg(1000 + i),
                           QStringLiteral("同事"));
    }
    static void useSmallWindow(TListModel& list) {
        list.setFetchWindow(kWindow);
        list.requery();
        ASSERT_EQ(list.count(), kWindow);
        ASSERT_FALSE(list.fullyFetched());
    }
    static void setTick(TListModel& list, qint64 id, bool tick) {
        const int row = list.rowOfId(id);
        ASSERT_GE(row, 0) << id;
        ASSERT_TRUE(list.setData(list.index(row, list.selectField()), tick ? Qt::Checked : Qt::Unchecked,
                                 Qt::CheckStateRole));
    }
    // The label once the list has counted (a list not read to its end
    // counts in steps from the event loop).
    static QString countText(const QWidget& window) {
        if (const auto* list = window.findChild<TListModel*>()) {
            QElapsedTimer waited;
            waited.start();
            while (!list->countsKnown() && waited.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return window.findChild<QLabel*>(QStringLiteral("LSCNT"))->text();
    }
    void tickInDatabase(const QList<qint64>& which) const {
        QSqlQuery(db()).exec(QStringLiteral("UPDATE People SET IsSelect=0"));
        for (qint64 id : which)
            QSqlQuery(db()).exec(QStringLiteral("UPDATE People SET IsSelect=1 WHERE ID=") +
                                 QString::number(id));
    }
    QList<qint64> allBut(const QList<qint64>& left) const {
        QList<qint64> result;
        for (qint64 id : ids)
            if (!left.contains(id))
                result << id;
        return result;
    }
    QList<qint64> ids;
};

TEST_F(WindowedPickerTest, PickerTickAllCountsAndChoosesRowsNotYetRead) {
    TFrmSelPeople picker;
    TListModel& list = picker.list();
    useSmallWindow(list);
    picker.MUSELClick(TSelectionMode::TickAll);
    EXPECT_EQ(list.count(), kWindow) << "ticking all reads no rows";
    EXPECT_EQ(countText(picker), QStringLiteral("已选[%1]条").arg(kContacts));
    setTick(list, ids[1], false);
    EXPECT_EQ(countText(picker), QStringLiteral("已选[%1]条").arg(kContacts - 1));
    picker.Button1Click();
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(ticked(), allBut({ids[1]})) << "rows never read are chosen too";
}

TEST_F(WindowedPickerTest, PickerCancelUndoesHandTicksInEveryWindowButKeepsTickAll) {
    // Before: only the contact at index 9 (in the second window) is ticked.
    // By hand, in the first and the second window: index 0 and 6 set, 9
    // unticked, the highlighted row 2 set; after 反选 by the tick column's
    // header the same rows are unticked instead. "取消" undoes the hand
    // ticks; 反选 stays.
    for (const bool invertFirst : {false, true}) {
        SCOPED_TRACE(invertFirst ? "after 反选" : "hand ticks only");
        tickInDatabase({ids[9]});
        const QList<qint64> before = invertFirst ? allBut({ids[9]}) : QList<qint64>{ids[9]};
        {
            TFrmSelPeople picker;
            TListModel& list = picker.list();
            useSmallWindow(list);
            if (invertFirst)
                emit picker.grid().tickHeaderClicked();
            setTick(list, ids[0], !invertFirst);
            list.fetchMore({});
            setTick(list, ids[9], false);
            setTick(list, ids[6], !invertFirst);
            picker.grid().view()->selectRow(2);
            picker.MUSELClick(invertFirst ? TSelectionMode::UntickHighlighted
                                          : TSelectionMode::TickHighlighted);
            ASSERT_EQ(ticked().size(), invertFirst ? kContacts - 4 : 3) << "the ticks are written at once";
            EXPECT_EQ(countText(picker), QStringLiteral("已选[%1]条").arg(ticked().size()));
            picker.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
            EXPECT_EQ(picker.result(), QDialog::Rejected);
            EXPECT_EQ(ticked(), before);
        }
        EXPECT_EQ(ticked(), before) << "closing the picker changes nothing more";
    }
}

TEST_F(WindowedPickerTest, TickedGridCoversRowsNotYetReadAndKeepsUntickedRows) {
    tickInDatabase(ids);
    TRecipientPanel panel;
    panel.list().setFetchWindow(kWindow);
    panel.showTickedContacts();
    TListModel& list = panel.list();
    ASSERT_EQ(list.count(), kWindow);
    EXPECT_EQ(countText(panel), QStringLiteral("已选[%1]条").arg(kContacts));
    EXPECT_EQ(panel.recipients().contacts.size(), size_t(kContacts));

    // A row unticked in the grid stays listed, and 全选 ticks it again.
    setTick(list, ids[0], false);
    EXPECT_EQ(list.totalCount(), kContacts);
    const TRecipients less = panel.recipients();
    ASSERT_EQ(less.contacts.size(), size_t(kContacts - 1));
    EXPECT_EQ(less.contacts.back().id, QString::number(ids.back())) << "the last window counts";
    EXPECT_FALSE(less.numbers.contains(QStringLiteral("13800001000")));
    panel.MUSELClick(TSelectionMode::TickAll);
    EXPECT_EQ(ticked(), ids);

    panel.MUSELClick(TSelectionMode::InvertAll);
    EXPECT_TRUE(ticked().isEmpty());
    EXPECT_EQ(list.totalCount(), kContacts) << "unticked rows stay in the grid";
    EXPECT_EQ(countText(panel), QStringLiteral("已选[0]条"));
    EXPECT_TRUE(panel.recipients().contacts.empty());

    // Contacts ticked elsewhere join only when the grid reads the ticks anew.
    panel.MUSELClick(TSelectionMode::TickAll);
    setTick(list, ids[3], false);
    panel.BtnChg2Click();
    EXPECT_TRUE(ticked().isEmpty());
    EXPECT_EQ(list.totalCount(), 0) << "清空号码 empties the grid of ticked contacts";
}

} // namespace

#pragma once
// The contact picker "选择联系人": the account's contacts in a grid with a
// quick search and the selection menu. On "确定" exactly the contacts ticked
// among the rows shown stay ticked in the database; "取消" undoes the ticks
// set by hand (one by one, the highlighted rows, by date), while 全选, 全不选
// and 反选 over the whole list are kept.
//
// The list is read in windows, so a million contacts open at once, and its
// ticks cannot wait in memory. Every tick goes to the database at once; a
// temporary trigger on the picker's connection writes the old tick of every
// row changed by hand into a temporary journal table (once per row), and
// "取消" puts those old ticks back in one transaction. The whole-list
// commands run with the trigger off and then empty the journal: what they
// wrote becomes the state "取消" returns to. Cost: one journal row per row
// changed by hand; nothing per contact of the list.
#include "ui/listframe/listops.h"

#include <QDialog>
#include <QList>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

// Which contacts a picker's result ticks: those with the ids, or the
// members of the groups with the ids.
enum class TTickBy { Contact, Group };
// Unticks every contact of the account, then ticks the chosen ones, in one
// transaction; throws TTextError with nothing changed on failure.
void TickOnlyChosen(TTickBy by, const QList<qint64>& ids);

// Rows read at a time by the recipient lists (the picker, the composer's
// grid of ticked contacts): the contact list's window.
inline constexpr int kContactFetchWindow = 1000;

class TFrmSelPeople : public QDialog {
    Q_OBJECT
public:
    explicit TFrmSelPeople(QWidget* parent = nullptr);
    ~TFrmSelPeople() override;

    TListModel& list() { return *list_; }
    TListGrid& grid() { return *grid_; }

    void Button1Click();
    void Button2Click();
    void MUSELClick(TSelectionMode mode);

protected:
    void reject() override;

private:
    void updateCount();
    QString countText() const;
    // The count comes from the journal of hand ticks (see countText).
    bool journalCounts() const;
    // The journal of hand ticks (see the top of this file).
    void startJournal();
    void journalOn();
    void journalOff();
    // Puts back the ticks the journal holds; throws TTextError with nothing changed.
    void undoHandTicks();
    void dropJournal();
    void execJournal(const QString& statement, const QVariantList& values = {});

    QString journal_; // temp.<table> of ID, old tick; empty: none
    QString trigger_; // temp.<trigger> filling it
    // Ticked contacts when the journal was last emptied; -1: not counted yet.
    qint64 tickedBase_ = -1;

    QLineEdit* search_;         // Edit1
    QPushButton* selectButton_; // BtnSel
    QMenu* selectMenu_;         // PopupSel
    QLabel* countLabel_;        // LSCNT
    QPushButton* okButton_;     // Button1
    QPushButton* cancelButton_; // Button2
    TListModel* list_;          // Query1
    TListGrid* grid_;           // the grid
};

// Opens the picker; true when the operator chose with "确定".
bool PickContacts(QWidget* owner);

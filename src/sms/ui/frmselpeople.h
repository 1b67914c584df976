#pragma once
// The contact picker "选择联系人": the account's contacts in a grid with a
// quick search and the selection menu. On "确定" exactly the contacts ticked
// among the rows shown stay ticked in the database; ticks set by hand are
// kept in the grid until then, so "取消" leaves the database as it was.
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

#pragma once
// The frame every local list stands in: the grid "View1" over the list
// "Query1" on the data module's connection, and the parts the lists share,
// each made by the frame that has it, in the frame's own order: buttons,
// the quick search "Edit1", "选择" with its menu ("BtnSel", "PopupSel"), the
// ticked count "LSCNT" and the date filter ("Date1" … "Date2", "BtnRefresh").
// The frame gives the rules of its list (lists/listquery.h), lays its parts
// out and adds its own; the column layout is kept when the frame goes, and
// a change the data module notes to the list's table refreshes the frame
// while the main window shows it.
//
// Thread affinity: GUI thread, like every widget.
#include "ui/framehost.h"
#include "ui/listframe/listops.h"

#include <QString>

#include <initializer_list>

class QDateEdit;
class QHBoxLayout;
class QLayout;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;

// When the ticked count follows a change of the list.
enum class TCountTiming {
    // At once: a list read whole counts fast.
    AtOnce,
    // The changes of one turn of the event loop are counted once.
    NextTurn,
    // At once, but after a search or a new read a list not read whole is
    // counted after a pause in typing: that count is the slow part of a
    // keystroke.
    AfterTyping,
};

class TGridFrame : public TListFrameBase {
    Q_OBJECT
public:
    // Keeps the column layout of the current node.
    ~TGridFrame() override;

    QString tid() const { return tid_; }
    TListModel& list() { return *list_; }
    TListGrid& grid() { return *grid_; }
    const TListRules& rules() const { return rules_; }
    // The registry key of the current node's column layout.
    QString layoutKey() const { return rules_.layoutKey(tid_); }

    // A choice of the "选择" menu; the count follows.
    void MUSELClick(TSelectionMode mode);

protected:
    // fetchWindow: the rows read at a time as the grid scrolls (0: the
    // whole list at once).
    TGridFrame(const TListRules& rules, int fetchWindow, QWidget* parent);

    QPushButton* addButton(const char* name, const QString& caption, const QString& icon = {});
    // The quick search "Edit1": the hint shows in the empty box, and as its
    // tooltip unless the hint is only a placeholder; minimumWidth 0 leaves
    // the box its own width.
    enum class TSearchHint { PlaceholderOnly, AlsoTooltip };
    QLineEdit* addSearchBox(const QString& hint, TSearchHint shown, int minimumWidth);
    // The width of the text in the search box's font.
    int searchTextWidth(const QString& text) const;
    // "选择" and its menu (with or without 日期选择).
    QPushButton* addSelectButton(TSelectionMenu items);
    // "已选(0)条" until the first count.
    QLabel* addCountLabel();
    // The date filter: "Date1" and "Date2", blank until set (a blank box
    // does not limit the list), then "BtnRefresh" captioned "查询", which
    // refreshes the list. fitDates:
    // the boxes are at least as wide as a date.
    void addDateFilter(bool fitDates);
    // caption, Date1, "到", Date2, 查询 and a gap, in a row of their own.
    QHBoxLayout* dateFilterRow(const QString& caption);
    // The frame's rows from the top, then the grid taking the rest of the
    // height.
    QVBoxLayout* stackRows(std::initializer_list<QLayout*> rows);
    // A date box's text for the list query: empty while the box is blank.
    static QString dateText(const QDateEdit* box);

    // The count follows the list's changes, ticks by the tick column's
    // header and the choices of "选择".
    void countChanges(TCountTiming timing);
    void updateCount();
    // updateCount at the next turn of the event loop, once for the turn.
    void countNextTurn();

    // Opens the node's list (see OpenFrameList); reopens it with the date
    // filter's dates and keeps the current row (see ReopenFrameList).
    void openNode(const QString& node);
    void reopenNode();

    TListModel* list_;                     // Query1
    TListGrid* grid_;                      // View1
    QLineEdit* search_ = nullptr;          // Edit1
    QPushButton* selectButton_ = nullptr;  // BtnSel
    QMenu* selectMenu_ = nullptr;          // PopupSel
    QLabel* countLabel_ = nullptr;         // LSCNT
    QDateEdit* startDate_ = nullptr;       // Date1
    QDateEdit* endDate_ = nullptr;         // Date2
    QPushButton* refreshButton_ = nullptr; // BtnRefresh
    QString tid_;

private:
    void countSoon();

    const TListRules& rules_;
    QTimer* countTimer_ = nullptr;
    bool countPending_ = false;
};

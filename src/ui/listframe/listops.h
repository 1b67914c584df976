#pragma once
// The operations every list frame shares: opening its list for a navigation
// node, refreshing, building the grid's columns, keeping each list's column
// layout in the registry, ticking in bulk, deleting, filtering duplicate
// numbers and exporting to a spreadsheet. Frames keep their node id and
// pass it in; nothing here keeps state of its own.
#include "lists/listmodel.h"
#include "lists/listproxy.h"
#include "lists/listquery.h"
#include "lists/modelops.h"
#include "ui/listframe/listgrid.h"

#include <QString>

#include <functional>

class QLabel;

class QMenu;
class QWidget;

// (Re)opens the frame's list for a node unless it already shows it: the
// query of the rules for the session's account, the columns (built once or
// at every node, as the rules say), the layout of the old node saved where
// nodes keep layouts of their own and that of the new one restored; tid
// becomes newTid. Throws TListError when the list cannot be read.
void OpenFrameList(TListModel& query, TListGrid& view, const TListRules& rules, const QString& endDate,
                   const QString& startDate, QString& tid, const QString& newTid);
// Reads the list again and keeps the current row; the all-contacts list is
// loaded by its first refresh.
void RefreshFrameList(TListModel& query, TListGrid& view);
// Every field hidden unless a column is bound to it; bound fields take the
// column's visibility and caption.
void SyncFieldLabels(TListModel& query, TListGrid& view);
// Recreates the columns and footer summaries: captions from xFld, the
// custom fields "Cust…" from the account's xCust rows of the group (none
// when the group is empty), "序号" for ID.
void BuildGridColumns(TListModel& query, TListGrid& view, const QString& custGroup, bool editable,
                      bool idVisible);
// Writes F = "1"/"0", F + "WIDTH" and F + "VISIBLEIDX" for every column under
// the layout key.
void SaveGridLayout(const TListGrid& view, const QString& layoutKey);
// Default widths, then the stored layout; a stored "0" hides a column only
// with the hide flag.
void RestoreGridLayout(TListGrid& view, const QString& layoutKey, bool hide);

// What ChangeSelection does to the ticks: to every row of the list, to the
// highlighted rows, or by date ("日期选择").
enum class TSelectionMode {
    TickAll,
    UntickAll,
    InvertAll,
    TickHighlighted,
    UntickHighlighted,
    InvertHighlighted,
    ByDate,
};

// The list's "选择" menu ("PopupSel"): 全选, 全不选, 反选, 全选高亮, 全不选高亮,
// 反选高亮 (MUSEL0 … MUSEL5) and, where the list has dates, 日期选择
// (MUSELDATE). Choosing an item runs choose with its mode as a user action.
enum class TSelectionMenu { WithoutDate, WithDate };
QMenu* MakeSelectionMenu(QWidget* owner, TSelectionMenu items, std::function<void(TSelectionMode)> choose);

// Without a column filter and without the walk flag, the *All modes change
// every row of the list's query with one statement (rows hidden by the
// quick search too); otherwise only the grid rows. Returns false when the
// date dialog was cancelled.
bool ChangeSelection(TListModel& query, TListGrid& view, TSelectionMode mode, bool walkGrid);
// A click on the grid's tick column header inverts every tick of the list
// (TSelectionMode::InvertAll with the walk flag); the connection lasts as
// long as both the list and the grid.
void InvertTicksOnHeaderClick(TListModel& query, TListGrid& view, bool walkGrid);

// Asks "删除无法撤销,是否继续", deletes the ticked grid rows from the table and
// reports "成功删除n条记录" (or "没有选中记录"). Returns the rows deleted.
int DeleteSelectedRows(TListModel& query, TListGrid& view, const QString& table);
// Of ticked grid rows sharing a Phone1 only the lowest stays ticked;
// reports "成功过滤n条记录" (or "没有选中记录"). Returns the rows unticked.
int FilterDuplicateNumbers(TListModel& query, TListGrid& view);

// Offers documents folder + "(" + today + ")" + list name + ".xlsx" and writes
// the grid's visible columns and all its rows there. Returns the file
// written, empty when cancelled or failed (the failure is shown).
QString ExportGridToExcel(const QString& listName, TListGrid& grid);
// The writer itself; false with the reason on failure, or with no reason
// when the operator cancelled its progress window (an existing file is then
// left as it was). The rows not read yet are read a batch at a time.
bool WriteGridToXlsx(const TListGrid& grid, const QString& fileName, QString* error = nullptr);

// Reads the frame's list of its current node again with new date texts
// (the message lists' "查询"): same columns, the current row kept.
void ReopenFrameList(TListModel& query, TListGrid& view, const TListRules& rules, const QString& endDate,
                     const QString& startDate, const QString& tid);

// Shows CountSelectedRows in the label. A large list whose counts are not
// known counts in steps from the event loop (TListModel::countInSteps), and
// the label follows when the count is in: a keystroke never waits for it.
void ShowSelectedCount(TListModel& query, QLabel& label);

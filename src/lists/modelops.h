#pragma once
// List operations that need no window: ticks by date, counting, the quick
// search, numbers to names, and refreshing the list the main window shows.
#include "db/numberindex.h"
#include "lists/listmodel.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QObject;

// True when the list is closed or has no rows.
bool IsDataSetEmpty(const TListModel& query);

// True when this year's anniversary of the stored date (Null → false) is
// exactly today + N days. The anniversary is taken in the year of that
// target day, so a date early in January is due in late December; a stored
// 29 February falls on 28 February in other years.
bool IsDateDue(const QVariant& stored, int daysAhead, const QDate& today = QDate::currentDate());

// Choices of the "日期选择" dialog.
struct TSelDateOptions {
    bool born = true;
    bool date1 = false;
    bool date2 = false;
    bool date3 = false;
    // Only dates the contact's record allows (isSendBorn, isSend1…3).
    bool onlyAllowed = false;
    int daysAhead = 0;
};

// Ticks every row of the (quick-searched) list whose chosen date is due and
// unticks the others, in one transaction. Returns the rows ticked.
int SelectRowsByDate(TListModel& query, const TSelDateOptions& options,
                     const QDate& today = QDate::currentDate(), const std::function<void()>& breathe = {});

// Ticked rows among those the quick search lets through.
int SelectedRowCount(const TListModel& query);

// Runs head + " IN (?,…)" + tail on the list's connection for the keys, a
// few hundred at a time (SQLite binds at most some thousands of values per
// statement), binding leading first and then the chunk's keys; returns the
// rows affected. Throws TListError like TListModel::exec.
int ExecOverKeys(TListModel& query, const QString& head, const QVariantList& keys,
                 const QString& tail = QString(), const QVariantList& leading = {});
// "已选[" + n + "]条".
QString CountSelectedRows(const TListModel& query);

// Quick search on (non-blank text) or off.
void ApplyQuickFilter(const QString& text, TListModel& query);
// The quick search's test for one row: name or number contains the text, or
// the name's pinyin initials begin with it (all without case).
bool MatchQuickFilter(const QString& text, const TListModel& query, int row);

// Names of comma-separated numbers looked up by Phone1 in a contact list
// (see TNumberIndex).
TNumberNames ResolveNumberNames(const TListModel& contacts, const QString& numbers);
// The contacts of a list by number, in list order.
TNumberIndex NumberIndexOf(const TListModel& contacts);

// A list frame names the tables it reads and how it refreshes itself (its
// "查询"/"刷新" action); it is forgotten when destroyed. It listens to the
// data module (TDM::tablesChanged): while the main window shows it, a change
// to one of its tables refreshes it. Register once, with the data module there.
void RegisterOpenFrame(QObject* frame, const QStringList& tables, std::function<void()> refresh);
// The frame the main window's work area shows, or null. The main window
// sets it whenever it shows another frame; it clears itself when that frame
// is destroyed. GUI thread only.
void SetShownFrame(QObject* frame);
QObject* ShownFrame();
// Which lists a change touches.
enum class TFrameKind {
    AnyList, // SMS, MMS, contact or phrase list
    SmsList,
    MmsList,
    ContactList,
    MessageList, // SMS or MMS list
};
// The tables the lists of a kind read.
QStringList TablesOf(TFrameKind kind);
// Notes the tables of the kind as changed (TDM::NoteTablesChanged): the
// frame the main window shows refreshes when it reads one of them. An error
// of that refresh is thrown here, to the caller.
void RefreshOpenFrame(TFrameKind kind);

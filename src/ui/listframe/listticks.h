#pragma once
// The ticked rows of a list as the operations on them need them: their keys
// and a few fields read with one statement over the whole list (rows not
// read yet included), or, while the grid shows only some of the rows it has
// read (a column filter or the quick search), the ticked rows of the grid,
// so what the operator sees is what is acted on.
#include "lists/listmodel.h"
#include "lists/listquery.h"
#include "ui/listframe/listgrid.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <vector>

// True when the ticked rows are taken from the grid's rows in memory rather
// than from the database: the list is read in full and the grid shows only
// part of it, or the ticks live only in memory, or the list has no table.
bool TicksFromGrid(const TListModel& list, const TListGrid& grid);

// One ticked row: its key and the fields asked for, in that order.
struct TTickedRecord {
    qint64 id = -1;
    QVariantList values;
};

// The ticked rows of the whole list in key order (in grid order when they
// come from the grid) with the named fields. Throws TListError when the
// statement fails or a name is not a plain field name.
std::vector<TTickedRecord> TickedRecords(const TListModel& list, const TListGrid& grid,
                                         const QStringList& fields);

// Writes assignments ("IsRead=1", with "?" for the values) to every ticked
// row of the list's table that also meets extraCondition (may be empty),
// in one transaction; returns the rows changed. The rows in memory are not
// read again: RequeryKeepingPlace does that. Throws TListError.
int UpdateTickedRows(TListModel& list, const TListGrid& grid, const QString& assignments,
                     const QVariantList& values, const QString& extraCondition = {});

// Reads further windows of the list until the row of the key is read or
// the list has no more rows of lower keys; returns its row, -1 when it is
// not in the list. Throws TListError when a window cannot be read.
int ReadUpToRow(TListModel& list, qint64 id);

// Reads the list again after its rows changed in the database: as many
// rows as were read before, the current row kept.
void RequeryKeepingPlace(TListModel& list, TListGrid& grid);

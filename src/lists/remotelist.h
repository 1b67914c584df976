#pragma once
// Lists over the server's row sets: a remote query's answer, held in a
// client data set, shown through the same list model, grid, footer, layout
// and export as the local lists. Such a list is read-only.
#include "lists/listmodel.h"
#include "remote/clientdataset.h"

// The list kind a row set's column holds.
TFieldKind ListFieldKind(TFieldType type);

// Opens the list with the data set's columns and rows (every row, in the
// data set's order, so list row n is data set row n). An inactive data set
// closes the list.
void OpenDataSetList(TListModel& list, const TClientDataSet& dataSet);

// src/contacts/ui/frmcust.h
#pragma once
#include <QString>
class QWidget;
class TListGrid;
// "自定义属性" for the custom fields of a kind ("1" = contacts). True on OK;
// the caller then rebuilds its columns.
bool EditCustomFields(QWidget* parent, const QString& kind);
// "自定义视图" on a contact grid: chooses its visible columns. True on OK.
bool ChooseVisibleColumns(QWidget* parent, TListGrid& grid);

#pragma once
// The number reader "打开Excel号码": picks a sheet and a column of a workbook
// and returns its numbers for a composer's number box.
#include <QString>
#include <QStringList>

class QWidget;

// Opens the reader on the workbook; true with the chosen numbers on OK,
// false when the operator cancelled or the file could not be read (the
// reader has said why).
bool PickSpreadsheetNumbers(QWidget* owner, const QString& file, QStringList* numbers);

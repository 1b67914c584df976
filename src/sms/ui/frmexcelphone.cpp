#include "sms/ui/frmexcelphone.h"

#include "common/prompter.h"

// Placeholder until the workbook reader is built on it.
bool PickSpreadsheetNumbers(QWidget*, const QString&, QStringList*) {
    ShowInfo(QStringLiteral("打开文件错误"));
    return false;
}

// Stands in for the contact editor until its window is built.
#include "contacts/ui/frmpeople.h"

#include "common/prompter.h"

bool EditContactInList(QWidget*, TListModel&, int, const QString&) {
    ShowInfo(QStringLiteral("此功能尚未完成"));
    return false;
}

bool EditContactById(QWidget*, qint64) {
    ShowInfo(QStringLiteral("此功能尚未完成"));
    return false;
}

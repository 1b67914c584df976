// Stands in for the custom-field dialogs until their windows are built.
#include "contacts/ui/frmcust.h"

#include "common/prompter.h"

bool EditCustomFields(QWidget*, const QString&) {
    ShowInfo(QStringLiteral("此功能尚未完成"));
    return false;
}

bool ChooseVisibleColumns(QWidget*, TListGrid&) {
    ShowInfo(QStringLiteral("此功能尚未完成"));
    return false;
}

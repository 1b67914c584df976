#include "sms/ui/frmselsmsletter.h"

#include "common/prompter.h"

// Placeholder until the picker window is built on it.
bool PickPhrase(QWidget*, QString*) {
    ShowInfo(QStringLiteral("短语库选取窗口尚未完成"));
    return false;
}

#include "sms/ui/frmsendsms.h"

#include "common/prompter.h"

// Placeholder until the composer window is built on it.
void OpenSmsComposer(QWidget*, const QString&, TSmsComposerMode, const QString&) {
    ShowInfo(QStringLiteral("发送短信窗口尚未完成"));
}

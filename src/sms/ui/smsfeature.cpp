/*
 * Registers the SMS side of the client: its list frames, the send's progress hook, and the main
 * window's two SMS commands. It must run before the main window is built, because the window
 * copies supplied commands only in its constructor.
 */
#include "sms/ui/smsfeature.h"

#include "lists/modelops.h"
#include "sms/ui/frameletter.h"
#include "sms/ui/framesms.h"
#include "sms/ui/frmexcelsms.h"
#include "sms/ui/frmprocess.h"
#include "sms/ui/frmsendsms.h"
#include "ui/frmmain.h"

void RegisterSmsFeature() {
    RegisterPhraseFrames();
    RegisterMessageFrames();
    InstallProcessWindowProgress();
    // The SMS composer from the main window: every ticked contact.
    TFrmMain::SupplyCommand(QStringLiteral("BtnSendSMS"), [](TFrmMain& window) {
        OpenSmsComposer(&window, QString(), TSmsComposerMode::Group, QStringLiteral("-1"));
    });
    TFrmMain::SupplyCommand(QStringLiteral("BtnExcelSMS"), [](TFrmMain& window) {
        TFrmExcelSMS dialog(&window);
        dialog.exec();
        // The SMS list is refreshed whatever the dialog returned, since exec's result is not
        // checked.
        RefreshOpenFrame(TFrameKind::SmsList);
    });
}

#include "app/clientparts.h"

#include "account/credentials.h"
#include "account/ui/accountdialogs.h"
#include "account/ui/frmlogin.h"
#include "common/prompter.h"
#include "contacts/contactrecord.h"
#include "contacts/ui/contactsfeature.h"
#include "db/dm.h"
#include "lists/modelops.h"
#include "modem/ui/modemfeature.h"
#include "receive/ui/receivefeature.h"
#include "session/global.h"
#include "sms/reconcile.h"
#include "sms/ui/frmsendsms.h"
#include "sms/ui/smsfeature.h"
#include "ui/frmmain.h"

#include <QApplication>
#include <QTimer>

TClientWindows::TClientWindows() = default;

TClientWindows::~TClientWindows() {
    main_.reset();
    dm_.reset();
}

void TClientWindows::CreateDataModule(TGlobal& global) {
    // The channel needs the proxy password, which lives in the credential store.
    global.settings.ProxyPass = LoadProxyPassword(global.settings.ProxyPass);
    dm_ = std::make_unique<TDM>(global);
}

void TClientWindows::CreateMainWindow() {
    // Made when first needed (shown after the login, or a change of user):
    // the login dialog comes up without waiting for the main window.
    main_.reset();
}

TFrmMain& TClientWindows::mainWindow() {
    if (!main_)
        buildMainWindow();
    return *main_;
}

void TClientWindows::buildMainWindow() {
    // Each feature puts its frames in the registry, hands the main window
    // its commands and fills in the windows the others open from their lists
    // (ui/featurewindows.h).
    RegisterContactsFeature();
    RegisterSmsFeature();
    RegisterModemFeature();
    RegisterReceiveFeature();
    main_ = std::make_unique<TFrmMain>();
    main_->hide();
    main_->setCommand(QStringLiteral("BtnChgUser"), [this] {
        if (startup_)
            startup_->ChangeUser();
    });
    // The SMS composer for one contact's record: contacts and SMS sit side by side.
    SetContactComposer(TComposerKind::Sms, [](qint64 contactId) {
        OpenSmsComposer(QApplication::activeWindow(), QString(), TSmsComposerMode::Contacts,
                        QString::number(contactId));
    });
}

bool TClientWindows::Login(bool changeUser) {
    TFrmLogin dialog(changeUser ? &mainWindow() : nullptr);
    return dialog.exec() == QDialog::Accepted;
}

bool TClientWindows::AccountProfile() {
    TFrmAccReg dialog(nullptr, true);
    return dialog.exec() == QDialog::Accepted;
}

bool TClientWindows::SetData() {
    return dm_ && dm_->SetData();
}

void TClientWindows::ShowMainWindow(bool changeUser) {
    if (!changeUser) {
        mainWindow().show(); // its first show initialises the session
    } else {
        mainWindow().InitSession();
        RefreshOpenFrame(TFrameKind::AnyList);
    }
    // A send the last run left unfinished is settled by the server's logs
    // once the window is up.
    QTimer::singleShot(0, &mainWindow(), [] {
        if (!Global() || Global()->session.IsTry)
            return;
        RunUserAction([] {
            const QString text = ReconcileInterruptedSends();
            if (text.isEmpty())
                return;
            RefreshOpenFrame(TFrameKind::AnyList);
            ShowInfo(text);
        });
    });
}

void TClientWindows::FreeDataModule() {
    main_.reset();
    dm_.reset();
}

#include "app/clientparts.h"

#include "account/credentials.h"
#include "account/ui/accountdialogs.h"
#include "account/ui/frmlogin.h"
#include "common/prompter.h"
#include "contacts/contactrecord.h"
#include "contacts/ui/framepeople.h"
#include "contacts/ui/frmtree1.h"
#include "db/dm.h"
#include "db/maintenance.h"
#include "db/ui/importolddialog.h"
#include "modem/ui/framemodem.h"
#include "modem/ui/frmwavecom.h"
#include "receive/ui/framesendlog.h"
#include "receive/ui/frmrev.h"
#include "remote/remotecall.h"
#include "session/global.h"
#include "sms/reconcile.h"
#include "sms/ui/frameletter.h"
#include "sms/ui/framesms.h"
#include "sms/ui/frmexcelsms.h"
#include "sms/ui/frmprocess.h"
#include "sms/ui/frmsendsms.h"
#include "ui/frmmain.h"
#include "ui/listframe/listops.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

TClientWindows::TClientWindows() = default;

TClientWindows::~TClientWindows() {
    main_.reset();
    dm_.reset();
}

void TClientWindows::CreateDataModule(TGlobal& global) {
    // The channel needs the proxy password, which lives in the credential store.
    global.settings.ProxyPass = LoadProxyPassword(global.settings.ProxyPass);
    TDM::InitServerHook() = [](TGlobal& g) { InitServer(g); };
    dm_ = std::make_unique<TDM>(global);
}

void TClientWindows::CreateMainWindow() {
    // Made when first needed (shown after the login, or a change of user):
    // the login dialog comes up without waiting for the main window.
    main_.reset();
    // The login dialog's database restore.
    TFrmLogin::SetRestoreHandler([](const QString& file) {
        QString error;
        return RestoreDatabase(file, &error) ? QString() : error;
    });
}

TFrmMain& TClientWindows::mainWindow() {
    if (!main_)
        buildMainWindow();
    return *main_;
}

void TClientWindows::buildMainWindow() {
    // Each feature puts its frames in the registry and fills in the windows
    // the others open from their lists (ui/featurewindows.h).
    RegisterContactFrames();
    RegisterPhraseFrames();
    RegisterMessageFrames();
    RegisterModemFrames();
    RegisterServerReportFrames();
    main_ = std::make_unique<TFrmMain>();
    main_->hide();
    TFrmMain* window = main_.get();
    // The server address book: download from the main window, upload from the contact list.
    main_->setCommand(QStringLiteral("muDownPeople"), [window] {
        DownloadServerAddressBook(window, [window] {
            window->BuildNavigation();
            RefreshOpenFrame(TFrameKind::ContactList);
        });
    });
    main_->setCommand(QStringLiteral("BtnChgUser"), [this] {
        if (startup_)
            startup_->ChangeUser();
    });
    main_->setCommand(QStringLiteral("BtnWaveCom"), [window] { ShowModemWindow(window); });
    main_->setCommand(QStringLiteral("BtnExcelSMS"), [window] {
        TFrmExcelSMS dialog(window);
        dialog.exec();
        RefreshOpenFrame(TFrameKind::SmsList);
    });
    main_->setCommand(QStringLiteral("MuImportOldx"), [window] {
        TFrmImportOld dialog(window);
        if (dialog.exec() == QDialog::Accepted)
            window->BuildNavigation();
    });
    main_->setCommand(QStringLiteral("muclear"),
                      [window] { DeleteAllRecords([window] { window->BuildNavigation(); }); });
    main_->setCommand(QStringLiteral("murepair"),
                      [window] { RepairDatabase([window] { window->BuildNavigation(); }); });
    // The SMS composer: from the main window (every ticked contact) and from
    // a contact's record (the contact list's comes with the message frames).
    InstallProcessWindowProgress();
    main_->setCommand(QStringLiteral("BtnSendSMS"), [window] {
        OpenSmsComposer(window, QString(), TSmsComposerMode::Group, QStringLiteral("-1"));
    });
    SetContactComposer(TComposerKind::Sms, [](qint64 contactId) {
        OpenSmsComposer(QApplication::activeWindow(), QString(), TSmsComposerMode::Contacts,
                        QString::number(contactId));
    });
    // "接收信息" and the automatic-receive timer.
    main_->setReceive([window](bool withProgress) { ReceiveNow(window, withProgress); });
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

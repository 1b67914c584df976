#include "app/clientparts.h"

#include "account/credentials.h"
#include "account/ui/accountdialogs.h"
#include "account/ui/frmlogin.h"
#include "app/session/global.h"
#include "contacts/ui/framepeople.h"
#include "contacts/ui/frmtree1.h"
#include "db/dm.h"
#include "db/maintenance.h"
#include "db/ui/importolddialog.h"
#include "remote/remotecall.h"
#include "sms/ui/frameletter.h"
#include "ui/frmmain.h"
#include "ui/listframe/listops.h"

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
    RegisterContactFrames();
    RegisterPhraseFrames();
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
    TFramePeople::SetCommand(QStringLiteral("BtnUp"), [](TFramePeople& frame) {
        UploadContactsToServer(&frame, frame.list());
        return false;
    });
    main_->setCommand(QStringLiteral("BtnChgUser"), [this] {
        if (startup_)
            startup_->ChangeUser();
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
    TFrmLogin::SetRestoreHandler([](const QString& file) {
        QString error;
        return RestoreDatabase(file, &error) ? QString() : error;
    });
}

bool TClientWindows::Login(bool changeUser) {
    TFrmLogin dialog(changeUser ? main_.get() : nullptr);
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
        main_->show(); // its first show initialises the session
        return;
    }
    main_->InitSession();
    RefreshOpenFrame(TFrameKind::AnyList);
}

void TClientWindows::FreeDataModule() {
    main_.reset();
    dm_.reset();
}

#include "app/clientparts.h"

#include "account/credentials.h"
#include "account/ui/accountdialogs.h"
#include "account/ui/frmlogin.h"
#include "common/prompter.h"
#include "contacts/contactrecord.h"
#include "contacts/ui/contactsfeature.h"
#include "contacts/ui/framepeople.h"
#include "contacts/ui/frmcm.h"
#include "contacts/ui/frmimport.h"
#include "contacts/ui/frmpeople.h"
#include "contacts/ui/frmtree1.h"
#include "db/dm.h"
#include "modem/ui/framemodem.h"
#include "modem/ui/modemfeature.h"
#include "receive/ui/receivefeature.h"
#include "session/global.h"
#include "sms/reconcile.h"
#include "sms/ui/framesms.h"
#include "sms/ui/frmsendsms.h"
#include "sms/ui/smsfeature.h"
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
    RegisterContactsFeature();
    RegisterSmsFeature();
    // "加入到联系人" in the message lists: the group dialog with only its OK button.
    const auto chooseGroup = [](QWidget* owner, qint64* group) {
        TFrmCM dialog(owner);
        if (auto* copy = dialog.findChild<QPushButton*>(QStringLiteral("Button2")))
            copy->hide();
        if (auto* move = dialog.findChild<QPushButton*>(QStringLiteral("Button1")))
            move->setText(QStringLiteral("确定"));
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *group = dialog.groupId();
        return true;
    };
    TMessageFrame::SetGroupChooser(chooseGroup);
    RegisterModemFeature();
    TModemFrame::SetGroupChooser(chooseGroup);
    TMessageFrame::SetContactEditor(
        [](QWidget* owner, qint64 contactId) { EditContactById(owner, contactId); });
    RegisterReceiveFeature();
    main_ = std::make_unique<TFrmMain>();
    main_->hide();
    TFramePeople::SetCommand(QStringLiteral("BtnUp"), [](TFramePeople& frame) {
        // Every ticked contact of the group, not only those read so far.
        frame.list().fetchAll();
        UploadContactsToServer(&frame, frame.list());
        return false;
    });
    main_->setCommand(QStringLiteral("BtnChgUser"), [this] {
        if (startup_)
            startup_->ChangeUser();
    });
    TFramePeople::SetCommand(QStringLiteral("BtnImport"), [](TFramePeople& frame) {
        TFrmImportE dialog(&frame, frame.tid(), frame.list());
        dialog.exec();
        return dialog.done();
    });
    TFramePeople::SetCommand(QStringLiteral("BtnImportT"), [](TFramePeople& frame) {
        TFrmImportT dialog(&frame, frame.tid(), frame.list());
        dialog.exec();
        return dialog.done();
    });
    // The SMS composer from the contact list (its group) and from a
    // contact's record; the main window's comes with the SMS part.
    TFramePeople::SetCommand(QStringLiteral("BtnSendSMS"), [](TFramePeople& frame) {
        OpenSmsComposer(&frame, QString(), TSmsComposerMode::Group, frame.tid());
        return true; // the composer may have changed the ticks
    });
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

#include "contacts/ui/contactsfeature.h"

#include "contacts/ui/framepeople.h"
#include "contacts/ui/frmtree1.h"
#include "lists/modelops.h"
#include "ui/frmmain.h"

void RegisterContactsFeature() {
    RegisterContactFrames();
    // The server address book: download from the main window, upload from the contact list.
    TFrmMain::SupplyCommand(QStringLiteral("muDownPeople"), [](TFrmMain& window) {
        DownloadServerAddressBook(&window, [owner = &window] {
            owner->BuildNavigation();
            RefreshOpenFrame(TFrameKind::ContactList);
        });
    });
}

/*
 * Registers the SMS and MMS message lists in the frame registry under their rule names and
 * installs the contact list's group send, which opens the SMS composer on the given group's ticked
 * contacts with no preset text.
 */
#include "sms/ui/framemms.h"

#include "sms/listrules.h"
#include "sms/ui/frmsendsms.h"
#include "ui/featurewindows.h"

void RegisterMessageFrames() {
    TFrameRegistry::instance().add(MessageListRules(TSendTable::Sms).name,
                                   [](QWidget* parent) { return new TFrameSMS(parent); });
    TFrameRegistry::instance().add(MessageListRules(TSendTable::Mms).name,
                                   [](QWidget* parent) { return new TFrameMMS(parent); });
    // The contact list's "发送短信": the composer on the group's ticked contacts.
    FeatureWindows().smsToGroup = [](QWidget* owner, const QString& group) {
        OpenSmsComposer(owner, QString(), TSmsComposerMode::Group, group);
    };
}

#pragma once
// The windows one feature opens from another's lists. A feature's ui/
// folder never includes a sibling's (contacts/ui and sms/ui stand side by
// side), so the feature that has a window fills in its entry here once,
// where it registers its frames, and the other features call the entry. An
// entry not filled in leaves its button off, or says "此功能尚未完成".
//
// Thread affinity: GUI thread.
#include <QString>
#include <QtGlobal>

#include <functional>

class QWidget;

struct TFeatureWindows {
    // The contacts': the group "加入到联系人" puts numbers into (false when
    // cancelled), and the record of a contact ("联系人信息").
    std::function<bool(QWidget* owner, qint64* group)> chooseGroup;
    std::function<void(QWidget* owner, qint64 contactId)> editContact;
    // The messages': the SMS or MMS composer for the ticked contacts of a
    // group (the contact list's "发送短信"/"发送彩信").
    std::function<void(QWidget* owner, const QString& group)> smsToGroup;
    std::function<void(QWidget* owner, const QString& group)> mmsToGroup;
};

TFeatureWindows& FeatureWindows();

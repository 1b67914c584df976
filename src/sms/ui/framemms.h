#pragma once
// The MMS list: the SMS list's twin over the table MMS, without the billed
// count and the content column.
#include "sms/ui/framesms.h"

class TFrameMMS : public TMessageFrame {
    Q_OBJECT
public:
    explicit TFrameMMS(QWidget* parent = nullptr) : TMessageFrame(TMessageKind::Mms, parent) {}
};

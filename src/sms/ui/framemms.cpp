#include "sms/ui/framemms.h"

void RegisterMessageFrames() {
    TFrameRegistry::instance().add(QStringLiteral("TFrameSMS"),
                                   [](QWidget* parent) { return new TFrameSMS(parent); });
    TFrameRegistry::instance().add(QStringLiteral("TFrameMMS"),
                                   [](QWidget* parent) { return new TFrameMMS(parent); });
}

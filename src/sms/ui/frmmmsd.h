#pragma once
// "彩信详细": the SMS detail window's twin for MMS rows, without the billed
// count and with "预览彩信", which shows the package in the viewer.
#include "sms/ui/frmsmsd.h"

class TFrmMMSD : public TFrmMessageDetail {
    Q_OBJECT
public:
    TFrmMMSD(QWidget* owner, TListModel& list, TListGrid& grid);
};

/*
 * Passes the Mms kind, the list and the grid on to TFrmMessageDetail.
 */
#include "sms/ui/frmmmsd.h"

#include <QPushButton>

TFrmMMSD::TFrmMMSD(QWidget* owner, TListModel& list, TListGrid& grid)
    : TFrmMessageDetail(owner, TMessageKind::Mms, list, grid) {}

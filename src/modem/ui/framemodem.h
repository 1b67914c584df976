#pragma once
// The lists of the modem's tables: the outbox SMSW (TFrameSMSW: re-send)
// and the inbox SMSGW (TFrameSMSGW: mark read, reply, filter duplicate
// numbers). One class configured by the table; both have the date filter,
// quick search, ticks, delete, export and "加入到联系人".
// Thread affinity: GUI thread, like every widget.
#include "ui/gridframe.h"

#include <vector>

enum class TModemList { Outbox, Inbox };

class TModemFrame : public TGridFrame {
    Q_OBJECT
public:
    TModemFrame(TModemList kind, QWidget* parent);

    void SetTID(const QString& id, const QString& sysId) override;
    void refreshList() override { BtnRefreshClick(); }

    void BtnRefreshClick();
    void BtnSendClick(); // outbox: back into the worker's queue
    void BtnReadClick(); // inbox
    void BtnPeopleClick();
    void reply(bool mms); // inbox: BtnBack / BtnBackMMS
    void View1SelectionChanged();

private:
    std::vector<int> tickedRows() const;
    void buildColumns();

    TModemList kind_;
    bool markingRead_ = false;
};

class TFrameSMSW : public TModemFrame {
    Q_OBJECT
public:
    explicit TFrameSMSW(QWidget* parent = nullptr) : TModemFrame(TModemList::Outbox, parent) {}
};

class TFrameSMSGW : public TModemFrame {
    Q_OBJECT
public:
    explicit TFrameSMSGW(QWidget* parent = nullptr) : TModemFrame(TModemList::Inbox, parent) {}
};

// Puts both frames in the frame registry under "TFrameSMSW" and "TFrameSMSGW".
void RegisterModemFrames();

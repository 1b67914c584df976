#pragma once
// The lists of the modem's tables: the outbox SMSW (TFrameSMSW: re-send)
// and the inbox SMSGW (TFrameSMSGW: mark read, reply, filter duplicate
// numbers). One class configured by the table; both have the date filter,
// quick search, ticks, delete, export and "加入到联系人".
// Thread affinity: GUI thread, like every widget.
#include "ui/framehost.h"
#include "ui/listframe/listops.h"

#include <functional>

class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

enum class TModemList { Outbox, Inbox };

class TModemFrame : public TListFrameBase {
    Q_OBJECT
public:
    TModemFrame(TModemList kind, QWidget* parent);
    ~TModemFrame() override;

    void SetTID(const QString& id, const QString& sysId) override;
    void refreshList() override { BtnRefreshClick(); }

    TListModel& list() { return *list_; }
    TListGrid& grid() { return *grid_; }

    void BtnRefreshClick();
    void BtnSendClick(); // outbox: back into the worker's queue
    void BtnReadClick(); // inbox
    void BtnPeopleClick();
    void reply(bool mms); // inbox: BtnBack / BtnBackMMS
    void MUSELClick(TSelectionMode mode);
    void View1SelectionChanged();

    // The group "加入到联系人" puts numbers into; false when cancelled.
    using TGroupChooser = std::function<bool(QWidget* owner, qint64* group)>;
    static void SetGroupChooser(TGroupChooser choose);

private:
    QString table() const;
    QString timeField() const;
    std::vector<int> tickedRows() const;
    void updateCount();
    void buildColumns();
    QPushButton* addButton(const char* name, const QString& caption);

    TModemList kind_;
    TListModel* list_;
    TListGrid* grid_;
    QDateEdit* startDate_;
    QDateEdit* endDate_;
    QLineEdit* search_;
    QMenu* selectMenu_;
    QPushButton* selectButton_;
    QLabel* countLabel_;
    QString tid_;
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

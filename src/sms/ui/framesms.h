#pragma once
// The local message lists: the SMS rows (TFrameSMS) and the MMS rows
// (TFrameMMS) of one folder — 0 drafts, 2 sent, 3 failed, 4 received, -1
// all — with the date filter, quick search, ticks, marking read, reply,
// "加入到联系人", send again, delete, export and the detail window. The two
// frames are one class configured by the message kind.
//
// Thread affinity: GUI thread, like every widget.
#include "ui/framehost.h"
#include "ui/listframe/listops.h"

#include <QString>

#include <functional>

class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

enum class TMessageKind { Sms, Mms };

class TMessageFrame : public TListFrameBase {
    Q_OBJECT
public:
    TMessageFrame(TMessageKind kind, QWidget* parent);
    ~TMessageFrame() override;

    // Opens the folder's list; every folder but the drafts shows today's rows.
    void SetTID(const QString& id, const QString& sysId) override;
    void refreshList() override { BtnRefreshClick(); }

    TMessageKind kind() const { return kind_; }
    QString tid() const { return tid_; }
    TListModel& list() { return *list_; }
    TListGrid& grid() { return *grid_; }
    QString layoutKey() const;

    // The handlers, as the buttons and the grid run them.
    void BtnRefreshClick();
    void BtnReadClick();
    void BtnBackClick();
    void BtnBackMMSClick();
    void BtnPeopleClick();
    void BtnSendClick();
    void View1DblClick();
    void MUSELClick(TSelectionMode mode);
    // The current row was changed: a received unread row becomes read.
    void View1SelectionChanged();

    // The windows the list opens that live in other parts of the client,
    // installed once at start-up (tests install their own).
    // The SMS or MMS composer preloaded with typed numbers and contact ids
    // (a comma list that begins with "0").
    using TReplyComposer = std::function<void(QWidget* owner, const QString& numbers, const QString& ids)>;
    static void SetReplyComposer(TMessageKind composer, TReplyComposer open);
    static bool HasReplyComposer(TMessageKind composer);
    static void OpenReplyComposer(TMessageKind composer, QWidget* owner, const QString& numbers,
                                  const QString& ids);
    // The group "加入到联系人" puts numbers into; false when cancelled.
    using TGroupChooser = std::function<bool(QWidget* owner, qint64* group)>;
    static void SetGroupChooser(TGroupChooser choose);
    // The contact record of an id ("联系人信息").
    using TContactEditor = std::function<void(QWidget* owner, qint64 contactId)>;
    static void SetContactEditor(TContactEditor edit);
    static void EditContact(QWidget* owner, qint64 contactId);

private:
    // A date box's text for the list query: empty while the box is blank.
    static QString dateText(const QDateEdit* box);
    QPushButton* addButton(const char* name, const QString& caption, const QString& icon = {});
    void updateCount();
    // updateCount at the next turn of the event loop.
    void scheduleCount();
    void applyFolder();
    void reply(TMessageKind composer);
    QString table() const;

    TMessageKind kind_;
    TListModel* list_;           // Query1
    TListGrid* grid_;            // View1
    QDateEdit* startDate_;       // Date1
    QDateEdit* endDate_;         // Date2
    QPushButton* refreshButton_; // BtnRefresh
    QPushButton* deleteButton_;  // BtnDel
    QPushButton* readButton_;    // BtnRead
    QPushButton* peopleButton_;  // BtnPeople
    QPushButton* exportButton_;  // BtnExport
    QPushButton* filterButton_;  // BtnF
    QLineEdit* search_;          // Edit1
    QPushButton* selectButton_;  // BtnSel
    QMenu* selectMenu_;          // PopupSel
    QLabel* countLabel_;         // LSCNT
    QPushButton* sendButton_;    // BtnSend
    QPushButton* backButton_;    // BtnBack
    QPushButton* backMmsButton_; // BtnBackMMS
    QString tid_;
    bool markingRead_ = false;
    bool countPending_ = false;
};

class TFrameSMS : public TMessageFrame {
    Q_OBJECT
public:
    explicit TFrameSMS(QWidget* parent = nullptr) : TMessageFrame(TMessageKind::Sms, parent) {}
};

// Puts the SMS and MMS lists in the frame registry under "TFrameSMS" and
// "TFrameMMS".
void RegisterMessageFrames();

#pragma once
// The local message lists: the SMS rows (TFrameSMS) and the MMS rows
// (TFrameMMS) of one folder — 0 drafts, 2 sent, 3 failed, 4 received, -1
// all — with the date filter, quick search, ticks, marking read, reply,
// "加入到联系人", send again, delete, export and the detail window. The two
// frames are one class configured by the message kind.
//
// Thread affinity: GUI thread, like every widget.
#include "ui/gridframe.h"
#include "ui/listframe/listticks.h"

#include <QString>

#include <functional>
#include <vector>

class QPushButton;

enum class TMessageKind { Sms, Mms };

class TMessageFrame : public TGridFrame {
    Q_OBJECT
public:
    TMessageFrame(TMessageKind kind, QWidget* parent);

    // Opens the folder's list; every folder but the drafts shows today's rows.
    void SetTID(const QString& id, const QString& sysId) override;
    void refreshList() override { BtnRefreshClick(); }

    TMessageKind kind() const { return kind_; }

    // The handlers, as the buttons and the grid run them.
    void BtnRefreshClick();
    void BtnReadClick();
    void BtnBackClick();
    void BtnBackMMSClick();
    void BtnPeopleClick();
    void BtnSendClick();
    void View1DblClick();
    // The current row was changed: a received unread row becomes read.
    void View1SelectionChanged();

    // The SMS or MMS composer preloaded with typed numbers and contact ids
    // (a comma list that begins with "0"): the SMS composer unless another
    // is installed (tests install their own); the MMS one comes with the
    // MMS composer.
    using TReplyComposer = std::function<void(QWidget* owner, const QString& numbers, const QString& ids)>;
    static void SetReplyComposer(TMessageKind composer, TReplyComposer open);
    static bool HasReplyComposer(TMessageKind composer);
    static void OpenReplyComposer(TMessageKind composer, QWidget* owner, const QString& numbers,
                                  const QString& ids);
    // The contact record of an id ("联系人信息"), from the contacts.
    static void EditContact(QWidget* owner, qint64 contactId);

private:
    void applyFolder();
    void reply(TMessageKind composer);

    TMessageKind kind_;
    QPushButton* deleteButton_;  // BtnDel
    QPushButton* readButton_;    // BtnRead
    QPushButton* peopleButton_;  // BtnPeople
    QPushButton* exportButton_;  // BtnExport
    QPushButton* filterButton_;  // BtnF
    QPushButton* sendButton_;    // BtnSend
    QPushButton* backButton_;    // BtnBack
    QPushButton* backMmsButton_; // BtnBackMMS
    bool markingRead_ = false;
};

class TFrameSMS : public TMessageFrame {
    Q_OBJECT
public:
    explicit TFrameSMS(QWidget* parent = nullptr) : TMessageFrame(TMessageKind::Sms, parent) {}
};

// Puts the SMS and MMS lists in the frame registry under "TFrameSMS" and
// "TFrameMMS", and fills in the messages' windows other features open
// (ui/featurewindows.h).
void RegisterMessageFrames();

// What the message and modem lists do with their ticked rows.
// "加入到联系人": the numbers and names (Phone1, PeopleName) of the ticked
// rows into a group the contacts' chooser gives; numbers the group has are
// passed over, and "加入n个新号码" says how many were added.
void AddTickedNumbersToGroup(TGridFrame& frame);
// The current row of a frame, once received(row) says it was received and
// it is not read yet, becomes read; marking is set meanwhile, and nothing is
// marked while it is set.
void MarkCurrentRowRead(TGridFrame& frame, bool& marking, const std::function<bool(int row)>& received);
// "短信回复"/"彩信回复" to rows (values PID, Phone1): a row with a contact
// replies to the contact, any other to its number; none says there was no
// row. The frame's list is read again after, on the same row.
void ReplyToRows(TGridFrame& frame, TMessageKind composer, const std::vector<TTickedRecord>& rows,
                 const QString& none);

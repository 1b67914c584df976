/*
 * Shows one folder of the local SMS or MMS rows in a grid that reads its rows a window at a time,
 * and acts on the ticked or current rows: mark read, reply, add to a group, send again, delete,
 * export and open the detail window. SetTID opens a folder and then applyFolder sets the row
 * colours and which buttons show for that folder id, so applyFolder must run after the folder is
 * opened. The reply composers sit in one function-local registry shared by every frame, and every
 * frame's reply buttons follow what is installed there. The free helpers take a TGridFrame and
 * work only through its list and grid.
 */
#include "sms/ui/framesms.h"

#include "common/activesend.h"
#include "common/prompter.h"
#include "common/ui/named.h"
#include "session/global.h"
#include "sms/listrules.h"
#include "sms/messagelists.h"
#include "sms/reconcile.h"
#include "sms/sendservice.h"
#include "sms/ui/frmmmsd.h"
#include "sms/ui/frmsendsms.h"
#include "sms/ui/frmsmsd.h"
#include "sms/ui/frmtime.h"
#include "ui/featurewindows.h"

#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTableView>

namespace {

// Rows read at a time: a folder of a million messages opens with its first
// rows and reads the rest as the grid scrolls, as the contact list does.
constexpr int kMessageWindow = 1000;

// The session's UID, or "0" when there is no global state; it is passed as the owner when numbers
// are added to a group.
QString SessionUid() {
    return Global() ? Global()->session.UID : QStringLiteral("0");
}

// With no global state MMS counts as on, so the MMS reply button is shown in any reply folder.
bool IsMmsOn() {
    return !Global() || Global()->settings.IsMMS;
}

// One slot per kind; an empty function means that kind has no reply composer.
struct TReplyComposers {
    TMessageFrame::TReplyComposer sms;
    TMessageFrame::TReplyComposer mms;
};

// Created on first use and shared by every frame. The SMS slot starts with the contact-mode SMS
// composer and the MMS slot starts empty, so MMS reply stays greyed until SetReplyComposer fills
// it.
TReplyComposers& ReplyComposers() {
    static TReplyComposers composers{[](QWidget* owner, const QString& numbers, const QString& ids) {
                                         OpenSmsComposer(owner, numbers, TSmsComposerMode::Contacts, ids);
                                     },
                                     {}};
    return composers;
}

// Any kind other than SMS maps to the MMS table.
TSendTable TableOf(TMessageKind kind) {
    return kind == TMessageKind::Sms ? TSendTable::Sms : TSendTable::Mms;
}

// The colours of the rows by status, in the all-folders list and the inbox.
TRowStyle MessageRowStyle(const TListModel& list, int row, bool allFolders) {
    TRowStyle style;
    // A missing column gives -1, so the flag then reads empty and the row counts as read; no
    // colour or bold applies.
    const int flagField = list.fieldIndex(QStringLiteral("sFlag"));
    const int readField = list.fieldIndex(QStringLiteral("IsRead"));
    const QString flag = flagField >= 0 ? list.displayText(row, flagField).trimmed() : QString();
    const bool unread = readField >= 0 && list.displayText(row, readField).trimmed() == QStringLiteral("否");
    // In the inbox only unread rows stand out, in bold; the status colours below apply only in the
    // all-folders list.
    if (!allFolders) {
        style.bold = unread;
        return style;
    }
    if (flag == QStringLiteral("待发")) {
        style.foreground = QColor(Qt::blue);
    } else if (flag == QStringLiteral("成功")) {
        style.foreground = QColor(0, 128, 0);
    } else if (flag == QStringLiteral("失败")) {
        style.foreground = QColor(Qt::red);
    } else if (flag == QStringLiteral("接收")) {
        if (unread)
            style.bold = true;
        else
            style.foreground = QColor(0, 128, 128);
    }
    return style;
}

} // namespace

// The list rules come from the message table of the kind, and rows are read kMessageWindow at a
// time.
TMessageFrame::TMessageFrame(TMessageKind kind, QWidget* parent)
    : TGridFrame(MessageListRules(TableOf(kind)), kMessageWindow, parent), kind_(kind) {
    addDateFilter(true);
    deleteButton_ = addButton("BtnDel", QStringLiteral("删除记录"));
    readButton_ = addButton("BtnRead", QStringLiteral("标记为已读"));
    peopleButton_ = addButton("BtnPeople", QStringLiteral("加入到联系人"));
    exportButton_ = addButton("BtnExport", QStringLiteral("导出Excel"));
    filterButton_ = addButton("BtnF", QStringLiteral("过滤重复号码"));
    const QString hint = QStringLiteral("姓名/手机/ 拼音首字母");
    addSearchBox(hint, TSearchHint::AlsoTooltip, 0);
    // The box is 40 pixels wider than its hint text, so the hint is not cut off.
    search_->setMinimumWidth(searchTextWidth(hint) + 40);
    addSelectButton(TSelectionMenu::WithoutDate);
    addCountLabel();
    sendButton_ = addButton("BtnSend", QStringLiteral("重新发送"), QStringLiteral("mail-send"));
    backButton_ = addButton("BtnBack", QStringLiteral("短信回复"), QStringLiteral("mail-reply-sender"));
    backMmsButton_ = addButton("BtnBackMMS", QStringLiteral("彩信回复"), QStringLiteral("mail-reply-all"));

    // Two rows: the date filter with the list actions, then the search, selection and count on the
    // left and the send and reply actions on the right.
    auto* dateRow = dateFilterRow(QStringLiteral("提交日期从"));
    for (QPushButton* button : {deleteButton_, readButton_, peopleButton_, exportButton_, filterButton_})
        dateRow->addWidget(button);
    dateRow->addStretch(1);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(search_);
    searchRow->addWidget(selectButton_);
    searchRow->addWidget(countLabel_);
    searchRow->addStretch(1);
    searchRow->addWidget(sendButton_);
    searchRow->addWidget(backButton_);
    searchRow->addWidget(backMmsButton_);
    stackRows({dateRow, searchRow});

    connect(deleteButton_, &QPushButton::clicked, this,
            GuardedAction([this] { DeleteSelectedRows(*list_, *grid_, rules().table); }));
    connect(exportButton_, &QPushButton::clicked, this, GuardedAction([this] {
                // Folder "-1" is the all-folders list, and the export title depends on it and on
                // the kind.
                const bool all = tid_ == QLatin1String("-1");
                const bool sms = kind_ == TMessageKind::Sms;
                ExportGridToExcel(
                    all ? (sms ? QStringLiteral("所有短信列表") : QStringLiteral("所有彩信列表"))
                        : (sms ? QStringLiteral("短信列表") : QStringLiteral("彩信列表")),
                    *grid_);
            }));
    connect(filterButton_, &QPushButton::clicked, this,
            GuardedAction([this] { FilterDuplicateNumbers(*list_, *grid_); }));
    connect(readButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnReadClick(); }));
    connect(peopleButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnPeopleClick(); }));
    connect(sendButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnSendClick(); }));
    connect(backButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnBackClick(); }));
    connect(backMmsButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnBackMMSClick(); }));
    connect(grid_->view(), &QTableView::doubleClicked, this, GuardedAction([this] { View1DblClick(); }));
    // Following the current row marks received rows read as the operator moves through the list.
    connect(grid_->view()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            GuardedAction([this] { View1SelectionChanged(); }));
    countChanges(TCountTiming::NextTurn);
}

// The second argument is ignored. The drafts folder "0" keeps the dates it had; any other folder
// narrows both dates to today before it is opened, so the first read already uses them.
void TMessageFrame::SetTID(const QString& id, const QString&) {
    const QString folder = id.trimmed();
    if (folder != QLatin1String("0")) {
        startDate_->setDate(QDate::currentDate());
        endDate_->setDate(QDate::currentDate());
    }
    openNode(folder);
    // applyFolder reads tid_, so it runs after the folder is opened.
    applyFolder();
    // The first rows are shown before the folder is counted.
    countNextTurn();
}

// Only folder -1 and the inbox 4 get row styles and reply buttons. The styler is cleared for other
// folders so a style from the previous folder does not stay. Mark-read appears only in the inbox,
// and resend is off there.
void TMessageFrame::applyFolder() {
    const bool all = tid_ == QLatin1String("-1");
    const bool inbox = tid_ == QLatin1String("4");
    const bool replies = all || inbox;
    if (replies)
        list_->setRowStyler(
            [all](const TListModel& list, int row) { return MessageRowStyle(list, row, all); });
    else
        list_->setRowStyler({});
    readButton_->setVisible(inbox);
    sendButton_->setEnabled(!inbox);
    backButton_->setVisible(replies);
    // A reply button can be visible but greyed while no composer of its kind is installed.
    backButton_->setEnabled(replies && HasReplyComposer(TMessageKind::Sms));
    backMmsButton_->setVisible(replies && IsMmsOn());
    // Replying by MMS comes with the MMS composer.
    backMmsButton_->setEnabled(replies && HasReplyComposer(TMessageKind::Mms));
}

// The search is cleared first. With no folder opened nothing is read again; otherwise the current
// id is kept across the reopen.
void TMessageFrame::BtnRefreshClick() {
    search_->clear();
    if (tid_.isEmpty())
        return;
    // -1 stands for no current row; an empty list has no row to restore.
    const qint64 current = IsDataSetEmpty(*list_) ? -1 : grid_->currentId();
    reopenNode();
    // The current row may lie past the first window read.
    if (current >= 0 && ReadUpToRow(*list_, current) >= 0)
        grid_->setCurrentId(current);
    countNextTurn();
}

void TMessageFrame::BtnReadClick() {
    grid_->postEdits();
    const int readField = list_->fieldIndex(QStringLiteral("IsRead"));
    if (readField < 0 || IsDataSetEmpty(*list_))
        return;
    // One statement for every ticked row of the list, read or not yet read.
    const QString read = list_->fieldName(readField);
    // COALESCE(IsRead,0)=0 treats a NULL read value as unread. The list is read again, keeping its
    // place, only when the update reports more than zero rows.
    if (UpdateTickedRows(*list_, *grid_, read + QStringLiteral("=1"), {},
                         QStringLiteral("COALESCE(") + read + QStringLiteral(",0)=0")) > 0)
        RequeryKeepingPlace(*list_, *grid_);
}

void TMessageFrame::View1SelectionChanged() {
    // Only the all-folders list and the inbox mark rows read. The received test is TID 4, so sent,
    // failed and draft rows in the all-folders list are left as they are.
    if (tid_ != QLatin1String("-1") && tid_ != QLatin1String("4"))
        return;
    MarkCurrentRowRead(*this, markingRead_,
                       [this](int row) { return list_->value(row, QStringLiteral("TID")).toInt() == 4; });
}

// Reentrancy guard: while marking is set, a call returns at once, so a row change raised by
// setValue does not mark rows again.
void MarkCurrentRowRead(TGridFrame& frame, bool& marking, const std::function<bool(int row)>& received) {
    if (marking)
        return;
    TListModel& list = frame.list();
    const qint64 current = frame.grid().currentId();
    // The call ends without a change when there is no current id, the id is not among the rows
    // read, there is no IsRead column, or the row is not received or already read.
    const int row = current < 0 ? -1 : list.rowOfId(current);
    const int readField = list.fieldIndex(QStringLiteral("IsRead"));
    if (row < 0 || readField < 0 || !received(row) || list.value(row, readField).toBool())
        return;
    // The rollback restores marking after setValue even if setValue throws.
    const QScopedValueRollback guard(marking, true);
    list.setValue(row, readField, true);
}

void TMessageFrame::reply(TMessageKind composer) {
    grid_->postEdits();
    if (IsDataSetEmpty(*list_))
        return;
    // Only received rows are replied to.
    std::vector<TTickedRecord> received;
    // The records carry TID, PID and Phone1. takeFirst removes TID, so each kept record holds PID
    // and Phone1, the order ReplyToRows reads.
    for (TTickedRecord& ticked : TickedRecords(
             *list_, *grid_, {QStringLiteral("TID"), QStringLiteral("PID"), QStringLiteral("Phone1")}))
        if (ticked.values.takeFirst().toInt() == 4)
            received.push_back(std::move(ticked));
    ReplyToRows(*this, composer, received,
                kind_ == TMessageKind::Sms ? QStringLiteral("没有选中收到短信")
                                           : QStringLiteral("没有选中收到彩信"));
}

// PID 1 or more adds the contact id after the leading "0"; a lower PID adds its Phone1 instead.
// Example: (PID 7) and (PID 0, number A) give ids "0,7" and numbers "A". When ids still holds only
// "0" and no number was added, the none message is shown.
void ReplyToRows(TGridFrame& frame, TMessageKind composer, const std::vector<TTickedRecord>& rows,
                 const QString& none) {
    QStringList numbers;
    QStringList ids{QStringLiteral("0")};
    for (const TTickedRecord& row : rows) {
        const qint64 contact = row.values.at(0).toLongLong();
        if (contact < 1)
            numbers << row.values.at(1).toString();
        else
            ids << QString::number(contact);
    }
    if (ids.size() == 1 && numbers.isEmpty()) {
        ShowInfo(none);
        return;
    }
    // After OpenReplyComposer returns, the list is read again and the row that was current is
    // selected again.
    const qint64 current = frame.grid().currentId();
    TMessageFrame::OpenReplyComposer(composer, &frame, numbers.join(u','), ids.join(u','));
    frame.refreshList();
    frame.grid().setCurrentId(current);
}

void TMessageFrame::BtnBackClick() {
    reply(TMessageKind::Sms);
}

void TMessageFrame::BtnBackMMSClick() {
    reply(TMessageKind::Mms);
}

void TMessageFrame::BtnPeopleClick() {
    AddTickedNumbersToGroup(*this);
}

// With no group chooser installed the feature reports itself unfinished. A cancelled chooser adds
// nothing. AddNumbersToGroup returns the count added, which the message shows, and an open contact
// list is refreshed.
void AddTickedNumbersToGroup(TGridFrame& frame) {
    frame.grid().postEdits();
    const auto& chooseGroup = FeatureWindows().chooseGroup;
    if (!chooseGroup) {
        ShowInfo(QStringLiteral("此功能尚未完成"));
        return;
    }
    qint64 group = 0;
    if (!chooseGroup(&frame, &group))
        return;
    QList<std::pair<QString, QString>> numbers;
    for (const TTickedRecord& ticked :
         TickedRecords(frame.list(), frame.grid(), {QStringLiteral("Phone1"), QStringLiteral("PeopleName")}))
        numbers.append({ticked.values.at(0).toString(), ticked.values.at(1).toString()});
    const int added = AddNumbersToGroup(frame.list().database(), SessionUid(), group, numbers);
    RefreshOpenFrame(TFrameKind::ContactList);
    ShowInfo(QStringLiteral("加入") + QString::number(added) + QStringLiteral("个新号码"));
}

// Steps in order: confirm the resend, ask a send time, collect the ticked ids, settle them,
// recount, confirm the totals, then send. Cancelling the first prompt or the time prompt leaves
// the list as it is; an empty settlement or a cancelled total refreshes it.
void TMessageFrame::BtnSendClick() {
    RefuseWhileSending();
    grid_->postEdits();
    if (IsDataSetEmpty(*list_))
        return;
    if (AskOkCancel(QStringLiteral("你将要发送选中的记录,不管是否发送成功都将重新发送,是否继续?")) !=
        TAnswer::Ok)
        return;
    QString delay;
    if (!AskSendTime(this, &delay))
        return;
    const qint64 current = grid_->currentId();
    QList<qint64> ids;
    // Received rows (TID 4) are never sent again.
    for (const TTickedRecord& ticked : TickedRecords(*list_, *grid_, {QStringLiteral("TID")}))
        if (ticked.values.at(0).toInt() != 4)
            ids << ticked.id;
    const TSendTable sendTable = TableOf(kind_);
    ids = SettleBeforeResend(sendTable, ids);
    if (ids.isEmpty()) {
        BtnRefreshClick();
        return;
    }
    const TResendCount total = RecountRows(sendTable, ids);
    // With zero numbers the click ends with no prompt and no refresh.
    if (total.numbers == 0)
        return;
    // MMS has no billing counts, so only the SMS question shows the billed and long-billed totals.
    const QString question =
        kind_ == TMessageKind::Sms
            ? QStringLiteral("共发送[%1]个手机号码,计费条数[%2,长短信计费条数[%3]\r\n点确定发送，取消不保存")
                  .arg(total.numbers)
                  .arg(total.billed)
                  .arg(total.longBilled)
            : QStringLiteral("共发送[%1]个手机号码,点确定发送，取消不保存").arg(total.numbers);
    if (AskOkCancel(question) != TAnswer::Ok) {
        BtnRefreshClick();
        return;
    }
    // The destructor runs when the scope ends, whether the batches return or throw. It refreshes
    // the list and restores the current row, and the catch keeps a failing refresh from escaping a
    // destructor.
    struct TAfter {
        TMessageFrame* frame;
        qint64 row;
        ~TAfter() {
            try {
                frame->BtnRefreshClick();
                frame->grid_->setCurrentId(row);
            } catch (...) {
                // The send's own report was shown; the list is read at the next "查询".
            }
        }
    } after{this, current};
    TSendRows rows = PrepareResend(sendTable, ids, delay);
    if (sendTable == TSendTable::Sms)
        SendSmsBatches(rows);
    else
        SendMmsBatches(rows);
}

// The detail dialog runs modally on the list and the grid's current row. SMS and MMS have separate
// detail windows.
void TMessageFrame::View1DblClick() {
    if (IsDataSetEmpty(*list_) || grid_->currentId() < 0)
        return;
    if (kind_ == TMessageKind::Sms) {
        TFrmSMSD detail(this, *list_, *grid_);
        detail.exec();
    } else {
        TFrmMMSD detail(this, *list_, *grid_);
        detail.exec();
    }
}

// Installing an empty function removes a kind's composer, and HasReplyComposer then reports false.
void TMessageFrame::SetReplyComposer(TMessageKind composer, TReplyComposer open) {
    (composer == TMessageKind::Sms ? ReplyComposers().sms : ReplyComposers().mms) = std::move(open);
}

bool TMessageFrame::HasReplyComposer(TMessageKind composer) {
    return static_cast<bool>(composer == TMessageKind::Sms ? ReplyComposers().sms : ReplyComposers().mms);
}

void TMessageFrame::OpenReplyComposer(TMessageKind composer, QWidget* owner, const QString& numbers,
                                      const QString& ids) {
    const TReplyComposer& open = composer == TMessageKind::Sms ? ReplyComposers().sms : ReplyComposers().mms;
    // An empty slot shows the unfinished notice instead of opening anything.
    if (!open) {
        ShowInfo(QStringLiteral("此功能尚未完成"));
        return;
    }
    open(owner, numbers, ids);
}

void TMessageFrame::EditContact(QWidget* owner, qint64 contactId) {
    // The contact editor comes from FeatureWindows and follows the same rule: no editor, only a
    // notice.
    const auto& edit = FeatureWindows().editContact;
    if (!edit) {
        ShowInfo(QStringLiteral("此功能尚未完成"));
        return;
    }
    edit(owner, contactId);
}

/*
 * Builds the contact list frame on the grid frame base: a search row, a command row of send
 * buttons and an edit panel, and a red path caption, with each button connected to one command.
 * SetTID opens a group node and then sets which buttons are on from the node's SYSID; it must run
 * before any command that relies on tid_. Commands post the grid's pending edits first, then call
 * the shared list, import, upload and group helpers, and refresh the count or the list afterwards.
 * RegisterContactFrames adds the frame to the frame registry and supplies the group chooser and
 * contact editor that the message lists call.
 */
#include "contacts/ui/framepeople.h"

#include "common/prompter.h"
#include "common/ui/named.h"
#include "contacts/contactgroups.h"
#include "contacts/contactlist.h"
#include "contacts/ui/frmcm.h"
#include "contacts/ui/frmcust.h"
#include "contacts/ui/frmimport.h"
#include "contacts/ui/frmpeople.h"
#include "contacts/ui/frmtree1.h"
#include "db/searchindex.h"
#include "session/global.h"
#include "ui/featurewindows.h"
#include "ui/listframe/listticks.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Contacts read at a time while the grid scrolls.
constexpr int kContactWindow = 1000;

QString SessionUid() {
    // Without a global session the uid is "0".
    return Global() ? Global()->session.UID : QStringLiteral("0");
}

// Long walks let the window repaint without taking new input meanwhile.
void Breathe() {
    // ExcludeUserInputEvents lets paint and timer events through while clicks and keys wait in the
    // queue.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The frame's controls stay off while a long command runs.
struct TDisabled {
    QWidget* widget;
    // The widget is turned off when the guard is made and back on in the destructor, which also
    // runs when the block is left by an exception.
    explicit TDisabled(QWidget* w) : widget(w) { widget->setEnabled(false); }
    ~TDisabled() { widget->setEnabled(true); }
};

// Runs an import window on the group; true when it imported rows.
template <typename TImportWindow> bool Import(QWidget* owner, const QString& group, const TListModel& list) {
    // The dialog is modal; only its done() flag tells the caller to refresh, whatever exec()
    // returned.
    TImportWindow dialog(owner, group, list);
    dialog.exec();
    return dialog.done();
}

// The path caption is red, dark or light to stand out from the skin's background.
class TPathLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        // The colour depends on the parent's palette, so it is checked again whenever the style or
        // the parent changes.
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::ParentChange)
            recolour();
    }
    void showEvent(QShowEvent* event) override {
        QLabel::showEvent(event);
        recolour();
    }

private:
    void recolour() {
        const QWidget* under = parentWidget() ? parentWidget() : this;
        // Lightness below 128 counts as dark. Example: a window colour of lightness 40 gives the
        // light red #ff8080; one of 240 gives the dark red #c00000.
        const bool dark = under->palette().color(QPalette::Window).lightness() < 128;
        const QString sheet = dark ? QStringLiteral("QLabel { color: #ff8080; background: transparent; }")
                                   : QStringLiteral("QLabel { color: #c00000; background: transparent; }");
        // setStyleSheet sends a StyleChange event, which calls recolour again; this comparison
        // stops that loop.
        if (styleSheet() != sheet)
            setStyleSheet(sheet);
    }
};

} // namespace

TFramePeople::TFramePeople(QWidget* parent) : TGridFrame(ContactListRules(), kContactWindow, parent) {
    // A large address book shows its first contacts at once; the rest are
    // read as the grid scrolls (kContactWindow at a time).
    const QString hint = QStringLiteral("姓名/手机/ 拼音首字母");
    addSearchBox(hint, TSearchHint::AlsoTooltip, 0);
    // The search box is kept at least as wide as its hint text plus 40 pixels.
    search_->setMinimumWidth(searchTextWidth(hint) + 40);
    addSelectButton(TSelectionMenu::WithDate);
    addCountLabel();
    filterButton_ = addButton("BtnF", QStringLiteral("过滤重复号码"));
    refreshButton_ = addButton("BtnRefresh", QStringLiteral("刷新"));
    viewButton_ = addButton("BtnCustview", QStringLiteral("自定义视图"));
    customButton_ = addButton("BtnCust", QStringLiteral("自定义属性"));

    // The send buttons show only an icon, so the tooltip is their only caption.
    smsButton_ = addButton("BtnSendSMS", QString(), QStringLiteral("mail-message-new"));
    smsButton_->setToolTip(QStringLiteral("发送短信"));
    mmsButton_ = addButton("BtnSendMMS", QString(), QStringLiteral("mail-send"));
    mmsButton_->setToolTip(QStringLiteral("发送彩信"));
    // The edit buttons sit in their own panel named PanelEdit inside the command row.
    editPanel_ = new QWidget(this);
    editPanel_->setObjectName(QStringLiteral("PanelEdit"));
    addContactButton_ = addButton("BtnAdd", QString(), QStringLiteral("contact-new"));
    addContactButton_->setToolTip(QStringLiteral("增加联系人"));
    deleteButton_ = addButton("BtnDel", QStringLiteral("删除联系人"));
    moveButton_ = addButton("BtnCM", QStringLiteral("修改分组"));
    uploadButton_ = addButton("BtnUp", QStringLiteral("上传联系人"));
    importButton_ = addButton("BtnImport", QStringLiteral("导入Excel"));
    importTextButton_ = addButton("BtnImportT", QStringLiteral("导入文本"));
    exportButton_ = addButton("BtnExport", QStringLiteral("导出Excel"));
    pathLabel_ = Named(new TPathLabel(this), "LPATH");

    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(search_);
    searchRow->addWidget(selectButton_);
    searchRow->addWidget(countLabel_);
    searchRow->addWidget(filterButton_);
    searchRow->addWidget(refreshButton_);
    searchRow->addStretch(1);
    searchRow->addWidget(viewButton_);
    searchRow->addWidget(customButton_);

    auto* panelLayout = new QHBoxLayout(editPanel_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* button : {addContactButton_, deleteButton_, moveButton_, uploadButton_, importButton_,
                                importTextButton_, exportButton_})
        panelLayout->addWidget(button);
    auto* commandRow = new QHBoxLayout;
    commandRow->addWidget(smsButton_);
    commandRow->addWidget(mmsButton_);
    commandRow->addWidget(editPanel_);
    commandRow->addStretch(1);

    // The path caption goes in at position 2 of the layout stackRows returns.
    stackRows({searchRow, commandRow})->insertWidget(2, pathLabel_);

    connect(filterButton_, &QPushButton::clicked, this,
            GuardedAction([this] { FilterDuplicateNumbers(*list_, *grid_); }));
    connect(refreshButton_, &QPushButton::clicked, this, GuardedAction([this] { refreshList(); }));
    connect(addContactButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnAddClick(); }));
    connect(deleteButton_, &QPushButton::clicked, this, GuardedAction([this] {
                // The path caption is only rewritten when a row was deleted, because the count in
                // it has changed.
                if (DeleteSelectedRows(*list_, *grid_, rules().table) > 0)
                    updatePath();
            }));
    connect(moveButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnCMClick(); }));
    connect(exportButton_, &QPushButton::clicked, this, GuardedAction([this] {
                // The all-contacts list is node "0" here as everywhere else in this frame.
                ExportGridToExcel(tid_ == QLatin1String("0") ? QStringLiteral("所有联系人列表")
                                                             : QStringLiteral("联系人列表"),
                                  *grid_);
            }));
    connect(customButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnCustClick(); }));
    connect(viewButton_, &QPushButton::clicked, this,
            GuardedAction([this] { ChooseVisibleColumns(this, *grid_); }));
    connect(smsButton_, &QPushButton::clicked, this, GuardedAction([this] { sendToGroup(false); }));
    connect(mmsButton_, &QPushButton::clicked, this, GuardedAction([this] { sendToGroup(true); }));
    connect(uploadButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnUpClick(); }));
    connect(importButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnImportClick(); }));
    connect(importTextButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnImportTClick(); }));
    connect(grid_->view(), &QTableView::doubleClicked, this, GuardedAction([this] { View1DblClick(); }));
    countChanges(TCountTiming::AfterTyping);
    // This runs before any node is open, so tid_ has not been set by SetTID yet.
    setButtons(sysId_);
}

void TFramePeople::SetTID(const QString& id, const QString& sysId) {
    openNode(id.trimmed());
    // A blank SYSID is taken as "0", a local group. setButtons reads tid_, so it runs after
    // openNode.
    sysId_ = sysId.trimmed().isEmpty() ? QStringLiteral("0") : sysId.trimmed();
    setButtons(sysId_);
    updateCount();
    // The MMS button is shown when there is no global session or its settings allow MMS.
    mmsButton_->setVisible(!Global() || Global()->settings.IsMMS);
    path_ = GroupPath(list_->database(), SessionUid(), tid_);
    pathLabel_->setText(GroupPathCaption(path_, list_->totalCount()));
}

void TFramePeople::setButtons(const QString& sysId) {
    // Everything that changes or exports contacts is off in the server address book.
    const bool panel = sysId == QLatin1String("0");
    // Add, delete and upload need a real local group, not the all-contacts node "0". Example:
    // sysId "0" with tid_ "0" turns on move, export and both imports, while add, delete and upload
    // stay off.
    const bool inGroup = panel && !tid_.isEmpty() && tid_ != QLatin1String("0");
    addContactButton_->setEnabled(inGroup);
    deleteButton_->setEnabled(inGroup);
    uploadButton_->setEnabled(inGroup);
    moveButton_->setEnabled(panel);
    exportButton_->setEnabled(panel);
    importButton_->setEnabled(panel);
    importTextButton_->setEnabled(panel);
    // The composers come from the messages, once they are there.
    smsButton_->setEnabled(static_cast<bool>(FeatureWindows().smsToGroup));
    mmsButton_->setEnabled(static_cast<bool>(FeatureWindows().mmsToGroup));
}

void TFramePeople::updatePath() {
    pathLabel_->setText(GroupPathCaption(path_, list_->totalCount()));
}

void TFramePeople::refreshList() {
    // The search box is cleared even when no node is open.
    search_->clear();
    if (tid_.isEmpty())
        return;
    {
        // Contacts another tool wrote meanwhile are found by the search again.
        TWaitCursor wait;
        QSqlDatabase db = list_->database();
        CatchUpContactSearch(db);
    }
    RefreshFrameList(*list_, *grid_);
    updatePath();
}

void TFramePeople::BtnAddClick() {
    grid_->postEdits();
    if (EditContactInList(this, *list_, -1, tid_))
        updatePath();
}

void TFramePeople::View1DblClick() {
    if (IsDataSetEmpty(*list_))
        return;
    const QModelIndex current = grid_->view()->currentIndex();
    // The view row is mapped to the model row; with no current cell, row -1 ends the call.
    const int row = current.isValid() ? grid_->sourceRow(current.row()) : -1;
    if (row < 0)
        return;
    EditContactInList(this, *list_, row, tid_);
}

void TFramePeople::BtnCustClick() {
    if (!EditCustomFields(this, QStringLiteral("1")))
        return;
    // Columns are rebuilt before the stored layout and labels are applied to them.
    BuildGridColumns(*list_, *grid_, rules().customFields, rules().editable, true);
    // The all-contacts list keeps its layout under "…Gridall" (node "0"), as on opening.
    RestoreGridLayout(*grid_, layoutKey(), rules().storedHides);
    SyncFieldLabels(*list_, *grid_);
}

void TFramePeople::BtnCMClick() {
    grid_->postEdits();
    TFrmCM dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    MoveOrCopyTicked(dialog.action(), dialog.groupId());
}

void TFramePeople::MoveOrCopyTicked(TGroupAction action, qint64 destination) {
    grid_->postEdits();
    // Copying into the group already shown stops with a message before anything changes.
    if (action == TGroupAction::Copy && QString::number(destination) == tid_)
        ShowInfoAndAbort(QStringLiteral("目的地和当前一样"));
    // The current contact is remembered so that the grid can return to it after a move has
    // requeried the list.
    const qint64 current = grid_->currentId();
    int processed = 0;
    {
        TDisabled disabled(this);
        TWaitCursor wait;
        // The ticked rows the grid shows (read or not), from the last to the first.
        std::vector<qint64> ids;
        for (const TTickedRecord& record : TickedRecords(*list_, *grid_, {}))
            ids.push_back(record.id);
        std::reverse(ids.begin(), ids.end());
        processed = MoveOrCopyContactIds(*list_, ids, destination, action, Breathe);
        // Only a move requeries the list, and only when at least one row was processed.
        if (processed > 0 && action == TGroupAction::Move) {
            list_->requery();
            SyncFieldLabels(*list_, *grid_);
            updatePath();
        }
        grid_->setCurrentId(current);
    }
    if (processed == 0)
        ShowInfo(QStringLiteral("没有选中记录"));
    else
        ShowInfo(QStringLiteral("成功处理[") + QString::number(processed) + QStringLiteral("]条记录"));
}

void TFramePeople::BtnUpClick() {
    grid_->postEdits();
    // Every ticked contact of the group, not only those read so far.
    list_->fetchAll();
    UploadContactsToServer(this, *list_);
}

void TFramePeople::BtnImportClick() {
    grid_->postEdits();
    // The list is refreshed only when the dialog reports that it imported rows.
    if (Import<TFrmImportE>(this, tid_, *list_))
        refreshList();
}

void TFramePeople::BtnImportTClick() {
    grid_->postEdits();
    if (Import<TFrmImportT>(this, tid_, *list_))
        refreshList();
}

void TFramePeople::sendToGroup(bool mms) {
    grid_->postEdits();
    const auto& compose = mms ? FeatureWindows().mmsToGroup : FeatureWindows().smsToGroup;
    // Without a supplied composer the button just shows a message.
    if (!compose) {
        ShowInfo(QStringLiteral("此功能尚未完成"));
        return;
    }
    compose(this, tid_);
    // The composer may have changed the ticks.
    refreshList();
}

void RegisterContactFrames() {
    // The factory is keyed by the rules' name, the same rules the constructor passes to
    // TGridFrame.
    TFrameRegistry::instance().add(ContactListRules().name,
                                   [](QWidget* parent) { return new TFramePeople(parent); });
    // "加入到联系人" in the message lists: the group dialog with only its OK button.
    FeatureWindows().chooseGroup = [](QWidget* owner, qint64* group) {
        TFrmCM dialog(owner);
        // Button2 is hidden and Button1 renamed; a missing button is passed over. Only an accepted
        // dialog writes *group.
        if (auto* copy = dialog.findChild<QPushButton*>(QStringLiteral("Button2")))
            copy->hide();
        if (auto* move = dialog.findChild<QPushButton*>(QStringLiteral("Button1")))
            move->setText(QStringLiteral("确定"));
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *group = dialog.groupId();
        return true;
    };
    FeatureWindows().editContact = [](QWidget* owner, qint64 contactId) {
        EditContactById(owner, contactId);
    };
}

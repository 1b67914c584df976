/*
 * Shows the account's server address-book groups as a tree, lets the operator add, rename or
 * delete them on the server, and picks the target group for an upload. Each group change runs one
 * remote statement, then re-reads the whole group list and re-selects the group that was current
 * before. UploadContactsToServer runs the dialog modally. After "导入" accepts it, the function
 * reads the chosen group and the keep-existing box from the dialog, which is still alive, and only
 * then sends. DownloadServerAddressBook needs no dialog: it confirms, downloads with the window
 * disabled, re-reads the local group model and calls the caller's rebuild callback.
 */
#include "contacts/ui/frmtree1.h"

#include "common/prompter.h"
#include "common/ui/named.h"
#include "contacts/serverbook.h"
#include "db/dm.h"
#include "remote/remotecall.h"
#include "session/global.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <map>

namespace {

// Each tree item stores its group's server id under this role; FindGroup and currentGroup read it
// back from there.
constexpr int kGroupIdRole = Qt::UserRole + 1;

// True with no global state or in a trial session; both server-book commands refuse to run then.
bool IsGuest() {
    return !Global() || Global()->session.IsTry;
}

// Searches every level of the tree, not only the top rows, for the first item whose id role equals
// id. Returns an invalid index when no item has that id.
QModelIndex FindGroup(const QStandardItemModel& model, qint64 id) {
    const QModelIndexList found =
        model.match(model.index(0, 0), kGroupIdRole, id, 1, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.first();
}

} // namespace

TFrmTree1::TFrmTree1(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmTree1"));
    setWindowTitle(QStringLiteral("选择目的地"));
    resize(360, 420);
    groups_ = new QStandardItemModel(this);
    tree_ = Named(new QTreeView(this), "Tree1");
    tree_->setModel(groups_);
    tree_->setHeaderHidden(true);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // The four group buttons come from one table, so each button differs only in its caption,
    // object name and the action it passes on.
    auto* buttons = new QVBoxLayout;
    const struct {
        const char* name;
        const char* caption;
        TServerGroupAction action;
    } groupButtons[] = {
        {"BtnAddRoot", "新增根", TServerGroupAction::AddRoot},
        {"BtnAddChild", "新增下级", TServerGroupAction::AddChild},
        {"BtnRename", "修改", TServerGroupAction::Rename},
        {"BtnDelete", "删除", TServerGroupAction::Delete},
    };
    for (const auto& one : groupButtons) {
        auto* button = Named(new QPushButton(QString::fromUtf8(one.caption), this), one.name);
        // Only "导入" is the default button, so Enter imports instead of pressing whichever group
        // button last had focus.
        button->setAutoDefault(false);
        // The action is copied into its own lambda, so each button calls GroupButtonClick with its
        // own action.
        const TServerGroupAction action = one.action;
        connect(button, &QPushButton::clicked, this,
                GuardedAction([this, action] { GroupButtonClick(action); }));
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    auto* importButton = Named(new QPushButton(QStringLiteral("导入"), this), "BtnImport");
    importButton->setDefault(true);
    auto* closeButton = Named(new QPushButton(QStringLiteral("关闭"), this), "BtnClose");
    closeButton->setAutoDefault(false);
    buttons->addWidget(importButton);
    buttons->addWidget(closeButton);
    keepExisting_ = Named(new QCheckBox(QStringLiteral("如果服务器号码已存在不更新"), this), "CheckBox1");
    // Starts checked: by default, numbers already on the server are left unchanged.
    keepExisting_->setChecked(true);

    auto* top = new QHBoxLayout;
    top->addWidget(tree_, 1);
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(keepExisting_);

    connect(importButton, &QPushButton::clicked, this, GuardedAction([this] { BtnImportClick(); }));
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    // The groups are read during construction. On a connection error the tree opens empty after
    // the message.
    loadGroups();
}

bool TFrmTree1::loadGroups() {
    // The result set stays in cds_ after the read, and groupCount reports its row count.
    RemoteGetSql(ServerGroupsSql(AccountUid()), cds_);
    // The model is emptied before the answer is checked, so a failed read leaves an empty tree and
    // not a stale one.
    groups_->clear();
    if (!cds_.Active()) {
        ShowInfo(QStringLiteral("连接错误,请重试"));
        return false;
    }
    // Two passes: the first creates one item per id, the second attaches each item to its father.
    // This way a child row may come before its father's row.
    std::map<qint64, QStandardItem*> byId;
    std::vector<std::pair<QStandardItem*, qint64>> items;
    for (int row = 0; row < cds_.RecordCount(); ++row) {
        const qint64 id = cds_.Value(row, QStringLiteral("ID")).toLongLong();
        // A repeated ID is skipped, so the first row with that id wins.
        if (byId.count(id))
            continue;
        auto* item = new QStandardItem(cds_.Value(row, QStringLiteral("GroupName")).toString());
        item->setEditable(false);
        item->setData(id, kGroupIdRole);
        byId[id] = item;
        items.emplace_back(item, cds_.Value(row, QStringLiteral("FatherID")).toLongLong());
    }
    // Example: rows (5,"A",0), (7,"B",5), (3,"C",9) give A at the top with B under it, and C at
    // the top because father 9 is not in the list. Father 0 or less, or an item that names itself
    // as father, also goes to the top.
    for (auto& [item, father] : items) {
        const auto parent = byId.find(father);
        if (father > 0 && parent != byId.end() && parent->second != item)
            parent->second->appendRow(item);
        else
            groups_->appendRow(item);
    }
    tree_->expandAll();
    return true;
}

// Returns the server id from the selected item's role. Returns -1 when nothing is selected, which
// every caller checks before acting.
qint64 TFrmTree1::currentGroup() const {
    const QModelIndex current = tree_->currentIndex();
    return current.isValid() ? current.data(kGroupIdRole).toLongLong() : -1;
}

// Does nothing when the id is no longer in the tree, for example after that group was deleted.
void TFrmTree1::setCurrentGroup(qint64 id) {
    const QModelIndex found = FindGroup(*groups_, id);
    if (found.isValid())
        tree_->setCurrentIndex(found);
}

bool TFrmTree1::keepExisting() const {
    return keepExisting_->isChecked();
}

// ok is true only when the operator pressed 确定. The name comes back trimmed, so a name of spaces
// counts as empty.
QString TFrmTree1::askName(const QString& initial, bool* ok) {
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("InputGroupName"));
    dialog.setWindowTitle(QStringLiteral("系统提示"));
    dialog.setLabelText(QStringLiteral("输入分组名称"));
    dialog.setTextValue(initial);
    dialog.setOkButtonText(QStringLiteral("确定"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    *ok = dialog.exec() == QDialog::Accepted;
    return dialog.textValue().trimmed();
}

void TFrmTree1::GroupButtonClick(TServerGroupAction action) {
    // Read before any server call. It is reused for the statement and for re-selecting after the
    // reload.
    const qint64 current = currentGroup();
    if (action == TServerGroupAction::AddChild && current == -1)
        ShowInfoAndAbort(QStringLiteral("请先选择上级分组"));
    if ((action == TServerGroupAction::Rename || action == TServerGroupAction::Delete) && current == -1)
        ShowInfoAndAbort(QStringLiteral("请先选择分组"));
    const QString uid = AccountUid();
    QString sql;
    // A group can be deleted only after the server reports it holds no numbers. A failed check is
    // reported apart from a group that still has numbers.
    if (action == TServerGroupAction::Delete) {
        switch (CheckServerGroupEmpty(current)) {
        case TGroupDeleteCheck::Failed:
            ShowInfoAndAbort(QStringLiteral("查询失败，请重试"));
        case TGroupDeleteCheck::HasNumbers:
            ShowInfoAndAbort(QStringLiteral("本分组存在明细，不能删除"));
        case TGroupDeleteCheck::Empty:
            break;
        }
        sql = ServerGroupDeleteSql(uid, current);
    } else {
        // Only a rename offers the current caption for editing. Both adds start from an empty
        // name.
        const QString oldName = action == TServerGroupAction::Rename
                                    ? tree_->currentIndex().data(Qt::DisplayRole).toString()
                                    : QString();
        bool ok = false;
        const QString name = askName(oldName, &ok);
        // Cancel, an empty name or an unchanged name ends the click without a server call.
        if (!ok || name.isEmpty() || name == oldName)
            return;
        if (action == TServerGroupAction::Rename)
            sql = ServerGroupRenameSql(uid, current, name);
        else
            sql = ServerGroupAddSql(uid, name, action == TServerGroupAction::AddChild ? current : 0);
    }
    int result = 0;
    {
        TWaitCursor wait;
        result = RemoteExecSql(sql);
    }
    // A negative result from RemoteExecSql means the statement failed.
    if (result < 0)
        ShowInfoAndAbort(QStringLiteral("更新失败"));
    // Re-reads the whole list rather than patching the tree, so the tree matches the server after
    // every change.
    loadGroups();
    setCurrentGroup(current);
    tree_->expandAll();
}

// The upload needs a target, so the dialog is accepted only while a group is selected.
void TFrmTree1::BtnImportClick() {
    if (currentGroup() == -1)
        ShowInfoAndAbort(QStringLiteral("请先选择分组"));
    accept();
}

void UploadContactsToServer(QWidget* owner, const TListModel& list) {
    if (IsGuest())
        ShowInfoAndAbort(QStringLiteral("试用无此功能"));
    // A stack object: after exec returns, its selection and check box can still be read.
    TFrmTree1 dialog(owner);
    if (dialog.exec() != QDialog::Accepted)
        return;
    TBookUpload result;
    {
        TWaitCursor wait;
        // The callback repaints the window during a long upload but excludes user input, so
        // nothing can start a second command meanwhile.
        result = UploadTickedContacts(list, dialog.currentGroup(), dialog.keepExisting(), AccountUid(), [] {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    }
    if (result.failed) {
        // On failure the count of contacts already uploaded is shown next to the server's answer.
        ShowInfo(QStringLiteral("更新发生失败:") + result.answer + QStringLiteral("(已上传") +
                 QString::number(result.sent) + QStringLiteral("条联系人)"));
        return;
    }
    // listed is the number of contacts taken from the list, and sent is the number actually
    // uploaded.
    ShowInfo(QStringLiteral("已经更新") + QString::number(result.listed) + QStringLiteral("中的") +
             QString::number(result.sent) + QStringLiteral("条联系人"));
}

bool DownloadServerAddressBook(QWidget* owner, const std::function<void()>& rebuilt) {
    if (IsGuest())
        ShowInfoAndAbort(QStringLiteral("试用无此功能"));
    if (AskOkCancel(QStringLiteral(
            "你是否要从服务器下载所有联系人信息,本地信息不会被删除\r\n此操作可能耗时较长")) != TAnswer::Ok)
        return false;
    TBookDownload result;
    {
        // The window stays disabled while the download runs.
        QWidget* window = owner ? owner->window() : QApplication::activeWindow();
        if (window)
            window->setEnabled(false);
        // The guard re-enables the window when the block ends, whether the download returns or
        // throws.
        const auto enable = qScopeGuard([window] {
            if (window)
                window->setEnabled(true);
        });
        TWaitCursor wait;
        // Uses the data module's connection when one exists, otherwise Qt's default connection.
        const QSqlDatabase db = DM() ? DM()->Conn() : QSqlDatabase::database();
        result = DownloadServerBook(
            db, AccountUid(), [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    }
    // Each failure returns false without requerying, since nothing local is to be shown as
    // changed.
    switch (result.outcome) {
    case TBookDownloadOutcome::ConnectionFailed:
        ShowInfo(QStringLiteral("连接错误,请重试"));
        return false;
    case TBookDownloadOutcome::Failed:
        ShowInfo(QStringLiteral("更新失败:") + result.error);
        return false;
    case TBookDownloadOutcome::Done:
        break;
    }
    // Re-reads the local group model so the new server groups appear before the caller rebuilds
    // its navigation.
    if (DM() && DM()->QPeopleCat)
        DM()->QPeopleCat->Requery();
    if (rebuilt)
        rebuilt();
    ShowInfo(QStringLiteral("更新完成"));
    return true;
}

/*
 * Builds a checkable tree of the account's contact groups from the PeopleCat table, reading each
 * level by its parent id and starting from 0, and passes the checked ids to TickOnlyChosen when
 * the operator confirms. Checking or unchecking an item copies that state to all its descendants,
 * and propagating_ keeps those copies from re-entering the handler. Each item carries its group id
 * under kGroupRole.
 */
#include "sms/ui/frmseltree.h"

#include "common/prompter.h"
#include "common/ui/appearance.h"
#include "common/ui/named.h"
#include "db/dm.h"
#include "session/global.h"
#include "sms/ui/frmselpeople.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kGroupRole = Qt::UserRole + 1;

struct TGroupRow {
    qint64 id;
    QString name;
};

// Rows come back ordered by ID. A failed query throws TTextError with the driver's message, so a
// caller gets either all the children of parentId or none of them.
std::vector<TGroupRow> GroupsUnder(qint64 parentId) {
    QSqlQuery query(DM()->Conn());
    query.prepare(QStringLiteral("SELECT ID, CatName FROM PeopleCat WHERE UID=? AND UPID=? ORDER BY ID"));
    query.addBindValue(AccountUid());
    query.addBindValue(parentId);
    if (!query.exec())
        throw TTextError(QStringLiteral("读取分组失败:") + query.lastError().text());
    std::vector<TGroupRow> rows;
    while (query.next())
        rows.push_back({query.value(0).toLongLong(), query.value(1).toString()});
    return rows;
}

QTreeWidgetItem* NewItem(const TGroupRow& group) {
    auto* item = new QTreeWidgetItem(QStringList{group.name});
    item->setData(0, kGroupRole, group.id);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    item->setIcon(0, ThemeIcon(QStringLiteral("folder")));
    return item;
}

// Walks depth-first with the parent first, so a checked parent is listed before its checked
// children and both appear. Partly checked items are not collected.
void CollectChecked(const QTreeWidgetItem* item, QList<qint64>& ids) {
    if (item->checkState(0) == Qt::Checked)
        ids << item->data(0, kGroupRole).toLongLong();
    for (int i = 0; i < item->childCount(); ++i)
        CollectChecked(item->child(i), ids);
}

// Only descendants are set, because the item itself already holds the state that triggered the
// change.
void CheckSubtree(QTreeWidgetItem* item, Qt::CheckState state) {
    for (int i = 0; i < item->childCount(); ++i) {
        item->child(i)->setCheckState(0, state);
        CheckSubtree(item->child(i), state);
    }
}

} // namespace

TFrmSELTREE::TFrmSELTREE(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("选择分组"));
    resize(276, 338);
    tree_ = Named(new QTreeWidget(this), "Tree1");
    tree_->setHeaderHidden(true);
    tree_->setIconSize(QSize(16, 16));
    auto* ok = Named(new QPushButton(QStringLiteral("确定"), this), "BtnOK");
    ok->setDefault(true);
    auto* close = Named(new QPushButton(QStringLiteral("关闭"), this), "BtnClose");
    close->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree_, 1);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, GuardedAction([this] { BtnOKClick(); }));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(tree_, &QTreeWidget::itemChanged, this, &TFrmSELTREE::itemChanged);
    fill();
}

void TFrmSELTREE::fill() {
    tree_->clear();
    // With no open database the tree stays empty.
    if (!DM() || !DM()->IsOpen())
        return;
    // Keeps itemChanged from reaching the handler while items are built and added.
    QSignalBlocker quiet(tree_);
    for (const TGroupRow& root : GroupsUnder(0)) {
        QTreeWidgetItem* item = NewItem(root);
        tree_->addTopLevelItem(item);
        QList<qint64> path{root.id};
        addChildren(item, root.id, path);
    }
    tree_->expandAll();
}

// path holds the ids from the root down to parent. Each child is pushed before the recursion and
// popped after it, so siblings never see each other's ids. For example, if 5 lists 3 as a child
// and 3 lists 5, then path [5,3] makes the inner 5 be skipped.
void TFrmSELTREE::addChildren(QTreeWidgetItem* parent, qint64 parentId, QList<qint64>& path) {
    for (const TGroupRow& group : GroupsUnder(parentId)) {
        // A group listed as its own ancestor would never end.
        if (path.contains(group.id))
            continue;
        QTreeWidgetItem* item = NewItem(group);
        parent->addChild(item);
        path << group.id;
        addChildren(item, group.id, path);
        path.removeLast();
    }
}

void TFrmSELTREE::itemChanged(QTreeWidgetItem* item, int column) {
    // The flag stops the nested setCheckState calls from re-entering this handler. Only column 0
    // carries the check box.
    if (propagating_ || column != 0)
        return;
    propagating_ = true;
    CheckSubtree(item, item->checkState(0));
    propagating_ = false;
}

QList<qint64> TFrmSELTREE::checkedGroups() const {
    QList<qint64> ids;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
        CollectChecked(tree_->topLevelItem(i), ids);
    return ids;
}

void TFrmSELTREE::BtnOKClick() {
    TickOnlyChosen(TTickBy::Group, checkedGroups());
    accept();
}

bool PickGroups(QWidget* owner) {
    TFrmSELTREE dialog(owner);
    return dialog.exec() == QDialog::Accepted;
}

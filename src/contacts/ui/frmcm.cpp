/*
 * Builds the move/copy dialog: a read-only tree of the account's contact groups, filled from the
 * data module's group query, and two buttons that record an action and the current node's group id
 * before closing with accept. Each node holds its group id under kGroupIdRole; selectGroup
 * searches for it and choose reads it back. Callers should read action() and groupId() only after
 * an accepted exec, because Close rejects and leaves both unchanged.
 */
#include "contacts/ui/frmcm.h"

#include "common/prompter.h"
#include "common/ui/appearance.h"
#include "common/ui/named.h"
#include "db/datamodel.h"
#include "db/dm.h"
#include "db/grouptree.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <map>

namespace {

// Custom item role that holds the group's ID apart from its display text, so two groups with the
// same name stay distinct.
constexpr int kGroupIdRole = Qt::UserRole + 1;

} // namespace

TFrmCM::TFrmCM(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmCM"));
    setWindowTitle(QStringLiteral("移动复制"));
    groups_ = new QStandardItemModel(this);
    tree_ = Named(new QTreeView(this), "Tree1");
    tree_->setModel(groups_);
    tree_->setHeaderHidden(true);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    moveButton_ = Named(new QPushButton(QStringLiteral("移动到选中组"), this), "Button1");
    copyButton_ = Named(new QPushButton(QStringLiteral("复制到选中组"), this), "Button2");
    closeButton_ = Named(new QPushButton(QStringLiteral("关闭"), this), "Button4");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(moveButton_);
    buttons->addWidget(copyButton_);
    buttons->addStretch(1);
    buttons->addWidget(closeButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree_, 1);
    layout->addLayout(buttons);
    resize(360, 420);

    // Both buttons go through choose. It does nothing when no node is current, so the dialog stays
    // open until a group is picked.
    connect(moveButton_, &QPushButton::clicked, this, GuardedAction([this] { choose(TGroupAction::Move); }));
    connect(copyButton_, &QPushButton::clicked, this, GuardedAction([this] { choose(TGroupAction::Copy); }));
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
    buildTree();
}

void TFrmCM::buildTree() {
    groups_->clear();
    // With no data module or no group query, the tree stays empty and neither button can accept.
    TDataSetModel* cats = DM() ? DM()->QPeopleCat : nullptr;
    if (!cats)
        return;
    // The groups as the data module holds them now (a group just added included).
    cats->Requery();
    // byId finds a parent's item by its ID. items and links keep the query's row order, so
    // parents[at] belongs to items[at].
    std::map<qint64, QStandardItem*> byId;
    std::vector<QStandardItem*> items;
    std::vector<TGroupLink> links;
    for (int row = 0; row < cats->rowCount(); ++row) {
        const qint64 id = cats->Value(row, QStringLiteral("ID")).toLongLong();
        auto* item = new QStandardItem(cats->Value(row, QStringLiteral("CatName")).toString());
        item->setEditable(false);
        item->setData(id, kGroupIdRole);
        item->setIcon(ThemeIcon(QStringLiteral("folder")));
        byId.emplace(id, item);
        items.push_back(item);
        links.push_back({id, cats->Value(row, QStringLiteral("UPID")).toLongLong()});
    }
    // Parents that loop are cut, so every group is offered.
    const std::vector<qint64> parents = GroupTreeParents(links);
    for (size_t at = 0; at < items.size(); ++at) {
        // A group with a nonzero parent is nested under that parent's item, and one with zero goes
        // to the top level. Example: rows (ID 5, UPID 0) and (ID 7, UPID 5) put 5 at the root with
        // 7 beneath it.
        if (parents[at] != 0)
            byId.at(parents[at])->appendRow(items[at]);
        else
            groups_->appendRow(items[at]);
    }
    tree_->expandAll();
}

bool TFrmCM::selectGroup(qint64 id) {
    // Searches the whole tree from the first root, descending into children, for one node whose id
    // role equals id exactly.
    const QModelIndexList found =
        groups_->match(groups_->index(0, 0), kGroupIdRole, id, 1, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty())
        return false;
    tree_->setCurrentIndex(found.first());
    return true;
}

void TFrmCM::choose(TGroupAction action) {
    const QModelIndex current = tree_->currentIndex();
    if (!current.isValid())
        return;
    action_ = action;
    // The id comes from the node's role data, not its caption.
    groupId_ = current.data(kGroupIdRole).toLongLong();
    accept();
}

/*
 * Phrase picker: a tree of phrase groups from LetterCat for the account plus those stored under
 * UID -1, beside a grid of the current group's phrases from Letter. loadGroups builds the tree and
 * shows the first root's phrases; changing the tree's current item reloads the grid through
 * showGroup; double-clicking a phrase stores its trimmed text and accepts. PickPhrase runs the
 * dialog modally and returns that text. A failed query shows a message and leaves the model as far
 * as it was filled.
 */
#include "sms/ui/frmselsmsletter.h"

#include "common/prompter.h"
#include "common/ui/named.h"
#include "db/dm.h"
#include "session/global.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QSplitter>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>

#include <map>

namespace {

// Each tree item carries its group ID under this role; the currentChanged handler and loadGroups
// read it back.
constexpr int kGroupIdRole = Qt::UserRole + 1;

QSqlDatabase Database() {
    // Without DM() the queries run on Qt's default connection.
    return DM() ? DM()->Conn() : QSqlDatabase::database();
}

} // namespace

TFrmSelSmsLetter::TFrmSelSmsLetter(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmSelSmsLetter"));
    setWindowTitle(QStringLiteral("双击选择短语库"));
    resize(685, 392);
    groups_ = new QStandardItemModel(this);
    groups_->setObjectName(QStringLiteral("Query2"));
    phrases_ = new QStandardItemModel(this);
    phrases_->setObjectName(QStringLiteral("Query3"));
    phrases_->setHorizontalHeaderLabels({QStringLiteral("内容")});

    tree_ = Named(new QTreeView(this), "Tree1");
    tree_->setModel(groups_);
    tree_->setHeaderHidden(true);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_ = Named(new QTableView(this), "View1");
    grid_->setModel(phrases_);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setWordWrap(true);
    grid_->verticalHeader()->setVisible(false);
    grid_->horizontalHeader()->setStretchLastSection(true);

    auto* splitter = new QSplitter(this);
    splitter->addWidget(tree_);
    splitter->addWidget(grid_);
    splitter->setStretchFactor(1, 1);
    // Starting widths add up to the dialog's 685; the stretch factor gives any extra width to the
    // grid.
    splitter->setSizes({200, 485});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(splitter);

    loadGroups();
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, GuardedAction([this] {
                const QModelIndex current = tree_->currentIndex();
                // Clearing the model can move the current index to an invalid one, which must not
                // trigger a query.
                if (current.isValid())
                    showGroup(current.data(kGroupIdRole).toLongLong());
            }));
    connect(grid_, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { RunUserAction([this, index] { choose(index.row()); }); });
}

void TFrmSelSmsLetter::loadGroups() {
    groups_->clear();
    QSqlQuery query(Database());
    query.prepare(QStringLiteral("SELECT ID, UPID, CatName FROM LetterCat WHERE UID=? OR UID=? ORDER BY ID"));
    query.addBindValue(AccountUid());
    // Groups stored under UID -1 are listed beside the account's own.
    query.addBindValue(QStringLiteral("-1"));
    if (!query.exec()) {
        ShowInfo(QStringLiteral("读取短语分组失败:") + query.lastError().text());
        return;
    }
    // Two passes: the first makes one item per ID (a duplicate ID keeps its first row), the second
    // attaches each to its parent, so a parent read after its child is still found; rows (3, UPID
    // 7) then (7, null) put 3 under 7.
    std::map<qlonglong, QStandardItem*> byId;
    std::vector<std::pair<QStandardItem*, QVariant>> items;
    while (query.next()) {
        const qlonglong id = query.value(0).toLongLong();
        if (byId.count(id))
            continue;
        auto* item = new QStandardItem(query.value(2).toString());
        item->setEditable(false);
        item->setData(id, kGroupIdRole);
        byId[id] = item;
        items.emplace_back(item, query.value(1));
    }
    for (auto& [item, parentId] : items) {
        // A null UPID, an unknown UPID or a UPID equal to the group's own ID makes the item a
        // root.
        const auto parent = parentId.isNull() ? byId.end() : byId.find(parentId.toLongLong());
        if (parent != byId.end() && parent->second != item)
            parent->second->appendRow(item);
        else
            groups_->appendRow(item);
    }
    tree_->expandAll();
    if (groups_->rowCount() > 0) {
        tree_->setCurrentIndex(groups_->index(0, 0));
        // The currentChanged connection is made only after loadGroups returns, so the first
        // group's phrases are loaded here directly.
        showGroup(groups_->index(0, 0).data(kGroupIdRole).toLongLong());
    }
}

void TFrmSelSmsLetter::showGroup(qint64 group) {
    // removeRows keeps the "内容" header that clear() would drop.
    phrases_->removeRows(0, phrases_->rowCount());
    QSqlQuery query(Database());
    query.prepare(QStringLiteral("SELECT Content FROM Letter WHERE TID=? ORDER BY ID"));
    query.addBindValue(group);
    if (!query.exec()) {
        ShowInfo(QStringLiteral("读取短语失败:") + query.lastError().text());
        return;
    }
    while (query.next()) {
        auto* item = new QStandardItem(query.value(0).toString());
        item->setEditable(false);
        phrases_->appendRow(item);
    }
    // Word wrap is on, so rows grow to fit long phrases.
    grid_->resizeRowsToContents();
}

void TFrmSelSmsLetter::choose(int row) {
    // Ignores an invalid index such as row -1.
    if (row < 0 || row >= phrases_->rowCount())
        return;
    content_ = phrases_->item(row, 0)->text().trimmed();
    accept();
}

bool PickPhrase(QWidget* owner, QString* content) {
    TFrmSelSmsLetter dialog(owner);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // A null content pointer only reports whether a phrase was chosen.
    if (content)
        *content = dialog.content();
    return true;
}

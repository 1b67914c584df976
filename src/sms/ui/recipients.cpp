/*
 * Builds the recipient panel of the send windows. On the left are the group tree and the contact
 * grid with tick boxes; on the right is a memo of typed numbers. Dragging a group onto the grid
 * ticks its contacts, and dropping it on the memo appends their numbers. Ticks are written
 * straight to People.IsSelect. A temporary trigger journals each row's first old tick, and the
 * destructor writes the journal back, so the panel's tick changes are restored when it closes.
 * `recipients()` merges the memo's numbers with the ticked rows of the grid's query.
 */
#include "sms/ui/recipients.h"

#include "common/files.h"
#include "common/prompter.h"
#include "common/registry.h"
#include "common/text.h"
#include "common/ui/appearance.h"
#include "common/ui/named.h"
#include "db/datamodel.h"
#include "db/dm.h"
#include "db/searchindex.h"
#include "session/global.h"
#include "sms/ui/frmexcelphone.h"
#include "sms/ui/frmselpeople.h"
#include "sms/ui/frmseltree.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>

namespace {

// Group drags carry "id;upid;sysId" as Latin-1 text under this format.
const QString kGroupMime = QStringLiteral("application/x-wrenmms-group");
// Each tree item keeps the same "id;upid;sysId" text under this role.
constexpr int kNodeRole = Qt::UserRole + 1;

// Sorts in string order, then drops adjacent duplicates. ["3","10","3"] becomes ["10","3"].
QStringList SortedUnique(QStringList numbers) {
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// The local address book root, the server address book root, or a group.
enum class TGroupKind { LocalRoot, ServerRoot, Group };

// Only UPID 0 with SYSID 0 or -1 is a root. Every other pair, including UPID 0 with any other
// SYSID, is an ordinary group.
TGroupKind KindOf(const TGroupNode& node) {
    if (node.upid == 0 && node.sysId == 0)
        return TGroupKind::LocalRoot;
    if (node.upid == 0 && node.sysId == -1)
        return TGroupKind::ServerRoot;
    return TGroupKind::Group;
}

// The tree's groups, dragged as TGroupNode.
class TGroupModel : public QStandardItemModel {
public:
    using QStandardItemModel::QStandardItemModel;
    QStringList mimeTypes() const override { return {kGroupMime}; }
    // Only the first selected item is dragged. Item text that does not split into three parts
    // gives no drag data.
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        if (indexes.isEmpty())
            return nullptr;
        const QStringList parts = indexes.first().data(kNodeRole).toString().split(u';');
        if (parts.size() != 3)
            return nullptr;
        return GroupMimeData({parts.at(0).toLongLong(), parts.at(1).toLongLong(), parts.at(2).toLongLong()});
    }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
};

} // namespace

// Returns a new object that the caller or the drag owns.
QMimeData* GroupMimeData(const TGroupNode& node) {
    auto* data = new QMimeData;
    data->setData(kGroupMime,
                  QStringLiteral("%1;%2;%3").arg(node.id).arg(node.upid).arg(node.sysId).toLatin1());
    return data;
}

// Fails on null data, a missing format, a count other than three, or any part that is not an
// integer. On failure `*node` is left untouched. "5;2;0" reads as id 5, upid 2, sysId 0.
bool GroupFromMimeData(const QMimeData* data, TGroupNode* node) {
    if (!data || !data->hasFormat(kGroupMime))
        return false;
    const QList<QByteArray> parts = data->data(kGroupMime).split(';');
    if (parts.size() != 3)
        return false;
    bool ok[3] = {false, false, false};
    const TGroupNode read{parts[0].toLongLong(&ok[0]), parts[1].toLongLong(&ok[1]),
                          parts[2].toLongLong(&ok[2])};
    if (!ok[0] || !ok[1] || !ok[2])
        return false;
    *node = read;
    return true;
}

// Splits on ASCII or full-width commas and on whitespace, and drops empty pieces. "139, 138，139\n"
// gives ["138","139"]. The pieces are not checked to be digits.
QStringList ParseNumberList(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[,，\\s]+"));
    return SortedUnique(text.split(separators, Qt::SkipEmptyParts));
}

// Keeps only what `ExtractPhones` finds in the text, split on its commas, then sorted with
// duplicates removed.
QStringList FilterNumberList(const QString& text) {
    return SortedUnique(ExtractPhones(text.trimmed()).split(u',', Qt::SkipEmptyParts));
}

bool SaveTextFile(const QString& file, const QString& text, QString* errorText) {
    QString lines = text;
    // CRLF is collapsed to LF first, so lines that already end in CRLF do not become CR CR LF when
    // every LF is widened.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(u'\n', QStringLiteral("\r\n"));
    return WriteWholeFile(file, ToAnsi(lines), errorText);
}

// ---------------------------------------------------------------------------

TNumberMemo::TNumberMemo(QWidget* parent) : QPlainTextEdit(parent) {}

bool TNumberMemo::canInsertFromMimeData(const QMimeData* source) const {
    return source && (source->hasFormat(kGroupMime) || source->hasText());
}

// A dropped group is reported by signal and inserts no text. Plain text is inserted at the cursor,
// and only then is `textPasted` emitted.
void TNumberMemo::insertFromMimeData(const QMimeData* source) {
    TGroupNode node;
    if (GroupFromMimeData(source, &node)) {
        emit groupDropped(node);
        return;
    }
    if (!source || !source->hasText())
        return;
    textCursor().insertText(source->text());
    emit textPasted();
}

// The base handler runs first, so its word selection happens before the signal.
void TNumberMemo::mouseDoubleClickEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

// Select All is handled here and never reaches the base handler.
void TNumberMemo::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------------------

TRecipientPanel::TRecipientPanel(QWidget* parent) : QWidget(parent) {
    tree_ = Named(new QTreeView(this), "TreeCat");
    groups_ = new TGroupModel(this);
    tree_->setModel(groups_);
    tree_->setHeaderHidden(true);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setDragEnabled(true);
    tree_->setDragDropMode(QAbstractItemView::DragOnly);
    tree_->setDefaultDropAction(Qt::CopyAction);

    // Without an open data module the list uses Qt's default connection.
    list_ = new TListModel(DM() && DM()->IsOpen() ? DM()->Conn() : QSqlDatabase::database(), this);
    list_->setObjectName(QStringLiteral("Query1"));
    // The list reads rows in windows of this size, so counts and recipients query the database
    // rather than the rows read so far.
    list_->setFetchWindow(kContactFetchWindow);
    grid_ = Named(new TListGrid(this), "View1");
    grid_->setListModel(list_);
    grid_->setFooterVisible(false);
    // The viewport's drag events go to `eventFilter`, which accepts only group drags.
    grid_->view()->viewport()->setAcceptDrops(true);
    grid_->view()->viewport()->installEventFilter(this);

    const auto button = [this](const char* name, const QString& caption) {
        auto* made = Named(new QPushButton(caption, this), name);
        made->setAutoDefault(false);
        return made;
    };
    groupsButton_ = button("BtnCHGG", QStringLiteral("选择组别"));
    peopleButton_ = button("BtnCHG", QStringLiteral("选择号码"));
    clearButton_ = button("BtnChg2", QStringLiteral("清空号码"));
    selectButton_ = button("BtnSel", QStringLiteral("选择"));
    selectMenu_ =
        MakeSelectionMenu(this, TSelectionMenu::WithDate, [this](TSelectionMode mode) { MUSELClick(mode); });
    auto* hint = Named(new QLabel(QStringLiteral("拖动组到人员列表"), this), "Label3");
    hint->setStyleSheet(QStringLiteral("QLabel { color: #0000c0; }"));
    countLabel_ = Named(new QLabel(QStringLiteral("选中人员"), this), "LSCNT");

    numbersBox_ = Named(new QGroupBox(QStringLiteral("发送号码"), this), "GroupBox1");
    memo_ = Named(new TNumberMemo(numbersBox_), "Memo1");
    // A list of tens of thousands of numbers is one line: wrapping it at word
    // boundaries takes minutes, wrapping anywhere a fraction of a second.
    memo_->setWordWrapMode(QTextOption::WrapAnywhere);
    memo_->setPlaceholderText(QStringLiteral("输入号码,以逗号分隔,双击更改显示框大小"));
    memo_->setToolTip(memo_->placeholderText());
    readButton_ = button("Button4", QStringLiteral("从文件读入号码(Excel或Txt)"));
    saveButton_ = button("Button3", QStringLiteral("保存号码到文本"));
    filterButton_ = button("BtnFilter", QStringLiteral("过滤号码"));
    autoFilter_ = Named(new QCheckBox(QStringLiteral("自动过滤"), this), "CheckBox1");
    numberCount_ = Named(new QLabel(this), "LMCNT"); // "共[n]个" once filtered
    waitPanel_ = Named(new QLabel(QStringLiteral("本操作可能时间较长，请等待"), this), "PanelINFO");
    waitPanel_->setAlignment(Qt::AlignCenter);
    waitPanel_->setStyleSheet(QStringLiteral("QLabel { background: #ffffe0; border: 1px solid #808080; }"));
    waitPanel_->hide();

    auto* left = new QVBoxLayout;
    auto* leftTop = new QHBoxLayout;
    leftTop->addWidget(tree_, 2);
    leftTop->addWidget(grid_, 3);
    left->addLayout(leftTop, 1);
    auto* leftButtons = new QHBoxLayout;
    for (QWidget* widget : {static_cast<QWidget*>(groupsButton_), static_cast<QWidget*>(peopleButton_),
                            static_cast<QWidget*>(clearButton_), static_cast<QWidget*>(selectButton_)})
        leftButtons->addWidget(widget);
    leftButtons->addStretch(1);
    left->addLayout(leftButtons);
    auto* leftInfo = new QHBoxLayout;
    leftInfo->addWidget(hint);
    leftInfo->addStretch(1);
    leftInfo->addWidget(countLabel_);
    left->addLayout(leftInfo);

    auto* boxLayout = new QVBoxLayout(numbersBox_);
    boxLayout->addWidget(memo_, 1);
    boxLayout->addWidget(waitPanel_);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(readButton_);
    fileRow->addWidget(saveButton_);
    boxLayout->addLayout(fileRow);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(filterButton_);
    filterRow->addWidget(autoFilter_);
    filterRow->addStretch(1);
    filterRow->addWidget(numberCount_);
    boxLayout->addLayout(filterRow);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(left, 3);
    layout->addWidget(numbersBox_, 2);

    connect(groupsButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnCHGGClick(); }));
    connect(peopleButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnCHGClick(); }));
    connect(clearButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnChg2Click(); }));
    connect(selectButton_, &QPushButton::clicked, this,
            [this] { selectMenu_->popup(selectButton_->mapToGlobal(QPoint(0, selectButton_->height()))); });
    connect(readButton_, &QPushButton::clicked, this, GuardedAction([this] { Button4Click(); }));
    connect(saveButton_, &QPushButton::clicked, this, GuardedAction([this] { Button3Click(); }));
    connect(filterButton_, &QPushButton::clicked, this, GuardedAction([this] { FilterNumbers(); }));
    // Pasted text makes the old "共[n]个" count stale, so it is cleared. With auto filter on, the
    // memo is filtered at once.
    connect(memo_, &TNumberMemo::textPasted, this, GuardedAction([this] {
                numberCount_->clear();
                if (autoFilter())
                    FilterNumbers();
            }));
    connect(memo_, &TNumberMemo::groupDropped, this,
            [this](const TGroupNode& node) { RunUserAction([this, node] { AppendGroupNumbers(node); }); });
    connect(memo_, &TNumberMemo::doubleClicked, this, [this] { toggleMemoSize(); });
    InvertTicksOnHeaderClick(*list_, *grid_, false);
    connect(grid_, &TListGrid::tickHeaderClicked, this, [this] { updateCount(); });
    connect(list_, &QAbstractItemModel::dataChanged, this, [this] { updateCount(); });
    connect(list_, &QAbstractItemModel::modelReset, this, [this] { updateCount(); });
    connect(list_, &TListModel::editFailed, this, [](const QString& text) { ShowInfo(text); });

    // The journal is set up before anything in the panel can change a tick.
    keepTicks();
    buildTree();
    // The remembered "自动过滤"; a missing or unreadable value leaves it off.
    autoFilter_->setChecked(ReadUserReg(QStringLiteral("Setting"), QStringLiteral("AutoFilter")) ==
                            QLatin1String("1"));
}

// Ticks are restored before anything else. The grid is detached and the list closed before the
// members table it reads from is dropped.
TRecipientPanel::~TRecipientPanel() {
    giveTicksBack();
    WriteUserReg(autoFilter_->isChecked() ? QStringLiteral("1") : QStringLiteral("0"),
                 QStringLiteral("Setting"), QStringLiteral("AutoFilter"));
    grid_->setListModel(nullptr);
    // `members_` is only set once the ticked view has been shown.
    if (!members_.isEmpty()) {
        list_->close();
        QSqlQuery drop(list_->database());
        if (!drop.exec(QStringLiteral("DROP TABLE IF EXISTS temp.") + members_))
            qWarning("%s", qUtf8Printable(drop.lastError().text()));
    }
}

// Each panel gets its own journal and trigger name from the counter. If either statement fails,
// the table is dropped and `tickJournal_` stays empty, so `giveTicksBack` does nothing.
void TRecipientPanel::keepTicks() {
    if (!DM() || !DM()->IsOpen())
        return;
    static int journals = 0;
    const QString name = QStringLiteral("wren_panel_ticks_%1").arg(++journals);
    QSqlQuery query(DM()->Conn());
    // The first change of a row keeps its old tick; later ones add nothing.
    if (!query.exec(
            QStringLiteral("CREATE TEMP TABLE %1 (ID INTEGER PRIMARY KEY, IsSelect INTEGER)").arg(name)) ||
        !query.exec(QStringLiteral("CREATE TEMP TRIGGER %1_keep AFTER UPDATE OF IsSelect ON main.People "
                                   "WHEN OLD.IsSelect IS NOT NEW.IsSelect BEGIN INSERT OR IGNORE INTO %1 "
                                   "(ID, IsSelect) VALUES (OLD.ID, OLD.IsSelect); END")
                        .arg(name))) {
        qWarning("%s", qUtf8Printable(query.lastError().text()));
        query.exec(QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(name));
        return;
    }
    tickJournal_ = name;
}

// The name is cleared first, so a second call is a no-op. The trigger is dropped before the
// restoring update so that update is not journaled, and the table is dropped even when the restore
// failed.
void TRecipientPanel::giveTicksBack() {
    if (tickJournal_.isEmpty() || !DM() || !DM()->IsOpen())
        return;
    QSqlDatabase db = DM()->Conn();
    QSqlQuery query(db);
    const QString name = tickJournal_;
    tickJournal_.clear();
    const bool ok =
        query.exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.%1_keep").arg(name)) &&
        query.exec(QStringLiteral(
                       "UPDATE People SET IsSelect=(SELECT j.IsSelect FROM temp.%1 j WHERE j.ID=People.ID) "
                       "WHERE ID IN (SELECT ID FROM temp.%1)")
                       .arg(name));
    if (!ok)
        qWarning("%s", qUtf8Printable(query.lastError().text()));
    query.exec(QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(name));
}

// The tree is built in two passes: the first makes an item per row keyed by ID, the second hangs
// each item under its parent. A failed read throws and leaves the tree empty.
void TRecipientPanel::buildTree() {
    groups_->clear();
    if (!DM() || !DM()->IsOpen())
        return;
    QSqlQuery query(DM()->Conn());
    query.prepare(QStringLiteral("SELECT ID, UPID, SYSID, CatName FROM PeopleCat WHERE UID=? ORDER BY ID"));
    query.addBindValue(AccountUid());
    if (!query.exec())
        throw TTextError(QStringLiteral("读取分组失败:") + query.lastError().text());
    std::map<qint64, QStandardItem*> byId;
    std::vector<std::pair<QStandardItem*, qint64>> items;
    while (query.next()) {
        const qint64 id = query.value(0).toLongLong();
        const qint64 upid = query.value(1).toLongLong();
        auto* item = new QStandardItem(query.value(3).toString());
        item->setEditable(false);
        item->setDragEnabled(true);
        item->setData(QStringLiteral("%1;%2;%3").arg(id).arg(upid).arg(query.value(2).toLongLong()),
                      kNodeRole);
        item->setIcon(ThemeIcon(QStringLiteral("folder")));
        byId[id] = item;
        items.emplace_back(item, upid);
    }
    // The walk starts at the proposed parent and climbs through parents already attached. Meeting
    // the item itself means a cycle. With A.UPID = B and B.UPID = A, A goes under B; B's walk from
    // A reaches B, so B stays at the top with A under it.
    for (auto& [item, parentId] : items) {
        const auto parent = byId.find(parentId);
        // A group that names itself or a missing group as parent stays at the top.
        bool cycle = false;
        if (parentId != 0 && parent != byId.end()) {
            std::set<const QStandardItem*> seen{item};
            for (const QStandardItem* up = parent->second; up; up = up->parent())
                if (!seen.insert(up).second) {
                    cycle = true;
                    break;
                }
        }
        if (parentId != 0 && parent != byId.end() && parent->second != item && !cycle)
            parent->second->appendRow(item);
        else
            groups_->appendRow(item);
    }
    tree_->expandAll();
}

void TRecipientPanel::showList(const TListQuery& query) {
    // The current contact is kept by id across the reopen.
    const qint64 current = grid_->currentId();
    // Contacts: the quick search answers from the contact search index.
    TListQuery contacts = query;
    contacts.searchTable = kContactSearchTable;
    list_->open(contacts);
    // Columns are added only on the first open. The tick column is the only editable one; it
    // cannot be moved and is 50 wide.
    if (grid_->columnCount() == 0) {
        const auto add = [this](const QString& field, const QString& caption, bool visible, bool tick) {
            TGridColumn column;
            column.field = field;
            column.caption = caption;
            column.visible = visible;
            column.editable = tick;
            column.sortable = false;
            column.movable = !tick;
            column.width = tick ? 50 : 100;
            grid_->addColumn(column);
        };
        add(QStringLiteral("Phone1"), QStringLiteral("手机号码"), true, false);
        add(QStringLiteral("PeopleName"), QStringLiteral("姓名"), true, false);
        add(QStringLiteral("IsSelect"), QStringLiteral(" 选择"), true, true);
        add(QStringLiteral("ID"), QStringLiteral("ID"), false, false);
    }
    SyncFieldLabels(*list_, *grid_);
    if (current != -1)
        grid_->setCurrentId(current);
    updateCount();
}

// Takes a snapshot of the ticked contacts' IDs into a per-panel temp table, then shows exactly
// those rows. Ticks changed later do not add or remove rows until the snapshot is taken again.
void TRecipientPanel::showTickedContacts() {
    static int panels = 0;
    if (members_.isEmpty())
        members_ = QStringLiteral("wren_panel_members_%1").arg(++panels);
    QSqlDatabase db = list_->database();
    // If no transaction can be started, the statements run without one and nothing is committed or
    // rolled back.
    const bool inTransaction = db.transaction();
    try {
        const auto run = [&db](const QString& statement, const QVariantList& values) {
            QSqlQuery query(db);
            if (!query.prepare(statement))
                throw TTextError(QStringLiteral("读取联系人失败:") + query.lastError().text());
            for (const QVariant& value : values)
                query.addBindValue(value);
            if (!query.exec())
                throw TTextError(QStringLiteral("读取联系人失败:") + query.lastError().text());
        };
        run(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS ") + members_ +
                QStringLiteral(" (ID INTEGER PRIMARY KEY)"),
            {});
        run(QStringLiteral("DELETE FROM temp.") + members_, {});
        run(QStringLiteral("INSERT INTO temp.") + members_ +
                QStringLiteral(" (ID) SELECT ID FROM People WHERE IsSelect=1 AND UID=?"),
            {AccountUid()});
        if (inTransaction && !db.commit())
            throw TTextError(QStringLiteral("读取联系人失败:") + db.lastError().text());
    } catch (...) {
        if (inTransaction)
            db.rollback();
        throw;
    }
    showingTicked_ = true;
    // The table's name is ours, never text from outside.
    showList({QStringLiteral("People"),
              QStringLiteral("People"),
              QStringLiteral("UID=? AND ID IN (SELECT ID FROM temp.") + members_ + u')',
              {AccountUid()}});
}

void TRecipientPanel::showContacts(const QList<qint64>& ids) {
    QStringList numbers;
    for (qint64 id : ids)
        numbers << QString::number(id);
    // An empty list becomes ID IN (0). [3, 9] gives "ID IN (3,9)".
    if (numbers.isEmpty())
        numbers << QStringLiteral("0");
    // The ids are integers written back as text, never text from outside.
    showingTicked_ = false;
    showList({QStringLiteral("People"),
              QStringLiteral("People"),
              QStringLiteral("UID=? AND ID IN (") + numbers.join(u',') + u')',
              {AccountUid()}});
}

// Shows only the account's contact with ID 0, if any.
void TRecipientPanel::showNoContacts() {
    showingTicked_ = false;
    showList({QStringLiteral("People"),
              QStringLiteral("People"),
              QStringLiteral("UID=? AND ID=0"),
              {AccountUid()}});
}

// Unticks each of the account's contacts whose TID is not the given group.
void TRecipientPanel::UntickOutsideGroup(qint64 groupId) {
    QSqlQuery query(OpenedConnection());
    query.prepare(QStringLiteral("UPDATE People SET IsSelect=0 WHERE UID=? AND TID<>?"));
    query.addBindValue(AccountUid());
    query.addBindValue(groupId);
    if (!query.exec())
        throw TTextError(QStringLiteral("更新联系人失败:") + query.lastError().text());
}

void TRecipientPanel::reloadTicked() {
    // Pending grid edits are written before the snapshot, so their ticks are included.
    grid_->postEdits();
    showTickedContacts();
}

void TRecipientPanel::updateCount() {
    // Runs from the list's signals, where an error cannot travel: the label
    // says it (a list read in windows counts in the database).
    try {
        ShowSelectedCount(*list_, *countLabel_);
    } catch (const TTextError& error) {
        countLabel_->setText(error.text());
    }
}

QString TRecipientPanel::numbersText() const {
    return memo_->toPlainText();
}

void TRecipientPanel::setNumbersText(const QString& text) {
    memo_->setPlainText(text);
}

void TRecipientPanel::clearNumbers() {
    memo_->clear();
    numberCount_->clear();
}

bool TRecipientPanel::autoFilter() const {
    return autoFilter_->isChecked();
}

// `typed` is the memo's numbers. The ticked rows come from the list's own table, condition and
// values, so rows the grid has not fetched count as well. Every contact adds its name, even
// without a number. `numbers` merges typed and contact numbers: typed "139,138" plus contact 138
// gives ["138","139"].
TRecipients TRecipientPanel::recipients() const {
    TRecipients result;
    result.typed = ParseNumberList(numbersText());
    QStringList all = result.typed;
    const TListQuery& list = list_->query();
    if (list_->isOpen() && !list.isEmpty()) {
        // From the database, in the grid's order (by key): the ticks are
        // written at once, and rows the grid has not read yet count too.
        QSqlQuery query(list_->database());
        query.setForwardOnly(true);
        QString statement =
            QStringLiteral("SELECT ID, PeopleName, Phone1 FROM ") + list.from + QStringLiteral(" WHERE ");
        if (!list.condition.isEmpty())
            statement += u'(' + list.condition + QStringLiteral(") AND ");
        statement += QStringLiteral("IsSelect<>0 ORDER BY ID");
        if (!query.prepare(statement))
            throw TTextError(QStringLiteral("读取联系人失败:") + query.lastError().text());
        for (const QVariant& value : list.values)
            query.addBindValue(value);
        if (!query.exec())
            throw TTextError(QStringLiteral("读取联系人失败:") + query.lastError().text());
        while (query.next()) {
            TContactRecipient contact{query.value(0).toString(), query.value(1).toString(),
                                      query.value(2).toString().trimmed()};
            result.names << contact.name;
            if (!contact.number.isEmpty())
                all << contact.number;
            result.contacts.push_back(std::move(contact));
        }
        // An error while stepping through the rows is only visible after the loop, so it is
        // checked here.
        if (query.lastError().isValid())
            throw TTextError(QStringLiteral("读取联系人失败:") + query.lastError().text());
    }
    result.numbers = SortedUnique(std::move(all));
    return result;
}

// Locks the grid while sending and writes any pending tick edit first.
void TRecipientPanel::setSending(bool sending) {
    grid_->setEnabled(!sending);
    if (sending)
        grid_->postEdits();
}

void TRecipientPanel::setWaitShown(bool shown) {
    waitPanel_->setVisible(shown);
    // Paints the panel at once, before any long work that follows on this thread.
    if (shown)
        waitPanel_->repaint();
}

void TRecipientPanel::FilterNumbers() {
    waitPanel_->show();
    waitPanel_->repaint();
    TWaitCursor wait;
    // The guard hides the panel on every exit, including a throw.
    const auto hide = qScopeGuard([this] { waitPanel_->hide(); });
    const QStringList numbers = FilterNumberList(numbersText());
    memo_->setPlainText(numbers.join(u','));
    numberCount_->setText(QStringLiteral("共[") + QString::number(numbers.size()) + QStringLiteral("]个"));
}

// The local root ticks contacts with SYSID 0, the server root those with SYSID above 0, and a
// group only the contacts whose TID is its id. The grid then shows the ticked snapshot.
void TRecipientPanel::TickGroup(const TGroupNode& node) {
    QSqlQuery query(OpenedConnection());
    switch (KindOf(node)) {
    case TGroupKind::LocalRoot:
        query.prepare(QStringLiteral("UPDATE People SET IsSelect=1 WHERE SYSID=0 AND UID=?"));
        break;
    case TGroupKind::ServerRoot:
        query.prepare(QStringLiteral("UPDATE People SET IsSelect=1 WHERE SYSID>0 AND UID=?"));
        break;
    case TGroupKind::Group:
        // Only the group's own members, not those of its subgroups.
        query.prepare(QStringLiteral("UPDATE People SET IsSelect=1 WHERE TID=? AND UID=?"));
        // The group id is bound before the UID to match the placeholders' order.
        query.addBindValue(node.id);
        break;
    }
    query.addBindValue(AccountUid());
    if (!query.exec())
        throw TTextError(QStringLiteral("选择联系人失败:") + query.lastError().text());
    reloadTicked();
}

// Each number is added with a leading comma. With an empty memo, `mid(1)` drops the first comma:
// ",1,2" becomes "1,2"; with "9" in the memo it becomes "9,1,2".
void TRecipientPanel::AppendGroupNumbers(const TGroupNode& node) {
    QSqlQuery query(OpenedConnection());
    query.setForwardOnly(true);
    switch (KindOf(node)) {
    case TGroupKind::LocalRoot:
        query.prepare(QStringLiteral("SELECT Phone1 FROM People WHERE SYSID=0 AND UID=? ORDER BY ID"));
        break;
    case TGroupKind::ServerRoot:
        query.prepare(QStringLiteral("SELECT Phone1 FROM People WHERE SYSID>0 AND UID=? ORDER BY ID"));
        break;
    case TGroupKind::Group:
        query.prepare(QStringLiteral("SELECT Phone1 FROM People WHERE TID=? AND UID=? ORDER BY ID"));
        query.addBindValue(node.id);
        break;
    }
    query.addBindValue(AccountUid());
    if (!query.exec())
        throw TTextError(QStringLiteral("读取联系人失败:") + query.lastError().text());
    QString added;
    while (query.next())
        added += u',' + query.value(0).toString();
    const QString box = numbersText();
    memo_->setPlainText(box.isEmpty() ? added.mid(1) : box + added);
    afterNumbersAdded();
}

// Goes through the memo's insert, so `textPasted` fires and auto filter applies.
void TRecipientPanel::PasteNumbers(const QString& text) {
    QMimeData pasted;
    pasted.setText(text);
    memo_->insertFromMimeData(&pasted);
}

void TRecipientPanel::afterNumbersAdded() {
    if (autoFilter())
        FilterNumbers();
}

void TRecipientPanel::Button4Click() {
    const QString file =
        Prompter().openFileName(QStringLiteral("从文件读入号码"), QString(),
                                QStringLiteral("文本文件或Excel文件 (*.txt *.xls *.xlsx);;所有文件 (*)"));
    if (file.isEmpty())
        return;
    // XLS and XLSX go through the spreadsheet picker, and cancelling it adds nothing. Any other
    // file is read as text.
    const QString suffix = QFileInfo(file).suffix().toUpper();
    QString added;
    if (suffix == QLatin1String("XLS") || suffix == QLatin1String("XLSX")) {
        QStringList numbers;
        if (!PickSpreadsheetNumbers(window(), file, &numbers))
            return;
        added = numbers.join(u',');
    } else {
        QString why;
        if (!ReadTextFile(file, &added, &why)) {
            ShowInfo(QStringLiteral("打开文件错误"));
            return;
        }
    }
    const QString box = numbersText();
    // The new numbers follow a comma even when the memo is empty. Both parsers skip the empty
    // pieces this leaves.
    memo_->setPlainText(box + u',' + added);
    afterNumbersAdded();
}

void TRecipientPanel::Button3Click() {
    const QString file = Prompter().saveFileName(QStringLiteral("保存号码到文本"), QString(),
                                                 QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
    if (file.isEmpty())
        return;
    // A name with no suffix gets ".txt".
    const QString target = QFileInfo(file).suffix().isEmpty() ? file + QStringLiteral(".txt") : file;
    QString why;
    if (!SaveTextFile(target, numbersText(), &why))
        ShowInfo(QStringLiteral("保存文件错误"));
}

void TRecipientPanel::BtnCHGGClick() {
    // Tick edits are written before the picker opens, and the ticked view is rebuilt only when the
    // picker returns true.
    grid_->postEdits();
    if (PickGroups(window()))
        reloadTicked();
}

void TRecipientPanel::BtnCHGClick() {
    grid_->postEdits();
    if (PickContacts(window()))
        reloadTicked();
}

// Unticks all, then rereads the list and the count so the grid matches the database.
void TRecipientPanel::BtnChg2Click() {
    ChangeSelection(*list_, *grid_, TSelectionMode::UntickAll, false);
    rereadList();
    updateCount();
}

void TRecipientPanel::rereadList() {
    // The ticked view is a snapshot, so it is taken again; any other view is requeried with its
    // current row kept.
    if (showingTicked_) {
        showTickedContacts();
        return;
    }
    const qint64 current = grid_->currentId();
    list_->requery();
    SyncFieldLabels(*list_, *grid_);
    if (current != -1)
        grid_->setCurrentId(current);
}

void TRecipientPanel::MUSELClick(TSelectionMode mode) {
    ChangeSelection(*list_, *grid_, mode, false);
    updateCount();
}

// Drag events over the grid are always consumed here. Group data is accepted as a copy, and
// dropping it ticks that group's contacts.
bool TRecipientPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_->view()->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDropEvent*>(event);
            TGroupNode node;
            if (GroupFromMimeData(drag->mimeData(), &node)) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            TGroupNode node;
            if (GroupFromMimeData(drop->mimeData(), &node)) {
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
                RunUserAction([this, node] { TickGroup(node); });
            } else {
                drop->ignore();
            }
            return true;
        }
        default:
            break;
        }
    }
    // While the memo covers the window, it follows the window's size.
    if (memoLarge_ && watched == window() && event->type() == QEvent::Resize)
        memo_->setGeometry(window()->rect());
    return QWidget::eventFilter(watched, event);
}

// Enlarging takes the memo out of the group box and lays it over the whole window, with a filter
// on the window to track resizes. Shrinking puts it back first in the box with stretch 1.
// `setParent` hides a widget, so `show()` follows in both branches.
void TRecipientPanel::toggleMemoSize() {
    QWidget* dialog = window();
    auto* boxLayout = static_cast<QVBoxLayout*>(numbersBox_->layout());
    if (!memoLarge_) {
        boxLayout->removeWidget(memo_);
        memo_->setParent(dialog);
        memo_->setGeometry(dialog->rect());
        memo_->show();
        memo_->raise();
        dialog->installEventFilter(this);
        memoLarge_ = true;
    } else {
        dialog->removeEventFilter(this);
        memo_->setParent(numbersBox_);
        boxLayout->insertWidget(0, memo_, 1);
        memo_->show();
        memoLarge_ = false;
    }
    memo_->setFocus();
}

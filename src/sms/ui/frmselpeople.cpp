#include "sms/ui/frmselpeople.h"

#include "common/prompter.h"
#include "common/ui/named.h"
#include "db/dm.h"
#include "db/searchindex.h"
#include "session/global.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace {

const QString kLayoutKey = QStringLiteral("TFramePeopleGridall");

// Names of one picker's journal table and trigger (a picker may open while
// another is still being freed).
int NextJournalNumber() {
    static int number = 0;
    return ++number;
}

bool IsWholeListMode(TSelectionMode mode) {
    return mode == TSelectionMode::TickAll || mode == TSelectionMode::UntickAll ||
           mode == TSelectionMode::InvertAll;
}

} // namespace

void TickOnlyChosen(TTickBy by, const QList<qint64>& ids) {
    QSqlDatabase db = OpenedConnection();
    if (!db.transaction())
        throw TTextError(QStringLiteral("保存选择失败:") + db.lastError().text());
    try {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("UPDATE People SET IsSelect=0 WHERE UID=?"));
        query.addBindValue(AccountUid());
        if (!query.exec())
            throw TTextError(QStringLiteral("保存选择失败:") + query.lastError().text());
        const QString column = by == TTickBy::Contact ? QStringLiteral("ID") : QStringLiteral("TID");
        constexpr qsizetype kChunk = 500;
        for (qsizetype from = 0; from < ids.size(); from += kChunk) {
            const QList<qint64> chunk = ids.mid(from, kChunk);
            QStringList marks;
            for (qsizetype i = 0; i < chunk.size(); ++i)
                marks << QStringLiteral("?");
            QSqlQuery tick(db);
            tick.prepare(QStringLiteral("UPDATE People SET IsSelect=1 WHERE UID=? AND ") + column +
                         QStringLiteral(" IN (") + marks.join(u',') + u')');
            tick.addBindValue(AccountUid());
            for (qint64 id : chunk)
                tick.addBindValue(id);
            if (!tick.exec())
                throw TTextError(QStringLiteral("保存选择失败:") + tick.lastError().text());
        }
        if (!db.commit())
            throw TTextError(QStringLiteral("保存选择失败:") + db.lastError().text());
    } catch (...) {
        db.rollback();
        throw;
    }
}

TFrmSelPeople::TFrmSelPeople(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("选择联系人"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    resize(685, 392);

    auto* searchLabel = new QLabel(QStringLiteral("快速查询-输入姓名/手机/ 拼音首字母"), this);
    search_ = Named(new QLineEdit(this), "Edit1");
    search_->setClearButtonEnabled(true);
    selectButton_ = Named(new QPushButton(QStringLiteral("选择"), this), "BtnSel");
    selectButton_->setAutoDefault(false);
    selectMenu_ =
        MakeSelectionMenu(this, TSelectionMenu::WithDate, [this](TSelectionMode mode) { MUSELClick(mode); });
    countLabel_ = Named(new QLabel(QStringLiteral("已选(0)条"), this), "LSCNT");
    okButton_ = Named(new QPushButton(QStringLiteral("确定"), this), "Button1");
    okButton_->setDefault(true);
    cancelButton_ = Named(new QPushButton(QStringLiteral("取消"), this), "Button2");
    cancelButton_->setAutoDefault(false);

    list_ = new TListModel(DM() && DM()->IsOpen() ? DM()->Conn() : QSqlDatabase::database(), this);
    list_->setObjectName(QStringLiteral("Query1"));
    list_->setFetchWindow(kContactFetchWindow);
    grid_ = Named(new TListGrid(this), "View1");
    grid_->setListModel(list_);

    auto* top = new QHBoxLayout;
    top->addWidget(searchLabel);
    top->addWidget(search_, 1);
    top->addWidget(selectButton_);
    top->addWidget(countLabel_);
    top->addStretch(1);
    top->addWidget(okButton_);
    top->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(grid_, 1);

    // Every contact of the account in key order, searched from the contact search index.
    TListQuery contacts{
        QStringLiteral("vPeople"), QStringLiteral("People"), QStringLiteral("+UID=?"), {AccountUid()}};
    contacts.searchTable = kContactSearchTable;
    list_->open(contacts);
    BuildGridColumns(*list_, *grid_, QStringLiteral("1"), false, true);
    SyncFieldLabels(*list_, *grid_);
    RestoreGridLayout(*grid_, kLayoutKey, true);
    // The tick column's header is "反选" of the menu (a whole-list command).
    connect(grid_, &TListGrid::tickHeaderClicked, this,
            GuardedAction([this] { MUSELClick(TSelectionMode::InvertAll); }));
    startJournal();

    connect(search_, &QLineEdit::textChanged, this,
            GuardedAction([this] { ApplyQuickFilter(search_->text(), *list_); }));
    connect(selectButton_, &QPushButton::clicked, this,
            [this] { selectMenu_->popup(selectButton_->mapToGlobal(QPoint(0, selectButton_->height()))); });
    connect(okButton_, &QPushButton::clicked, this, GuardedAction([this] { Button1Click(); }));
    connect(cancelButton_, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(list_, &TListModel::posted, this, [this] { updateCount(); });
    connect(list_, &QAbstractItemModel::modelReset, this, [this] { updateCount(); });
    connect(list_, &QAbstractItemModel::dataChanged, this, [this] { updateCount(); });
    connect(list_, &TListModel::quickFilterChanged, this, [this] { updateCount(); });
    connect(list_, &TListModel::counted, this, [this] { updateCount(); });
    updateCount();
}

TFrmSelPeople::~TFrmSelPeople() {
    if (grid_->columnCount() > 0)
        SaveGridLayout(*grid_, kLayoutKey);
    grid_->setListModel(nullptr);
    try {
        dropJournal();
    } catch (const TTextError& error) {
        // Temporary objects: they end with the connection at the latest.
        qWarning("%s", error.what());
    }
}

void TFrmSelPeople::execJournal(const QString& statement, const QVariantList& values) {
    list_->exec(statement, values);
}

void TFrmSelPeople::startJournal() {
    const int number = NextJournalNumber();
    journal_ = QStringLiteral("wren_picker_ticks_%1").arg(number);
    trigger_ = QStringLiteral("wren_picker_tick_log_%1").arg(number);
    try {
        execJournal(QStringLiteral("CREATE TEMP TABLE ") + journal_ +
                    QStringLiteral(" (ID INTEGER PRIMARY KEY, Old INTEGER)"));
        journalOn();
        tickedBase_ = list_->selectedTotal();
    } catch (const TTextError& error) {
        throw TTextError(QStringLiteral("打开选择联系人失败:") + error.text());
    }
}

void TFrmSelPeople::journalOn() {
    // Only the first change of a row counts: its old tick is what "取消" restores.
    execJournal(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS ") + trigger_ +
                QStringLiteral(" AFTER UPDATE OF IsSelect ON People"
                               " WHEN old.IsSelect IS NOT new.IsSelect BEGIN"
                               " INSERT OR IGNORE INTO ") +
                journal_ + QStringLiteral(" (ID, Old) VALUES (old.ID, old.IsSelect); END"));
}

void TFrmSelPeople::journalOff() {
    if (!trigger_.isEmpty())
        execJournal(QStringLiteral("DROP TRIGGER IF EXISTS temp.") + trigger_);
}

void TFrmSelPeople::undoHandTicks() {
    if (journal_.isEmpty())
        return;
    journalOff();
    // One statement: every old tick comes back, or none.
    execJournal(QStringLiteral("UPDATE People SET IsSelect=(SELECT Old FROM temp.") + journal_ +
                QStringLiteral(" AS j WHERE j.ID=People.ID) WHERE ID IN (SELECT ID FROM temp.") + journal_ +
                u')');
    execJournal(QStringLiteral("DELETE FROM temp.") + journal_);
    // The ticks are as when the journal was last emptied: so is their count.
}

void TFrmSelPeople::dropJournal() {
    if (journal_.isEmpty())
        return;
    journalOff();
    execJournal(QStringLiteral("DROP TABLE IF EXISTS temp.") + journal_);
    journal_.clear();
    trigger_.clear();
    tickedBase_ = -1;
}

void TFrmSelPeople::updateCount() {
    // Runs from the list's signals, where an error cannot travel: the label says it.
    try {
        // A search over a large list is counted in steps; counted() comes back here.
        if (journalCounts() || list_->countsKnown())
            countLabel_->setText(countText());
        else
            list_->countInSteps();
    } catch (const TTextError& error) {
        countLabel_->setText(error.text());
    }
}

bool TFrmSelPeople::journalCounts() const {
    return list_->isOpen() && !list_->fullyFetched() && !journal_.isEmpty() && tickedBase_ >= 0;
}

QString TFrmSelPeople::countText() const {
    // A list not read to its end holds every contact of the account, and a
    // count of a million rows on every click would stall the window: the
    // ticked contacts are counted once, then kept up to date from the
    // journal, which holds every row changed by hand since.
    if (journalCounts()) {
        // The journal drives the join: it is small, the account may be huge.
        QSqlQuery delta(list_->database());
        delta.prepare(
            QStringLiteral("SELECT COALESCE(SUM((COALESCE(p.IsSelect,0)<>0)-(COALESCE(j.Old,0)<>0)),0)"
                           " FROM temp.") +
            journal_ + QStringLiteral(" AS j CROSS JOIN People AS p ON p.ID=j.ID WHERE p.UID=?"));
        delta.addBindValue(AccountUid());
        if (!delta.exec() || !delta.next())
            throw TTextError(QStringLiteral("统计选择失败:") + delta.lastError().text());
        return QStringLiteral("已选[") + QString::number(tickedBase_ + delta.value(0).toLongLong()) +
               QStringLiteral("]条");
    }
    return CountSelectedRows(*list_);
}

void TFrmSelPeople::MUSELClick(TSelectionMode mode) {
    // Without a column filter 全选, 全不选 and 反选 write the whole list at
    // once and are kept by "取消"; everything else is a change by hand.
    if (!IsWholeListMode(mode) || grid_->hasColumnFilter() || journal_.isEmpty()) {
        ChangeSelection(*list_, *grid_, mode, false);
        updateCount();
        return;
    }
    journalOff();
    try {
        ChangeSelection(*list_, *grid_, mode, false);
    } catch (...) {
        journalOn();
        throw;
    }
    execJournal(QStringLiteral("DELETE FROM temp.") + journal_);
    tickedBase_ = list_->selectedTotal(); // the new state "取消" returns to
    journalOn();
    updateCount();
}

void TFrmSelPeople::Button1Click() {
    grid_->postEdits();
    if (IsDataSetEmpty(*list_))
        return;
    const qint64 current = grid_->currentId();
    // The ticks are in the database already, and the list holds every
    // contact of the account. Only when the grid hides rows (the quick
    // search, a column filter) is the result written again: a hidden row is
    // not chosen, whatever its tick.
    if (list_->isQuickFiltered() || grid_->hasColumnFilter()) {
        list_->fetchAll();
        QList<qint64> ids;
        for (int row = 0; row < grid_->rowCount(); ++row) {
            const int source = grid_->sourceRow(row);
            if (list_->isSelected(source))
                ids << list_->id(source);
        }
        journalOff();
        try {
            TickOnlyChosen(TTickBy::Contact, ids);
        } catch (...) {
            journalOn();
            throw;
        }
    }
    if (current != -1)
        grid_->setCurrentId(current);
    accept();
}

void TFrmSelPeople::Button2Click() {
    reject();
}

void TFrmSelPeople::reject() {
    // The ticks set by hand go with the dialog.
    try {
        undoHandTicks();
    } catch (const TTextError& error) {
        ShowInfo(QStringLiteral("撤销选择失败,勾选的联系人仍保持勾选:") + error.text());
    }
    QDialog::reject();
}

bool PickContacts(QWidget* owner) {
    TFrmSelPeople dialog(owner);
    return dialog.exec() == QDialog::Accepted;
}

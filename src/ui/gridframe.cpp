/*
 * The base of every local list frame: the constructor builds the grid and its list model and
 * registers a refresh for the rules' table. The protected add… helpers each create one optional
 * part, store it in a member and return it so that the subclass can lay it out, and stackRows puts
 * the rows above the grid. countChanges wires the ticked-count label to the model's signals, so
 * addCountLabel must come before any count. openNode and reopenNode pass the date filter's text,
 * which is empty for a blank or missing box. The destructor saves the column layout of the opened
 * node.
 */
#include "ui/gridframe.h"

#include "common/prompter.h"
#include "common/ui/appearance.h"
#include "common/ui/named.h"
#include "db/dm.h"

#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

// rules_ stores a reference, so the rules passed in must outlive the frame.
TGridFrame::TGridFrame(const TListRules& rules, int fetchWindow, QWidget* parent)
    : TListFrameBase(rules.name, parent), rules_(rules) {
    grid_ = Named(new TListGrid(this), "View1");
    // The data module's connection is used when it exists, otherwise Qt's default connection.
    list_ = new TListModel(DM() ? DM()->Conn() : QSqlDatabase::database(), this);
    list_->setObjectName(QStringLiteral("Query1"));
    // Zero or a negative value leaves the model with its own fetch setting.
    if (fetchWindow > 0)
        list_->setFetchWindow(fetchWindow);
    grid_->setListModel(list_);
    RegisterOpenFrame(this, {rules_.table}, [this] { refreshList(); });
}

TGridFrame::~TGridFrame() {
    // The layout is saved only once a node has been opened (tid_ set) and the grid has columns,
    // since layoutKey depends on tid_.
    if (!tid_.isEmpty() && grid_->columnCount() > 0)
        SaveGridLayout(*grid_, layoutKey());
    // The grid lets go of the rows before either is freed.
    grid_->setListModel(nullptr);
}

QPushButton* TGridFrame::addButton(const char* name, const QString& caption, const QString& icon) {
    auto* button = Named(new QPushButton(caption, this), name);
    if (!icon.isEmpty())
        button->setIcon(ThemeIcon(icon, style()->standardIcon(QStyle::SP_FileIcon)));
    // Without autoDefault, pressing Enter in the search box does not press this button.
    button->setAutoDefault(false);
    return button;
}

QLineEdit* TGridFrame::addSearchBox(const QString& hint, TSearchHint shown, int minimumWidth) {
    search_ = Named(new QLineEdit(this), "Edit1");
    search_->setPlaceholderText(hint);
    if (shown == TSearchHint::AlsoTooltip)
        search_->setToolTip(hint);
    search_->setClearButtonEnabled(true);
    if (minimumWidth > 0)
        search_->setMinimumWidth(minimumWidth);
    // The quick filter is applied again on every change of the text.
    connect(search_, &QLineEdit::textChanged, this,
            GuardedAction([this] { ApplyQuickFilter(search_->text(), *list_); }));
    return search_;
}

int TGridFrame::searchTextWidth(const QString& text) const {
    // This needs addSearchBox to have run first, because search_ starts as nullptr.
    return search_->fontMetrics().horizontalAdvance(text);
}

QPushButton* TGridFrame::addSelectButton(TSelectionMenu items) {
    selectButton_ = addButton("BtnSel", QStringLiteral("选择"));
    selectMenu_ = MakeSelectionMenu(this, items, [this](TSelectionMode mode) { MUSELClick(mode); });
    connect(selectButton_, &QPushButton::clicked, this,
            [this] { selectMenu_->popup(selectButton_->mapToGlobal(QPoint(0, selectButton_->height()))); });
    return selectButton_;
}

QLabel* TGridFrame::addCountLabel() {
    countLabel_ = Named(new QLabel(QStringLiteral("已选(0)条"), this), "LSCNT");
    return countLabel_;
}

void TGridFrame::addDateFilter(bool fitDates) {
    const auto dateBox = [this, fitDates](const char* name) {
        auto* box = Named(new QDateEdit(this), name);
        box->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        box->setCalendarPopup(true);
        // The minimum date stands for "blank": specialValueText shows it as a space, and dateText
        // turns it into an empty string.
        box->setMinimumDate(QDate(1900, 1, 1));
        box->setSpecialValueText(QStringLiteral(" "));
        box->setDate(box->minimumDate());
        if (fitDates)
            box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 44);
        return box;
    };
    startDate_ = dateBox("Date1");
    endDate_ = dateBox("Date2");
    refreshButton_ = addButton("BtnRefresh", QStringLiteral("查询"));
    connect(refreshButton_, &QPushButton::clicked, this, GuardedAction([this] { refreshList(); }));
}

QHBoxLayout* TGridFrame::dateFilterRow(const QString& caption) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(caption, this));
    row->addWidget(startDate_);
    row->addWidget(new QLabel(QStringLiteral("到"), this));
    row->addWidget(endDate_);
    row->addWidget(refreshButton_);
    row->addSpacing(12);
    return row;
}

QVBoxLayout* TGridFrame::stackRows(std::initializer_list<QLayout*> rows) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    for (QLayout* row : rows)
        layout->addLayout(row);
    layout->addWidget(grid_, 1);
    return layout;
}

QString TGridFrame::dateText(const QDateEdit* box) {
    // A box that was never created, because addDateFilter was not called, also counts as blank.
    if (!box || box->date() == box->minimumDate())
        return {};
    return box->date().toString(QStringLiteral("yyyy-MM-dd"));
}

void TGridFrame::countChanges(TCountTiming timing) {
    // The tick column's header inverts every tick, as "反选" does; the count follows.
    InvertTicksOnHeaderClick(*list_, *grid_, false);
    connect(grid_, &TListGrid::tickHeaderClicked, this, [this] { updateCount(); });
    if (timing == TCountTiming::AfterTyping) {
        connect(list_, &QAbstractItemModel::dataChanged, this, [this] { updateCount(); });
        countTimer_ = new QTimer(this);
        countTimer_->setSingleShot(true);
        // Each countSoon restarts the single-shot timer, so a quick run of keystrokes in a partly
        // read list is counted once, 250 ms after the last one.
        countTimer_->setInterval(250);
        connect(countTimer_, &QTimer::timeout, this, GuardedAction([this] { updateCount(); }));
        connect(list_, &QAbstractItemModel::modelReset, this, GuardedAction([this] { countSoon(); }));
        connect(list_, &TListModel::quickFilterChanged, this, GuardedAction([this] { countSoon(); }));
        return;
    }
    // The count of a list not read in full is a statement over the whole
    // list: there the changes of one turn of the event loop are counted once.
    const auto count =
        timing == TCountTiming::NextTurn ? &TGridFrame::countNextTurn : &TGridFrame::updateCount;
    const auto follow = [this, count] { (this->*count)(); };
    connect(list_, &TListModel::posted, this, follow);
    connect(list_, &TListModel::quickFilterChanged, this, follow);
    connect(list_, &QAbstractItemModel::modelReset, this, follow);
    connect(list_, &QAbstractItemModel::dataChanged, this, follow);
}

void TGridFrame::countSoon() {
    // A fully read list counts at once; only a partly read one waits for the timer.
    if (list_->fullyFetched())
        updateCount();
    else
        countTimer_->start();
}

void TGridFrame::countNextTurn() {
    // Every signal in one turn after the first returns here, so five dataChanged signals lead to a
    // single count.
    if (countPending_)
        return;
    countPending_ = true;
    QTimer::singleShot(0, this, GuardedAction([this] {
                           // If an updateCount ran in the meantime, for example from MUSELClick,
                           // the flag is already cleared and the queued count is skipped.
                           if (countPending_)
                               updateCount();
                       }));
}

void TGridFrame::updateCount() {
    // This dereferences countLabel_, so addCountLabel must have been called.
    countPending_ = false;
    ShowSelectedCount(*list_, *countLabel_);
}

void TGridFrame::MUSELClick(TSelectionMode mode) {
    ChangeSelection(*list_, *grid_, mode, false);
    updateCount();
}

void TGridFrame::openNode(const QString& node) {
    OpenFrameList(*list_, *grid_, rules_, dateText(endDate_), dateText(startDate_), tid_, node);
}

void TGridFrame::reopenNode() {
    ReopenFrameList(*list_, *grid_, rules_, dateText(endDate_), dateText(startDate_), tid_);
}

/*
 * A list grid: a row-selecting table view over a sorting and filtering proxy of a list model, with
 * a footer that paints count or sum texts under the header's sections, an optional new-item line
 * above and a navigator row below. Columns live in columns_ in creation order, and positions_
 * holds their display order. applyColumns pushes both onto the header by field index, and header
 * moves and resizes flow back into them; applying_ keeps the header's own signals from echoing
 * back. Footer texts are cached in footerTexts_, marked dirty by column, reset and data changes,
 * and computed when painted. Column changes reach the header only once a model is set.
 */
#include "ui/listframe/listgrid.h"

#include "common/prompter.h"
#include "lists/listmodel.h"
#include "lists/listproxy.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// The table view, with a way to save an edit still open in a cell.
class TGridTableView : public QTableView {
public:
    using QTableView::QTableView;
    // Acts only while a cell editor is open. The focus widget is taken as the editor if it sits
    // inside the view; its data is committed to the model and it is closed without moving to
    // another cell. If focus has already left the view, nothing is committed.
    void postEdits() {
        if (state() != EditingState)
            return;
        QWidget* editor = QApplication::focusWidget();
        if (editor && isAncestorOf(editor)) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
};

// The summary row under the grid, drawn in line with the header's sections.
class TGridFooter : public QWidget {
public:
    // One text line plus 8 pixels, the same height the constructor gives the grid's rows.
    explicit TGridFooter(TListGrid* grid) : QWidget(grid), grid_(grid) {
        setObjectName(QStringLiteral("Footer"));
        setFixedHeight(fontMetrics().height() + 8);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        painter.setPen(palette().mid().color());
        painter.drawLine(0, 0, width(), 0);
        painter.setPen(palette().windowText().color());
        const QTableView* view = grid_->view_;
        const QHeaderView* header = view->horizontalHeader();
        // sectionViewportPosition is measured in the viewport and already follows horizontal
        // scrolling. Mapping the viewport's origin to the grid and subtracting the footer's x
        // gives the shift into footer coordinates.
        const int offset = view->viewport()->mapTo(grid_, QPoint(0, 0)).x() - x();
        for (int column = 0; column < grid_->columnCount(); ++column) {
            const QString text = grid_->paintedFooterText(column);
            const int logical = grid_->logicalOf(column);
            // Columns with no text, with no field in the model or with a hidden section leave
            // their footer cell blank.
            if (text.isEmpty() || logical < 0 || header->isSectionHidden(logical))
                continue;
            // Each cell is inset 3 pixels on both sides. For example, a section at viewport x 100
            // and 80 wide with an offset of 2 gives a rect at x 105 that is 74 wide.
            const QRect cell(offset + header->sectionViewportPosition(logical) + 3, 1,
                             header->sectionSize(logical) - 6, height() - 2);
            // Counts are drawn left-aligned; sums are drawn right-aligned, like numbers.
            const bool count = grid_->column(column).summary == TGridSummary::Count;
            painter.drawText(cell, (count ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, text);
        }
    }

private:
    TListGrid* grid_;
};

TListGrid::TListGrid(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view_ = new TGridTableView(this);
    view_->setObjectName(QStringLiteral("GridView"));
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Cells are edited only on a double click or the edit key, so selecting rows never opens an
    // editor.
    view_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    view_->setAlternatingRowColors(true);
    view_->setWordWrap(false);
    view_->verticalHeader()->setVisible(false);
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 8);
    QHeaderView* header = view_->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    // The indicator stays hidden until headerClicked first sorts.
    header->setSortIndicatorShown(false);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    // The view always shows the proxy; the list model is attached to the proxy later by
    // setListModel.
    proxy_ = new TListProxy(this);
    view_->setModel(proxy_);
    footer_ = new TGridFooter(this);
    summaryTimer_ = new QTimer(this);
    summaryTimer_->setSingleShot(true);
    summaryTimer_->setInterval(kSummaryPauseMs);
    // If the model has not yet counted the summed fields, it is asked to count in steps and the
    // footer keeps its old texts. The model's counted signal, connected in setListModel, then
    // finishes the job.
    connect(summaryTimer_, &QTimer::timeout, this, [this] {
        // The database counts and sums in steps; the footer follows when it has them.
        const std::vector<int> sums = summedFields();
        if (model_ && !model_->countsKnown(sums)) {
            model_->countInSteps(sums);
            return;
        }
        computeSummaries();
        footer_->update();
    });
    newItem_ = new QLineEdit(this);
    newItem_->setObjectName(QStringLiteral("NewItemRow"));
    newItem_->setVisible(false);
    navigator_ = new QWidget(this);
    navigator_->setObjectName(QStringLiteral("Navigator"));
    navigator_->setVisible(false);
    auto* navigatorLayout = new QHBoxLayout(navigator_);
    navigatorLayout->setContentsMargins(0, 2, 0, 0);
    // A step of -2 means first and 2 means last; -1 and 1 move to the prior and next row.
    // moveCurrent reads them this way.
    const struct {
        const char* name;
        const char* caption;
        int step;
    } moves[] = {{"NavFirst", "首条", -2},
                 {"NavPrior", "上一条", -1},
                 {"NavNext", "下一条", 1},
                 {"NavLast", "末条", 2}};
    for (const auto& move : moves) {
        auto* button = new QToolButton(navigator_);
        button->setObjectName(QLatin1String(move.name));
        button->setText(QString::fromUtf8(move.caption));
        // Copied to a local so that each button's lambda captures its own step by value.
        const int step = move.step;
        connect(button, &QToolButton::clicked, this, [this, step] { moveCurrent(step); });
        navigatorLayout->addWidget(button);
    }
    navigatorInsert_ = new QToolButton(navigator_);
    navigatorInsert_->setObjectName(QStringLiteral("NavInsert"));
    navigatorInsert_->setText(QStringLiteral("新增"));
    navigatorInsert_->setEnabled(false);
    // An open cell edit is committed before focus moves to the new-item line.
    connect(navigatorInsert_, &QToolButton::clicked, this, [this] {
        postEdits();
        newItem_->setFocus();
        newItem_->selectAll();
    });
    navigatorLayout->addWidget(navigatorInsert_);
    navigatorLayout->addStretch(1);
    // Only hands the field and text on; the line is left as typed for the owner to clear.
    connect(newItem_, &QLineEdit::returnPressed, this,
            [this] { emit newItemEntered(newItemField_, newItem_->text()); });
    // From top to bottom: new-item line, grid (stretch 1 takes the spare height), footer,
    // navigator.
    layout->addWidget(newItem_);
    layout->addWidget(view_, 1);
    layout->addWidget(footer_);
    layout->addWidget(navigator_);

    connect(header, &QHeaderView::sectionClicked, this, &TListGrid::headerClicked);
    connect(header, &QHeaderView::sectionMoved, this, &TListGrid::sectionMoved);
    connect(header, &QHeaderView::sectionResized, this, &TListGrid::sectionResized);
    // Geometry and scroll changes repaint the footer so its cells stay under their sections.
    connect(header, &QHeaderView::geometriesChanged, footer_, qOverload<>(&QWidget::update));
    connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, footer_, qOverload<>(&QWidget::update));
    // After a reset the field indexes may differ, so the columns are re-applied and the sums
    // marked stale.
    connect(proxy_, &QAbstractItemModel::modelReset, this, [this] {
        applyColumns();
        invalidateSummaries();
    });
    // Only a change whose column range covers a Sum column's field makes the sums stale. For
    // example, an edit in field 3 invalidates a sum over field 3, while Count columns never
    // trigger this.
    connect(proxy_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                for (const TGridColumn& column : columns_) {
                    if (column.summary != TGridSummary::Sum)
                        continue;
                    const int logical = model_ ? model_->fieldIndex(column.field) : -1;
                    if (logical >= topLeft.column() && logical <= bottomRight.column()) {
                        invalidateSummaries();
                        return;
                    }
                }
            });
    connect(header, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const int logical = view_->horizontalHeader()->logicalIndexAt(at);
        if (!model_ || logical < 0)
            return;
        QMenu menu(this);
        QAction* filter = menu.addAction(QStringLiteral("筛选..."));
        QAction* clear = menu.addAction(QStringLiteral("清除筛选"));
        clear->setEnabled(hasColumnFilter());
        QAction* chosen = menu.exec(view_->horizontalHeader()->mapToGlobal(at));
        if (chosen == filter) {
            bool ok = false;
            const QString text =
                QInputDialog::getText(this, QStringLiteral("筛选"), model_->fieldLabel(logical),
                                      QLineEdit::Normal, proxy_->columnFilters().value(logical), &ok);
            // A cancelled dialog leaves the filter as it was.
            if (ok)
                setColumnFilter(model_->fieldName(logical), text);
        } else if (chosen == clear) {
            // Clears the filters of every column, not only the one clicked.
            clearColumnFilters();
        }
    });
}

TListGrid::~TListGrid() = default;

void TListGrid::setListModel(TListModel* model) {
    // Drops just the two connections made below, so the old model stops driving this grid.
    if (model_) {
        disconnect(model_, &TListModel::editFailed, this, nullptr);
        disconnect(model_, &TListModel::counted, this, nullptr);
    }
    model_ = model;
    proxy_->setListModel(model);
    // The model reports a failed edit; the grid, which the operator edited in, shows it.
    if (model_) {
        connect(model_, &TListModel::editFailed, this, [](const QString& text) { ShowInfo(text); });
        // The counted signal can arrive several times while counting goes on. The footer is
        // recomputed only while it is still stale and once the counts of every summed field are
        // known.
        connect(model_, &TListModel::counted, this, [this] {
            if (!summariesDirty_ || !model_->countsKnown(summedFields()))
                return;
            computeSummaries();
            footer_->update();
        });
    }
}

void TListGrid::clearColumns() {
    columns_.clear();
    positions_.clear();
    applyColumns();
    invalidateSummaries();
}

int TListGrid::addColumn(const TGridColumn& column) {
    // A new column goes to the last position. Its returned index holds until a lower-numbered
    // column is removed.
    columns_.push_back(column);
    positions_.push_back(static_cast<int>(columns_.size()) - 1);
    applyColumns();
    invalidateSummaries();
    return static_cast<int>(columns_.size()) - 1;
}

void TListGrid::removeColumn(int column) {
    if (column < 0 || column >= columnCount())
        return;
    columns_.erase(columns_.begin() + column);
    // Higher indexes are renumbered down by one. For example, positions [2,0,1] without column 0
    // become [2,1], then [1,0].
    positions_.erase(std::find(positions_.begin(), positions_.end(), column));
    for (int& at : positions_)
        if (at > column)
            --at;
    applyColumns();
    invalidateSummaries();
}

int TListGrid::columnOfField(const QString& field) const {
    for (size_t at = 0; at < columns_.size(); ++at)
        if (columns_[at].field.compare(field, Qt::CaseInsensitive) == 0)
            return static_cast<int>(at);
    return -1;
}

int TListGrid::logicalOf(int column) const {
    if (!model_ || column < 0 || column >= columnCount())
        return -1;
    // Columns whose field the model lacks get whatever fieldIndex returns; callers treat a
    // negative result as unbound.
    return model_->fieldIndex(columns_[static_cast<size_t>(column)].field);
}

void TListGrid::setColumnVisible(int column, bool visible) {
    if (column < 0 || column >= columnCount())
        return;
    columns_[static_cast<size_t>(column)].visible = visible;
    applyColumns();
    invalidateSummaries();
}

void TListGrid::setColumnCaption(int column, const QString& caption) {
    if (column < 0 || column >= columnCount())
        return;
    columns_[static_cast<size_t>(column)].caption = caption;
    applyColumns();
}

void TListGrid::setColumnEditable(int column, bool editable) {
    if (column < 0 || column >= columnCount())
        return;
    columns_[static_cast<size_t>(column)].editable = editable;
    applyColumns();
}

void TListGrid::setColumnSortable(int column, bool sortable) {
    if (column >= 0 && column < columnCount())
        columns_[static_cast<size_t>(column)].sortable = sortable;
}

void TListGrid::setColumnSummary(int column, TGridSummary summary) {
    if (column < 0 || column >= columnCount())
        return;
    columns_[static_cast<size_t>(column)].summary = summary;
    invalidateSummaries();
}

void TListGrid::setColumnWidth(int column, int width) {
    if (column < 0 || column >= columnCount() || width <= 0)
        return;
    // The width is stored even for a hidden column and applied when it is shown. applying_ keeps
    // sectionResized from storing it a second time.
    columns_[static_cast<size_t>(column)].width = width;
    const int logical = logicalOf(column);
    if (logical >= 0 && columns_[static_cast<size_t>(column)].visible) {
        applying_ = true;
        view_->horizontalHeader()->resizeSection(logical, width);
        applying_ = false;
    }
}

int TListGrid::columnWidth(int column) const {
    return column >= 0 && column < columnCount() ? columns_[static_cast<size_t>(column)].width : 0;
}

// Display position of a column, or -1 for an unknown index.
int TListGrid::columnPosition(int column) const {
    const auto found = std::find(positions_.begin(), positions_.end(), column);
    return found == positions_.end() ? -1 : static_cast<int>(found - positions_.begin());
}

void TListGrid::moveColumn(int column, int position) {
    const int from = columnPosition(column);
    if (from < 0)
        return;
    // Out-of-range positions are clamped. For example, with [0,1,2], moveColumn(0, 5) clamps to 2,
    // erases to [1,2] and inserts to give [1,2,0].
    position = std::clamp(position, 0, columnCount() - 1);
    positions_.erase(positions_.begin() + from);
    positions_.insert(positions_.begin() + position, column);
    applyColumns();
}

std::vector<int> TListGrid::columnsInPosition() const {
    return positions_;
}

void TListGrid::applyColumns() {
    if (!model_)
        return;
    applying_ = true;
    QHeaderView* header = view_->horizontalHeader();
    const int fields = model_->fieldCount();
    // Maps each field to the first column bound to it; later columns on the same field are left
    // out of the header.
    std::vector<int> columnOfLogical(static_cast<size_t>(fields), -1);
    for (int column = 0; column < columnCount(); ++column) {
        const int logical = logicalOf(column);
        if (logical >= 0 && columnOfLogical[static_cast<size_t>(logical)] < 0)
            columnOfLogical[static_cast<size_t>(logical)] = column;
    }
    int visual = 0;
    // Moves each bound column's section into the next visual slot in positions_ order, so the
    // grid's columns fill the leading visual indexes and sections without a column end up after
    // them.
    for (int column : positions_) {
        const int logical = logicalOf(column);
        if (logical < 0 || columnOfLogical[static_cast<size_t>(logical)] != column)
            continue;
        const int from = header->visualIndex(logical);
        if (from != visual)
            header->moveSection(from, visual);
        ++visual;
    }
    // Fields without a column are hidden. Shown sections take their stored width, and the editable
    // flag is pushed into the model for each bound field, whether shown or not.
    for (int logical = 0; logical < fields; ++logical) {
        const int column = columnOfLogical[static_cast<size_t>(logical)];
        const bool shown = column >= 0 && columns_[static_cast<size_t>(column)].visible;
        header->setSectionHidden(logical, !shown);
        if (column >= 0) {
            const TGridColumn& definition = columns_[static_cast<size_t>(column)];
            if (shown && header->sectionSize(logical) != definition.width)
                header->resizeSection(logical, definition.width);
            model_->setFieldEditable(logical, definition.editable);
        }
    }
    // Cleared only after every move and resize, so the header signals raised on the way are
    // ignored by sectionMoved and sectionResized.
    applying_ = false;
    footer_->update();
}

void TListGrid::headerClicked(int logical) {
    if (!model_)
        return;
    const int column = columnOfField(model_->fieldName(logical));
    // The tick field's header asks the owner to invert ticks and never sorts.
    if (logical == model_->selectField()) {
        emit tickHeaderClicked();
        return;
    }
    if (column < 0 || !columns_[static_cast<size_t>(column)].sortable)
        return;
    // The current record's key is kept so the same record stays current once the rows are
    // reordered.
    const qint64 current = currentId();
    // Clicking the field sorted ascending turns it descending; any other click sorts ascending.
    // For example: first click ascending, second descending, third ascending.
    const Qt::SortOrder order = proxy_->sortColumn() == logical && proxy_->sortOrder() == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    proxy_->sort(logical, order);
    view_->horizontalHeader()->setSortIndicatorShown(true);
    view_->horizontalHeader()->setSortIndicator(logical, order);
    if (current >= 0)
        setCurrentId(current);
}

void TListGrid::sortByField(const QString& field, Qt::SortOrder order) {
    if (!model_)
        return;
    // Unlike a header click, this leaves the sort indicator as it was.
    proxy_->sort(model_->fieldIndex(field), order);
}

int TListGrid::sortField() const {
    return model_ ? proxy_->sortColumn() : -1;
}

Qt::SortOrder TListGrid::sortOrder() const {
    return proxy_->sortOrder();
}

void TListGrid::sectionMoved(int logical, int, int) {
    if (applying_ || !model_)
        return;
    const int moved = columnOfField(model_->fieldName(logical));
    // A column marked not movable is put back by re-applying the stored order.
    if (moved >= 0 && !columns_[static_cast<size_t>(moved)].movable) {
        applyColumns();
        return;
    }
    // Take the new order from the header.
    QHeaderView* header = view_->horizontalHeader();
    // Columns are ordered by the visual index of their section. Unbound columns get 1 << 30 and go
    // last, and the stable sort keeps creation order among equal keys.
    std::vector<std::pair<int, int>> byVisual;
    for (int column = 0; column < columnCount(); ++column) {
        const int at = logicalOf(column);
        byVisual.emplace_back(at < 0 ? 1 << 30 : header->visualIndex(at), column);
    }
    std::stable_sort(byVisual.begin(), byVisual.end());
    positions_.clear();
    for (const auto& entry : byVisual)
        positions_.push_back(entry.second);
    // Re-applying moves any section the new order does not account for back into place.
    applyColumns();
}

void TListGrid::sectionResized(int logical, int, int newSize) {
    if (applying_ || !model_ || newSize <= 0)
        return;
    const int column = columnOfField(model_->fieldName(logical));
    // A width dragged by the operator is stored, so a later applyColumns keeps it.
    if (column >= 0)
        columns_[static_cast<size_t>(column)].width = newSize;
}

void TListGrid::setFooterVisible(bool visible) {
    footer_->setVisible(visible);
}

void TListGrid::invalidateSummaries() {
    // Worked out when the footer is next painted (or asked for).
    summariesDirty_ = true;
    // The repaint makes the footer ask for its texts, which recomputes them.
    footer_->update();
}

QString TListGrid::paintedFooterText(int column) const {
    // A list not read to its end is counted and summed by the database,
    // which a search over a large list makes slow: the footer waits until
    // the operator pauses, showing the last texts meanwhile.
    if (summariesDirty_ && model_ && !model_->fullyFetched() && footerTexts_.size() == columns_.size()) {
        // A running timer is left running, so it fires 250 ms after the first paint that found the
        // texts stale.
        if (!summaryTimer_->isActive())
            summaryTimer_->start();
        return column >= 0 && static_cast<size_t>(column) < footerTexts_.size()
                   ? footerTexts_[static_cast<size_t>(column)]
                   : QString();
    }
    return footerText(column);
}

std::vector<int> TListGrid::summedFields() const {
    std::vector<int> fields;
    if (!model_)
        return fields;
    // Hidden columns and fields missing from the model are left out; two columns on one field add
    // it twice.
    for (const TGridColumn& column : columns_)
        if (column.visible && column.summary == TGridSummary::Sum) {
            const int field = model_->fieldIndex(column.field);
            if (field >= 0)
                fields.push_back(field);
        }
    return fields;
}

void TListGrid::computeSummaries() const {
    // Marked clean first; the mutable cache lets const readers fill it.
    summariesDirty_ = false;
    // One text per column, left empty for columns with no summary or hidden columns.
    footerTexts_.assign(columns_.size(), QString());
    if (!model_)
        return;
    const int rows = proxy_->rowCount();
    // Rows not read yet (no search or filter reads only part of the list):
    // the database counts and sums the whole list.
    const bool whole = !model_->fullyFetched();
    for (size_t at = 0; at < columns_.size(); ++at) {
        const TGridColumn& column = columns_[at];
        // A hidden column's sum is not shown: over a list not read in full
        // it would cost a statement over the whole list.
        if (!column.visible)
            continue;
        if (column.summary == TGridSummary::Count) {
            // When fully fetched this counts the proxy's rows, that is, after filters. For
            // example, 10 rows shown give "条数:10".
            footerTexts_[at] = QStringLiteral("条数:") + QString::number(whole ? model_->totalCount() : rows);
        } else if (column.summary == TGridSummary::Sum) {
            const int field = model_->fieldIndex(column.field);
            if (field < 0)
                continue;
            double sum = 0;
            if (whole)
                sum = model_->sumOfField(field);
            else
                for (int row = 0; row < rows; ++row)
                    sum += model_->value(proxy_->sourceRow(row), field).toDouble();
            // Printed with no decimals. For example, 12.6 + 3.5 = 16.1 prints "16".
            footerTexts_[at] = QString::number(sum, 'f', 0);
        }
    }
}

QString TListGrid::footerText(int column) const {
    // Always computes when stale, unlike the painted text, which may wait on the timer.
    if (summariesDirty_ || footerTexts_.size() != columns_.size())
        computeSummaries();
    return column >= 0 && static_cast<size_t>(column) < footerTexts_.size()
               ? footerTexts_[static_cast<size_t>(column)]
               : QString();
}

void TListGrid::postEdits() {
    view_->postEdits();
}

void TListGrid::setNewItemRow(const QString& field, const QString& placeholder) {
    newItemField_ = field;
    newItem_->setPlaceholderText(placeholder);
    // Re-applies the stored flag, so giving a field shows a row that was already asked to be
    // visible.
    setNewItemRowVisible(newItemVisible_);
}

void TListGrid::setNewItemRowVisible(bool visible) {
    newItemVisible_ = visible;
    const bool shown = visible && !newItemField_.isEmpty();
    // Hiding the row discards what was typed; the 新增 button is enabled only while the row is
    // shown.
    if (!shown)
        newItem_->clear();
    newItem_->setVisible(shown);
    navigatorInsert_->setEnabled(shown);
}

bool TListGrid::newItemRowVisible() const {
    return newItemVisible_ && !newItemField_.isEmpty();
}

void TListGrid::setNavigatorVisible(bool visible) {
    navigator_->setVisible(visible);
}

bool TListGrid::navigatorVisible() const {
    // isHidden reports the widget's own flag even while the grid itself is not on screen.
    return !navigator_->isHidden();
}

void TListGrid::moveCurrent(int step) {
    const int rows = rowCount();
    if (rows == 0)
        return;
    postEdits();
    // With no current row, the prior and next steps both land on row 0. For example, a current row
    // of 0 with step -1 clamps to 0.
    const int current = view_->currentIndex().isValid() ? view_->currentIndex().row() : -1;
    int row = 0;
    if (step == -2)
        row = 0;
    else if (step == 2)
        row = rows - 1;
    else
        row = std::clamp(current < 0 ? 0 : current + step, 0, rows - 1);
    // Keeps the current column; an invalid index reports column -1, which max turns into 0.
    QModelIndex at = proxy_->index(row, std::max(0, view_->currentIndex().column()));
    view_->setCurrentIndex(at);
    view_->scrollTo(at);
}

QTableView* TListGrid::view() const {
    return view_;
}

int TListGrid::rowCount() const {
    return proxy_->rowCount();
}

int TListGrid::sourceRow(int gridRow) const {
    return proxy_->sourceRow(gridRow);
}

std::vector<int> TListGrid::highlightedRows() const {
    std::vector<int> gridRows;
    // Selection ranges can overlap, so rows are sorted and made unique before being mapped to list
    // rows.
    if (const QItemSelectionModel* selection = view_->selectionModel())
        for (const QItemSelectionRange& range : selection->selection())
            for (int row = range.top(); row <= range.bottom(); ++row)
                gridRows.push_back(row);
    std::sort(gridRows.begin(), gridRows.end());
    gridRows.erase(std::unique(gridRows.begin(), gridRows.end()), gridRows.end());
    std::vector<int> rows;
    rows.reserve(gridRows.size());
    for (int row : gridRows)
        rows.push_back(proxy_->sourceRow(row));
    return rows;
}

void TListGrid::highlightRows(const std::vector<int>& gridRows) {
    QItemSelection selection;
    const int lastColumn = proxy_->columnCount() - 1;
    // Takes grid rows, skips those out of range and replaces the whole selection; an empty vector
    // clears it.
    for (int row : gridRows)
        if (row >= 0 && row < rowCount() && lastColumn >= 0)
            selection.select(proxy_->index(row, 0), proxy_->index(row, lastColumn));
    view_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

bool TListGrid::hasColumnFilter() const {
    return proxy_->hasColumnFilter();
}

void TListGrid::setColumnFilter(const QString& field, const QString& text) {
    if (!model_)
        return;
    const int logical = model_->fieldIndex(field);
    // Fields the model does not know are ignored.
    if (logical >= 0)
        proxy_->setColumnFilter(logical, text);
}

void TListGrid::clearColumnFilters() {
    proxy_->clearColumnFilters();
}

qint64 TListGrid::currentId() const {
    if (!model_)
        return -1;
    const QModelIndex current = view_->currentIndex();
    const int row = current.isValid() ? proxy_->sourceRow(current.row()) : -1;
    return row < 0 ? -1 : model_->id(row);
}

void TListGrid::setCurrentId(qint64 id, bool select) {
    if (!model_ || id < 0)
        return;
    // Nothing happens when the record is not among the grid rows, for example when it is filtered
    // out.
    const int row = proxy_->rowOfSource(model_->rowOfId(id));
    if (row < 0)
        return;
    // Lands on the first shown column in display order, or field 0 when none is shown.
    int column = 0;
    for (int at : positions_) {
        const int logical = logicalOf(at);
        if (logical >= 0 && !view_->horizontalHeader()->isSectionHidden(logical)) {
            column = logical;
            break;
        }
    }
    const QModelIndex index = proxy_->index(row, column);
    // Without select, NoUpdate moves the current row and leaves the selection as it was.
    view_->selectionModel()->setCurrentIndex(index, select ? QItemSelectionModel::ClearAndSelect |
                                                                 QItemSelectionModel::Rows
                                                           : QItemSelectionModel::NoUpdate);
    view_->scrollTo(index);
}

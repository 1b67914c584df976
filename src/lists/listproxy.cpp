/*
 * Maps the list model's rows to the rows a grid shows, as a flat proxy without parents. toSource_
 * holds the source row of each shown row in display order, and fromSource_ holds each source row's
 * shown position or -1. computeRows fills both from the list's quick-search flags, the column
 * filters and the sort column. Filter and sort changes go through rebuild, which runs computeRows
 * inside one model reset. Rows read further down the list are appended in place when neither an
 * order nor a column filter needs the whole mapping again.
 */
#include "lists/listproxy.h"

#include "lists/listmodel.h"

#include <QCollator>
#include <QScopedValueRollback>

#include <algorithm>
#include <numeric>

TListProxy::TListProxy(QObject* parent) : QAbstractProxyModel(parent) {}

// Signals of the previous list are cut first, so a list no longer shown cannot reset or change
// this proxy. The swap happens inside one reset, so views see the old rows, then the new ones.
void TListProxy::setListModel(TListModel* model) {
    if (list_)
        disconnect(list_, nullptr, this, nullptr);
    beginResetModel();
    list_ = model;
    QAbstractProxyModel::setSourceModel(model);
    if (model) {
        // The source's reset is mirrored step by step: the proxy opens its own reset when the list
        // opens one. resetting_ lets sourceRowsInserted ignore rows read while the list resets.
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
            resetting_ = true;
            beginResetModel();
        });
        connect(model, &QAbstractItemModel::modelReset, this, [this] {
            resetting_ = false;
            // The new list may have fewer fields. A sort column or column filter past the last
            // field is dropped before the mapping is rebuilt, so computeRows never reads a field
            // that no longer exists.
            if (sortColumn_ >= list_->fieldCount())
                sortColumn_ = -1;
            for (auto it = columnFilters_.begin(); it != columnFilters_.end();)
                it = it.key() >= list_->fieldCount() ? columnFilters_.erase(it) : std::next(it);
            computeRows();
            endResetModel();
        });
        // Cell edits are forwarded through the mapping, and appended rows are handled by
        // sourceRowsInserted. A change of quick search rebuilds the whole mapping.
        connect(model, &QAbstractItemModel::dataChanged, this, &TListProxy::sourceDataChanged);
        connect(model, &QAbstractItemModel::rowsInserted, this, &TListProxy::sourceRowsInserted);
        connect(model, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
        connect(model, &TListModel::quickFilterChanged, this, &TListProxy::rebuild);
    }
    // Also runs with a null model: computeRows then leaves both vectors empty, so the proxy shows
    // no rows.
    computeRows();
    endResetModel();
}

void TListProxy::setColumnFilter(int field, const QString& text) {
    // A filter looks at the whole list.
    if (list_ && !text.isEmpty())
        list_->fetchAll();
    // Keyed by field, so a second filter on the same field replaces the first. An empty text
    // removes only that field's filter.
    if (text.isEmpty())
        columnFilters_.remove(field);
    else
        columnFilters_.insert(field, text);
    rebuild();
}

void TListProxy::clearColumnFilters() {
    // No reset when nothing was filtered, so views keep their scroll position and selection.
    if (columnFilters_.isEmpty())
        return;
    columnFilters_.clear();
    rebuild();
}

// A negative column clears the order: computeRows then keeps the rows in list order.
void TListProxy::sort(int column, Qt::SortOrder order) {
    // An order is one of the whole list.
    if (list_ && column >= 0)
        list_->fetchAll();
    sortColumn_ = column;
    sortOrder_ = order;
    rebuild();
}

void TListProxy::rebuild() {
    // The list is told whether the whole list is needed, namely while any order or column filter
    // is active.
    if (list_)
        list_->setWholeListWanted(sortColumn_ >= 0 || !columnFilters_.isEmpty());
    beginResetModel();
    computeRows();
    // Receivers of the reset (views, testers) read no further rows while it
    // is announced; they get them once it is over.
    const QScopedValueRollback<bool> announcing(announcing_, true);
    // While the end of the reset is announced, announcing_ stays true, and canFetchMore and
    // fetchMore then refuse. The flag goes back to false when the function returns.
    endResetModel();
}

// Refuses while a reset is being announced, so a view reacting to the reset cannot read more rows
// in the middle of it.
bool TListProxy::canFetchMore(const QModelIndex& parent) const {
    return !announcing_ && QAbstractProxyModel::canFetchMore(parent);
}

void TListProxy::fetchMore(const QModelIndex& parent) {
    if (!announcing_)
        QAbstractProxyModel::fetchMore(parent);
}

// Only the quick-search flags and the column filters decide whether a row is shown. All column
// filters must match, and the loop stops at the first one that fails.
void TListProxy::computeRows() {
    toSource_.clear();
    const int rows = list_ ? list_->count() : 0;
    // Every source row starts as hidden (-1). Only the rows kept in toSource_ get a position in
    // the final loop.
    fromSource_.assign(static_cast<size_t>(rows), -1);
    if (!list_)
        return;
    toSource_.reserve(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        if (!list_->passesQuickFilter(row))
            continue;
        bool shown = true;
        for (auto it = columnFilters_.cbegin(); it != columnFilters_.cend() && shown; ++it)
            shown = list_->displayText(row, it.key()).contains(it.value(), Qt::CaseInsensitive);
        if (shown)
            toSource_.push_back(row);
    }
    // A sort column past the last field is ignored, so the rows keep list order.
    if (sortColumn_ >= 0 && sortColumn_ < list_->fieldCount()) {
        const int field = sortColumn_;
        const bool descending = sortOrder_ == Qt::DescendingOrder;
        if (list_->isNumericField(field)) {
            // Keys are indexed by source row, so only the entries of shown rows are filled.
            // stable_sort keeps list order among equal keys: with values 3, 1, 3 in rows 0, 1, 2,
            // ascending order gives rows 1, 0, 2.
            std::vector<double> keys(static_cast<size_t>(rows), 0.0);
            for (int row : toSource_)
                keys[static_cast<size_t>(row)] = list_->value(row, field).toDouble();
            std::stable_sort(toSource_.begin(), toSource_.end(), [&](int a, int b) {
                const double left = keys[static_cast<size_t>(a)];
                const double right = keys[static_cast<size_t>(b)];
                return descending ? right < left : left < right;
            });
        } else {
            // Texts are compared with a collator for the Chinese locale in numeric mode, so a text
            // ending in "2" sorts before one ending in "10". Sort keys are computed once per row
            // rather than once per comparison.
            QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
            collator.setNumericMode(true);
            std::vector<QCollatorSortKey> keys;
            keys.reserve(toSource_.size());
            // order indexes positions in toSource_, not source rows, because the key vector is
            // aligned with toSource_.
            std::vector<int> order(toSource_.size());
            std::iota(order.begin(), order.end(), 0);
            for (int row : toSource_)
                keys.push_back(collator.sortKey(list_->displayText(row, field)));
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                const int compared = keys[static_cast<size_t>(a)].compare(keys[static_cast<size_t>(b)]);
                return descending ? compared > 0 : compared < 0;
            });
            std::vector<int> sorted;
            sorted.reserve(order.size());
            for (int at : order)
                sorted.push_back(toSource_[static_cast<size_t>(at)]);
            toSource_ = std::move(sorted);
        }
    }
    // fromSource_ is filled last, once toSource_ has its final order, so both vectors describe the
    // same positions.
    for (size_t at = 0; at < toSource_.size(); ++at)
        fromSource_[static_cast<size_t>(toSource_[at])] = static_cast<int>(at);
}

// Rows hidden by the mapping get no signal. A single-row change is sent to that row's shown
// position only. The mapping is not rebuilt here, so a changed value does not move or hide its
// row.
void TListProxy::sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QList<int>& roles) {
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    if (topLeft.row() == bottomRight.row()) {
        const int row = rowOfSource(topLeft.row());
        if (row >= 0)
            emit dataChanged(index(row, topLeft.column()), index(row, bottomRight.column()), roles);
        return;
    }
    // A bulk change: the shown rows may be in any order, so repaint the columns.
    if (!toSource_.empty())
        emit dataChanged(index(0, topLeft.column()),
                         index(static_cast<int>(toSource_.size()) - 1, bottomRight.column()), roles);
}

// The incremental path is taken only when the new rows follow directly after the rows already
// mapped. For example, with 100 mapped rows, rows 100 to 149 are appended. Any other insertion
// rebuilds everything.
void TListProxy::sourceRowsInserted(const QModelIndex& parent, int first, int last) {
    // Rows read while the list is being reset (by another receiver of the
    // reset) are mapped when the reset reaches this proxy.
    if (parent.isValid() || resetting_)
        return;
    // Rows read further down the list: appended in list order unless an
    // order or a column filter asks for the whole mapping again.
    const bool sorted = sortColumn_ >= 0 && sortColumn_ < list_->fieldCount();
    if (sorted || !columnFilters_.isEmpty() || first != static_cast<int>(fromSource_.size())) {
        rebuild();
        return;
    }
    std::vector<int> shown;
    for (int row = first; row <= last; ++row)
        if (list_->passesQuickFilter(row))
            shown.push_back(row);
    // fromSource_ grows to cover every new row. Rows that fail the quick search stay at -1, so
    // rowOfSource reports them as hidden.
    fromSource_.resize(static_cast<size_t>(last) + 1, -1);
    if (shown.empty())
        return;
    // New shown rows go at the end of the grid, in list order, after the rows already shown.
    const int at = static_cast<int>(toSource_.size());
    beginInsertRows({}, at, at + static_cast<int>(shown.size()) - 1);
    for (int row : shown) {
        fromSource_[static_cast<size_t>(row)] = static_cast<int>(toSource_.size());
        toSource_.push_back(row);
    }
    endInsertRows();
}

// Out-of-range rows give -1 instead of failing, and mapToSource and mapFromSource turn -1 into an
// invalid index.
int TListProxy::sourceRow(int row) const {
    return row >= 0 && static_cast<size_t>(row) < toSource_.size() ? toSource_[static_cast<size_t>(row)] : -1;
}

int TListProxy::rowOfSource(int sourceRow) const {
    return sourceRow >= 0 && static_cast<size_t>(sourceRow) < fromSource_.size()
               ? fromSource_[static_cast<size_t>(sourceRow)]
               : -1;
}

QModelIndex TListProxy::mapToSource(const QModelIndex& proxyIndex) const {
    if (!list_ || !proxyIndex.isValid())
        return {};
    const int row = sourceRow(proxyIndex.row());
    return row < 0 ? QModelIndex() : list_->index(row, proxyIndex.column());
}

QModelIndex TListProxy::mapFromSource(const QModelIndex& sourceIndex) const {
    if (!list_ || !sourceIndex.isValid())
        return {};
    const int row = rowOfSource(sourceIndex.row());
    return row < 0 ? QModelIndex() : index(row, sourceIndex.column());
}

// Refuses children and any cell outside the shown rows and fields, so no index points past
// toSource_.
QModelIndex TListProxy::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex TListProxy::parent(const QModelIndex&) const {
    return {};
}

int TListProxy::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(toSource_.size());
}

int TListProxy::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !list_ ? 0 : list_->fieldCount();
}

QVariant TListProxy::headerData(int section, Qt::Orientation orientation, int role) const {
    // Rows are numbered by shown position from 1, not by source row.
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    return list_ ? list_->headerData(section, orientation, role) : QVariant();
}

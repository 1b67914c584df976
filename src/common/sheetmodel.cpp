/*
 * Holds header names and rows of text and presents them to views as a flat, read-only table.
 * setTable swaps both inside a model reset so attached views reload. The vertical header numbers
 * rows starting from firstNumber_.
 */
#include "common/sheetmodel.h"

void TSheetModel::setTable(QStringList columns, std::vector<QStringList> rows) {
    beginResetModel();
    columns_ = std::move(columns);
    rows_ = std::move(rows);
    endResetModel();
}

void TSheetModel::clear() {
    setTable({}, {});
}

QString TSheetModel::cell(int row, int column) const {
    // Rows shorter than the header give empty text instead of indexing past their cells.
    if (row < 0 || static_cast<size_t>(row) >= rows_.size() || column < 0)
        return {};
    const QStringList& cells = rows_[static_cast<size_t>(row)];
    return column < cells.size() ? cells[column] : QString();
}

int TSheetModel::rowCount(const QModelIndex& parent) const {
    // A valid parent would be a child query, and a flat table has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TSheetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TSheetModel::data(const QModelIndex& index, int role) const {
    // The tooltip shows the same text, so a cell cut short by its column can be read in full.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return cell(index.row(), index.column());
}

QVariant TSheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < columns_.size() ? columns_[section] : QVariant();
    // Row section 0 shows firstNumber_: with firstNumber_ 5 the rows read 5, 6, 7.
    return section + firstNumber_;
}

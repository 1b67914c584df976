#pragma once
// A read-only table model over rows of text: the preview of a workbook
// sheet or a split text file in the import and spreadsheet windows.
#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

class TSheetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setTable(QStringList columns, std::vector<QStringList> rows);
    void clear();
    // The number the first row shows in the vertical header (the sheet or
    // file line of the row, as the import log counts lines).
    void setFirstNumber(int number) { firstNumber_ = number; }
    const QStringList& columns() const { return columns_; }
    const std::vector<QStringList>& rows() const { return rows_; }
    QString cell(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QStringList columns_;
    std::vector<QStringList> rows_;
    int firstNumber_ = 1;
};

#pragma once
// The rows a grid shows: the list's rows that pass its quick search and the
// grid's own column filters, in the grid's sort order. Any change of either
// rebuilds the mapping in one reset: a keystroke over a large list costs one
// pass over cached keys instead of a signal per hidden range.
#include <QAbstractProxyModel>
#include <QMap>

#include <vector>

class TListModel;

class TListProxy : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit TListProxy(QObject* parent = nullptr);

    void setListModel(TListModel* model);
    TListModel* listModel() const { return list_; }

    // Rows whose display text of the field contains the text (ignoring case);
    // an empty text removes the field's filter.
    void setColumnFilter(int field, const QString& text);
    void clearColumnFilters();
    bool hasColumnFilter() const { return !columnFilters_.isEmpty(); }
    QMap<int, QString> columnFilters() const { return columnFilters_; }

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }

    // Source row of a shown row and back (-1 when not shown).
    int sourceRow(int row) const;
    int rowOfSource(int sourceRow) const;

    // Builds the mapping again from the list (filters and order).
    void rebuild();

    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    void computeRows();
    void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                           const QList<int>& roles);
    void sourceRowsInserted(const QModelIndex& parent, int first, int last);

    TListModel* list_ = nullptr;
    std::vector<int> toSource_;
    std::vector<int> fromSource_;
    QMap<int, QString> columnFilters_;
    int sortColumn_ = -1;
    bool resetting_ = false;
    bool announcing_ = false;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

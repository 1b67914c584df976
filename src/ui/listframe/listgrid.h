#pragma once
// The grid table view of a list: a QTableView over the list's rows with
// columns bound to fields by name, a footer of summaries ("条数:#" and
// sums), multi-row highlighting, the tick column whose header asks for every
// tick to be inverted ("反选"), per-column filters and sorting by header click.
#include <QString>
#include <QWidget>

#include <vector>

class TGridTableView;
class QTableView;
class TListModel;
class TListProxy;
class TGridFooter;
class QLineEdit;
class QToolButton;
class QTimer;

enum class TGridSummary { None, Count, Sum };

// One grid column, bound to a field of the list by name.
struct TGridColumn {
    QString field;
    QString caption;
    bool visible = true;
    bool editable = false;
    bool movable = true;
    bool sortable = true;
    int tag = 0;
    int width = 80;
    TGridSummary summary = TGridSummary::None;
};

class TListGrid : public QWidget {
    Q_OBJECT
public:
    explicit TListGrid(QWidget* parent = nullptr);
    ~TListGrid() override;

    void setListModel(TListModel* model);
    TListModel* listModel() const { return model_; }
    TListProxy* proxy() const { return proxy_; }
    QTableView* view() const;

    // Columns, in the order they were created ("column index"); each also
    // has a position in the grid.
    void clearColumns();
    int addColumn(const TGridColumn& column);
    void removeColumn(int column);
    int columnCount() const { return static_cast<int>(columns_.size()); }
    const TGridColumn& column(int column) const { return columns_.at(static_cast<size_t>(column)); }
    // Column bound to the field (ignoring case), -1 when none.
    int columnOfField(const QString& field) const;
    void setColumnVisible(int column, bool visible);
    void setColumnCaption(int column, const QString& caption);
    void setColumnEditable(int column, bool editable);
    void setColumnSortable(int column, bool sortable);
    void setColumnSummary(int column, TGridSummary summary);
    void setColumnWidth(int column, int width);
    int columnWidth(int column) const;
    int columnPosition(int column) const;
    void moveColumn(int column, int position);
    // Columns by position.
    std::vector<int> columnsInPosition() const;
    // Footer text of a column ("" when it has no summary).
    QString footerText(int column) const;
    // Fields of the visible columns summed in the footer.
    std::vector<int> summedFields() const;
    void setFooterVisible(bool visible);

    // Grid rows: the rows shown, after the quick search, column filters and sorting.
    int rowCount() const;
    // List row of a grid row.
    int sourceRow(int gridRow) const;
    // List rows of the highlighted (selected) grid rows, in grid order.
    std::vector<int> highlightedRows() const;
    void highlightRows(const std::vector<int>& gridRows);
    bool hasColumnFilter() const;
    void setColumnFilter(const QString& field, const QString& text);
    void clearColumnFilters();
    void sortByField(const QString& field, Qt::SortOrder order);
    // The list field the rows are sorted by (-1: the list's own order), and how.
    int sortField() const;
    Qt::SortOrder sortOrder() const;

    // Key of the current row, -1 when there is none.
    qint64 currentId() const;
    // Makes the row with the key current (and highlighted when select is set).
    void setCurrentId(qint64 id, bool select = false);

    // Saves an edit still open in a cell.
    void postEdits();

    // The new-item row: a line above the rows where the text of a new row's
    // field is typed; Enter hands it to the grid's owner (newItemEntered),
    // who adds the row. Shown only once a field is given and while visible.
    void setNewItemRow(const QString& field, const QString& placeholder);
    void setNewItemRowVisible(bool visible);
    bool newItemRowVisible() const;
    QLineEdit* newItemEdit() const { return newItem_; }
    // The navigator under the grid: first, prior, next and last row, and
    // 新增, which goes to the new-item row (offered while that row is shown).
    void setNavigatorVisible(bool visible);
    bool navigatorVisible() const;
    // Re-applies the columns to the view (after the fields changed).
    void applyColumns();

signals:
    // The tick column's header was clicked: the grid's owner inverts the
    // ticks (InvertTicksOnHeaderClick does it for a list frame).
    void tickHeaderClicked();
    // Enter in the new-item row; the owner clears the row once it is saved.
    void newItemEntered(const QString& field, const QString& text);

private:
    friend class TGridFooter;
    void headerClicked(int logical);
    void sectionMoved(int logical, int oldVisual, int newVisual);
    void sectionResized(int logical, int oldSize, int newSize);
    void invalidateSummaries();
    void computeSummaries() const;
    // The footer's text as painted (see the .cpp: large lists wait for a pause).
    QString paintedFooterText(int column) const;
    int logicalOf(int column) const;

    TListModel* model_ = nullptr;
    TListProxy* proxy_ = nullptr;
    TGridTableView* view_ = nullptr;
    TGridFooter* footer_ = nullptr;
    QLineEdit* newItem_ = nullptr;
    QString newItemField_;
    bool newItemVisible_ = false;
    QWidget* navigator_ = nullptr;
    QToolButton* navigatorInsert_ = nullptr;
    void moveCurrent(int step);
    std::vector<TGridColumn> columns_;
    std::vector<int> positions_;
    bool applying_ = false;
    mutable bool summariesDirty_ = true;
    static constexpr int kSummaryPauseMs = 250;
    QTimer* summaryTimer_ = nullptr;
    mutable std::vector<QString> footerTexts_;
};

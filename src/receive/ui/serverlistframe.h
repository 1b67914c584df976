#pragma once
// The frame the server's report lists share: a date range ("提交日期" …
// "到"), 查询 and 导出Excel above a read-only grid over the answer of one
// remote query. The grid's column layout is kept under the class name +
// "Grid". Nothing is read until 查询 is pressed; the guest session cannot
// query at all.
//
// Thread affinity: GUI thread, like every widget.
#include "remote/clientdataset.h"
#include "ui/framehost.h"
#include "ui/listframe/listops.h"

#include <QDateEdit>
#include <QString>

#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// A date box that may be empty: its lowest date stands for "no date". The
// Delete key empties it.
class TDateBox : public QDateEdit {
    Q_OBJECT
public:
    explicit TDateBox(QWidget* parent);
    bool isEmpty() const { return date() == minimumDate(); }
    void clear() override;
    // The date as the box shows it, empty when there is none.
    QString dateText() const { return isEmpty() ? QString() : text().trimmed(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class TServerListFrame : public TListFrameBase {
    Q_OBJECT
public:
    TServerListFrame(const QString& className, QWidget* parent);
    // Keeps the grid's layout.
    ~TServerListFrame() override;

    // Keeps the node id, sets both dates to today, enables 查询 except in
    // the guest session and restores the grid layout (widths and order).
    void SetTID(const QString& id, const QString& sysId) override;
    void refreshList() override { BtnRefreshClick(); }

    // 查询: reads the list; a failed query leaves it empty and says
    // "连接错误,请重试".
    void BtnRefreshClick();
    // 导出Excel.
    void BtnExportClick();

    QString tid() const { return tid_; }
    TListModel& list() { return *list_; }
    TListGrid& grid() { return *grid_; }
    TClientDataSet& dataSet() { return *dataSet_; }
    QString layoutKey() const { return className() + QStringLiteral("Grid"); }

protected:
    // The statement 查询 sends.
    virtual QString statement() = 0;
    virtual QString listName() const = 0;
    // Column visibility that depends on the session, set before the saved
    // layout is restored.
    virtual void prepareColumns() {}
    // After every query, successful or not.
    virtual void afterQuery() {}

    // Adds a column bound to a field; width is its width until the
    // operator saves a layout of their own.
    int addColumn(const QString& field, const QString& caption, TGridSummary summary = TGridSummary::None,
                  int width = 0);
    // The row under the date range, for the frame's own filters and buttons.
    QHBoxLayout* filterRow() const { return filterRow_; }
    // Puts a widget where the grid is (the grid inside it).
    void setBody(QWidget* body);
    QVBoxLayout* mainLayout() const { return layout_; }

    TDateBox* date1_;            // Date1
    TDateBox* date2_;            // Date2
    QPushButton* refreshButton_; // BtnRefresh
    QPushButton* exportButton_;  // BtnExport

private:
    TClientDataSet* dataSet_; // CDS
    TListModel* list_;
    TListGrid* grid_;         // View1
    QHBoxLayout* filterRow_;
    QVBoxLayout* layout_;
    QWidget* body_;
    std::vector<int> widths_;
    QString tid_;
};

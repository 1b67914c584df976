/*
 * Provides TDateBox, a date edit whose lowest date means no date, and TServerListFrame, the base
 * of the server list frames. TServerListFrame owns the data set, list model and grid, the date row
 * with 查询 and 导出Excel, and a filterRow that subclasses fill. SetTID resets the dates, enables 查询
 * unless the session is a trial, prepares the columns and restores the saved grid layout. 查询 runs
 * the subclass's statement through RemoteGetSql, loads the rows into list and grid, then calls
 * afterQuery. Once an ID is set, the grid layout is saved under layoutKey when the ID changes and
 * when the frame is destroyed.
 */
#include "receive/ui/serverlistframe.h"

#include "common/prompter.h"
#include "common/registry.h"
#include "common/ui/named.h"
#include "lists/remotelist.h"
#include "remote/remotecall.h"
#include "session/global.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TDateBox::TDateBox(QWidget* parent) : QDateEdit(parent) {
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The special value text shows the minimum date, 1900-01-01, as a blank, so a cleared box
    // looks empty.
    setMinimumDate(QDate(1900, 1, 1));
    setSpecialValueText(QStringLiteral(" "));
    setDate(minimumDate());
    setToolTip(QStringLiteral("按Delete键清除日期"));
    // Wide enough for a date plus room for the popup button.
    setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 48);
}

void TDateBox::clear() {
    setDate(minimumDate());
}

void TDateBox::keyPressEvent(QKeyEvent* event) {
    // Delete clears the whole date instead of editing one section.
    if (event->key() == Qt::Key_Delete) {
        clear();
        event->accept();
        return;
    }
    QDateEdit::keyPressEvent(event);
}

TServerListFrame::TServerListFrame(const QString& className, QWidget* parent)
    : TListFrameBase(className, parent) {
    dataSet_ = new TClientDataSet(this);
    dataSet_->setObjectName(QStringLiteral("CDS"));
    list_ = new TListModel(this);
    grid_ = Named(new TListGrid(this), "View1");
    grid_->setListModel(list_);
    grid_->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // body_ tracks what sits in the layout, so setBody knows which widget to replace.
    body_ = grid_;

    date1_ = Named(new TDateBox(this), "Date1");
    date2_ = Named(new TDateBox(this), "Date2");
    refreshButton_ = Named(new QPushButton(QStringLiteral("查询"), this), "BtnRefresh");
    exportButton_ = Named(new QPushButton(QStringLiteral("导出Excel"), this), "BtnExport");
    // Stays disabled until SetTID decides.
    refreshButton_->setEnabled(false);
    connect(refreshButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnRefreshClick(); }));
    connect(exportButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnExportClick(); }));

    auto* dates = new QHBoxLayout;
    dates->addWidget(new QLabel(QStringLiteral("提交日期"), this));
    dates->addWidget(date1_);
    dates->addWidget(new QLabel(QStringLiteral("到"), this));
    dates->addWidget(date2_);
    filterRow_ = new QHBoxLayout;
    // filterRow_ is nested between the dates and the buttons, so subclass filters appear left of
    // 查询.
    dates->addLayout(filterRow_);
    dates->addWidget(refreshButton_);
    dates->addWidget(exportButton_);
    dates->addStretch(1);
    layout_ = new QVBoxLayout(this);
    layout_->addLayout(dates);
    layout_->addWidget(grid_, 1);
}

TServerListFrame::~TServerListFrame() {
    // Saved only once SetTID has given an ID.
    if (!tid_.isEmpty())
        SaveGridLayout(*grid_, layoutKey());
}

int TServerListFrame::addColumn(const QString& field, const QString& caption, TGridSummary summary,
                                int width) {
    TGridColumn column;
    column.field = field;
    column.caption = caption;
    column.summary = summary;
    // The default width is 15 per caption character plus 50: "短信剩余条数" has 6 characters, giving
    // 140.
    column.width = width > 0 ? width : static_cast<int>(caption.size()) * 15 + 50;
    // widths_ keeps one width per column in the order they were added; SetTID reads it by column
    // index.
    widths_.push_back(column.width);
    return grid_->addColumn(column);
}

void TServerListFrame::setBody(QWidget* body) {
    // replaceWidget returns the layout item that held the old body; that item is deleted, but the
    // old widget itself is not.
    delete layout_->replaceWidget(body_, body);
    body_ = body;
}

void TServerListFrame::SetTID(const QString& id, const QString&) {
    // The layout is saved under the old ID before the ID changes.
    if (!tid_.isEmpty())
        SaveGridLayout(*grid_, layoutKey());
    tid_ = id;
    date1_->setDate(QDate::currentDate());
    date2_->setDate(QDate::currentDate());
    refreshButton_->setEnabled(Global() && !Global()->session.IsTry);
    prepareColumns();
    bool stored = false;
    // stored becomes true if any column has a saved width entry.
    for (int column = 0; column < grid_->columnCount(); ++column)
        stored = stored ||
                 !ReadUserReg(layoutKey(), grid_->column(column).field + QStringLiteral("WIDTH")).isEmpty();
    RestoreGridLayout(*grid_, layoutKey(), false);
    // Until the operator keeps a layout, dates and texts get room to be read.
    if (!stored)
        for (int column = 0; column < grid_->columnCount(); ++column)
            grid_->setColumnWidth(column, widths_.at(static_cast<size_t>(column)));
}

void TServerListFrame::BtnRefreshClick() {
    // No global session or a trial session never queries, even if the button is enabled.
    if (!Global() || Global()->session.IsTry)
        return;
    const QString sql = statement();
    RemoteGetSql(sql, *dataSet_);
    OpenDataSetList(*list_, *dataSet_);
    SyncFieldLabels(*list_, *grid_);
    grid_->applyColumns();
    afterQuery();
    // An inactive data set after the call counts as a connection error; the list, grid and
    // afterQuery have still been updated first.
    if (!dataSet_->Active())
        ShowInfo(QStringLiteral("连接错误,请重试"));
}

void TServerListFrame::BtnExportClick() {
    // The export is named by the subclass's listName.
    ExportGridToExcel(listName(), *grid_);
}

#pragma once
// The account's books kept by the server: TFrameMoney, the recharge and
// balance book, and TFrameLog, the daily send statistics with a chart of
// them beside the grid. A date range, 查询 and 导出Excel; the MMS columns
// only for accounts that may send MMS.
//
// Thread affinity: GUI thread, like every widget.
#include "receive/ui/serverlistframe.h"
#include "sms/serverlogs.h"

class TStatChart;

class TBookFrame : public TServerListFrame {
    Q_OBJECT
public:
    TBookFrame(const QString& className, TBookKind kind, QWidget* parent);
    QString statement() override;

protected:
    QString listName() const override { return BookListName(kind_); }
    // Shows or hides the MMS columns by the account's MMS features.
    void prepareColumns() override;

private:
    TBookKind kind_;
    std::vector<int> mmsColumns_;
};

class TFrameMoney : public TBookFrame {
    Q_OBJECT
public:
    explicit TFrameMoney(QWidget* parent = nullptr);
};

class TFrameLog : public TBookFrame {
    Q_OBJECT
public:
    explicit TFrameLog(QWidget* parent = nullptr);
    TStatChart& chart() { return *chart_; }
    // "导出图片": saves the chart as a PNG picture; a failure is shown.
    void BtnExportChartClick();

protected:
    // The chart follows the rows and the date range of the query.
    void afterQuery() override;

private:
    TStatChart* chart_;
};

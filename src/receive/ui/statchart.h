#pragma once
// The daily statistics drawn: SMS and MMS sent per day (left scale) and the
// balances left at the end of each day (right scale), over a date range.
//
// Thread affinity: GUI thread, like every widget.
#include "sms/serverlogs.h"

#include <QDate>
#include <QWidget>

#include <vector>

class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

class TStatChart : public QWidget {
    Q_OBJECT
public:
    explicit TStatChart(QWidget* parent = nullptr);

    // Draws the days; the time scale spans from..to (a missing end is taken
    // from the days). withMms adds the MMS lines.
    void setStats(const std::vector<TDailyStat>& days, QDate from, QDate to, bool withMms);
    void clear();

    // What is drawn, for whoever checks it.
    QChart* chart() const { return chart_; }
    QDate axisFrom() const;
    QDate axisTo() const;
    int dayCount() const { return static_cast<int>(days_.size()); }
    // The series by name ("短信发送", "彩信发送", "短信剩余", "彩信剩余"); null when not drawn.
    QLineSeries* series(const QString& name) const;

    // Writes the chart as a PNG picture (complete or not at all). False with
    // the reason.
    bool savePng(const QString& fileName, QString* error) const;

private:
    QChart* chart_;
    QChartView* view_;
    QDateTimeAxis* timeAxis_;
    QValueAxis* countAxis_;
    QValueAxis* balanceAxis_;
    std::vector<TDailyStat> days_;
};

/*
 * Draws the daily send statistics as a Qt Charts line chart, with a date-time axis at the bottom,
 * counts sent on a left value axis and balances left on a right one. setStats rebuilds every
 * series from the TDailyStat records on each call. It picks each line's field through a member
 * pointer, leaves out the two MMS lines unless asked, and then fits the three axes. clear is a
 * redraw with no days over today. axisFrom and axisTo take the half-day padding back off the time
 * axis, and savePng writes a grab of the view to a side file before moving it over the target.
 */
#include "receive/ui/statchart.h"

#include "common/files.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QFile>
#include <QImageWriter>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// Half a day in seconds. The time axis is padded by this on both ends so that points at the first
// and last midnight do not sit on its edges, and axisFrom and axisTo remove it again.
constexpr int kHalfDay = 12 * 3600;

qint64 AxisTime(QDate day) {
    return day.startOfDay().toMSecsSinceEpoch();
}

// A scale top a little above the largest value, rounded to a readable step.
double NiceTop(qint64 largest) {
    // An empty or all-zero chart gets a fixed top of 10. Otherwise step grows to the power of ten
    // whose tenfold first reaches largest, and the top is 110% of largest rounded up to that step.
    // For example, 345 gives step 100 and ceil(379.5 / 100) * 100 = 400, while 5 gives step 1 and
    // a top of 6.
    if (largest <= 0)
        return 10;
    double step = 1;
    while (step * 10 < static_cast<double>(largest))
        step *= 10;
    return std::ceil(static_cast<double>(largest) * 1.1 / step) * step;
}
} // namespace

TStatChart::TStatChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ChartStat"));
    chart_ = new QChart;
    chart_->setTitle(QStringLiteral("每日发送统计"));
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->setAnimationOptions(QChart::NoAnimation);
    timeAxis_ = new QDateTimeAxis(chart_);
    timeAxis_->setFormat(QStringLiteral("MM-dd"));
    timeAxis_->setTitleText(QStringLiteral("日期"));
    timeAxis_->setLabelsAngle(-45);
    countAxis_ = new QValueAxis(chart_);
    countAxis_->setLabelFormat(QStringLiteral("%d"));
    countAxis_->setTitleText(QStringLiteral("发送条数"));
    balanceAxis_ = new QValueAxis(chart_);
    balanceAxis_->setLabelFormat(QStringLiteral("%d"));
    balanceAxis_->setTitleText(QStringLiteral("剩余条数"));
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(countAxis_, Qt::AlignLeft);
    chart_->addAxis(balanceAxis_, Qt::AlignRight);
    view_ = new QChartView(chart_, this);
    view_->setRenderHint(QPainter::Antialiasing);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    clear();
}

void TStatChart::clear() {
    // Passing false drops the MMS lines too, so a cleared chart shows only the two SMS series,
    // both empty.
    setStats({}, QDate::currentDate(), QDate::currentDate(), false);
}

void TStatChart::setStats(const std::vector<TDailyStat>& days, QDate from, QDate to, bool withMms) {
    // The copy only feeds dayCount; the drawing below reads the argument.
    days_ = days;
    // The previous draw's series go first, so repeated calls replace lines instead of stacking
    // them.
    chart_->removeAllSeries();
    // A missing end falls back to the first or last record's day, or to today when there are none.
    if (!from.isValid())
        from = days.empty() ? QDate::currentDate() : days.front().day;
    if (!to.isValid())
        to = days.empty() ? QDate::currentDate() : days.back().day;
    // Reversed ends are swapped so the axis range below is never inverted.
    if (to < from)
        std::swap(from, to);

    struct TLine {
        const char* name;
        // The TDailyStat field this line plots, read for each day with .* so one loop serves all
        // four lines.
        qint64 TDailyStat::*value;
        bool balance;
        bool mms;
        QColor colour;
    };
    const TLine lines[] = {
        {"短信发送", &TDailyStat::sms, false, false, QColor(0x2f, 0x6f, 0xd6)},
        {"彩信发送", &TDailyStat::mms, false, true, QColor(0xe0, 0x7b, 0x18)},
        {"短信剩余", &TDailyStat::nowSms, true, false, QColor(0x2f, 0x9e, 0x55)},
        {"彩信剩余", &TDailyStat::nowMms, true, true, QColor(0x9b, 0x4d, 0xca)},
    };
    qint64 topCount = 0;
    qint64 topBalance = 0;
    for (const TLine& line : lines) {
        // The MMS sent and MMS balance lines are drawn only when withMms is set.
        if (line.mms && !withMms)
            continue;
        auto* series = new QLineSeries(chart_);
        series->setName(QString::fromUtf8(line.name));
        QPen pen(line.colour);
        pen.setWidth(2);
        if (line.balance)
            pen.setStyle(Qt::DashLine);
        series->setPen(pen);
        // Point markers are shown only up to 45 days; longer ranges are drawn as bare lines.
        series->setPointsVisible(days.size() <= 45);
        for (const TDailyStat& day : days) {
            const qint64 value = day.*(line.value);
            series->append(static_cast<qreal>(AxisTime(day.day)), static_cast<qreal>(value));
            (line.balance ? topBalance : topCount) = std::max(line.balance ? topBalance : topCount, value);
        }
        // The series is added to the chart before attachAxis, because the axes it attaches to
        // belong to the chart.
        chart_->addSeries(series);
        series->attachAxis(timeAxis_);
        series->attachAxis(line.balance ? balanceAxis_ : countAxis_);
    }
    // Each day is a point at its midnight, with half a day of room on either side.
    timeAxis_->setRange(from.startOfDay().addSecs(-kHalfDay), to.startOfDay().addSecs(kHalfDay));
    // One tick per day, kept between 2 and 7. For example, a range 3 days apart gives 4 ticks, a
    // single day gives 2, and 30 days gives 7.
    timeAxis_->setTickCount(std::clamp(static_cast<int>(from.daysTo(to)) + 1, 2, 7));
    // The year is shown only when the range crosses a year boundary.
    timeAxis_->setFormat(from.year() == to.year() ? QStringLiteral("MM-dd") : QStringLiteral("yyyy-MM-dd"));
    // Counts and balances are scaled separately from their own maxima, so large balances do not
    // flatten the sent lines.
    countAxis_->setRange(0, NiceTop(topCount));
    balanceAxis_->setRange(0, NiceTop(topBalance));
    // applyNiceNumbers may widen the NiceTop range further to fit round tick labels.
    countAxis_->applyNiceNumbers();
    balanceAxis_->applyNiceNumbers();
}

QDate TStatChart::axisFrom() const {
    // The lower bound is from's midnight minus 12 hours, so adding 12 hours gives back the from
    // date.
    return timeAxis_->min().addSecs(kHalfDay).date();
}

QDate TStatChart::axisTo() const {
    return timeAxis_->max().addSecs(-kHalfDay).date();
}

QLineSeries* TStatChart::series(const QString& name) const {
    for (QAbstractSeries* series : chart_->series())
        if (series->name() == name)
            return qobject_cast<QLineSeries*>(series);
    return nullptr;
}

bool TStatChart::savePng(const QString& fileName, QString* error) const {
    // The picture is the view as it is shown on screen, at its current size.
    const QPixmap picture = view_->grab();
    // The picture is written under a .part name beside the target and moved over it only once
    // complete, using ReplaceFile.
    const QString partial = fileName + QStringLiteral(".part");
    // A leftover side file from an earlier attempt is removed first.
    QFile::remove(partial);
    {
        // The writer is scoped so that it closes the side file before ReplaceFile moves it.
        QImageWriter writer(partial, "png");
        if (!writer.write(picture.toImage())) {
            if (error)
                *error = QStringLiteral("无法写入文件 %1:%2").arg(fileName, writer.errorString());
            QFile::remove(partial);
            return false;
        }
    }
    QString reason;
    if (!ReplaceFile(partial, fileName, &reason)) {
        QFile::remove(partial);
        if (error)
            *error = reason;
        return false;
    }
    return true;
}

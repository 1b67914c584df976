/*
 * Builds the two server book frames on TServerListFrame. The constructor picks the columns by
 * TBookKind and keeps the grid indices of the MMS columns. prepareColumns shows or hides those
 * columns each time it runs, and statement builds the query from the account's UID and the two
 * date boxes. TFrameLog also places a TStatChart beside the grid in a splitter. After each query,
 * afterQuery redraws the chart from the data set's rows and the date range, and its button saves
 * the chart as a PNG.
 */
#include "receive/ui/framebooks.h"

#include "common/files.h"
#include "common/prompter.h"
#include "common/ui/named.h"
#include "receive/ui/statchart.h"
#include "session/global.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSplitter>

namespace {
// True only when a global session exists and its settings allow MMS; with no Global() the MMS
// columns and chart series are treated as off.
bool AccountHasMms() {
    return Global() && Global()->settings.IsMMS;
}
} // namespace

TBookFrame::TBookFrame(const QString& className, TBookKind kind, QWidget* parent)
    : TServerListFrame(className, parent), kind_(kind) {
    if (kind == TBookKind::Money) {
        addColumn(QStringLiteral("Flag"), QStringLiteral("操作类别"), TGridSummary::Count);
        addColumn(QStringLiteral("iDate"), QStringLiteral("操作时间"), TGridSummary::None, 150);
        addColumn(QStringLiteral("SMS"), QStringLiteral("短信增减条数"), TGridSummary::Sum);
        addColumn(QStringLiteral("NowSms"), QStringLiteral("短信剩余条数"));
        // addColumn returns the grid column index; keeping these indices lets prepareColumns
        // toggle just the MMS columns without searching by field name.
        mmsColumns_.push_back(
            addColumn(QStringLiteral("MMS"), QStringLiteral("彩信增减条数"), TGridSummary::Sum));
        mmsColumns_.push_back(addColumn(QStringLiteral("NowMms"), QStringLiteral("彩信剩余条数")));
        // Flag holds a code; the grid shows the text OperationTypeText gives for it instead of the
        // raw value.
        list().setDisplayFormat(QStringLiteral("Flag"),
                                [](const QVariant& value) { return OperationTypeText(value.toString()); });
    } else {
        addColumn(QStringLiteral("iDate"), QStringLiteral("日期"), TGridSummary::Count, 90);
        addColumn(QStringLiteral("Sms"), QStringLiteral("短信发送条数"), TGridSummary::Sum);
        addColumn(QStringLiteral("NowSms"), QStringLiteral("短信当天剩余"));
        mmsColumns_.push_back(
            addColumn(QStringLiteral("Mms"), QStringLiteral("彩信发送条数"), TGridSummary::Sum));
        mmsColumns_.push_back(addColumn(QStringLiteral("NowMms"), QStringLiteral("彩信当天剩余")));
        // The statistics are days.
        list().setDisplayFormat(QStringLiteral("iDate"), [](const QVariant& value) {
            // A QDateTime value is formatted as a date; any other value keeps only the first ten
            // characters of its text, the length of a yyyy-MM-dd date, so anything after it is cut
            // off.
            return value.typeId() == QMetaType::QDateTime
                       ? value.toDateTime().toString(QStringLiteral("yyyy-MM-dd"))
                       : value.toString().left(10);
        });
    }
}

QString TBookFrame::statement() {
    // With no global session an empty UID is passed; the date box texts go in as the boxes show
    // them.
    return BookStatement(kind_, Global() ? Global()->session.UID : QString(), date1_->dateText(),
                         date2_->dateText());
}

void TBookFrame::prepareColumns() {
    // Read on every call, so a change in the account's MMS setting takes effect the next time the
    // columns are prepared.
    const bool mms = AccountHasMms();
    for (int column : mmsColumns_)
        grid().setColumnVisible(column, mms);
    // Run after the visibility changes so the grid's labels match the list's fields again.
    SyncFieldLabels(list(), grid());
}

TFrameMoney::TFrameMoney(QWidget* parent)
    : TBookFrame(QStringLiteral("TFrameMoney"), TBookKind::Money, parent) {}

TFrameLog::TFrameLog(QWidget* parent)
    : TBookFrame(QStringLiteral("TFrameLog"), TBookKind::DailySums, parent) {
    // Parented to the frame, so Qt deletes the chart with it.
    chart_ = new TStatChart(this);
    auto* exportChart = Named(new QPushButton(QStringLiteral("导出图片"), this), "BtnExportChart");
    connect(exportChart, &QPushButton::clicked, this, GuardedAction([this] { BtnExportChartClick(); }));
    filterRow()->addWidget(exportChart);

    auto* splitter = Named(new QSplitter(Qt::Horizontal, this), "SplitterStat");
    // setBody swaps the grid out of the frame's layout for the splitter; the grid is then re-added
    // as the splitter's first pane, so this must come before addWidget(&grid()).
    setBody(splitter);
    splitter->addWidget(&grid());
    splitter->addWidget(chart_);
    // Extra width is shared 2:3 between grid and chart; the starting sizes 460 and 820 keep about
    // that ratio, and the chart never gets narrower than 420.
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    chart_->setMinimumWidth(420);
    splitter->setSizes({460, 820});
}

void TFrameLog::afterQuery() {
    // Both ends go through StatementDate and are parsed as yyyy-MM-dd; a text that does not parse
    // gives an invalid QDate, which is passed on unchanged.
    QDate from = QDate::fromString(StatementDate(date1_->dateText()), QStringLiteral("yyyy-MM-dd"));
    QDate to = QDate::fromString(StatementDate(date2_->dateText()), QStringLiteral("yyyy-MM-dd"));
    const std::vector<TDailyStat> days = DailyStats(dataSet());
    chart_->setStats(days, from, to, AccountHasMms());
}

void TFrameLog::BtnExportChartClick() {
    // The proposed name is appended straight to the folder, so the home-directory fallback carries
    // its own trailing slash.
    QString folder = SpecialFolderPath(sfPersonal);
    if (folder.isEmpty())
        folder = QDir::homePath() + u'/';
    const QString proposed = folder + u'(' + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                             u')' + QStringLiteral("发送统计图.png");
    QString fileName =
        Prompter().saveFileName(QStringLiteral("导出图片"), proposed, QStringLiteral("PNG 图片 (*.png)"));
    // An empty name means the dialog was cancelled; nothing is saved.
    if (fileName.isEmpty())
        return;
    // "chart" becomes "chart.png" and "chart.jpg" becomes "chart.jpg.png", while "chart.PNG" is
    // kept because the comparison ignores case.
    if (QFileInfo(fileName).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) != 0)
        fileName += QStringLiteral(".png");
    QString error;
    // savePng fills error on failure; that message is shown and the success note is skipped.
    if (!chart_->savePng(fileName, &error)) {
        ShowInfo(QStringLiteral("导出图片失败:") + error);
        return;
    }
    ShowInfo(QStringLiteral("图片已导出到 ") + QDir::toNativeSeparators(fileName));
}

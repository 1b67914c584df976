/*
 * Builds the send-log and report frames. The constructor sets up the filter boxes, the source
 * radio buttons and the columns by TServerLogKind. source reads the radio buttons, and statement
 * trims the filters and hands them, with the source, UID and hide-phone setting, to
 * ServerLogStatement. A double click on a send-log row opens the SMS or MMS detail dialog over the
 * same data set, stepping through rows in the grid's order. RegisterServerReportFrames adds
 * factories for these four frames and the two book frames to the frame registry.
 */
#include "receive/ui/framesendlog.h"

#include "common/prompter.h"
#include "common/ui/named.h"
#include "receive/ui/framebooks.h"
#include "receive/ui/frmdetailx.h"
#include "rules/msgrules.h"
#include "session/global.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>
#include <vector>

TSendLogFrame::TSendLogFrame(const QString& className, TServerLogKind kind, QWidget* parent)
    : TServerListFrame(className, parent), kind_(kind) {
    // MMS kinds filter and show by title and content length instead of the message text.
    const bool mms = IsMmsLog(kind);
    phoneEdit_ = Named(new QLineEdit(this), "Edit1");
    textEdit_ = Named(new QLineEdit(this), "Edit2");
    current_ = Named(new QRadioButton(QStringLiteral("当前"), this), "R1");
    log_ = Named(new QRadioButton(QStringLiteral("日志"), this), "R2");
    log2_ = Named(new QRadioButton(QStringLiteral("日志2"), this), "R3");
    // Only send logs have a queue source; for report kinds queue_ stays null, and every later use
    // checks for that.
    queue_ = IsSendLog(kind) ? Named(new QRadioButton(QStringLiteral("队列"), this), "R4") : nullptr;
    // Starts on Current, so source() returns Current until the operator picks another button.
    current_->setChecked(true);
    filterRow()->addWidget(new QLabel(QStringLiteral("手机号"), this));
    filterRow()->addWidget(phoneEdit_);
    filterRow()->addWidget(new QLabel(mms ? QStringLiteral("标题") : QStringLiteral("内容"), this));
    filterRow()->addWidget(textEdit_);
    // The list may hold a null queue_, hence the check before adding.
    for (QRadioButton* button : {current_, log_, log2_, queue_})
        if (button)
            filterRow()->addWidget(button);
    hint_ = new QLabel(mms ? QStringLiteral("如果该次查询结果太多将最多只显示1000条记录,且不显示详细内容")
                           : QStringLiteral("如果该次查询结果太多将最多只显示1000条记录"),
                       this);
    // Inserted at index 1, right after the main layout's first item, so the hint sits above the
    // grid.
    mainLayout()->insertWidget(1, hint_);

    // One width shared by every time column.
    constexpr int kTime = 150;
    addColumn(QStringLiteral("Phone"), QStringLiteral("手机号"), TGridSummary::Count, 110);
    if (mms) {
        addColumn(QStringLiteral("sTitle"), QStringLiteral("标题"), TGridSummary::None, 180);
        addColumn(QStringLiteral("iLen"), QStringLiteral("内容长度"));
    } else {
        addColumn(QStringLiteral("sContent"), QStringLiteral("发送内容"), TGridSummary::None, 360);
    }
    if (IsSendLog(kind)) {
        addColumn(QStringLiteral("Flag"), QStringLiteral("标志"), TGridSummary::None, 60);
        addColumn(QStringLiteral("Status"), QStringLiteral("状态"), TGridSummary::None, 90);
        addColumn(QStringLiteral("createdate"), QStringLiteral("提交时间"), TGridSummary::None, kTime);
        addColumn(QStringLiteral("sendDate"), QStringLiteral("发送时间"), TGridSummary::None, kTime);
        // For send logs, the Flag code is shown as the text SendStatusText gives for it.
        list().setDisplayFormat(QStringLiteral("Flag"),
                                [](const QVariant& value) { return SendStatusText(value.toString()); });
    } else {
        addColumn(QStringLiteral("ReportFlag"), QStringLiteral("报告标志"));
        addColumn(QStringLiteral("Report"), QStringLiteral("报告"));
        addColumn(QStringLiteral("createdate"), QStringLiteral("提交时间"), TGridSummary::None, kTime);
        // For SMS reports, this column is captioned as the send time.
        addColumn(QStringLiteral("ReportDate"), mms ? QStringLiteral("报告时间") : QStringLiteral("发送时间"),
                  TGridSummary::None, kTime);
        list().setDisplayFormat(QStringLiteral("ReportFlag"),
                                [](const QVariant& value) { return ReportStatusText(value.toString()); });
    }
    addColumn(QStringLiteral("DelayDate"), QStringLiteral("定时时间"), TGridSummary::None, kTime);

    // Connected for every kind; View1DblClick itself returns at once for report kinds.
    connect(grid().view(), &QAbstractItemView::doubleClicked, this,
            GuardedAction([this] { View1DblClick(); }));
}

TServerLogSource TSendLogFrame::source() const {
    // Checked in the order Log, Log2, Queue; if none of these is checked, the result is Current.
    if (log_->isChecked())
        return TServerLogSource::Log;
    if (log2_->isChecked())
        return TServerLogSource::Log2;
    if (queue_ && queue_->isChecked())
        return TServerLogSource::Queue;
    return TServerLogSource::Current;
}

QString TSendLogFrame::statement() {
    // The trimmed text is written back, so the boxes show exactly what the query filters on.
    phoneEdit_->setText(phoneEdit_->text().trimmed());
    textEdit_->setText(textEdit_->text().trimmed());
    const TServerLogFilter filter{phoneEdit_->text(), textEdit_->text(), date1_->dateText(),
                                  date2_->dateText()};
    const TGlobal* global = Global();
    // With no global session the UID is empty and HidePhone is taken as false.
    return ServerLogStatement(kind_, source(), global ? global->session.UID : QString(),
                              global && global->billing.HidePhone, filter);
}

void TSendLogFrame::View1DblClick() {
    // Does nothing for report kinds or for a closed or empty data set.
    if (!IsSendLog(kind_) || !dataSet().Active() || dataSet().IsEmpty())
        return;
    const QModelIndex current = grid().view()->currentIndex();
    // The grid may be sorted or filtered, so the view row is mapped to a data-set row through
    // sourceRow. With no current index the first visible row is used, and a negative result falls
    // back to row 0.
    const int row = current.isValid() ? grid().sourceRow(current.row()) : grid().sourceRow(0);
    dataSet().SetCurrentRow(row >= 0 ? row : 0);
    // The window steps through the rows as the grid shows them, and the grid follows.
    std::vector<int> order;
    // order[at] is the data-set row shown at grid position at. The dialog walks this list, and
    // follow gets the position back to select that grid row in column 0.
    for (int at = 0; at < grid().rowCount(); ++at)
        order.push_back(grid().sourceRow(at));
    const auto follow = [this](int at) {
        grid().view()->setCurrentIndex(grid().view()->model()->index(at, 0));
    };
    // The dialog is modal and local, so it and the follow callback that captures this are gone
    // when the method returns.
    std::unique_ptr<TFrmDetailXBase> dialog;
    // MmsLog gets the MMS detail window; any other send-log kind gets the SMS one.
    if (kind_ == TServerLogKind::MmsLog)
        dialog = std::make_unique<TFrmMmsDetailX>(dataSet(), this);
    else
        dialog = std::make_unique<TFrmSmsDetailX>(dataSet(), this);
    dialog->setRowOrder(std::move(order), follow);
    dialog->exec();
}

TFrameSMSLOG::TFrameSMSLOG(QWidget* parent)
    : TSendLogFrame(QStringLiteral("TFrameSMSLOG"), TServerLogKind::SmsLog, parent) {}
TFrameMMSLOG::TFrameMMSLOG(QWidget* parent)
    : TSendLogFrame(QStringLiteral("TFrameMMSLOG"), TServerLogKind::MmsLog, parent) {}
TFrameSMSLOG2::TFrameSMSLOG2(QWidget* parent)
    : TSendLogFrame(QStringLiteral("TFrameSMSLOG2"), TServerLogKind::SmsReport, parent) {}
TFrameMMSLOG2::TFrameMMSLOG2(QWidget* parent)
    : TSendLogFrame(QStringLiteral("TFrameMMSLOG2"), TServerLogKind::MmsReport, parent) {}

// Each name matches the class name that frame passes to its base constructor; each factory creates
// a new frame under the given parent.
void RegisterServerReportFrames() {
    TFrameRegistry& registry = TFrameRegistry::instance();
    registry.add(QStringLiteral("TFrameSMSLOG"), [](QWidget* parent) { return new TFrameSMSLOG(parent); });
    registry.add(QStringLiteral("TFrameMMSLOG"), [](QWidget* parent) { return new TFrameMMSLOG(parent); });
    registry.add(QStringLiteral("TFrameSMSLOG2"), [](QWidget* parent) { return new TFrameSMSLOG2(parent); });
    registry.add(QStringLiteral("TFrameMMSLOG2"), [](QWidget* parent) { return new TFrameMMSLOG2(parent); });
    registry.add(QStringLiteral("TFrameMoney"), [](QWidget* parent) { return new TFrameMoney(parent); });
    registry.add(QStringLiteral("TFrameLog"), [](QWidget* parent) { return new TFrameLog(parent); });
}

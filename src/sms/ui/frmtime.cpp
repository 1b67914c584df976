/*
 * Asks for a send time in a dialog. The calendar and time box start at the current moment. "立即"
 * sets `IsNow` and `d` to now. "定时" combines the chosen date and time into `d`, but only accepts a
 * value not before the current second. `AskSendTime` runs the dialog modally and turns its result
 * into the database's text.
 */
#include "sms/ui/frmtime.h"

#include "common/prompter.h"
#include "common/ui/named.h"
#include "db/dm.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

TFrmTime::TFrmTime(QWidget* parent)
    : QDialog(parent), calendar_(Named(new QCalendarWidget(this), "Calendar1")),
      time_(Named(new QTimeEdit(this), "Time1")) {
    setObjectName(QStringLiteral("FrmTime"));
    setWindowTitle(QStringLiteral("选择时间"));
    resize(267, 236);
    const QDateTime now = QDateTime::currentDateTime();
    calendar_->setSelectedDate(now.date());
    calendar_->setGridVisible(true);
    time_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    time_->setTime(now.time());

    auto* timed = Named(new QPushButton(QStringLiteral("定时"), this), "BtnTimed");
    auto* at = Named(new QPushButton(QStringLiteral("立即"), this), "BtnNow");
    auto* cancel = Named(new QPushButton(QStringLiteral("取消"), this), "BtnCancel");
    // "定时" is the default button, so Enter confirms the chosen time.
    timed->setDefault(true);

    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(new QLabel(QStringLiteral("时间"), this));
    timeRow->addWidget(time_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(timed);
    buttons->addWidget(at);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(calendar_, 1);
    layout->addLayout(timeRow);
    layout->addLayout(buttons);

    connect(timed, &QPushButton::clicked, this, &TFrmTime::timedClicked);
    connect(at, &QPushButton::clicked, this, &TFrmTime::nowClicked);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmTime::nowClicked() {
    IsNow = true;
    d = QDateTime::currentDateTime();
    accept();
}

void TFrmTime::timedClicked() {
    IsNow = false;
    // Whole seconds: the time box shows no milliseconds and the stored text has none.
    d = QDateTime(calendar_->selectedDate(),
                  QTime(time_->time().hour(), time_->time().minute(), time_->time().second()));
    const QDateTime now = QDateTime::currentDateTime();
    // Both sides are compared in whole seconds. At 10:00:00.700, "now" becomes 10:00:00.000, so
    // choosing 10:00:00 is accepted and 09:59:59 is refused. A refused time keeps the dialog open.
    if (d < now.addMSecs(-now.time().msec())) {
        ShowInfo(QStringLiteral("定时时间不能小于现在"));
        return;
    }
    accept();
}

bool AskSendTime(QWidget* owner, QString* delayTime) {
    // `delayTime` must not be null. It is written only when the dialog was accepted.
    TFrmTime dialog(owner);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *delayTime = dialog.IsNow ? QString() : ToDbDateTime(dialog.d);
    return true;
}

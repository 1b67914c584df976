#pragma once
// The time dialog of every send: "立即" sends at once, "定时" at the date and
// time chosen, which may not lie in the past. The callers read IsNow and d.
#include <QDateTime>
#include <QDialog>

class QCalendarWidget;
class QTimeEdit;

class TFrmTime : public QDialog {
    Q_OBJECT
public:
    explicit TFrmTime(QWidget* parent = nullptr);

    bool IsNow = false;
    QDateTime d;

private:
    void nowClicked();
    void timedClicked();

    QCalendarWidget* calendar_; // Calendar1
    QTimeEdit* time_;           // Time1
};

// Asks for the send time. False when the operator cancelled; otherwise
// *delayTime is empty for "立即" and the chosen time as the database writes
// it ("yyyy-MM-dd HH:mm:ss") for "定时".
bool AskSendTime(QWidget* owner, QString* delayTime);

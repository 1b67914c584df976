#pragma once
// The progress window of a long send: a borderless, stay-on-top strip with
// a bar over a one-panel status bar and its 取消 button. Esc or 取消 asks
// the send to stop after the row under way. It belongs to the window that
// is modal when it opens (the composer), so it takes input above it.
// Closing frees it.
#include "sms/sendservice.h"

#include <QWidget>

class QComboBox;
class QProgressBar;
class QPushButton;
class QStatusBar;

class TFrmProcess : public QWidget {
    Q_OBJECT
public:
    explicit TFrmProcess(QWidget* parent = nullptr);

    void setMaximum(int maximum);
    // Sets the bar and the status text and repaints at once.
    void Process(int position, const QString& text);
    bool stopAsked() const { return stopAsked_; }
    // What Esc and 取消 do: the send stops after the batch it is on.
    void askStop();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QProgressBar* bar_;
    QStatusBar* status_;
    QPushButton* cancel_;
    bool stopAsked_ = false;
};

// The send loop's progress shown in a TFrmProcess; the window goes with it.
std::unique_ptr<TSendProgress> MakeProcessWindowProgress();
// Installs MakeProcessWindowProgress as the send engine's progress.
void InstallProcessWindowProgress();

// Lists "<无>" and the session's placeholders and selects the first.
void FillPersonalFieldCombo(QComboBox* combo);

#pragma once
// "接收信息": the small strip that shows a receiving pass, and the pass
// itself as the main window's button and timer run it.
#include "receive/receiving.h"

#include <QWidget>

class QProgressBar;
class QStatusBar;

class TFrmRev : public QWidget, public TReceiveDisplay {
    Q_OBJECT
public:
    explicit TFrmRev(QWidget* owner = nullptr);

    // One pass: IsShow shows the strip and the summary ("没有信息" when
    // nothing waits); a silent run (the timer) shows nothing.
    TReceiveResult DoIt(bool IsShow);
    // Replaces the marking call (tests).
    void setMarkFetched(TMarkFetched mark) { mark_ = std::move(mark); }

    void showWindow() override;
    void setStatus(const QString& text) override;
    void setProgress(int maximum, int position) override;

private:
    QWidget* owner_;
    QProgressBar* progress_; // ProgressBar1
    QStatusBar* statusBar_;  // StatusBar1
    TMarkFetched mark_;
};

// The main window's receive command: a pass with the strip (button) or
// without it (timer); a pass already running is not started again.
void ReceiveNow(QWidget* owner, bool withProgress);

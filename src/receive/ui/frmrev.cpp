/*
 * Implements the receive strip as a TReceiveDisplay. ReceiveMessages gets this widget to show
 * progress and status. DoIt hides the strip when the pass ends and, when asked, reports the
 * outcome. ReceiveNow runs a single pass inside RunUserAction unless one is already running, with
 * a strip that lives only for that pass.
 */
#include "receive/ui/frmrev.h"

#include "common/prompter.h"
#include "common/ui/named.h"

#include <QApplication>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

TFrmRev::TFrmRev(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), owner_(owner) {
    setObjectName(QStringLiteral("FrmRev"));
    setWindowTitle(QStringLiteral("接收信息"));
    progress_ = Named(new QProgressBar(this), "ProgressBar1");
    progress_->setTextVisible(false);
    // A range of 0 to 1 at value 0 shows an empty bar until the first setProgress.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    statusBar_ = Named(new QStatusBar(this), "StatusBar1");
    statusBar_->setSizeGripEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->addWidget(progress_);
    layout->addWidget(statusBar_);
    resize(420, sizeHint().height());
}

void TFrmRev::showWindow() {
    // Centred on the main window (or the screen without one).
    const QRect area = owner_ && owner_->isVisible() ? owner_->frameGeometry()
                       : screen()                    ? screen()->availableGeometry()
                                                     : QRect();
    // With no valid area, the strip is shown where it already is.
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
    show();
    raise();
}

void TFrmRev::setStatus(const QString& text) {
    statusBar_->showMessage(text);
    // repaint paints at once, where update would wait for the event loop.
    if (isVisible())
        repaint();
}

void TFrmRev::setProgress(int maximum, int position) {
    progress_->setRange(0, maximum);
    progress_->setValue(position);
}

TReceiveResult TFrmRev::DoIt(bool IsShow) {
    TReceiveOptions options;
    options.isShow = IsShow;
    options.display = this;
    options.mark = mark_;
    TReceiveResult result;
    // The strip is hidden on both paths; an exception is rethrown after hiding.
    try {
        result = ReceiveMessages(options);
    } catch (...) {
        hide();
        throw;
    }
    hide();
    // Each outcome shows a message only when IsShow is set.
    switch (result.outcome) {
    case TReceiveOutcome::NothingPending:
        if (IsShow)
            ShowInfo(QStringLiteral("没有信息"));
        break;
    case TReceiveOutcome::ConnectionFailed:
        // A silent run says nothing: the next tick tries again.
        if (IsShow)
            ShowInfo(QStringLiteral("连接错误,请重试"));
        break;
    case TReceiveOutcome::Done:
        if (IsShow)
            ShowInfo(ReceiveSummary(result));
        break;
    }
    return result;
}

void ReceiveNow(QWidget* owner, bool withProgress) {
    if (ReceivingNow())
        return;
    // The timer calls this outside any button's action: an error that ends
    // the pass (the local database) is shown here, never lost.
    RunUserAction([owner, withProgress] {
        // The form lives on the stack for this one pass and is destroyed after DoIt returns or
        // throws.
        TFrmRev form(owner);
        form.DoIt(withProgress);
    });
}

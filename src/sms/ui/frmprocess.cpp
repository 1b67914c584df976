/*
 * Implements the borderless progress strip, an adapter that lets the send engine drive it through
 * TSendProgress, and a helper that fills a placeholder combo. The adapter creates the strip over
 * the active modal window, or else the active window, then centres and shows it in start, forwards
 * each Process call, and reports cancellation. askStop sets the flag, disables 取消 and asks
 * TActiveSend to stop. Once the strip is closed, its QPointer reads null, and the adapter skips
 * every call and reports the send as cancelled.
 */
#include "sms/ui/frmprocess.h"

#include "common/activesend.h"
#include "common/ui/named.h"
#include "session/global.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

TFrmProcess::TFrmProcess(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      bar_(Named(new QProgressBar(this), "ProgressBar1")), status_(Named(new QStatusBar(this), "StatusBar1")),
      cancel_(Named(new QPushButton(QStringLiteral("取消"), this), "BtnCancel")) {
    setObjectName(QStringLiteral("FrmProcess"));
    // Closing deletes the widget, which nulls the adapter's QPointer; cancelled() then returns
    // true.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(517, 40);
    bar_->setTextVisible(false);
    // 0..100 holds only until start passes the engine's maximum to setMaximum.
    bar_->setRange(0, 100);
    bar_->setValue(0);
    status_->setSizeGripEnabled(false);
    cancel_->setFocusPolicy(Qt::NoFocus);
    cancel_->setMaximumHeight(18);
    // A permanent widget stays visible at the right while showMessage texts fill the rest of the
    // bar.
    status_->addPermanentWidget(cancel_);
    connect(cancel_, &QPushButton::clicked, this, &TFrmProcess::askStop);
    auto* layout = new QVBoxLayout(this);
    // Inside the border paintEvent draws: the strip reads as a window of its own.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(bar_);
    layout->addWidget(status_);
}

void TFrmProcess::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The window is frameless, so it paints its own background and one-pixel border.
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().color(QPalette::Dark));
    // rect() of the 517x40 strip ends at x=516, y=39; the -1 keeps the 1-pixel pen outline on
    // those pixels instead of one beyond them.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TFrmProcess::setMaximum(int maximum) {
    bar_->setRange(0, maximum);
}

void TFrmProcess::Process(int position, const QString& text) {
    bar_->setValue(position);
    status_->showMessage(text);
    // Paints at once rather than scheduling an update, so the strip changes even if no event is
    // processed between calls.
    repaint();
}

void TFrmProcess::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        askStop();
        return;
    }
    // Every key but Escape keeps its usual handling.
    QWidget::keyPressEvent(event);
}

void TFrmProcess::askStop() {
    stopAsked_ = true;
    // The stop takes effect only after the current batch, so the button is disabled to show the
    // request is already made.
    cancel_->setEnabled(false);
    status_->showMessage(QStringLiteral("正在停止发送,当前这一批结束后停止..."));
    TActiveSend::instance().requestStop();
}

namespace {

// May return null; the strip is then a top-level window with no owner, and start shows it without
// centring.
QWidget* OwnerWindow() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

class TProcessWindowProgress final : public TSendProgress {
public:
    // Above the modal window the send started from, so Escape reaches it.
    TProcessWindowProgress() : window_(new TFrmProcess(OwnerWindow())) {}
    // close() deletes the window because of WA_DeleteOnClose; the check covers a strip already
    // closed.
    ~TProcessWindowProgress() override {
        if (window_)
            window_->close();
    }
    void start(int maximum) override {
        if (!window_)
            return;
        window_->setMaximum(maximum);
        if (QWidget* owner = window_->parentWidget())
            window_->move(owner->geometry().center() - window_->rect().center());
        window_->show();
        window_->raise();
        window_->activateWindow();
    }
    void Process(int position, const QString& text) override {
        if (window_)
            window_->Process(position, text);
    }
    bool cancelled() const override { return !window_ || window_->stopAsked(); }

private:
    QPointer<TFrmProcess> window_;
};

} // namespace

std::unique_ptr<TSendProgress> MakeProcessWindowProgress() {
    return std::make_unique<TProcessWindowProgress>();
}

void InstallProcessWindowProgress() {
    // Replaces whatever factory SendProgressFactory held before.
    SendProgressFactory() = &MakeProcessWindowProgress;
}

void FillPersonalFieldCombo(QComboBox* combo) {
    combo->clear();
    // Index 0 is always "<无>"; without a session only that item is listed.
    combo->addItem(QStringLiteral("<无>"));
    if (const TGlobal* global = Global())
        combo->addItems(global->account.TSPeople);
    combo->setCurrentIndex(0);
}

/*
 * Builds the updater's dialog and ties it to a TUpdater: its two buttons start a check or a
 * cancel, and the updater's signals drive the status line, the progress bar and whether the window
 * takes input. A check runs inside BtnUpdateClick, so its outcome decides at once whether the
 * window closes or the button comes back. Cancelling while busy only asks the updater to stop and
 * sets closeWhenIdle_, which the end of BtnUpdateClick reads. A close is refused while the updater
 * is busy, and once the client was closed, closing starts it again.
 */
#include "updater/frmupdater.h"

#include "common/prompter.h"
#include "common/system.h"
#include "common/ui/named.h"
#include "updater/updater.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

TFrmUpdater::TFrmUpdater(TUpdater& updater, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), updater_(updater) {
    setObjectName(QStringLiteral("TFrmMain"));
    setWindowTitle(QStringLiteral("程序更新"));
    status_ = Named(new QLabel(QStringLiteral("就绪"), this), "Panel1");
    status_->setFrameShape(QFrame::Panel);
    status_->setFrameShadow(QFrame::Sunken);
    status_->setWordWrap(true);
    status_->setMinimumHeight(40);
    progress_ = Named(new QProgressBar(this), "ProgressBar1");
    progress_->setVisible(false);
    auto* note = Named(new QLabel(QStringLiteral("更新完成后将自动重启程序"), this), "Label1");
    updateButton_ = Named(new QPushButton(QStringLiteral("检查更新"), this), "BtnUpdate");
    cancelButton_ = Named(new QPushButton(QStringLiteral("取消"), this), "btnCancel");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(updateButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addWidget(progress_);
    layout->addWidget(note);
    layout->addLayout(buttons);
    resize(380, 160);

    connect(updateButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnUpdateClick(); }));
    connect(cancelButton_, &QPushButton::clicked, this, GuardedAction([this] { btnCancelClick(); }));
    connect(&updater_, &TUpdater::statusChanged, this, &TFrmUpdater::showStatus);
    // While installing, the whole window is disabled, so neither button can be pressed until
    // installing reports false.
    connect(&updater_, &TUpdater::installing, this, [this](bool running) { setEnabled(!running); });
    // The upper end is at least 1, so a total of 0 gives 0..1 rather than 0..0, which Qt shows as
    // a busy bar. Done is clamped to total, so 5 of 3 shows "3 / 3".
    connect(&updater_, &TUpdater::stepsChanged, this, [this](int done, int total) {
        progress_->setVisible(true);
        progress_->setRange(0, std::max(total, 1));
        progress_->setValue(std::min(done, total));
        progress_->setFormat(QStringLiteral("%v / %m"));
    });
    // Bytes are scaled to per-mille so large sizes fit the bar's int range: 512 KB of 2048 KB
    // gives 250 of 1000 and the text "512 / 2048 KB". An unknown total (0) sets 0..0, the busy
    // indicator.
    connect(&updater_, &TUpdater::progressChanged, this, [this](qint64 received, qint64 total) {
        progress_->setVisible(true);
        if (total > 0) {
            progress_->setRange(0, 1000);
            progress_->setValue(int(received * 1000 / total));
            progress_->setFormat(QStringLiteral("%1 / %2 KB").arg(received / 1024).arg(total / 1024));
        } else {
            progress_->setRange(0, 0);
        }
    });
}

void TFrmUpdater::showStatus(const QString& text) {
    status_->setText(text);
    status_->setToolTip(updater_.detail());
    // Paints at once rather than at the next return to the event loop, since the check runs inside
    // the click handler.
    status_->repaint();
}

void TFrmUpdater::BtnUpdateClick() {
    updateButton_->setEnabled(false);
    progress_->setVisible(false);
    const TUpdater::TOutcome outcome = updater_.checkAndUpdate();
    // The bar stays only after an Idle outcome that left it visible and not full, such as a
    // download that stopped at 400 of 1000. Every other outcome hides it.
    progress_->setVisible(outcome == TUpdater::TOutcome::Idle && progress_->isVisible() &&
                          progress_->value() < progress_->maximum());
    switch (outcome) {
    case TUpdater::TOutcome::Updated:
        close();
        return;
    case TUpdater::TOutcome::Idle:
        updateButton_->setEnabled(true);
        break;
    case TUpdater::TOutcome::Blocked:
        break;
    }
    // Set by btnCancelClick while the check was still running; the window closes once the check
    // has returned.
    if (closeWhenIdle_)
        close();
}

void TFrmUpdater::FinishInterruptedInstall() {
    updateButton_->setEnabled(false);
    const bool finished = updater_.finishInterruptedInstall();
    progress_->setVisible(false);
    // When it cannot be finished, a check would only find it again.
    updateButton_->setEnabled(finished);
}

void TFrmUpdater::btnCancelClick() {
    // With the button enabled and nothing running, there is nothing to cancel, so the window
    // closes without asking.
    if (updateButton_->isEnabled() && !updater_.busy()) {
        close();
        return;
    }
    if (AskOkCancel(QStringLiteral("正在进行更新，是否取消?")) != TAnswer::Ok)
        return;
    if (updater_.busy()) {
        // The running work ends at its next chance and the window closes then.
        closeWhenIdle_ = true;
        updater_.cancel();
        return;
    }
    closeWhenIdle_ = true;
    close();
}

void TFrmUpdater::closeEvent(QCloseEvent* event) {
    if (updater_.busy()) {
        event->ignore();
        return;
    }
    // The client is appPath + pgName + the platform's executable suffix, started detached in
    // appPath so it outlives the updater. A failed start is only logged and the window still
    // closes.
    if (updater_.restartClient()) {
        const TUpdateSettings& settings = updater_.settings();
        const QString client = settings.appPath + settings.pgName + ExecutableSuffix();
        if (!QProcess::startDetached(client, {}, settings.appPath))
            qWarning("wrenupdate: %s could not be started", qUtf8Printable(client));
    }
    event->accept();
}

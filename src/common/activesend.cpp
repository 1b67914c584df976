/*
 * Keeps the one running send as a process-wide pair of flags: TActiveSendScope raises running_ for
 * its lifetime, requestStop raises stopRequested_ once per send, and RefuseWhileSending checks
 * running_.
 */
#include "common/activesend.h"

#include "common/errors.h"
#include "common/prompter.h"

TActiveSend& TActiveSend::instance() {
    static TActiveSend* active = new TActiveSend;
    return *active;
}

QString TActiveSend::BusyText() {
    return QStringLiteral("正在发送,请等待发送结束(按取消可在当前这一批之后停止)");
}

void TActiveSend::requestStop() {
    if (!running_ || stopRequested_)
        return;
    stopRequested_ = true;
    emit stopRequestedChanged();
}

TActiveSendScope::TActiveSendScope() {
    TActiveSend& active = TActiveSend::instance();
    // Throws before touching the flags, so the send already running keeps its state and no
    // destructor undoes it.
    if (active.running_)
        throw TTextError(TActiveSend::BusyText());
    active.running_ = true;
    active.stopRequested_ = false;
    emit active.runningChanged(true);
}

TActiveSendScope::~TActiveSendScope() {
    TActiveSend& active = TActiveSend::instance();
    active.running_ = false;
    active.stopRequested_ = false;
    emit active.runningChanged(false);
}

void RefuseWhileSending() {
    if (TActiveSend::instance().running())
        ShowInfoAndAbort(TActiveSend::BusyText());
}

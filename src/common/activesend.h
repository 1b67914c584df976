#pragma once
// The one send that may run at a time. While it runs the client starts no
// second send, does not change the user, does not quit and does not destroy
// the window or list frame that started it: the send loop turns the event
// loop between batches, and everything that would pull the ground from under
// it asks here first. The operator stops a send with RequestStop (Escape or
// 取消 in the progress window, 关闭 in the composer); the loop ends after the
// batch it is on.
//
// Thread affinity: GUI thread only.
#include <QObject>
#include <QString>

class TActiveSend : public QObject {
    Q_OBJECT
public:
    static TActiveSend& instance();

    bool running() const { return running_; }
    // The text that tells the operator why the command waits.
    static QString BusyText();

    void requestStop();
    bool stopRequested() const { return stopRequested_; }

signals:
    void runningChanged(bool running);
    void stopRequestedChanged();

private:
    friend class TActiveSendScope;
    TActiveSend() = default;
    bool running_ = false;
    bool stopRequested_ = false;
};

// Marks a send as running for its lifetime. Throws TTextError with
// BusyText() when one runs already.
class TActiveSendScope {
public:
    TActiveSendScope();
    ~TActiveSendScope();
    TActiveSendScope(const TActiveSendScope&) = delete;
    TActiveSendScope& operator=(const TActiveSendScope&) = delete;
};

// Shows BusyText() and ends the user action (TSilentAbort) while a send
// runs; does nothing otherwise.
void RefuseWhileSending();

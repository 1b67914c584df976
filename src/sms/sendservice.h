#pragma once
// The send service: the one loop that submits SMS and MMS rows to the
// server, one call per row, for every sender (the composers, Excel短信, the
// resend of the message lists). Dialogs gather the rows and show what the
// service reports through TSendProgress and the final message.
//
// Never twice: before its call a row is marked in flight (sFlag 发送中, a
// fresh SendKey, SendTime) in a committed write, and its outcome is written
// only over that mark. A call that fails after its request went out leaves
// the row 结果未知; so does a kill at any moment. Neither is sent again by
// itself: sms/reconcile.h checks them against the server's send logs.
//
// One at a time: the loop runs inside a TActiveSendScope (common/
// activesend.h), so no second send starts, the user is not changed and the
// window that started it stays. The operator's stop (Escape, 取消, 关闭)
// ends the loop after the batch it is on; a batch the server does not answer
// is given up after the stop, and stays 结果未知.
//
// GUI thread only: the loop lets the event loop run between rows and while
// a call waits.
#include "sms/sendengine.h"

#include <QString>

#include <functional>
#include <memory>

// What the send loop shows while it runs and how the operator stops it.
class TSendProgress {
public:
    virtual ~TSendProgress() = default;
    // Shown once before the first row: the bar's maximum.
    virtual void start(int maximum) = 0;
    // After each row, and while a call waits: the bar's position and the status text.
    virtual void Process(int position, const QString& text) = 0;
    // True once the operator asked to stop; the rows not yet sent stay where they are.
    virtual bool cancelled() const { return false; }
};
// Makes the progress shown for a send of two rows or more (null = none).
using TSendProgressFactory = std::function<std::unique_ptr<TSendProgress>()>;
// The factory the windows install; empty until then.
TSendProgressFactory& SendProgressFactory();

// Numbers (LCNT) by outcome, and why the loop ended early.
struct TSendTotals {
    int total = 0; // numbers of the rows the loop took up
    int success = 0;
    int failure = 0;
    int unknown = 0; // numbers of rows left 结果未知
    int notSent = 0; // numbers of rows the loop never took up
    int batches = 0; // rows the loop took up
    bool cancelled = false;
    // The server stopped answering (or could not be reached): the loop ended there.
    bool serverSilent = false;
    QString silentText;
    // The refusal most numbers failed with, and how many numbers.
    QString commonFailure;
    int commonFailureRows = 0;
};

// Validates and submits the current row and records the outcome. True when
// the row reached the server call, false when it failed the content rule.
bool SendSmsRow(TSendRows& rows, int& success, int& failure);
bool SendMmsRow(TSendRows& rows, int& success, int& failure);

// Submits every row from the first, one after another, and shows the report
// ("发送N条记录,成功S,失败F" and what stopped it) at the end, also when an
// error ends the loop. Throws TTextError when a send runs already.
TSendTotals SendSmsBatches(TSendRows& rows, const TSendProgressFactory& progress = SendProgressFactory());
TSendTotals SendMmsBatches(TSendRows& rows, const TSendProgressFactory& progress = SendProgressFactory());

// The report the loop shows for these totals.
QString SendReportText(const TSendTotals& totals);

#pragma once
// Settles the rows a send left in flight or unknown (sms/sendengine.h,
// SendState) by the server's own record: its send logs and queue, the same
// statements the server log lists read, filtered by the row's first number,
// its content (an MMS: its title) and the day it was marked.
//
// A batch the server holds that no other sent row of ours accounts for
// makes the row 成功 ("已与服务器发送日志核对"); otherwise it stays 结果未知
// for the operator, who may send it again knowing the server never logged it.
// Nothing here sends. No widgets; GUI thread (it calls the server).
#include "sms/sendengine.h"

#include <QList>
#include <QString>

struct TReconcileTotals {
    int found = 0;       // rows the server had: now sent
    int unknown = 0;     // rows the server has no batch for: 结果未知
    int unreachable = 0; // rows that could not be checked (the server did not answer)
    QString why;         // why the server could not be asked
    bool any() const { return found + unknown + unreachable > 0; }
};

// The rows of the session's account among ids (all of them when ids is
// empty) that are in flight or unknown, in key order.
QList<qint64> RowsToReconcile(TSendTable table, const QList<qint64>& ids = {});

// Checks those rows against the server, one after another.
TReconcileTotals ReconcileRows(TSendTable table, const QList<qint64>& ids = {});

// Before a resend of ids: checks the rows among them a send left in flight
// or unknown, tells the operator what the server had, and asks whether the
// rows it never logged go again. Returns the ids to send.
QList<qint64> SettleBeforeResend(TSendTable table, const QList<qint64>& ids);

// Both tables, for the start of a session; the text to tell the operator
// (empty when nothing was interrupted).
QString ReconcileInterruptedSends();
QString ReconcileReportText(const TReconcileTotals& sms, const TReconcileTotals& mms);

#pragma once
// The remote calls every part of the client uses. They open the channel on
// demand, pass RecNo as Port and turn answers into fixed results:
//
//   function                 success          sErr not "OK"           the call fails
//   RemoteGetSql/GetProc     data set open    data set closed         data set closed
//   RemoteExecSql            rows affected    -99                     -100
//   RemoteExecProc           Ret              the sErr text           the error's text
//   RemoteGetValue           Ret              sErr text; null for Err  null
//
// Only ConnectServer shows a message, and the helpers when the session has
// ended and could not be renewed (RemoteExecProc answers that text instead).
// GUI thread only.
#include "remote/clientdataset.h"

#include <QString>
#include <QVariant>

class TGlobal;

constexpr int kRemoteServerError = -99;
constexpr int kRemoteCallFailed = -100;

// Configures the channel from the settings: URL, Proxy/ProxyHost/ProxyLogin/
// ProxyPass, CAFile (relative to the program folder) and RecNo. Takes effect
// with the next call.
void InitServer(const TGlobal& global);

// Opens the channel and reaches the server. On failure closes it, shows
// "服务器连接失败:" + the error text and ends the user action silently
// (throws TSilentAbort). True when the channel is open.
bool ConnectServer();
// Closes the channel and forgets the session.
void DisconnectServer();

void RemoteGetSql(const QString& Sql, TClientDataSet& dataSet);
int RemoteExecSql(const QString& Sql);
// Param: the arguments as a QVariantList. Connects first (ConnectServer) when
// the channel is closed.
void RemoteExecProc(const QString& ProcName, const QVariant& Param, QString& answer, qint64 iType = 0);
// A send's call, which must tell a refusal from a call that may have reached
// the server: the batch of a call that failed half-way may have been taken.
enum class TSubmitOutcome {
    Answered,   // the server answered: text is the batch id or the refusal
    NotReached, // the server cannot have acted on it (no connection, session refused)
    Unknown,    // the request went out and no answer came: the server may have taken it
};
struct TSubmitAnswer {
    TSubmitOutcome outcome = TSubmitOutcome::Unknown;
    QString text;
};
// Never shows a box; a session that ended is told once, as RemoteExecProc does.
TSubmitAnswer RemoteSubmitProc(const QString& ProcName, const QVariant& Param);
// Why a data set stayed closed: the server's sErr (answered) or the call's error.
struct TCallFailure {
    QString text;
    bool answered = false;
};
void RemoteGetProc(const QString& ProcName, const QVariant& Param, TClientDataSet& dataSet, qint64 iType = 0,
                   TCallFailure* failure = nullptr);
// failure, when given, says why the call itself failed (the answer is then
// null): a null answer the server gave leaves it empty.
QVariant RemoteGetValue(const QString& Sql, TCallFailure* failure = nullptr);

// Keep bound views and record events quiet while a data set is filled;
// RestoreDataSetEvents gives them back (views see one reset). Use the same
// keep flag for both.
void SuspendDataSetEvents(TClientDataSet& dataSet, bool keepNewRecord);
void RestoreDataSetEvents(TClientDataSet& dataSet, bool keepNewRecord);

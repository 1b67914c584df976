/*
 * Wraps each remote service call the client makes in one pattern: open the shared RemoteChannel if
 * needed, call DService1 with the channel's port, compare sErr with "OK", and turn thrown errors
 * into plain return values. Data-set calls go through FillDataSet. It closes the data set first
 * and hands it data only on an "OK" answer, so any failure leaves it closed. A TSessionEndedError
 * is shown through TellSessionEnded and is otherwise treated as a failed call. InitServer
 * configures the channel before any call. ConnectServer, RemoteExecProc and RemoteSubmitProc
 * connect explicitly; the other calls rely on Open.
 */
#include "remote/remotecall.h"

#include "common/errors.h"
#include "common/prompter.h"
#include "remote/channel.h"
#include "remote/dservice.h"
#include "session/global.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <exception>

namespace {

// Only this exact sErr counts as success; any other text, empty included, is treated as the
// server's refusal.
const QString kOk = QStringLiteral("OK");
// Read only by RemoteGetValue, where this sErr means the query found no value and yields a null
// result instead of the text.
const QString kNoValue = QStringLiteral("Err");

// Opening errors (settings that cannot work) are not results: they end the
// calling action and reach the operator through the default error report.
void OpenChannel() {
    if (!RemoteChannel().Connected())
        RemoteChannel().Open();
}

// The operator learns that the session ended and why; the call's result
// then says it failed, as for any other failed call.
void TellSessionEnded(const TSessionEndedError& error) {
    ShowInfo(error.text());
}

// call fills sErr and Ret through its references. failure, when given, gets answered = true only
// for a server sErr other than "OK", and false for a thrown error.
template <typename Call>
void FillDataSet(TClientDataSet& dataSet, Call call, TCallFailure* failure = nullptr) {
    TWaitCursor wait;
    // The data set's events and views come back on every path.
    SuspendDataSetEvents(dataSet, false);
    // The guard also runs when OpenChannel or SetData throws past the handlers, so events and
    // controls are restored on every exit, with the same false flag used to suspend them.
    const auto restore = qScopeGuard([&dataSet] { RestoreDataSetEvents(dataSet, false); });
    // Closing before the call is what makes every path that misses SetData leave the data set
    // closed and empty.
    dataSet.Close();
    OpenChannel();
    try {
        QString sErr;
        QVariant Ret;
        call(sErr, Ret);
        if (sErr == kOk)
            dataSet.SetData(Ret);
        else if (failure)
            *failure = {sErr, true};
    } catch (const TSessionEndedError& error) {
        if (failure)
            *failure = {error.text(), false};
        TellSessionEnded(error);
    } catch (const std::exception& error) {
        // The caller sees the closed data set.
        if (failure)
            *failure = {ErrorText(error), false};
    }
}

} // namespace

void InitServer(const TGlobal& global) {
    TChannelSettings settings;
    settings.url = global.settings.URL.trimmed();
    settings.useProxy = global.settings.Proxy;
    settings.proxyHost = global.settings.ProxyHost.trimmed();
    settings.proxyLogin = global.settings.ProxyLogin;
    settings.proxyPass = global.settings.ProxyPass;
    // A relative CAFile is resolved against AppPath, e.g. "certs/ca.pem" with AppPath "C:/App"
    // gives "C:/App/certs/ca.pem". An empty CAFile leaves caFile as TChannelSettings sets it.
    if (!global.settings.CAFile.isEmpty())
        settings.caFile = QFileInfo(global.settings.CAFile).isAbsolute()
                              ? global.settings.CAFile
                              : QDir(global.settings.AppPath).filePath(global.settings.CAFile);
    // RecNo is used as the port; every call then passes RemoteChannel().Port() to the service.
    settings.port = global.settings.RecNo;
    RemoteChannel().Configure(settings);
}

bool ConnectServer() {
    TRemoteChannel& channel = RemoteChannel();
    if (channel.Connected())
        return true;
    try {
        channel.Connect();
    } catch (const std::exception& error) {
        // The channel is closed before ShowInfoAndAbort because that call throws, so the return
        // below is reached only after a successful Connect.
        channel.Close();
        ShowInfoAndAbort(QStringLiteral("服务器连接失败:") + ErrorText(error));
    }
    return channel.Connected();
}

void DisconnectServer() {
    RemoteChannel().Close();
}

void RemoteGetSql(const QString& Sql, TClientDataSet& dataSet) {
    FillDataSet(dataSet, [&](QString& sErr, QVariant& Ret) {
        DService1().GetSql(Sql, RemoteChannel().Port(), sErr, Ret);
    });
}

void RemoteGetProc(const QString& ProcName, const QVariant& Param, TClientDataSet& dataSet, qint64 iType,
                   TCallFailure* failure) {
    FillDataSet(
        dataSet,
        [&](QString& sErr, QVariant& Ret) {
            DService1().GetProc(ProcName, Param, iType, RemoteChannel().Port(), sErr, Ret);
        },
        failure);
}

int RemoteExecSql(const QString& Sql) {
    TWaitCursor wait;
    OpenChannel();
    try {
        QString sErr;
        int Ret = 0;
        DService1().ExecSql(Sql, RemoteChannel().Port(), sErr, Ret);
        // A refusal gives kRemoteServerError (-99) and a thrown error kRemoteCallFailed (-100), so
        // callers can tell them apart from a real row count.
        return sErr == kOk ? Ret : kRemoteServerError;
    } catch (const TSessionEndedError& error) {
        TellSessionEnded(error);
        return kRemoteCallFailed;
    } catch (const std::exception&) {
        return kRemoteCallFailed;
    }
}

void RemoteExecProc(const QString& ProcName, const QVariant& Param, QString& answer, qint64 iType) {
    // ConnectServer is used here, not OpenChannel, so a failed connection shows its message and
    // ends the action instead of reaching answer.
    if (!RemoteChannel().Connected())
        ConnectServer();
    try {
        QString sErr;
        QString Ret;
        DService1().ExecProc(ProcName, Param, iType, RemoteChannel().Port(), sErr, Ret);
        // answer holds either Ret or the sErr text; the caller cannot tell success from refusal by
        // its form.
        answer = sErr == kOk ? Ret : sErr;
    } catch (const std::exception& error) {
        answer = ErrorText(error);
    }
}

TSubmitAnswer RemoteSubmitProc(const QString& ProcName, const QVariant& Param) {
    TRemoteChannel& channel = RemoteChannel();
    try {
        // Connects directly instead of through ConnectServer, so a failure shows no box and does
        // not abort: it becomes NotReached.
        if (!channel.Connected())
            channel.Connect();
    } catch (const std::exception& error) {
        channel.Close();
        return {TSubmitOutcome::NotReached, QStringLiteral("服务器连接失败:") + ErrorText(error)};
    }
    try {
        QString sErr;
        QString Ret;
        DService1().ExecProc(ProcName, Param, 0, channel.Port(), sErr, Ret);
        // Answered covers both success and refusal; text carries Ret or the sErr text.
        return {TSubmitOutcome::Answered, sErr == kOk ? Ret : sErr};
    } catch (const TSessionEndedError& error) {
        TellSessionEnded(error);
        return {TSubmitOutcome::NotReached, error.text()};
    } catch (const TNotSentError& error) {
        return {TSubmitOutcome::NotReached, error.text()};
    } catch (const std::exception& error) {
        return {TSubmitOutcome::Unknown, ErrorText(error)};
    }
}

QVariant RemoteGetValue(const QString& Sql, TCallFailure* failure) {
    TWaitCursor wait;
    QVariant result;
    OpenChannel();
    try {
        QString sErr;
        QVariant Ret;
        DService1().GetValue(Sql, RemoteChannel().Port(), sErr, Ret);
        // sErr "Err" overrides the text and gives null, leaving failure untouched. Any other
        // non-OK sErr is returned as a string value.
        result = sErr == kOk ? Ret : QVariant(sErr);
        if (sErr == kNoValue)
            result = QVariant();
    } catch (const TSessionEndedError& error) {
        TellSessionEnded(error);
        if (failure)
            *failure = {error.text(), false};
        result = QVariant();
    } catch (const std::exception& error) {
        if (failure)
            *failure = {ErrorText(error), false};
        result = QVariant();
    }
    return result;
}

void SuspendDataSetEvents(TClientDataSet& dataSet, bool keepNewRecord) {
    // Controls are disabled before events are suspended; RestoreDataSetEvents undoes the two in
    // the reverse order.
    dataSet.DisableControls();
    dataSet.SuspendEvents(keepNewRecord);
}

// keepNewRecord is not read here; only the suspending call uses it.
void RestoreDataSetEvents(TClientDataSet& dataSet, bool /*keepNewRecord*/) {
    dataSet.ResumeEvents();
    dataSet.EnableControls();
}

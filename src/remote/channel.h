#pragma once
// The HTTP(S) channel to the provider's server: one JSON-RPC POST per call,
// waited for on the GUI thread in a local event loop that keeps the windows
// painted but takes no input. TLS peers are always verified; an extra
// certificate authority may be named in the settings.
#include "common/errors.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;

// A failure of a remote call (transport, TLS, HTTP status, malformed answer,
// an error member) or of opening the channel.
class TRemoteError : public TTextError {
public:
    using TTextError::TTextError;
};

// The server forgot the session and logging in again with the session's own
// account did not succeed (or there was no session): the text says why.
class TSessionEndedError : public TRemoteError {
public:
    using TRemoteError::TRemoteError;
};

// The request never left the client whole (no connection, the connect
// time-out, the session refused before the call ran): the server cannot have
// acted on it.
class TNotSentError : public TRemoteError {
public:
    using TRemoteError::TRemoteError;
};

struct TChannelSettings {
    QString url;
    // Proxy "1": through ProxyHost ("host:port") or, when that is empty, the
    // system's proxy for the URL.
    bool useProxy = false;
    QString proxyHost;
    QString proxyLogin;
    QString proxyPass;
    // Extra certificate authority (PEM or DER); empty = the system's only.
    QString caFile;
    // RecNo, sent as the Port argument of every operation.
    int port = 1;

    bool operator==(const TChannelSettings& other) const {
        return url == other.url && useProxy == other.useProxy && proxyHost == other.proxyHost &&
               proxyLogin == other.proxyLogin && proxyPass == other.proxyPass && caFile == other.caFile &&
               port == other.port;
    }
    bool operator!=(const TChannelSettings& other) const { return !(*this == other); }
};

// What a call answered: the sErr text and the raw Ret.
struct TRpcAnswer {
    QString sErr;
    QJsonValue Ret;
};

// The most an answer may hold, as it comes and once inflated: a bigger one
// is not an answer of the service and is refused before it fills the memory.
constexpr qint64 kMaxAnswerBytes = qint64(64) << 20;

// Thread affinity: GUI thread only; its network manager lives there. A call
// waits in a nested event loop in which timers and queued events still run.
// While it waits the channel is busy: Busy() says so, and a call (or Connect)
// started meanwhile fails at once with TRemoteError instead of interleaving.
class TRemoteChannel {
public:
    TRemoteChannel();
    ~TRemoteChannel();
    TRemoteChannel(const TRemoteChannel&) = delete;
    TRemoteChannel& operator=(const TRemoteChannel&) = delete;

    // New settings close the channel, so the next call opens it with them.
    void Configure(const TChannelSettings& settings);
    const TChannelSettings& Settings() const { return settings_; }
    int Port() const { return settings_.port; }

    bool Connected() const { return connected_; }
    // Prepares the session from the settings (address, proxy, TLS); fails
    // only for settings that cannot work (no usable URL, unreadable CA file).
    void Open();
    // Opens and makes sure the server (or the proxy) takes a connection,
    // with the TLS handshake for https; an unreachable host fails within
    // the connect time-out. On failure the channel is closed again.
    void Connect();
    // Closes the channel and forgets the session token.
    void Close();

    // One call of WnServer.DService1.<operation>. A login call replaces the
    // session token with the one the server hands out. When the server no
    // longer knows the session, the channel logs in once more with the
    // session's account and password and repeats the call once; if that
    // fails it raises TSessionEndedError and renews no more until the next login.
    TRpcAnswer Call(const QString& operation, const QJsonObject& params, bool login = false);
    // The password a renewal logs in with, after the operator changed it.
    void SetSessionPassword(const QString& password);

    // A call (or Connect) is waiting for the server.
    bool Busy() const { return busy_; }
    // Gives up waiting for the call under way: it fails with TRemoteError
    // (TNotSentError when its request had not gone out yet). A send uses
    // this when the operator stops it while the server does not answer.
    void AbortCall();
    // While on, a call's wait also takes the operator's input (a send's
    // progress window must take Escape and 取消); whoever turns it on makes
    // sure no input can start another call meanwhile.
    void SetInputDuringCalls(bool allowed) { inputDuringCalls_ = allowed; }

    QString SessionToken() const { return token_; }
    // Milliseconds to get connected (and the request sent), and the longest
    // pause in a transfer.
    void SetTimeouts(int connectMs, int transferMs);

    // The proxy the channel uses with its current settings (NoProxy when direct).
    QNetworkProxy Proxy() const { return proxy_; }

private:
    QNetworkAccessManager* Manager();
    // One request; *sessionUnknown when the server answered that it does not know the session.
    TRpcAnswer Send(const QString& operation, const QJsonObject& params, bool login, bool* sessionUnknown);
    // Logs in again with the session's login; empty on success, else why not.
    QString Renew();

    TChannelSettings settings_;
    QPointer<QNetworkAccessManager> manager_;
    QNetworkProxy proxy_{QNetworkProxy::NoProxy};
    QSslConfiguration ssl_;
    QString token_;
    // The parameters of the login that opened the session, for renewing it.
    QJsonObject loginParams_;
    bool connected_ = false;
    bool busy_ = false;
    bool inputDuringCalls_ = false;
    bool abortAsked_ = false;
    QPointer<QNetworkReply> current_;
    int connectTimeout_ = 10000;
    int transferTimeout_ = 60000;
    qint64 nextId_ = 1;
};

// The process-wide channel every remote call goes through.
TRemoteChannel& RemoteChannel();

// Inflates a gzip body; false for anything that is not complete gzip data
// and for data that inflates to more than kMaxAnswerBytes (*tooLarge then).
bool GunzipBody(const QByteArray& compressed, QByteArray* plain, bool* tooLarge = nullptr);

/*
 * Carries JSON-RPC 2.0 calls over HTTP(S) through one process-wide channel, with each call
 * blocking in a local event loop. Configure stores the connection settings and drops the session
 * when they change. Open checks the address, allowing plain http only to this machine, and builds
 * the TLS and proxy setup once until Close. Connect only probes that the server is reachable. Call
 * wraps Send in a busy guard and, when the server answers 401, logs in once more with the saved
 * login parameters and repeats the call. Send posts the envelope, enforces timeouts and a size
 * limit, inflates gzip bodies, checks the echoed id and returns sErr and Ret. It takes the session
 * token from a header, but only on an accepted login.
 */
#include "remote/channel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <zlib.h>

#include <memory>

namespace {

const QByteArray kUserAgent = QByteArrayLiteral("WNClient APP3");
const QByteArray kSessionHeader = QByteArrayLiteral("X-WN-Session");
// Put in front of every operation name to form the JSON-RPC method.
const QString kMethodPrefix = QStringLiteral("WnServer.DService1.");

// Accepts host or host:port, with or without a scheme and trailing slashes. Without a port it uses
// 8080. A port that is not a number from 1 to 65535, or an empty host, throws TRemoteError quoting
// the text as given.
QNetworkProxy ProxyFromHost(const QString& text) {
    QString host = text.trimmed();
    if (host.contains(QStringLiteral("://")))
        host = host.mid(host.indexOf(QStringLiteral("://")) + 3);
    while (host.endsWith(u'/'))
        host.chop(1);
    quint16 port = 8080;
    // A colon at position 0 is not taken as a port separator.
    const int colon = host.lastIndexOf(u':');
    if (colon > 0) {
        bool ok = false;
        const uint value = host.mid(colon + 1).toUInt(&ok);
        if (!ok || value == 0 || value > 65535)
            throw TRemoteError(QStringLiteral("代理服务器地址无效:") + text);
        port = static_cast<quint16>(value);
        host = host.left(colon);
    }
    if (host.isEmpty())
        throw TRemoteError(QStringLiteral("代理服务器地址无效:") + text);
    return QNetworkProxy(QNetworkProxy::HttpProxy, host, port);
}

// Plain HTTP carries the passwords and the session in clear: only a server
// on this machine may be reached that way.
bool IsLoopbackHost(const QString& host) {
    // A trailing dot is dropped. The name localhost, any name under it, or a loopback IP literal
    // counts as local.
    QString name = host.toLower();
    if (name.endsWith(u'.'))
        name.chop(1);
    if (name == QStringLiteral("localhost") || name.endsWith(QStringLiteral(".localhost")))
        return true;
    const QHostAddress address(name);
    return !address.isNull() && address.isLoopback();
}

QString SslErrorText(const QList<QSslError>& errors) {
    // The first error in the list that has its own text wins; the others are ignored.
    for (const QSslError& error : errors) {
        switch (error.error()) {
        case QSslError::HostNameMismatch:
            return QStringLiteral("服务器证书与服务器地址不符");
        case QSslError::CertificateExpired:
            return QStringLiteral("服务器证书已过期");
        case QSslError::CertificateNotYetValid:
            return QStringLiteral("服务器证书尚未生效");
        case QSslError::CertificateRevoked:
            return QStringLiteral("服务器证书已被吊销");
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
            return QStringLiteral("服务器证书不受信任(请在设置中指定证书颁发机构文件)");
        default:
            break;
        }
    }
    // Reached when none of the errors has its own text.
    return QStringLiteral("服务器证书无效");
}

// Every transport failure in the system's own words; Qt's texts are English.
QString NetworkErrorText(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("服务器拒绝连接(服务没有运行或端口不对)");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("服务器中断了连接");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("找不到服务器(地址无法解析)");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("服务器应答超时");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("安全连接(TLS)建立失败");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return QStringLiteral("网络暂时不可用");
    case QNetworkReply::ProxyConnectionRefusedError:
        return QStringLiteral("代理服务器拒绝连接");
    case QNetworkReply::ProxyConnectionClosedError:
        return QStringLiteral("代理服务器中断了连接");
    case QNetworkReply::ProxyNotFoundError:
        return QStringLiteral("找不到代理服务器");
    case QNetworkReply::ProxyTimeoutError:
        return QStringLiteral("代理服务器应答超时");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("代理服务器要求验证身份,请检查代理用户名和密码");
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("服务器地址被转向,请检查服务器地址");
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("网络不通,无法到达服务器");
    case QNetworkReply::UnknownProxyError:
        return QStringLiteral("代理服务器出错");
    default:
        // Unlisted errors keep Qt's numeric code in the text.
        return QStringLiteral("网络通讯失败(错误 %1)").arg(static_cast<int>(error));
    }
}

// Socket errors map to the same texts as reply errors, so Connect and Send report a failure alike.
QString SocketErrorText(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return NetworkErrorText(QNetworkReply::ConnectionRefusedError);
    case QAbstractSocket::RemoteHostClosedError:
        return NetworkErrorText(QNetworkReply::RemoteHostClosedError);
    case QAbstractSocket::HostNotFoundError:
        return NetworkErrorText(QNetworkReply::HostNotFoundError);
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("连接服务器超时");
    case QAbstractSocket::NetworkError:
        return NetworkErrorText(QNetworkReply::UnknownNetworkError);
    case QAbstractSocket::SslHandshakeFailedError:
        return NetworkErrorText(QNetworkReply::SslHandshakeFailedError);
    case QAbstractSocket::ProxyConnectionRefusedError:
        return NetworkErrorText(QNetworkReply::ProxyConnectionRefusedError);
    case QAbstractSocket::ProxyConnectionClosedError:
        return NetworkErrorText(QNetworkReply::ProxyConnectionClosedError);
    case QAbstractSocket::ProxyNotFoundError:
        return NetworkErrorText(QNetworkReply::ProxyNotFoundError);
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return NetworkErrorText(QNetworkReply::ProxyTimeoutError);
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return NetworkErrorText(QNetworkReply::ProxyAuthenticationRequiredError);
    default:
        return QStringLiteral("网络通讯失败(错误 %1)").arg(static_cast<int>(error));
    }
}

const QString kSessionEnded = QStringLiteral("与服务器的登录已失效");
const QString kLoginAgain = QStringLiteral("请点击“更换用户”重新登录。");

// Text of the JSON-RPC error member of a body, if it has one.
QString ErrorMemberText(const QJsonObject& answer) {
    // A missing or null error member means success. An error without a message still yields a
    // generic text, so a non-empty result always signals failure.
    const QJsonValue error = answer.value(QStringLiteral("error"));
    if (error.isUndefined() || error.isNull())
        return {};
    QString text = error.toObject().value(QStringLiteral("message")).toString();
    if (text.isEmpty())
        text = QStringLiteral("服务器调用失败");
    return text;
}

QString TooLargeText() {
    // kMaxAnswerBytes shifted right by 20 gives the limit in whole megabytes.
    return QStringLiteral("服务器应答过大(超过 %1 MB),已放弃接收").arg(kMaxAnswerBytes >> 20);
}

// Marks the channel busy for the length of one wait; a second wait started
// from inside the first (a timer, a queued event) fails instead.
class TBusyGuard {
public:
    // The constructor throws before setting the flag. A rejected guard therefore runs no
    // destructor, and the outer wait keeps busy set.
    explicit TBusyGuard(bool& busy) : busy_(busy) {
        if (busy_)
            throw TRemoteError(QStringLiteral("上一次服务器调用还没有完成,请稍后再试"));
        busy_ = true;
    }
    ~TBusyGuard() { busy_ = false; }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;

private:
    bool& busy_;
};

} // namespace

// The windowBits value of 16 + MAX_WBITS makes zlib expect a gzip wrapper. The output grows in 64
// KiB chunks, and the result is true only when the stream reaches its end. plain is written only
// on success, and tooLarge is set once the output passes kMaxAnswerBytes.
bool GunzipBody(const QByteArray& compressed, QByteArray* plain, bool* tooLarge) {
    if (tooLarge)
        *tooLarge = false;
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    QByteArray out;
    char buffer[65536];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        // Only the part of the buffer that inflate filled is appended.
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - stream.avail_out));
        if (out.size() > kMaxAnswerBytes) {
            if (tooLarge)
                *tooLarge = true;
            status = Z_MEM_ERROR;
            break;
        }
        // No input is left but the buffer was not filled, so the stream cannot end; this is
        // treated as a data error instead of looping.
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            status = Z_DATA_ERROR; // truncated
            break;
        }
    }
    // inflateEnd runs on every path after a successful init, including the size and data failures.
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return false;
    *plain = out;
    return true;
}

TRemoteChannel::TRemoteChannel() = default;

// The channel deletes the manager only if one was created.
TRemoteChannel::~TRemoteChannel() {
    if (manager_)
        delete manager_.data();
}

// Created on first use, so building the channel object makes no network objects.
QNetworkAccessManager* TRemoteChannel::Manager() {
    if (!manager_)
        // Owned by the application object so it never outlives the event system.
        manager_ = new QNetworkAccessManager(QCoreApplication::instance());
    return manager_;
}

void TRemoteChannel::Configure(const TChannelSettings& settings) {
    // The same settings again (the login reconfigures before every attempt)
    // keep the open session.
    if (settings == settings_)
        return;
    // Changed settings end the open session and force the next call to run Open again.
    Close();
    settings_ = settings;
}

void TRemoteChannel::SetTimeouts(int connectMs, int transferMs) {
    connectTimeout_ = connectMs;
    transferTimeout_ = transferMs;
}

// Checks and builds once per settings. Later calls return at once until Close clears connected_.
void TRemoteChannel::Open() {
    if (connected_)
        return;
    const QUrl url(settings_.url.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        throw TRemoteError(QStringLiteral("服务器地址无效:") + settings_.url);
    // Plain http is refused unless the host passes IsLoopbackHost.
    if (scheme == QStringLiteral("http") && !IsLoopbackHost(url.host()))
        throw TRemoteError(QStringLiteral("服务器地址不安全:http 不加密,密码会明文传送,只能用于本机的服务器;"
                                          "请改用 https 地址:") +
                           settings_.url);

    // The system CA set is always verified against. An optional CA file is added on top, tried as
    // PEM first and then as DER, and an unreadable file throws.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!settings_.caFile.isEmpty()) {
        QList<QSslCertificate> authorities = QSslCertificate::fromPath(settings_.caFile, QSsl::Pem);
        if (authorities.isEmpty())
            authorities = QSslCertificate::fromPath(settings_.caFile, QSsl::Der);
        if (authorities.isEmpty())
            throw TRemoteError(QStringLiteral("无法读取证书文件:") + settings_.caFile);
        ssl.addCaCertificates(authorities);
    }

    // With useProxy off there is no proxy. Otherwise the configured host is used, then the system
    // proxy for this URL, and if there is none the connection is direct.
    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    if (settings_.useProxy) {
        if (!settings_.proxyHost.trimmed().isEmpty()) {
            proxy = ProxyFromHost(settings_.proxyHost);
        } else {
            const QList<QNetworkProxy> system =
                QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
            if (!system.isEmpty() && system.first().type() != QNetworkProxy::DefaultProxy)
                proxy = system.first();
        }
        // Credentials only when a login is set; an empty one leaves the proxy anonymous.
        if (proxy.type() != QNetworkProxy::NoProxy && !settings_.proxyLogin.isEmpty()) {
            proxy.setUser(settings_.proxyLogin);
            proxy.setPassword(settings_.proxyPass);
        }
    }
    ssl_ = ssl;
    proxy_ = proxy;
    // The proxy is set on the manager, while ssl_ is attached to each request in Send.
    Manager()->setProxy(proxy_);
    connected_ = true;
}

// Only proves the server or proxy can be reached within connectTimeout_, by opening a socket and
// closing it at once; nothing is sent.
void TRemoteChannel::Connect() {
    const TBusyGuard busy(busy_);
    Open();
    const QUrl url(settings_.url.trimmed());
    const bool secure = url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0;
    // Without an explicit port the scheme's default is used: 443 for https and 80 otherwise.
    const quint16 port = static_cast<quint16>(url.port(secure ? 443 : 80));

    QSslSocket socket;
    QString failure;
    bool done = false;
    QEventLoop loop;
    // The first outcome wins and later signals are ignored, because an error, sslErrors and the
    // timer can all fire for one attempt.
    auto finish = [&](const QString& text) {
        if (done)
            return;
        done = true;
        failure = text;
        loop.quit();
    };
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop,
                     [&](QAbstractSocket::SocketError error) { finish(SocketErrorText(error)); });
    QObject::connect(&socket, &QSslSocket::sslErrors, &loop, [&](const QList<QSslError>& errors) {
        finish(NetworkErrorText(QNetworkReply::SslHandshakeFailedError) + QStringLiteral(":") +
               SslErrorText(errors));
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] { finish(QStringLiteral("连接服务器超时")); });

    // Success means a completed TLS handshake, so certificate problems surface here instead of on
    // the first call.
    if (secure) {
        // Through a proxy the TLS session is tunnelled, as the calls will be.
        socket.setProxy(proxy_);
        socket.setSslConfiguration(ssl_);
        QObject::connect(&socket, &QSslSocket::encrypted, &loop, [&] { finish(QString()); });
        socket.connectToHostEncrypted(url.host(), port);
    } else {
        // Plain HTTP goes to the proxy itself when there is one.
        socket.setProxy(QNetworkProxy::NoProxy);
        QObject::connect(&socket, &QAbstractSocket::connected, &loop, [&] { finish(QString()); });
        if (proxy_.type() == QNetworkProxy::HttpProxy)
            socket.connectToHost(proxy_.hostName(), proxy_.port());
        else
            socket.connectToHost(url.host(), port);
    }
    // The loop is entered only if no outcome was signalled during the connect calls above.
    timer.start(connectTimeout_);
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The probe socket is always discarded, whether it connected or failed.
    socket.abort();
    if (!failure.isEmpty()) {
        // A failed probe also ends the session, so the next Open rebuilds everything.
        Close();
        throw TRemoteError(failure);
    }
}

// Clearing the connection cache makes the next request open a fresh connection.
void TRemoteChannel::Close() {
    connected_ = false;
    token_.clear();
    loginParams_ = QJsonObject();
    if (manager_)
        manager_->clearConnectionCache();
}

// The busy guard spans the whole call, including any automatic re-login, so no other wait can
// start inside it.
TRpcAnswer TRemoteChannel::Call(const QString& operation, const QJsonObject& params, bool login) {
    const TBusyGuard busy(busy_);
    bool sessionUnknown = false;
    const QString previousToken = token_;
    TRpcAnswer answer = Send(operation, params, login, &sessionUnknown);
    if (!sessionUnknown) {
        // The session's own account and password, for logging in again when
        // the server forgets it; a refused login keeps the session it would replace.
        if (login && !token_.isEmpty() && token_ != previousToken)
            loginParams_ = params;
        return answer;
    }
    // The server no longer knows the session (idle time-out, restart): log
    // in again once with the session's account and try the call once more.
    if (loginParams_.isEmpty())
        throw TSessionEndedError(kSessionEnded + QStringLiteral(",") + kLoginAgain);
    // Renew runs on the same busy flag as this call; it uses Send directly because Call would be
    // refused by the guard.
    const QString refusal = Renew();
    if (!refusal.isEmpty())
        throw TSessionEndedError(kSessionEnded + QStringLiteral(",自动重新登录没有成功:") + refusal + u'\n' +
                                 kLoginAgain);
    // The repeat sends the new session, since login is false.
    answer = Send(operation, params, false, &sessionUnknown);
    if (sessionUnknown) {
        // A second 401 right after a fresh login drops the saved login parameters, so later calls
        // do not retry.
        loginParams_ = QJsonObject();
        throw TSessionEndedError(kSessionEnded + QStringLiteral(",重新登录后服务器仍不接受。") + kLoginAgain);
    }
    return answer;
}

// The token is cleared first, so success can be judged only by the new session header.
QString TRemoteChannel::Renew() {
    token_.clear();
    bool sessionUnknown = false;
    TRpcAnswer answer;
    try {
        answer = Send(QStringLiteral("GetProc"), loginParams_, true, &sessionUnknown);
    } catch (const TRemoteError& error) {
        // The server could not be asked; the account may try again with the next call.
        return error.text();
    }
    if (answer.sErr != QStringLiteral("OK")) {
        // A refusal (a lockout, say) is not tried again: each attempt counts against the account.
        loginParams_ = QJsonObject();
        return answer.sErr;
    }
    if (token_.isEmpty()) {
        loginParams_ = QJsonObject();
        return QStringLiteral("账号或密码已经不正确");
    }
    return {};
}

// Does nothing when no call is waiting. Otherwise Send sees abortAsked_ and throws TNotSentError
// or TRemoteError, depending on whether the request had gone out.
void TRemoteChannel::AbortCall() {
    if (!current_)
        return;
    abortAsked_ = true;
    current_->abort();
}

// Replaces the second element of the saved login's Param array, so an automatic re-login uses the
// new password. It does nothing without saved parameters or with fewer than two elements.
void TRemoteChannel::SetSessionPassword(const QString& password) {
    if (loginParams_.isEmpty())
        return;
    QJsonArray param = loginParams_.value(QStringLiteral("Param")).toArray();
    if (param.size() < 2)
        return;
    param[1] = password;
    loginParams_.insert(QStringLiteral("Param"), param);
}

// The exceptions it throws are TNotSentError when the request is known not to have left and
// TRemoteError otherwise. A 401 on a non-login call is not thrown; it comes back through
// sessionUnknown.
TRpcAnswer TRemoteChannel::Send(const QString& operation, const QJsonObject& params, bool login,
                                bool* sessionUnknown) {
    *sessionUnknown = false;
    Open();
    // Each request gets a new id, and the answer must echo it back.
    const qint64 id = nextId_++;
    const QJsonObject envelope{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                               {QStringLiteral("id"), id},
                               {QStringLiteral("method"), kMethodPrefix + operation},
                               {QStringLiteral("params"), params}};

    QNetworkRequest request{QUrl(settings_.url.trimmed())};
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("User-Agent", kUserAgent);
    // Set by hand, so the manager leaves the body as it comes: it is inflated below.
    request.setRawHeader("Accept-Encoding", "gzip");
    // A login goes without the session it may replace; that session stays
    // in use until a login succeeds, so a failed change of user keeps it.
    if (!login && !token_.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token_.toUtf8());
    // Redirects are not followed. A 3xx answer then fails below as an HTTP status other than 200.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Bounds silence during the transfer; connectTimer below separately bounds the time until the
    // request has gone out.
    request.setTransferTimeout(transferTimeout_);
    request.setSslConfiguration(ssl_);

    QNetworkAccessManager* manager = Manager();
    // The reply is released with deleteLater whether Send returns or throws.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        manager->post(request, QJsonDocument(envelope).toJson(QJsonDocument::Compact)),
        [](QNetworkReply* r) { r->deleteLater(); });
    bool connectTimedOut = false;
    bool tooLarge = false;
    bool requestSent = false;
    // current_ gives AbortCall access to the reply only while the loop below runs.
    current_ = reply.get();
    abortAsked_ = false;
    QEventLoop loop;
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QList<QSslError> sslErrors;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::sslErrors, &loop,
                     [&](const QList<QSslError>& errors) { sslErrors += errors; });
    // Once the request is out, the connect timer stops and only the transfer timeout remains.
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &connectTimer, [&] {
        requestSent = true;
        connectTimer.stop();
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop,
                     [&](qint64 received, qint64 total) {
                         // total is -1 when the length is unknown, so the running count also has
                         // to be checked.
                         if (!tooLarge && (received > kMaxAnswerBytes || total > kMaxAnswerBytes)) {
                             tooLarge = true;
                             reply->abort();
                         }
                     });
    QObject::connect(&connectTimer, &QTimer::timeout, reply.get(), [&] {
        connectTimedOut = true;
        reply->abort();
    });
    connectTimer.start(connectTimeout_);
    // The loop is skipped if the reply has already finished. inputDuringCalls_ decides whether the
    // user can work with the interface while a call waits.
    if (!reply->isFinished())
        loop.exec(inputDuringCalls_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    connectTimer.stop();
    current_.clear();
    // A user abort is reported before any other outcome, because the aborted reply also shows a
    // network error.
    if (abortAsked_) {
        abortAsked_ = false;
        if (!requestSent)
            throw TNotSentError(QStringLiteral("已停止等待服务器"));
        throw TRemoteError(QStringLiteral("已停止等待服务器应答"));
    }
    if (tooLarge)
        throw TRemoteError(TooLargeText());

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means no HTTP answer arrived, so the failure was in transport, TLS or the proxy.
    if (status == 0) {
        if (connectTimedOut)
            throw TNotSentError(QStringLiteral("连接服务器超时"));
        const QNetworkReply::NetworkError error = reply->error();
        if (error == QNetworkReply::SslHandshakeFailedError) {
            // A refused handshake must not be reused by the next attempt.
            manager->clearConnectionCache();
            if (!sslErrors.isEmpty())
                throw TRemoteError(NetworkErrorText(error) + QStringLiteral(":") + SslErrorText(sslErrors));
        }
        // Before requestSent the server cannot have received the call, which is what TNotSentError
        // signals.
        if (!requestSent)
            throw TNotSentError(NetworkErrorText(error));
        throw TRemoteError(NetworkErrorText(error));
    }
    // For a login, 401 is not a lost session and falls through to the HTTP error below.
    if (status == 401 && !login) {
        *sessionUnknown = true;
        return {};
    }

    QByteArray body = reply->readAll();
    // A body that begins with the gzip signature is inflated before parsing. A too-large result is
    // reported with the size text, and any other inflate failure as a format error.
    if (body.startsWith("\x1f\x8b")) {
        QByteArray plain;
        bool inflatedTooLarge = false;
        if (!GunzipBody(body, &plain, &inflatedTooLarge))
            throw TRemoteError(inflatedTooLarge ? TooLargeText() : QStringLiteral("服务器应答格式错误"));
        body = plain;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    const QJsonObject answer = document.object();
    // Non-200 answers are errors even when they parse; a JSON-RPC error message in the body is
    // appended if present.
    if (status != 200) {
        const QString detail = ErrorMemberText(answer);
        throw TRemoteError(QStringLiteral("服务器应答错误(HTTP %1)").arg(status) +
                           (detail.isEmpty() ? QString() : QStringLiteral(":") + detail));
    }
    // Besides valid JSON, the version and the id must match the request. For example, sending id 7
    // and receiving id 8 is a format error.
    if (parseError.error != QJsonParseError::NoError || !document.isObject() ||
        answer.value(QStringLiteral("jsonrpc")).toString() != QStringLiteral("2.0") ||
        answer.value(QStringLiteral("id")).toVariant().toLongLong() != id)
        throw TRemoteError(QStringLiteral("服务器应答格式错误"));
    const QString error = ErrorMemberText(answer);
    if (!error.isEmpty())
        throw TRemoteError(error);
    const QJsonValue result = answer.value(QStringLiteral("result"));
    // result must be an object with a string sErr; Ret may be any value or missing.
    if (!result.isObject() || !result.toObject().value(QStringLiteral("sErr")).isString())
        throw TRemoteError(QStringLiteral("服务器应答格式错误"));

    TRpcAnswer out;
    out.sErr = result.toObject().value(QStringLiteral("sErr")).toString();
    out.Ret = result.toObject().value(QStringLiteral("Ret"));
    // Only an accepted login names a session; a refused one (no rows) leaves the current one.
    const QString session = QString::fromUtf8(reply->rawHeader(kSessionHeader)).trimmed();
    if (login && out.sErr == QStringLiteral("OK") && !session.isEmpty())
        token_ = session;
    return out;
}

// One channel for the whole process, created on first use.
TRemoteChannel& RemoteChannel() {
    static TRemoteChannel channel;
    return channel;
}

#include "remote/channel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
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
const QString kMethodPrefix = QStringLiteral("WnServer.DService1.");
// A body bigger than this is not an answer of the service.
constexpr qint64 kMaxBody = qint64(1) << 30;

QNetworkProxy ProxyFromHost(const QString& text) {
    QString host = text.trimmed();
    if (host.contains(QStringLiteral("://")))
        host = host.mid(host.indexOf(QStringLiteral("://")) + 3);
    while (host.endsWith(u'/'))
        host.chop(1);
    quint16 port = 8080;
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

// Text of the JSON-RPC error member of a body, if it has one.
QString ErrorMemberText(const QJsonObject& answer) {
    const QJsonValue error = answer.value(QStringLiteral("error"));
    if (error.isUndefined() || error.isNull())
        return {};
    QString text = error.toObject().value(QStringLiteral("message")).toString();
    if (text.isEmpty())
        text = QStringLiteral("服务器调用失败");
    return text;
}

} // namespace

TRemoteError::TRemoteError(const QString& text) : std::runtime_error(text.toUtf8().toStdString()) {}

bool GunzipBody(const QByteArray& compressed, QByteArray* plain) {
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
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - stream.avail_out));
        if (out.size() > kMaxBody) {
            status = Z_MEM_ERROR;
            break;
        }
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            status = Z_DATA_ERROR; // truncated
            break;
        }
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return false;
    *plain = out;
    return true;
}

TRemoteChannel::TRemoteChannel() = default;

TRemoteChannel::~TRemoteChannel() {
    if (manager_)
        delete manager_.data();
}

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
    Close();
    settings_ = settings;
}

void TRemoteChannel::SetTimeouts(int connectMs, int transferMs) {
    connectTimeout_ = connectMs;
    transferTimeout_ = transferMs;
}

void TRemoteChannel::Open() {
    if (connected_)
        return;
    const QUrl url(settings_.url.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        throw TRemoteError(QStringLiteral("服务器地址无效:") + settings_.url);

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
    Manager()->setProxy(proxy_);
    connected_ = true;
}

void TRemoteChannel::Connect() {
    Open();
    const QUrl url(settings_.url.trimmed());
    const bool secure = url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0;
    const quint16 port = static_cast<quint16>(url.port(secure ? 443 : 80));

    QSslSocket socket;
    QString failure;
    bool done = false;
    QEventLoop loop;
    auto finish = [&](const QString& text) {
        if (done)
            return;
        done = true;
        failure = text;
        loop.quit();
    };
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop,
                     [&](QAbstractSocket::SocketError) { finish(socket.errorString()); });
    QObject::connect(&socket, &QSslSocket::sslErrors, &loop, [&](const QList<QSslError>& errors) {
        QStringList texts;
        for (const QSslError& error : errors)
            texts << error.errorString();
        finish(texts.join(QStringLiteral("; ")));
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] { finish(QStringLiteral("连接服务器超时")); });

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
    timer.start(connectTimeout_);
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    socket.abort();
    if (!failure.isEmpty()) {
        Close();
        throw TRemoteError(failure);
    }
}

void TRemoteChannel::Close() {
    connected_ = false;
    token_.clear();
    if (manager_)
        manager_->clearConnectionCache();
}

TRpcAnswer TRemoteChannel::Call(const QString& operation, const QJsonObject& params, bool login) {
    Open();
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
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(transferTimeout_);
    request.setSslConfiguration(ssl_);

    QNetworkAccessManager* manager = Manager();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        manager->post(request, QJsonDocument(envelope).toJson(QJsonDocument::Compact)),
        [](QNetworkReply* r) { r->deleteLater(); });
    bool connectTimedOut = false;
    QEventLoop loop;
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
    QObject::connect(&connectTimer, &QTimer::timeout, reply.get(), [&] {
        connectTimedOut = true;
        reply->abort();
    });
    connectTimer.start(connectTimeout_);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    connectTimer.stop();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) {
        if (reply->error() == QNetworkReply::SslHandshakeFailedError)
            // A refused handshake must not be reused by the next attempt.
            manager->clearConnectionCache();
        if (connectTimedOut)
            throw TRemoteError(QStringLiteral("连接服务器超时"));
        if (reply->error() == QNetworkReply::OperationCanceledError ||
            reply->error() == QNetworkReply::TimeoutError)
            throw TRemoteError(QStringLiteral("服务器应答超时"));
        throw TRemoteError(reply->errorString());
    }

    QByteArray body = reply->readAll();
    if (body.startsWith("\x1f\x8b")) {
        QByteArray plain;
        if (!GunzipBody(body, &plain))
            throw TRemoteError(QStringLiteral("服务器应答格式错误"));
        body = plain;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    const QJsonObject answer = document.object();
    if (status != 200) {
        const QString detail = ErrorMemberText(answer);
        throw TRemoteError(QStringLiteral("服务器应答错误(HTTP %1)").arg(status) +
                           (detail.isEmpty() ? QString() : QStringLiteral(":") + detail));
    }
    if (parseError.error != QJsonParseError::NoError || !document.isObject() ||
        answer.value(QStringLiteral("jsonrpc")).toString() != QStringLiteral("2.0") ||
        answer.value(QStringLiteral("id")).toVariant().toLongLong() != id)
        throw TRemoteError(QStringLiteral("服务器应答格式错误"));
    const QString error = ErrorMemberText(answer);
    if (!error.isEmpty())
        throw TRemoteError(error);
    const QJsonValue result = answer.value(QStringLiteral("result"));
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

TRemoteChannel& RemoteChannel() {
    static TRemoteChannel channel;
    return channel;
}

#include "server/httpfront.h"

#include "server/rpcservice.h"

#include <QHostAddress>

#include <httplib.h>

bool ParseListenAddress(const QString& text, TListenOptions* options) {
    QString host = options->host;
    QString port = text.trimmed();
    if (port.startsWith(u'[')) {
        const int close = port.indexOf(u']');
        if (close < 0 || port.mid(close + 1, 1) != QLatin1String(":"))
            return false;
        host = port.mid(1, close - 1);
        port = port.mid(close + 2);
    } else if (port.contains(u':')) {
        host = port.section(u':', 0, -2);
        port = port.section(u':', -1);
    }
    bool ok = false;
    const int number = port.toInt(&ok);
    if (!ok || number < 0 || number > 65535 || host.isEmpty())
        return false;
    options->host = host;
    options->port = number;
    return true;
}

bool IsLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

THttpFront::THttpFront(TRpcService& service) : service_(service) {}

THttpFront::~THttpFront() {
    stop();
}

bool THttpFront::bind(const TListenOptions& options, QString* error) {
    const bool tls = !options.certFile.isEmpty() || !options.keyFile.isEmpty();
    if (tls && (options.certFile.isEmpty() || options.keyFile.isEmpty())) {
        *error = QStringLiteral("--cert and --key go together");
        return false;
    }
    if (!tls && !IsLoopbackHost(options.host)) {
        *error = QStringLiteral("refusing plain HTTP on %1: it is not a loopback address; "
                                "give --cert and --key to serve HTTPS")
                     .arg(options.host);
        return false;
    }
    if (tls) {
        auto secure = std::make_unique<httplib::SSLServer>(options.certFile.toLocal8Bit().constData(),
                                                           options.keyFile.toLocal8Bit().constData());
        if (!secure->is_valid()) {
            *error = QStringLiteral("cannot load the certificate %1 or the key %2")
                         .arg(options.certFile, options.keyFile);
            return false;
        }
        server_ = std::move(secure);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // A package is at most 100 KB; a batch of numbers and its Base64 fit well.
    server_->set_payload_max_length(8 * 1024 * 1024);
    server_->set_read_timeout(30, 0);
    server_->set_write_timeout(30, 0);
    // An idle kept-alive connection holds a worker until this runs out, and
    // stopping the server waits for it: keep it short.
    server_->set_keep_alive_timeout(1);
    server_->Post("/rpc", [this](const httplib::Request& request, httplib::Response& response) {
        const TRpcReply reply =
            service_.handle(QByteArray::fromStdString(request.body),
                            QString::fromStdString(request.get_header_value("Authorization")));
        response.status = reply.status;
        if (!reply.sessionToken.isEmpty())
            response.set_header("X-WN-Session", reply.sessionToken.toStdString());
        response.set_header("Cache-Control", "no-store");
        response.set_content(reply.body.toStdString(), "application/json");
    });
    const std::string host = options.host.toStdString();
    int port = options.port;
    if (port == 0) {
        port = server_->bind_to_any_port(host);
        if (port < 0) {
            *error = QStringLiteral("cannot listen on %1").arg(options.host);
            return false;
        }
    } else if (!server_->bind_to_port(host, port)) {
        *error = QStringLiteral("cannot listen on %1:%2").arg(options.host).arg(port);
        return false;
    }
    const QString shownHost = options.host.contains(u':') ? u'[' + options.host + u']' : options.host;
    url_ = QStringLiteral("%1://%2:%3/rpc")
               .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), shownHost)
               .arg(port);
    return true;
}

void THttpFront::run() {
    if (server_)
        server_->listen_after_bind();
}

void THttpFront::stop() {
    if (server_)
        server_->stop();
}

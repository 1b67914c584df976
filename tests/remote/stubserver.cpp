/*
 * Runs a loopback HTTP server on a port the system picks, gathers each request from the bytes its
 * socket has delivered so far, appends it to requests, and answers with whatever the handler
 * returns, or with a JSON-RPC result carrying sErr "OK" and a null Ret when no handler is set.
 * Bytes that arrive in pieces pile up in a per-socket "buffer" property, so Serve may return
 * several times before a request is whole. Result and Body build responses for handlers, and
 * GzipForTest makes a gzip stream of some data.
 */
#include "stubserver.h"

#include <QJsonDocument>
#include <QTcpSocket>

#include <zlib.h>

QJsonObject TStubRequest::Json() const {
    return QJsonDocument::fromJson(body).object();
}

TStubServer::TStubServer() {
    // Port 0 makes the system choose a free port; Port() and Url() read the chosen one back from
    // the listening server.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // Making this object the socket's parent ties each accepted socket's lifetime to the
            // stub server.
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
        }
    });
}

QString TStubServer::Url() const {
    return QStringLiteral("http://127.0.0.1:%1/rpc").arg(Port());
}

void TStubServer::Serve(QTcpSocket* socket) {
    // Unconsumed bytes live on the socket as a dynamic property, so every connection keeps its own
    // buffer without a map keyed by socket.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    // Without the blank line that ends the headers the request is incomplete, so the call returns
    // and waits for the next readyRead.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    TStubRequest request;
    // Lines are split on '\n' only; trimmed() later drops the '\r' that ends each one.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    request.requestLine = lines.value(0).trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // A colon at position 0 or no colon at all means no header name, so the line is skipped.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // A missing or unparsable content-length reads as 0, which means the request has no body.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    // E.g. headers ending at 100 and a length of 20 need 124 buffered bytes before the request is
    // served.
    if (buffer.size() < end + 4 + length)
        return;
    request.body = buffer.mid(end + 4, length);
    // Anything past this request's body stays buffered for a later call.
    socket->setProperty("buffer", buffer.mid(end + 4 + length));
    requests.append(request);

    const TStubResponse response =
        handler_ ? handler_(request) : Result(request, QStringLiteral("OK"), QJsonValue());
    // A silent response writes nothing and keeps the connection open, so the client sees no answer
    // at all.
    if (response.silent)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " " + response.reason + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n";
    for (const auto& header : response.headers)
        out += header.first + ": " + header.second + "\r\n";
    out += "\r\n" + response.body;
    socket->write(out);
    // Each connection carries one answered request: the answer says Connection: close and the
    // socket is closed after the write.
    socket->disconnectFromHost();
}

TStubResponse TStubServer::Result(const TStubRequest& request, const QString& sErr, const QJsonValue& ret) {
    // The id is taken from the request's own JSON body so the client can match the answer to its
    // call.
    const QJsonObject answer{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                             {QStringLiteral("id"), request.Json().value(QStringLiteral("id"))},
                             {QStringLiteral("result"),
                              QJsonObject{{QStringLiteral("sErr"), sErr}, {QStringLiteral("Ret"), ret}}}};
    TStubResponse response;
    response.AddHeader("Content-Type", "application/json");
    response.body = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    return response;
}

TStubResponse TStubServer::Body(const QByteArray& body, int status) {
    TStubResponse response;
    response.status = status;
    // Any status other than 200 gets the reason "Error", and no Content-Type header is added.
    response.reason = status == 200 ? "OK" : "Error";
    response.body = body;
    return response;
}

QByteArray GzipForTest(const QByteArray& data) {
    z_stream stream{};
    // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of a zlib wrapper.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound plus a margin sizes the buffer so the single Z_FINISH call can write the whole
    // stream.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Shrinks the buffer to the bytes deflate actually wrote.
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

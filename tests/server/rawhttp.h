/*
 * Sends HTTP requests over a bare socket and turns the raw reply into a status, a head and a JSON
 * body. TRawClient owns the socket for one request: the constructor connects, send writes every
 * byte or reports a closed peer, and receive gathers bytes until the answer is whole by its
 * Content-Length, the server closes, or the deadline passes. The body helpers wrap an operation in
 * one JSON-RPC 2.0 envelope. Post sends one such body with Connection: close and hands the
 * received bytes to Parse. Login returns the session header of a login answer.
 */
#pragma once
// Plain HTTP to a wnserver on loopback: one socket per request, with
// time-outs on every wait, so tests can send what no polite client sends
// (trickles, oversized heads) and read the answer as it comes.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// One plain socket to the server, with time-outs on every wait.
class TRawClient {
public:
    // from: the loopback address the connection comes from (127.0.0.2 …),
    // empty for the usual 127.0.0.1.
    explicit TRawClient(const QString& url, const QString& from = {}) {
        const QUrl parsed(url);
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Binding a local address before connect makes the connection come from that address; a
        // malformed address or a failed bind leaves fd_ at -1, so connected() reports false.
        if (fd_ >= 0 && !from.isEmpty()) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            if (inet_pton(AF_INET, from.toLatin1().constData(), &source.sin_addr) != 1 ||
                bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
                close(fd_);
                fd_ = -1;
            }
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(parsed.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TRawClient() {
        if (fd_ >= 0)
            close(fd_);
    }
    TRawClient(const TRawClient&) = delete;
    TRawClient& operator=(const TRawClient&) = delete;

    bool connected() const { return connected_; }
    // False once the server has closed or reset the connection.
    bool send(const QByteArray& data) {
        qsizetype done = 0;
        while (done < data.size()) {
            // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
            // SIGPIPE, which would end the test program; partial writes loop until all bytes are
            // out.
            const ssize_t n =
                ::send(fd_, data.constData() + done, static_cast<size_t>(data.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }
    // Everything until the server closes, the answer is complete or the time is up.
    QByteArray receive(int milliseconds) {
        QByteArray data;
        QElapsedTimer timer;
        timer.start();
        // Each poll waits only for the time still left, so the whole call stays within the given
        // milliseconds; a poll time-out or error ends the loop with whatever has arrived.
        while (timer.elapsed() < milliseconds) {
            pollfd item{fd_, POLLIN, 0};
            if (poll(&item, 1, static_cast<int>(milliseconds - timer.elapsed())) <= 0)
                break;
            char buffer[65536];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            // Zero bytes is an orderly close and a negative count is an error; both count as the
            // peer having closed.
            if (n <= 0) {
                closedByPeer_ = true;
                break;
            }
            data.append(buffer, n);
            // Stops as soon as a whole answer is in, without waiting for the server to close.
            if (complete(data))
                break;
        }
        return data;
    }
    bool closedByPeer() const { return closedByPeer_; }
    int descriptor() const { return fd_; }

private:
    // Example: a head whose blank line starts at index 100 with Content-Length: 20 is complete
    // once 124 bytes are in (100 + 4 + 20). Without that header in the head it never counts as
    // complete, and reading goes on until close or time-out.
    static bool complete(const QByteArray& data) {
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        // Lower-casing keeps every byte position, so the index found also points into data; 15 is
        // the length of "content-length:".
        const qsizetype at = data.toLower().indexOf("content-length:");
        if (at < 0 || at > end)
            return false;
        const qsizetype stop = data.indexOf("\r\n", at);
        return data.size() >= end + 4 + data.mid(at + 15, stop - at - 15).trimmed().toLongLong();
    }

    int fd_ = -1;
    bool connected_ = false;
    bool closedByPeer_ = false;
};

// Every request is JSON-RPC 2.0 with id 1, the operation appended to the WnServer.DService1.
// prefix, and is written in compact form.
inline QByteArray RpcBody(const QString& operation, const QJsonObject& params) {
    return QJsonDocument(
               QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("id"), 1},
                           {QStringLiteral("method"), QStringLiteral("WnServer.DService1.") + operation},
                           {QStringLiteral("params"), params}})
        .toJson(QJsonDocument::Compact);
}

// A login goes through GetProc with PP_LoginClient and takes the user and password as its two
// parameters; ProcBody sends every other procedure through ExecProc.
inline QByteArray LoginBody(const QString& user, const QString& password) {
    return RpcBody(QStringLiteral("GetProc"), {{QStringLiteral("ProcName"), QStringLiteral("PP_LoginClient")},
                                               {QStringLiteral("Param"), QJsonArray{user, password}},
                                               {QStringLiteral("iType"), 1},
                                               {QStringLiteral("Port"), 1}});
}

inline QByteArray ProcBody(const QString& name, const QJsonArray& params) {
    return RpcBody(QStringLiteral("ExecProc"), {{QStringLiteral("ProcName"), name},
                                                {QStringLiteral("Param"), params},
                                                {QStringLiteral("iType"), 0},
                                                {QStringLiteral("Port"), 1}});
}

inline QByteArray SqlBody(const QString& operation, const QString& sql) {
    return RpcBody(operation, {{QStringLiteral("Sql"), sql}, {QStringLiteral("Port"), 1}});
}

struct THttpAnswer {
    int status = 0;
    QByteArray headers;
    QJsonObject body;
    // Matches the header name case-insensitively at the start of a line. Lines keep their trailing
    // \r after the split on \n, and trimmed() removes it. Returns the first match, or an empty
    // string.
    QString header(const char* name) const {
        for (const QByteArray& line : headers.split('\n'))
            if (line.toLower().startsWith(QByteArray(name).toLower() + ':'))
                return QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed());
        return {};
    }
    // A missing key yields an empty object at each step of the chain, so these helpers return an
    // empty string or 0 instead of failing.
    QString sErr() const {
        return body.value(QStringLiteral("result")).toObject().value(QStringLiteral("sErr")).toString();
    }
    int rowCount() const {
        return body.value(QStringLiteral("result"))
            .toObject()
            .value(QStringLiteral("Ret"))
            .toObject()
            .value(QStringLiteral("$dataset"))
            .toObject()
            .value(QStringLiteral("rows"))
            .toArray()
            .size();
    }
    int errorCode() const {
        return body.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt();
    }
};

inline THttpAnswer Parse(const QByteArray& raw) {
    THttpAnswer answer;
    // A "100 Continue" may come first.
    QByteArray rest = raw;
    // Skips each interim 100 answer together with its blank line before the final answer is read.
    while (rest.startsWith("HTTP/1.1 100"))
        rest = rest.mid(rest.indexOf("\r\n\r\n") + 4);
    const qsizetype end = rest.indexOf("\r\n\r\n");
    // Without a complete head the answer stays at status 0 with nothing filled in.
    if (!rest.startsWith("HTTP/") || end < 0)
        return answer;
    // "HTTP/1.1 " is nine bytes long, so bytes 9 to 11 hold the status code.
    answer.status = rest.mid(9, 3).toInt();
    answer.headers = rest.left(end);
    // A body that is not a JSON object leaves body empty.
    answer.body = QJsonDocument::fromJson(rest.mid(end + 4)).object();
    return answer;
}

inline THttpAnswer Post(const QString& url, const QByteArray& body, const QString& token = {},
                        const QByteArray& extraHeaders = {}) {
    TRawClient client(url);
    // extraHeaders is inserted as is, so each of its lines must end in \r\n.
    QByteArray request = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                         "Connection: close\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n" + extraHeaders;
    if (!token.isEmpty())
        request += "Authorization: Bearer " + token.toLatin1() + "\r\n";
    request += "\r\n" + body;
    // A failed connect or send gives a default answer with status 0.
    if (!client.connected() || !client.send(request))
        return {};
    return Parse(client.receive(20000));
}

// Empty when the login answer carries no X-WN-Session header.
inline QString Login(const QString& url, const QString& user, const QString& password) {
    return Post(url, LoginBody(user, password)).header("X-WN-Session");
}

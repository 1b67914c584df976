#pragma once
// A tiny HTTP server inside the test process, for answers the real server
// never gives (broken bodies, odd statuses, silence, a proxy's challenge).
// It runs on the test's own event loop, which the channel keeps turning
// while it waits.
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QTcpServer>

#include <functional>

struct TStubRequest {
    QByteArray requestLine;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QJsonObject Json() const;
    QByteArray Header(const char* name) const { return headers.value(QByteArray(name).toLower()); }
};

struct TStubResponse {
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Never answer: the connection stays open and silent.
    bool silent = false;
    void AddHeader(const QByteArray& name, const QByteArray& value) {
        headers.append(qMakePair(name, value));
    }
};

class TStubServer : public QObject {
    Q_OBJECT
public:
    using THandler = std::function<TStubResponse(const TStubRequest&)>;

    TStubServer();
    quint16 Port() const { return server_.serverPort(); }
    QString Url() const;
    void SetHandler(THandler handler) { handler_ = std::move(handler); }

    QList<TStubRequest> requests;

    // A JSON-RPC answer to the request with the given sErr and Ret.
    static TStubResponse Result(const TStubRequest& request, const QString& sErr, const QJsonValue& ret);
    static TStubResponse Body(const QByteArray& body, int status = 200);

private:
    void Serve(class QTcpSocket* socket);

    QTcpServer server_;
    THandler handler_;
};

// Gzip of the data (for answers the server compresses).
QByteArray GzipForTest(const QByteArray& data);

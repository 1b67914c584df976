#pragma once
// One remote call: a JSON-RPC 2.0 request body in, the answer out. Knows
// nothing of HTTP beyond the status code and the session headers, so tests
// can drive it without a socket.
#include "server/sessions.h"
#include "server/store.h"

#include <QByteArray>
#include <QString>

struct TRpcReply {
    int status = 200;
    QByteArray body;
    // Set after a successful login: the value of the X-WN-Session header.
    QString sessionToken;
};

class TRpcService {
public:
    TRpcService(TServerStore& store, const TServerConfig& config);

    // authorization: the request's Authorization header ("Bearer <token>").
    TRpcReply handle(const QByteArray& body, const QString& authorization);

    TSessions& sessions() { return sessions_; }

private:
    TRpcReply answer(const QByteArray& body, const QString& authorization);

    TServerStore& store_;
    TSessions sessions_;
};

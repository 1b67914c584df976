#pragma once
// The body of one call to the server's RPC front, as the client sends it.
#include <QString>

#include <string>

inline std::string Request(const char* method, const QString& params) {
    return QStringLiteral("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"WnServer.DService1.%1\",\"params\":%2}")
        .arg(QLatin1String(method), params)
        .toStdString();
}

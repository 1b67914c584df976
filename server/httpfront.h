#pragma once
// The HTTP(S) face of the service: POST /rpc on one address. Plain HTTP is
// only offered on a loopback address; anywhere else a certificate is needed.
#include <QString>

#include <memory>

class TRpcService;
namespace httplib {
class Server;
}

struct TListenOptions {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8089;
    QString certFile;
    QString keyFile;
};

// "HOST:PORT", "[::1]:PORT" or "PORT"; false when it cannot be read.
bool ParseListenAddress(const QString& text, TListenOptions* options);
bool IsLoopbackHost(const QString& host);

class THttpFront {
public:
    explicit THttpFront(TRpcService& service);
    ~THttpFront();
    THttpFront(const THttpFront&) = delete;
    THttpFront& operator=(const THttpFront&) = delete;

    // Binds the address; false with a message when the options are unsafe,
    // the certificate does not load or the address is taken.
    bool bind(const TListenOptions& options, QString* error);
    // The endpoint clients put in Setting.ini's URL.
    QString url() const { return url_; }
    // Serves until stop().
    void run();
    void stop();

private:
    TRpcService& service_;
    std::unique_ptr<httplib::Server> server_;
    QString url_;
};

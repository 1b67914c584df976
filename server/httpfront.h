#pragma once
// The HTTP(S) face of the service: POST /rpc on one address. Plain HTTP is
// only offered on a loopback address; anywhere else a certificate is needed.
//
// A small pool of threads serves every connection, each thread waiting on
// many sockets at once (epoll), so a peer that sends a byte now and then
// costs a socket, never a thread. The number of connections, in all and per
// client address, is capped, a request must arrive whole within a deadline,
// and a body is counted as it is read (after inflating, when it comes
// compressed) so an oversized one is refused before anything parses it.
#include <QString>

#include <memory>

class TRpcService;

struct TListenOptions {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8089;
    QString certFile;
    QString keyFile;
};

struct TFrontLimits {
    // Largest request body, counted after inflating a compressed one.
    qint64 maxBodyBytes = 2 * 1024 * 1024;
    // Seconds from the start of a request (the connection, or the end of the
    // previous answer on a kept-alive one) until its last byte has arrived.
    int requestSeconds = 10;
    // Seconds a connection may stay silent, while a request arrives, an
    // answer is taken or between requests.
    int idleSeconds = 5;
    int maxConnections = 4096;
    int maxConnectionsPerAddress = 32;
    // Threads that serve the connections (a call runs on one of them).
    int threads = 8;
};

// "HOST:PORT", "[::1]:PORT" or "PORT"; false when it cannot be read.
bool ParseListenAddress(const QString& text, TListenOptions* options);
bool IsLoopbackHost(const QString& host);

// The TLS versions and suites offered: TLS 1.2 and 1.3 with forward-secret
// key exchange (ECDHE) and authenticated encryption (AES-GCM, ChaCha20-Poly1305).
extern const char* const kTlsPriorities;

class THttpFront {
public:
    explicit THttpFront(TRpcService& service, const TFrontLimits& limits = {});
    ~THttpFront();
    THttpFront(const THttpFront&) = delete;
    THttpFront& operator=(const THttpFront&) = delete;

    // Binds the address and starts taking connections; false with a message
    // when the options are unsafe, the certificate does not load or the
    // address is taken. Raises the process's limit of open files to fit
    // the connections; when the system allows fewer, fewer are taken.
    bool bind(const TListenOptions& options, QString* error);
    // The endpoint clients put in Setting.ini's URL.
    QString url() const { return url_; }
    // Serves until stop().
    void run();
    void stop();

    struct TState;

private:
    TRpcService& service_;
    std::unique_ptr<TState> state_;
    QString url_;
};

/*
 * Serves the RPC service over HTTP or HTTPS with libmicrohttpd. bind checks the TLS and loopback
 * rules, opens the listening socket itself and starts a daemon with a thread pool that calls
 * TState's static callbacks. Access gathers each POST /rpc body, inflating gzip within a size
 * limit, and hands it to TRpcService::handle. Send writes the JSON answer, gzipped when accepted.
 * Notify and Answered keep a TWatch per connection, which a keeper thread uses to cut requests
 * that miss their deadline. run blocks until stop, and the destructor stops the daemon and joins
 * the keeper.
 */
#include "server/httpfront.h"

#include "server/rpcservice.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>

#include <microhttpd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

// Accepts "[host]:port", "host:port" or a bare port. The host splits at the last colon, so
// "::1:80" gives host ::1 and port 80. A bare port keeps the host already in options, and port 0
// is accepted. Example: "[::1]:8080" sets host ::1 and port 8080. On failure, options are left
// unchanged.
bool ParseListenAddress(const QString& text, TListenOptions* options) {
    QString host = options->host;
    QString port = text.trimmed();
    if (port.startsWith(u'[')) {
        const int close = port.indexOf(u']');
        // A closing bracket must be followed directly by a colon, so "[::1]" and "[::1]8080" are
        // refused.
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
    // An empty host, as from ":80" or "[]:80", is refused.
    if (!ok || number < 0 || number > 65535 || host.isEmpty())
        return false;
    options->host = host;
    options->port = number;
    return true;
}

// Other names are not resolved. QHostAddress parses only literal addresses, so any other host name
// counts as not loopback.
bool IsLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A GnuTLS priority string for libmicrohttpd, allowing only TLS 1.2 and 1.3, ECDHE key exchange
// and AEAD ciphers.
const char* const kTlsPriorities =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-KX-ALL:+ECDHE-RSA:+ECDHE-ECDSA:"
    "-CIPHER-ALL:+AES-256-GCM:+AES-128-GCM:+CHACHA20-POLY1305:-MAC-ALL:+AEAD";

namespace {
using TClock = std::chrono::steady_clock;

// One connection as the deadline keeper sees it.
struct TWatch {
    // The connection's socket, or -1 when libmicrohttpd gave none. The keeper shuts it down but
    // never closes it.
    int fd = -1;
    // The time by which the current request must have arrived whole.
    TClock::time_point deadline;
    // The request is in (or the connection has been cut): no deadline runs.
    bool resting = false;
};

// One request while its body arrives.
struct TRequest {
    // Holds the body, decompressed when gzip. It is emptied whenever take refuses the request.
    QByteArray body;
    bool gzip = false;
    // True only when inflateInit2 succeeded, so the destructor ends exactly the streams that were
    // started.
    bool inflating = false;
    // Set once the gzip stream reached its end; any data after that is refused.
    bool inflated = false;
    z_stream stream{};
    // The status to answer once the body is in; 0 while all is well.
    int refuse = 0;
    // Bytes read and dropped after a refusal, bounded in Access.
    qint64 discarded = 0;

    ~TRequest() {
        if (inflating)
            inflateEnd(&stream);
    }
};

// A JSON-RPC 2.0 error object with a null id, since these answers are made before any request id
// is known.
QByteArray ErrorBody(int code, const QString& message) {
    return QJsonDocument(
               QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("id"), QJsonValue::Null},
                           {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                                 {QStringLiteral("message"), message}}}})
        .toJson(QJsonDocument::Compact);
}

// The contract's error form for what the front itself refuses.
QByteArray RefusalBody(int status) {
    switch (status) {
    case MHD_HTTP_CONTENT_TOO_LARGE:
        return ErrorBody(-32002, QStringLiteral("请求内容过大"));
    case MHD_HTTP_UNSUPPORTED_MEDIA_TYPE:
        return ErrorBody(-32003, QStringLiteral("不支持的内容编码"));
    case MHD_HTTP_BAD_REQUEST:
        return ErrorBody(-32700, QStringLiteral("Parse error"));
    case MHD_HTTP_NOT_FOUND:
        return ErrorBody(-32601, QStringLiteral("Method not found"));
    case MHD_HTTP_METHOD_NOT_ALLOWED:
        return ErrorBody(-32600, QStringLiteral("Invalid Request"));
    // Any other status, 500 among them, gets the internal-error form.
    default:
        return ErrorBody(-32603, QStringLiteral("服务器内部错误"));
    }
}

bool AcceptsGzip(MHD_Connection* connection) {
    const char* accept =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT_ENCODING);
    // A plain substring test on the lowered header, so any mention of gzip counts.
    return accept && QByteArray(accept).toLower().contains("gzip");
}

// gzip of the whole answer; empty when zlib fails (the answer then goes plain).
QByteArray Gzip(const QByteArray& data) {
    // Window bits 15 + 16 make zlib write a gzip header and trailer instead of a zlib wrapper.
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // Sized from deflateBound plus 32 bytes of slack, so one deflate call with Z_FINISH can end
    // the stream. Any result other than Z_STREAM_END counts as failure.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))) + 32,
                   Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// Compresses only when the client accepts gzip and zlib succeeds; otherwise the body goes out as
// given, with no Content-Encoding header.
MHD_Result Send(MHD_Connection* connection, int status, const QByteArray& body, const QString& session) {
    QByteArray payload = body;
    bool compressed = false;
    if (AcceptsGzip(connection)) {
        const QByteArray packed = Gzip(body);
        if (!packed.isEmpty()) {
            payload = packed;
            compressed = true;
        }
    }
    // MHD_RESPMEM_MUST_COPY keeps the response from pointing into payload, which ends with this
    // call.
    MHD_Response* response = MHD_create_response_from_buffer(static_cast<size_t>(payload.size()),
                                                             payload.data(), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/json");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    if (compressed)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
    // The session header is added only for a non-empty token, and it goes out as Latin-1.
    if (!session.isEmpty())
        MHD_add_response_header(response, "X-WN-Session", session.toLatin1().constData());
    const MHD_Result result = MHD_queue_response(connection, static_cast<unsigned int>(status), response);
    // Destroying here only drops this function's reference; the queued response stays with the
    // connection.
    MHD_destroy_response(response);
    return result;
}
} // namespace

struct THttpFront::TState {
    // The service every complete request is handed to, set once by the constructor.
    TRpcService* service = nullptr;
    TFrontLimits limits;
    MHD_Daemon* daemon = nullptr;
    // The socket from Listen, handed to the daemon. It is closed directly only when the daemon
    // never started.
    int listenFd = -1;
    // Kept while the daemon runs: it reads them in place.
    QByteArray cert;
    // Like cert, read by ReadPem into a QByteArray, whose data ends with a NUL, as the in-memory
    // key option expects.
    QByteArray key;

    // Guards watches and stopping, which the pool threads' callbacks, the keeper, run and stop all
    // share.
    std::mutex mutex;
    // Wakes both the keeper and run when stopping is set.
    std::condition_variable wake;
    bool stopping = false;
    // Every open connection's watch, created and deleted by Notify.
    std::unordered_set<TWatch*> watches;
    std::thread keeper;

    // The time by which a request starting now must be complete.
    TClock::time_point deadline() const {
        return TClock::now() + std::chrono::seconds(limits.requestSeconds);
    }

    // The socket context is the pointer Notify stored for the connection, or null when there is
    // none.
    TWatch* watchOf(MHD_Connection* connection) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<TWatch*>(info->socket_context) : nullptr;
    }

    // Called when the request is complete, or refused from its headers, so the keeper stops timing
    // it while the answer is made.
    void rest(MHD_Connection* connection) {
        std::lock_guard<std::mutex> lock(mutex);
        if (TWatch* watch = watchOf(connection))
            watch->resting = true;
    }

    // Cuts connections whose request did not arrive whole in time. The
    // thread that serves the connection sees its socket end and closes it;
    // the watch goes only when the connection is closed, under this lock,
    // so the descriptor cannot belong to another connection yet.
    void keep() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            const TClock::time_point now = TClock::now();
            for (TWatch* watch : watches) {
                // Marking the watch resting keeps later scans from shutting the socket down again.
                // Answered rearms it only after a complete answer.
                if (!watch->resting && watch->deadline <= now) {
                    // shutdown, not close: the descriptor stays with libmicrohttpd, which sees the
                    // socket end and closes the connection itself.
                    shutdown(watch->fd, SHUT_RDWR);
                    watch->resting = true;
                }
            }
            // Scans every 200 ms, so a cut can come up to that long after the deadline; stop wakes
            // the keeper at once.
            wake.wait_for(lock, std::chrono::milliseconds(200));
        }
    }

    // Takes one piece of the body; false once the request is refused.
    bool take(TRequest* request, const char* data, size_t size) {
        const qint64 limit = limits.maxBodyBytes;
        if (!request->gzip) {
            // Example: with a limit of 1000 bytes, a body of 900 bytes and a piece of 200 is
            // refused with 413, and the body is freed.
            if (request->body.size() + static_cast<qint64>(size) > limit) {
                request->refuse = MHD_HTTP_CONTENT_TOO_LARGE;
                request->body = QByteArray();
                return false;
            }
            request->body.append(data, static_cast<qsizetype>(size));
            return true;
        }
        // A gzip stream that already ended takes no more data; further bytes are a bad request.
        if (request->inflated) {
            request->refuse = MHD_HTTP_BAD_REQUEST;
            return false;
        }
        z_stream& stream = request->stream;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        stream.avail_in = static_cast<uInt>(size);
        // Inflates in 16 KiB steps, each checked against the limit, so a small compressed body
        // cannot grow past maxBodyBytes in memory.
        char buffer[16384];
        while (stream.avail_in > 0 && !request->inflated) {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            const int rc = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR means only that no progress was possible and is not treated as corrupt
            // input.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                request->refuse = MHD_HTTP_BAD_REQUEST;
                request->body = QByteArray();
                return false;
            }
            const qsizetype produced = static_cast<qsizetype>(sizeof buffer - stream.avail_out);
            if (request->body.size() + produced > limit) {
                request->refuse = MHD_HTTP_CONTENT_TOO_LARGE;
                request->body = QByteArray();
                return false;
            }
            request->body.append(buffer, produced);
            request->inflated = rc == Z_STREAM_END;
            // No output and no progress: the rest of the stream has to come with the next piece.
            if (rc == Z_BUF_ERROR && produced == 0)
                break;
        }
        // Bytes left after the stream's end within the same piece are refused too.
        if (request->inflated && stream.avail_in > 0) {
            request->refuse = MHD_HTTP_BAD_REQUEST;
            request->body = QByteArray();
            return false;
        }
        return true;
    }

    // Called once the body is complete. A gzip body whose stream never ended is truncated and gets
    // a 400.
    MHD_Result answer(MHD_Connection* connection, TRequest* request) {
        if (request->gzip && !request->inflated && !request->refuse)
            request->refuse = MHD_HTTP_BAD_REQUEST;
        if (request->refuse)
            return Send(connection, request->refuse, RefusalBody(request->refuse), {});
        // The Authorization header goes to the service as Latin-1 text, or as an empty string when
        // absent.
        const char* authorization =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
        TRpcReply reply;
        // Any exception from the service is logged and becomes a 500 with the internal-error body,
        // so none escapes into the libmicrohttpd callback.
        try {
            reply = service->handle(request->body, QString::fromLatin1(authorization ? authorization : ""));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "wnserver: a call failed: %s\n", error.what());
            reply = {MHD_HTTP_INTERNAL_SERVER_ERROR, RefusalBody(MHD_HTTP_INTERNAL_SERVER_ERROR), {}};
        } catch (...) {
            std::fprintf(stderr, "wnserver: a call failed\n");
            reply = {MHD_HTTP_INTERNAL_SERVER_ERROR, RefusalBody(MHD_HTTP_INTERNAL_SERVER_ERROR), {}};
        }
        return Send(connection, reply.status, reply.body, reply.sessionToken);
    }

    // libmicrohttpd calls this first with the headers and a null *context, then once per body
    // piece with *size above 0, then again with *size 0 when the body is complete. The TRequest
    // made on the first call lives in *context until Completed deletes it.
    static MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char* /*version*/, const char* data, size_t* size, void** context) {
        auto* state = static_cast<TState*>(cls);
        try {
            auto* request = static_cast<TRequest*>(*context);
            if (!request) {
                request = new TRequest;
                *context = request;
                // Path and method are checked first. Each later header check runs only while
                // refuse is still 0, so the first failure decides the status.
                if (std::strcmp(url, "/rpc") != 0)
                    request->refuse = MHD_HTTP_NOT_FOUND;
                else if (std::strcmp(method, MHD_HTTP_METHOD_POST) != 0)
                    request->refuse = MHD_HTTP_METHOD_NOT_ALLOWED;
                const char* length =
                    MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
                // A declared Content-Length over the limit is refused before any body is read. An
                // unparsable length is ignored, and take still applies the limit.
                if (!request->refuse && length) {
                    bool ok = false;
                    const qint64 bytes = QByteArray(length).trimmed().toLongLong(&ok);
                    if (ok && bytes > state->limits.maxBodyBytes)
                        request->refuse = MHD_HTTP_CONTENT_TOO_LARGE;
                }
                // A missing header gives an empty array, which counts as no encoding.
                const QByteArray encoding =
                    QByteArray(MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                           MHD_HTTP_HEADER_CONTENT_ENCODING))
                        .trimmed()
                        .toLower();
                if (!request->refuse && encoding == "gzip") {
                    request->gzip = true;
                    // Window bits 15 + 16 make zlib expect a gzip wrapper.
                    request->inflating = inflateInit2(&request->stream, 15 + 16) == Z_OK;
                    if (!request->inflating)
                        request->refuse = MHD_HTTP_INTERNAL_SERVER_ERROR;
                } else if (!request->refuse && !encoding.isEmpty() && encoding != "identity") {
                    // Any encoding other than gzip, identity or none gets a 415.
                    request->refuse = MHD_HTTP_UNSUPPORTED_MEDIA_TYPE;
                }
                // Refused from its headers: answered at once, the body is
                // never read and the connection closes after the answer.
                if (request->refuse) {
                    state->rest(connection);
                    return Send(connection, request->refuse, RefusalBody(request->refuse), {});
                }
                // MHD_YES asks libmicrohttpd for the body.
                return MHD_YES;
            }
            if (*size > 0) {
                // Once refused, the rest of the body is read and dropped (the
                // answer can only follow it), within the request's deadline
                // and up to a bound.
                if (request->refuse || !state->take(request, data, *size)) {
                    request->discarded += static_cast<qint64>(*size);
                    // Example: with a 1 MiB limit, a client that keeps sending after a refusal is
                    // dropped once more than 64 MiB have been discarded. MHD_NO closes the
                    // connection without an answer.
                    if (request->discarded > 64 * state->limits.maxBodyBytes)
                        return MHD_NO;
                }
                *size = 0;
                // With *size at 0, libmicrohttpd treats the whole piece as consumed.
                return MHD_YES;
            }
            // The request is complete, so its deadline stops running while the service works.
            state->rest(connection);
            return state->answer(connection, request);
        } catch (...) {
            std::fprintf(stderr, "wnserver: a connection failed\n");
            // Errors such as failed allocations close the connection instead of escaping into
            // libmicrohttpd.
            return MHD_NO;
        }
    }

    static void Completed(void* /*cls*/, MHD_Connection* /*connection*/, void** context,
                          MHD_RequestTerminationCode /*code*/) {
        // Deletes the request made in Access; *context is null when Access never ran, which delete
        // tolerates.
        delete static_cast<TRequest*>(*context);
        *context = nullptr;
    }

    static void Notify(void* cls, MHD_Connection* connection, void** context,
                       MHD_ConnectionNotificationCode code) {
        auto* state = static_cast<TState*>(cls);
        std::lock_guard<std::mutex> lock(state->mutex);
        // A connection's watch is made when it starts and freed when it closes, under the lock the
        // keeper scans with.
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            auto* watch = new TWatch;
            watch->fd = info ? info->connect_fd : -1;
            watch->deadline = state->deadline();
            // Without a descriptor there is nothing to shut down, so the watch starts resting and
            // the keeper never touches it.
            watch->resting = watch->fd < 0;
            state->watches.insert(watch);
            *context = watch;
        } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            auto* watch = static_cast<TWatch*>(*context);
            state->watches.erase(watch);
            delete watch;
            *context = nullptr;
        }
    }

    // A kept-alive connection starts its next request's deadline when an
    // answer has gone.
    static void Answered(void* cls, MHD_Connection* connection, void** context,
                         MHD_RequestTerminationCode code) {
        // Registered as the completion callback. It frees the request outside the lock, since that
        // touches only *context.
        auto* state = static_cast<TState*>(cls);
        Completed(cls, connection, context, code);
        std::lock_guard<std::mutex> lock(state->mutex);
        if (TWatch* watch = state->watchOf(connection)) {
            // Only an answer that went out completely gives the same connection a fresh deadline
            // for its next request. Otherwise the watch stays resting as the connection ends.
            if (code == MHD_REQUEST_TERMINATED_COMPLETED_OK) {
                watch->deadline = state->deadline();
                watch->resting = false;
            }
        }
    }
};

// The state keeps a pointer to the service so the static callbacks reach it through their cls
// argument.
THttpFront::THttpFront(TRpcService& service, const TFrontLimits& limits)
    : service_(service), state_(std::make_unique<TState>()) {
    state_->service = &service_;
    state_->limits = limits;
}

// stop first releases any thread blocked in run. The daemon stops next, ending its callbacks
// before the keeper is joined and state_ is freed. A listening socket is closed directly only when
// no daemon took it.
THttpFront::~THttpFront() {
    stop();
    if (state_->daemon)
        MHD_stop_daemon(state_->daemon);
    else if (state_->listenFd >= 0)
        close(state_->listenFd);
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (state_->keeper.joinable())
        state_->keeper.join();
}

namespace {
bool ReadPem(const QString& fileName, QByteArray* text) {
    // Appends the file to *text, stopping once it holds 1 MiB or more, so it holds at most about 1
    // MiB plus one 4096-byte read. Returns false when the file cannot be opened, a read fails or
    // nothing was read.
    FILE* file = std::fopen(fileName.toLocal8Bit().constData(), "rb");
    if (!file)
        return false;
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text->size() < 1024 * 1024)
        text->append(buffer, static_cast<qsizetype>(count));
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok && !text->isEmpty();
}

// Every connection takes a descriptor: the soft limit of open files is
// raised towards the hard one, and the connections are capped below what
// it allows (with room for the database, the log and the listening socket).
void FitOpenFiles(TFrontLimits* limits) {
    constexpr rlim_t kSpare = 64;
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0)
        return;
    // Example: 1000 connections want 1064 files. A soft limit of 1024 under a hard limit of 4096
    // is raised to 1064. With a hard limit of 1024 it stays, and the connections become 1024 - 64
    // = 960.
    const rlim_t wanted = static_cast<rlim_t>(limits->maxConnections) + kSpare;
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
        files.rlim_cur = files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
        setrlimit(RLIMIT_NOFILE, &files);
        // Read back, since setrlimit may have failed and left the old limit.
        getrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
        // At least 64 connections are kept even when fewer files are allowed: a soft limit of 100
        // gives max(100, 128) - 64 = 64.
        const int fit = static_cast<int>(std::max<rlim_t>(files.rlim_cur, 2 * kSpare) - kSpare);
        std::fprintf(stderr, "wnserver: the system allows %d open files: taking %d connections, not %d\n",
                     static_cast<int>(files.rlim_cur), fit, limits->maxConnections);
        limits->maxConnections = fit;
    }
}

// A listening socket on the address; -1 with a message when it cannot be had.
int Listen(const QString& host, int port, int* boundPort, bool* ipv6) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_PASSIVE with the given host binds that address. AI_NUMERICSERV fits because the port is
    // always a number.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    if (getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    // Tries each resolved address in turn and keeps the first one that binds and listens.
    for (addrinfo* item = found; item && fd < 0; item = item->ai_next) {
        fd = socket(item->ai_family, item->ai_socktype | SOCK_CLOEXEC, item->ai_protocol);
        if (fd < 0)
            continue;
        const int on = 1;
        // SO_REUSEADDR lets a restarted server bind the port again while old connections linger in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, item->ai_addr, item->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
            close(fd);
            fd = -1;
            continue;
        }
        *ipv6 = item->ai_family == AF_INET6;
    }
    freeaddrinfo(found);
    if (fd < 0)
        return -1;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // Reads back the bound port, which differs from port when port is 0 and the system chose one.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *boundPort = address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                               : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    // Made non-blocking before the daemon's threads poll it with epoll.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}
} // namespace

// Call once, before run. Checks the TLS pair and the loopback rule, loads the PEM files, fits the
// connection limit to the open-file limit, binds, then starts the daemon and the keeper. On
// failure, *error says why and no socket or thread is left running.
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
    TState& state = *state_;
    if (tls && (!ReadPem(options.certFile, &state.cert) || !ReadPem(options.keyFile, &state.key))) {
        *error = QStringLiteral("cannot load the certificate %1 or the key %2")
                     .arg(options.certFile, options.keyFile);
        return false;
    }
    int port = 0;
    bool ipv6 = false;
    // Must run before the option list is built, since that list copies the connection limit this
    // may lower.
    FitOpenFiles(&state.limits);
    state.listenFd = Listen(options.host, options.port, &port, &ipv6);
    if (state.listenFd < 0) {
        *error = options.port == 0
                     ? QStringLiteral("cannot listen on %1").arg(options.host)
                     : QStringLiteral("cannot listen on %1:%2").arg(options.host).arg(options.port);
        return false;
    }
    // The daemon polls on its own threads, so bind returns at once and run only has to wait.
    unsigned int flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL;
    if (ipv6)
        flags |= MHD_USE_IPv6;
    if (tls)
        flags |= MHD_USE_TLS;
    const TFrontLimits& limits = state.limits;
    // Both notification callbacks get &state as cls. The socket from Listen replaces one of the
    // daemon's own, and idleSeconds is libmicrohttpd's idle timeout alongside the keeper's request
    // deadline.
    std::vector<MHD_OptionItem> items{
        {MHD_OPTION_LISTEN_SOCKET, state.listenFd, nullptr},
        {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(std::max(limits.threads, 1)), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(limits.maxConnections), nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<intptr_t>(limits.maxConnectionsPerAddress), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(limits.idleSeconds), nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&TState::Answered), &state},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&TState::Notify), &state},
    };
    if (tls) {
        // These point into state.cert and state.key, which is why TState keeps them while the
        // daemon runs.
        items.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, state.cert.data()});
        items.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, state.key.data()});
        items.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kTlsPriorities)});
    }
    items.push_back({MHD_OPTION_END, 0, nullptr});
    // Port 0 with no accept policy, since the socket comes from MHD_OPTION_LISTEN_SOCKET. Access
    // gets &state for every request.
    state.daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &TState::Access, &state, MHD_OPTION_ARRAY,
                                    items.data(), MHD_OPTION_END);
    if (!state.daemon) {
        // The daemon did not take the socket, so it is closed here and reset, which stops the
        // destructor from closing it again.
        close(state.listenFd);
        state.listenFd = -1;
        *error = tls ? QStringLiteral("cannot load the certificate %1 or the key %2")
                           .arg(options.certFile, options.keyFile)
                     : QStringLiteral("cannot serve on %1").arg(options.host);
        return false;
    }
    // Started only after the daemon; the state it captures lives as long as the front.
    state.keeper = std::thread([&state] { state.keep(); });
    // IPv6 literals are bracketed in the URL, and the port shown is the one actually bound.
    const QString shownHost = options.host.contains(u':') ? u'[' + options.host + u']' : options.host;
    url_ = QStringLiteral("%1://%2:%3/rpc")
               .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), shownHost)
               .arg(port);
    return true;
}

// Blocks the caller until stop sets stopping, while the daemon's threads serve requests.
void THttpFront::run() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->wake.wait(lock, [this] { return state_->stopping; });
}

// Sets the flag under the lock so no waiter can miss it, then wakes both run and the keeper.
void THttpFront::stop() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
}

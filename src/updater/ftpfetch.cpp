/*
 * Fetches single files from the configured FTP server with libcurl, keeping one easy handle in
 * TState between downloads so a connection can be reused until disconnect(). Each download writes
 * into target + ".part" through WriteData, which enforces the byte limit, while Progress passes
 * counts to the caller's handler and lets it cancel. Only a complete, flushed transfer is moved
 * onto target with ReplaceFile; every failure removes the partial file and leaves a reason in
 * errorText.
 */
#include "updater/ftpfetch.h"

#include "common/files.h"
#include "updater/updatesettings.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

struct TFtpFetch::TState {
    QString server;
    int port = 21;
    QString user;
    QString pass;
    QString folder;
    CURL* curl = nullptr;
    // Reset at the start of each download and set when either size limit stopped it; read through
    // tooLarge().
    bool tooLarge = false;
};

namespace {

// Per-download state shared by both callbacks through libcurl's user pointers. It lives on
// download's stack for the span of curl_easy_perform.
struct TTransfer {
    QFile* file = nullptr;
    const TFtpFetch::TProgress* progress = nullptr;
    qint64 maxBytes = 0;
    qint64 received = 0;
    bool writeFailed = false;
    bool tooLarge = false;
};

size_t WriteData(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<TTransfer*>(user);
    const qint64 bytes = qint64(size * count);
    // A byte past the maximum ends the transfer; it is never written.
    transfer->received += bytes;
    // With maxBytes 1000, chunks of 600 and 400 reach exactly 1000 and are written; any further
    // byte makes received exceed it. Returning 0, fewer bytes than given, makes libcurl stop with
    // a write error.
    if (transfer->received > transfer->maxBytes) {
        transfer->tooLarge = true;
        return 0;
    }
    // A short write, such as on a full disk, stops the transfer too; writeFailed lets download
    // blame the file rather than the network.
    if (transfer->file->write(data, bytes) != bytes) {
        transfer->writeFailed = true;
        return 0;
    }
    return size_t(bytes);
}

// libcurl passes the expected total before the received count; they are handed on in the handler's
// (received, expected) order. An absent or empty handler never cancels.
int Progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<TTransfer*>(user);
    if (transfer->progress && *transfer->progress && !(*transfer->progress)(qint64(now), qint64(total)))
        return 1; // cancelled
    return 0;
}

bool Fail(QString* errorText, const QString& text) {
    if (errorText)
        *errorText = text;
    return false;
}

} // namespace

TFtpFetch::TFtpFetch(const TUpdateSettings& settings) : state_(std::make_unique<TState>()) {
    // The function-local static makes libcurl's global setup run only once per process, on the
    // first TFtpFetch.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(initialised);
    state_->server = settings.ftpServer;
    state_->port = settings.ftpPort;
    state_->user = settings.ftpUser;
    state_->pass = settings.ftpPass;
    state_->folder = settings.ftpPath;
}

TFtpFetch::~TFtpFetch() {
    disconnect();
}

void TFtpFetch::disconnect() {
    if (state_->curl) {
        curl_easy_cleanup(state_->curl);
        state_->curl = nullptr;
    }
}

bool TFtpFetch::tooLarge() const {
    return state_->tooLarge;
}

bool TFtpFetch::download(const QString& name, const QString& target, qint64 maxBytes,
                         const TProgress& progress, QString* errorText) {
    state_->tooLarge = false;
    if (state_->server.trimmed().isEmpty())
        return Fail(errorText, QStringLiteral("未设置更新服务器(ftpserver)"));
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(state_->server.trimmed());
    url.setPort(state_->port);
    // A folder "upd" gives "/upd/" + name, "upd/" is used as it stands, and an empty folder gives
    // "/" + name, relative to the login folder.
    QString path = QStringLiteral("/");
    const QString folder = state_->folder.trimmed();
    if (!folder.isEmpty())
        path += folder.endsWith(u'/') ? folder : folder + u'/';
    url.setPath(path + name);
    if (!url.isValid())
        return Fail(errorText, QStringLiteral("更新服务器地址无效"));

    // The handle is made on first use and kept; curl_easy_reset clears the previous download's
    // options but keeps its connection cache.
    if (!state_->curl)
        state_->curl = curl_easy_init();
    CURL* curl = state_->curl;
    if (!curl)
        return Fail(errorText, QStringLiteral("无法初始化网络连接"));
    curl_easy_reset(curl);

    const QString partial = target + QStringLiteral(".part");
    QFile file(partial);
    // Truncate overwrites a ".part" left over from an earlier failed run.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Fail(errorText, QStringLiteral("无法写入文件 %1").arg(partial));
    TTransfer transfer;
    transfer.file = &file;
    transfer.progress = &progress;
    transfer.maxBytes = maxBytes;

    const QByteArray urlBytes = url.toEncoded();
    // An empty user name logs in as "anonymous".
    const QByteArray user = state_->user.isEmpty() ? QByteArrayLiteral("anonymous") : state_->user.toUtf8();
    const QByteArray pass = state_->pass.toUtf8();
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, pass.constData());
    // TLS when the server offers it; its certificate is then checked.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A size the server announces beyond the maximum ends it before the data.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // libcurl's progress callback is off by default; this turns it on so Progress can report and
    // cancel.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    const CURLcode result = curl_easy_perform(curl);
    // The error buffer is a local array, so the handle is detached from it before download
    // returns.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

    const bool flushed = file.flush();
    file.close();
    if (result != CURLE_OK || transfer.writeFailed || transfer.tooLarge || !flushed) {
        QFile::remove(partial);
        // Both limits count here: the size the server announced (CURLE_FILESIZE_EXCEEDED) and
        // WriteData's own count. The reasons are checked in this order: size, writing,
        // cancellation, then libcurl's message.
        state_->tooLarge = transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED;
        if (state_->tooLarge)
            return Fail(errorText, QStringLiteral("文件 %1 超过 %2 字节").arg(name).arg(maxBytes));
        if (transfer.writeFailed || !flushed)
            return Fail(errorText, QStringLiteral("无法写入文件 %1").arg(partial));
        if (result == CURLE_ABORTED_BY_CALLBACK)
            return Fail(errorText, QStringLiteral("下载已取消"));
        // libcurl's detailed error text is used when it filled the buffer, otherwise the generic
        // text for the result code.
        const QString detail =
            message[0] ? QString::fromLocal8Bit(message) : QString::fromLatin1(curl_easy_strerror(result));
        return Fail(errorText, QStringLiteral("下载 %1 失败: %2").arg(name, detail));
    }
    QString error;
    // The partial file is removed when it cannot replace target, so no ".part" is left behind.
    if (!ReplaceFile(partial, target, &error)) {
        QFile::remove(partial);
        return Fail(errorText, error);
    }
    return true;
}

#pragma once
// Downloads files from the update server over FTP (TLS when the server
// offers it) with libcurl.
#include <QString>

#include <functional>
#include <memory>

struct TUpdateSettings;

// Thread affinity: one thread at a time; the progress handler runs on it.
class TFtpFetch {
public:
    // (bytes received, bytes expected or 0) → false cancels the transfer.
    using TProgress = std::function<bool(qint64, qint64)>;

    explicit TFtpFetch(const TUpdateSettings& settings);
    ~TFtpFetch();
    TFtpFetch(const TFtpFetch&) = delete;
    TFtpFetch& operator=(const TFtpFetch&) = delete;

    // Fetches name from the server folder ("ftppath", or the login folder)
    // into target, written whole or not at all. The transfer stops as soon
    // as it would pass maxBytes, and tooLarge() tells so afterwards. False
    // with the reason in errorText (a missing file, a refused login, no
    // connection, too many bytes).
    bool download(const QString& name, const QString& target, qint64 maxBytes, const TProgress& progress = {},
                  QString* errorText = nullptr);
    // Whether the last download stopped at its maximum size.
    bool tooLarge() const;
    // Closes the connection kept between transfers.
    void disconnect();

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

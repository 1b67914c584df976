#pragma once
// The updater's work without its window: check the server, download, verify,
// unpack and install.
#include "updater/updatesettings.h"

#include <QObject>
#include <QString>
#include <QStringList>

// Thread affinity: GUI thread; the long steps keep handling events so the
// window stays responsive.
class TUpdater : public QObject {
    Q_OBJECT
public:
    enum class TOutcome {
        Idle,    // back to idle: "检查更新" may be pressed again
        Blocked, // the work folder could not be cleared: only cancelling is left
        Updated  // installed: the window closes (and the client starts again)
    };

    explicit TUpdater(TUpdateSettings settings, QObject* parent = nullptr);

    // "检查更新": the whole check-download-unpack-install sequence.
    TOutcome checkAndUpdate();
    // Finishes an installation an earlier run left half-way (its journal in
    // tmp/), showing "正在完成上次未完成的更新" and the steps done, then
    // reads the settings again (the installation recorded the new "ver").
    // True when there was nothing to finish or it is finished.
    bool finishInterruptedInstall();
    bool busy() const { return busy_; }
    // Ends a running download at the next chance.
    void cancel() { cancelled_ = true; }
    // Set once the client was closed for the update.
    bool restartClient() const { return restartClient_; }
    QString status() const { return status_; }
    // The reason behind a short status such as "连接错误".
    QString detail() const { return detail_; }
    double remoteVersion() const { return remoteVersion_; }
    const TUpdateSettings& settings() const { return settings_; }
    // The pauses the installation makes (1 s each by default).
    void setPauseMilliseconds(int milliseconds) { pause_ = milliseconds; }

signals:
    void statusChanged(const QString& text);
    // Bytes of the package received and expected (0 while unknown).
    void progressChanged(qint64 received, qint64 total);
    // Steps of an interrupted installation done so far, of total.
    void stepsChanged(int done, int total);
    // The installation runs (the window takes no input meanwhile).
    void installing(bool running);

private:
    TOutcome run();
    // Removes a refused download and shows why.
    TOutcome refuse(const QString& text, const QStringList& files);
    void setStatus(const QString& text, const QString& detail = {});
    void pause(int milliseconds);

    TUpdateSettings settings_;
    double remoteVersion_ = 1;
    bool busy_ = false;
    bool cancelled_ = false;
    bool restartClient_ = false;
    int pause_ = 1000;
    QString status_;
    QString detail_;
};

// Deletes folder with everything in it; true when it does not exist.
bool DeleteFolderTree(const QString& folder);

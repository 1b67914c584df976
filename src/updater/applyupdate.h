#pragma once
// Installs an unpacked, verified update package into the program folder.
#include "updater/manifest.h"
#include "updater/updatesettings.h"

#include <QString>
#include <QStringList>

#include <functional>

// One command line of update.sql.
struct TScriptLine {
    QString command; // "dirx", "copy", "delx", "regx", "exec", "dbex", or anything else (ignored)
    QString argument;
};
// Lower-cases and trims the line as a whole; the first five characters,
// trimmed, are the command word, the rest, trimmed, the argument.
TScriptLine ParseScriptLine(const QString& line);

// base + relative when that stays inside base: no absolute name, no drive,
// no ".." part, and no link on the way that leads out. Empty otherwise.
QString PathInside(const QString& base, const QString& relative);

// Thread affinity: GUI thread (it runs inside the updater's window's work).
class TApplyUpdate {
public:
    enum class TResult {
        Done,          // everything installed, version recorded
        NotStarted,    // stopped before the client was closed: nothing changed
        StoppedSafely, // the client was closed but nothing of it was changed
        Failed         // an error; statusText and errorText say what
    };

    explicit TApplyUpdate(TUpdateSettings settings);

    // Shows a status text (the window's status line).
    std::function<void(const QString&)> onStatus;
    // Waits the given milliseconds while the window stays responsive.
    std::function<void(int)> onWait;
    // Called with each file step's index once it is done (tests stop the
    // process there to play an interruption).
    std::function<void(int)> afterFileStep;

    // Runs the update from the verified package's unpacked folder and
    // records the version its manifest names.
    TResult run(const TVerifiedPackage& package);

    // Set once the client was closed: closing the updater then starts it again.
    bool restartClient() const { return restartClient_; }
    QString statusText() const { return status_; }
    // The message box text for a failure ("更新失败.." + reason), else empty.
    QString errorText() const { return errorText_; }
    // Script lines skipped (regx where there is no regsvr32, a copy without source).
    QStringList skippedLines() const { return skipped_; }

    // Where an interrupted run's remaining file steps are kept.
    static QString JournalFile(const TUpdateSettings& settings) {
        return settings.workFolder() + QStringLiteral("update.journal");
    }

private:
    void status(const QString& text);
    void wait(int milliseconds);
    TResult install(const TVerifiedPackage& package);

    TUpdateSettings settings_;
    bool restartClient_ = false;
    bool databaseTouched_ = false;
    QString status_;
    QString errorText_;
    QStringList skipped_;
};

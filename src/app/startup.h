#pragma once
// The client's start-up sequence and the change-user flow.
#include <QString>

#include <memory>

class QLockFile;
class QObject;
class TGlobal;

// Holds the single-instance lock for as long as it lives. The lock belongs to
// one program folder: copies installed in two folders run side by side.
class TInstanceGuard {
public:
    // folder: the program folder (ProgramFolder() by default).
    explicit TInstanceGuard(const QString& name, const QString& folder = {});
    ~TInstanceGuard();
    TInstanceGuard(const TInstanceGuard&) = delete;
    TInstanceGuard& operator=(const TInstanceGuard&) = delete;
    // False when another running copy holds the lock, or the lock could not be taken.
    bool acquired() const { return acquired_; }
    // Why not: "程序已在运行" only when a live process holds the lock.
    QString failure() const { return failure_; }
    // The lock of name for the program folder, in the user's runtime folder:
    // name, then a digest of the folder's canonical path.
    static QString lockFileName(const QString& name, const QString& folder = {});

private:
    std::unique_ptr<QLockFile> lock_;
    bool acquired_ = false;
    QString failure_;
};

// Moves an updater (and its unpacking library) that the last update left in
// tmp/ into the program folder, ending first an updater running from this
// program folder (never one of another installation). A failed move leaves
// the new file in tmp/ for the next start.
void InstallPendingUpdater(const QString& appPath, const QString& updaterBaseName);

// The windows and the data module that the sequence drives. The client's
// main program supplies the real ones; tests supply their own.
class TClientParts {
public:
    virtual ~TClientParts() = default;
    virtual void CreateDataModule(TGlobal& global) = 0;
    // Creates the main window and keeps it hidden (the client's parts make
    // it when it is first shown, so the login dialog does not wait for it).
    virtual void CreateMainWindow() = 0;
    // Shows the login dialog modally; true when it returned OK. changeUser:
    // the dialog is owned by the main window of a running session.
    virtual bool Login(bool changeUser) = 0;
    // Shows the account profile dialog in registration mode; true on OK.
    virtual bool AccountProfile() = 0;
    // Opens the local database and seeds the account's rows; false when the
    // database cannot be opened (the data module has told the operator).
    virtual bool SetData() = 0;
    // Shows the main window (start-up) or re-initialises it for the new session (change of user).
    virtual void ShowMainWindow(bool changeUser) = 0;
    // Frees the data module (the settings object is freed by the sequence).
    virtual void FreeDataModule() = 0;
};

class TClientStartup {
public:
    explicit TClientStartup(TClientParts& parts);
    ~TClientStartup();
    TClientStartup(const TClientStartup&) = delete;
    TClientStartup& operator=(const TClientStartup&) = delete;

    // Runs the start-up sequence up to showing the main window. True: run the
    // event loop; false: the process ends (another copy runs, or login or
    // profile were cancelled, or the database could not be opened).
    bool Start();
    // "更换用户": true when a new session is running; false when nothing
    // changed. When the new account's profile is refused or its database
    // cannot be opened, the windows and the settings object are freed and the
    // application quits from the event loop, after the caller has returned.
    bool ChangeUser();

    TGlobal* global() const { return global_.get(); }

private:
    bool LoginAndProfile(bool changeUser);
    void FreeObjects();
    void EndLater();

    TClientParts& parts_;
    std::unique_ptr<TInstanceGuard> guard_;
    std::unique_ptr<TGlobal> global_;
    // Context of the deferred end: freeing the sequence cancels it.
    std::unique_ptr<QObject> ending_;
};

// "鸿笺通[version]".
QString ClientTitle();

// The start-up probe for timing the client from outside (the cold start
// benchmark): when the environment variable WRENMMS_EXIT_AT_LOGIN is "1",
// the first time the login dialog (TFrmLogin) is shown the client writes
// kLoginShownLine and a newline to its standard output, flushes it, and
// cancels the dialog, so the start-up ends as after "取消" and the program
// exits with code 0. Otherwise nothing is installed. The filter lives on
// the application object; call once after the application exists.
inline constexpr char kLoginShownLine[] = "wrenmms: login dialog shown";
void InstallLoginProbe();

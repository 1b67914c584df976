#pragma once
// One way for every part of the client to talk to the operator: message
// boxes, questions, file pickers and the wait cursor. The window build
// installs a prompter backed by real dialogs; tests install a scripted one.
#include <QString>
#include <QStringList>
#include <functional>

enum class TAnswer { Ok, Cancel, Yes, No };
enum class TButtons { Ok, OkCancel, YesNoCancel, YesNo };

class TPrompter {
public:
    virtual ~TPrompter() = default;
    // Shows a message and asks with the given buttons; Ok-only boxes answer Ok.
    virtual TAnswer ask(const QString& text, const QString& title, TButtons buttons) = 0;
    virtual QString openFileName(const QString& caption, const QString& folder, const QString& filter) = 0;
    virtual QStringList openFileNames(const QString& caption, const QString& folder,
                                      const QString& filter) = 0;
    virtual QString saveFileName(const QString& caption, const QString& folder, const QString& filter) = 0;
    virtual QString folderName(const QString& caption, const QString& folder) = 0;
    // Wait cursor on or off; calls nest.
    virtual void setBusy(bool busy) = 0;
};

// The process-wide prompter. Before one is installed a silent prompter that
// answers Cancel stands in, so no library code ever blocks on a box.
TPrompter& Prompter();
// Installs a prompter (nullptr restores the silent one); returns the previous one.
TPrompter* SetPrompter(TPrompter* prompter);

// Title of the client's message boxes.
inline const QString kInfoTitle = QStringLiteral("信息");

// Thrown by ShowInfoAndAbort: ends the current user action without any
// further message. Caught once, by RunUserAction.
struct TSilentAbort {};

// Shows the message; the action goes on.
void ShowInfo(const QString& message);
// Shows the message, then ends the current user action (throws TSilentAbort).
[[noreturn]] void ShowInfoAndAbort(const QString& message);
TAnswer AskYesNoCancel(const QString& message);
TAnswer AskOkCancel(const QString& message);
// The About box: the application's title and another text.
void ShowShellAbout(const QString& title, const QString& otherText);
void ShowWaitCursor();
void RestoreCursor();

// Wait cursor for the lifetime of the guard.
class TWaitCursor {
public:
    TWaitCursor() { ShowWaitCursor(); }
    ~TWaitCursor() { RestoreCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Runs one user action: a silent abort ends it quietly, any other escaped
// error is shown to the operator (its text read with ErrorText) instead of
// taking the program down.
void RunUserAction(const std::function<void()>& action);

// Wraps an action for a signal connection: connect(btn, &QPushButton::clicked, this, GuardedAction([this]
// {...}));
template <typename F> auto GuardedAction(F action) {
    return [action](auto&&...) { RunUserAction(action); };
}

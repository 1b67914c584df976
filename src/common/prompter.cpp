/*
 * Routes every message, question, picker and cursor call through one process-wide prompter
 * pointer. The default is a silent prompter: it answers Ok to Ok-only boxes, Cancel to every
 * question and an empty name to every picker. RunUserAction catches what an action throws:
 * TSilentAbort ends quietly and any std::exception is shown as a message box.
 */
#include "common/prompter.h"

#include "common/errors.h"

#include <exception>

namespace {

class TSilentPrompter final : public TPrompter {
public:
    TAnswer ask(const QString&, const QString&, TButtons buttons) override {
        // YesNo boxes also get Cancel, an answer outside their buttons.
        return buttons == TButtons::Ok ? TAnswer::Ok : TAnswer::Cancel;
    }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFileNames(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString folderName(const QString&, const QString&) override { return {}; }
    void setBusy(bool) override {}
};

TSilentPrompter silentPrompter;
TPrompter* currentPrompter = &silentPrompter;

} // namespace

TPrompter& Prompter() {
    return *currentPrompter;
}

TPrompter* SetPrompter(TPrompter* prompter) {
    // The silent prompter is reported as nullptr, so passing the result straight back to
    // SetPrompter restores the earlier state.
    TPrompter* previous = currentPrompter == &silentPrompter ? nullptr : currentPrompter;
    currentPrompter = prompter ? prompter : &silentPrompter;
    return previous;
}

void ShowInfo(const QString& message) {
    Prompter().ask(message, kInfoTitle, TButtons::Ok);
}

void ShowInfoAndAbort(const QString& message) {
    // The message is shown before the throw unwinds to RunUserAction, which then stays silent.
    ShowInfo(message);
    throw TSilentAbort{};
}

TAnswer AskYesNoCancel(const QString& message) {
    return Prompter().ask(message, kInfoTitle, TButtons::YesNoCancel);
}

TAnswer AskOkCancel(const QString& message) {
    return Prompter().ask(message, kInfoTitle, TButtons::OkCancel);
}

void ShowShellAbout(const QString& title, const QString& otherText) {
    // With empty otherText only the title is shown; otherwise the two are joined by a newline.
    Prompter().ask(otherText.isEmpty() ? title : title + u'\n' + otherText, QStringLiteral("关于 ") + title,
                   TButtons::Ok);
}

void ShowWaitCursor() {
    Prompter().setBusy(true);
}

void RestoreCursor() {
    Prompter().setBusy(false);
}

void RunUserAction(const std::function<void()>& action) {
    try {
        action();
    } catch (const TSilentAbort&) {
        // The message that explains the abort has been shown already.
    } catch (const std::exception& error) {
        // Only exceptions derived from std::exception are caught here; any other type passes on to
        // the caller.
        ShowInfo(ErrorText(error));
    }
}

#pragma once
// The window build's prompter: real message boxes and file dialogs.
#include "common/prompter.h"

class QWidget;

class TDialogPrompter final : public TPrompter {
public:
    TAnswer ask(const QString& text, const QString& title, TButtons buttons) override;
    QString openFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QStringList openFileNames(const QString& caption, const QString& folder, const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString folderName(const QString& caption, const QString& folder) override;
    void setBusy(bool busy) override;

private:
    static QWidget* parentWindow();
    int busyDepth_ = 0;
};

// Key-down rule of memos and edits: Ctrl+A selects the whole text. Install
// on any QLineEdit, QTextEdit or QPlainTextEdit.
void SelectAllOnCtrlA(QWidget* edit);

#pragma once
// Test support: a fresh program folder per test, a scripted prompter and a
// way to answer the modal dialogs that code under test opens.
#include "common/prompter.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

class QWidget;

// Records every message and answers questions and file pickers from queues.
// A question with nothing queued fails the test and answers Cancel.
class TScriptedPrompter final : public TPrompter {
public:
    struct TMessage {
        QString text;
        QString title;
        TButtons buttons;
    };

    TAnswer ask(const QString& text, const QString& title, TButtons buttons) override;
    QString openFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QStringList openFileNames(const QString& caption, const QString& folder, const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString folderName(const QString& caption, const QString& folder) override;
    void setBusy(bool busy) override;

    // Queues the answer to the next question (boxes with more than an OK button).
    void answer(TAnswer answer) { answers.push_back(answer); }
    // Queues the file or folder the next picker returns ("" = cancelled).
    void pick(const QString& path) { files.push_back(path); }

    // Texts of every message and question, in order.
    QStringList texts() const;
    QString lastText() const { return messages.empty() ? QString() : messages.back().text; }

    std::vector<TMessage> messages;
    std::deque<TAnswer> answers;
    std::deque<QString> files;
    int busyDepth = 0;
    int busyCalls = 0;

private:
    QString nextFile(const QString& caption);
};

// Base fixture: every test gets its own program folder (WRENMMS_HOME), its
// own registry and runtime folder, and a scripted prompter.
class TProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Program folder with a trailing "/".
    QString home() const { return home_; }
    QString path(const QString& relative) const { return home_ + relative; }
    void writeFile(const QString& relative, const QByteArray& bytes) const;
    QByteArray readFile(const QString& relative) const;

    TScriptedPrompter prompter;

private:
    std::unique_ptr<QTemporaryDir> root_;
    QString home_;
    TPrompter* previousPrompter_ = nullptr;
};

// Runs handler on the next modal dialog that opens while code under test
// waits in its own event loop. Dialogs are matched in the order opened.
void AnswerNextModal(std::function<void(QWidget*)> handler);
// Handlers still waiting for a dialog (a test can assert it is zero).
int PendingModalAnswers();

// Folder of the suite's built executables.
QString BuiltProgramFolder();
// The source tree (../shared lies beside it).
QString SourceFolder();

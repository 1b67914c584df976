/*
 * Backs the test support declared in testsupport.h: the scripted prompter's queues, the per-test
 * program folder and the poller that answers modal dialogs. TProgramFolderTest::SetUp builds a
 * temporary root with program, config and run folders. It points the environment and QSettings at
 * that root and installs the fixture's prompter; TearDown puts the earlier prompter back and
 * deletes the root. AnswerNextModal queues handlers, and one timer chain of PollModal hands each
 * newly shown modal dialog to the oldest handler until the queue is empty.
 */
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QWidget>

TAnswer TScriptedPrompter::ask(const QString& text, const QString& title, TButtons buttons) {
    messages.push_back({text, title, buttons});
    // Messages with only an OK button are recorded but never use up a queued answer.
    if (buttons == TButtons::Ok)
        return TAnswer::Ok;
    if (answers.empty()) {
        // ADD_FAILURE marks the test failed but lets it go on, so the code under test sees Cancel.
        ADD_FAILURE() << "unexpected question: " << text.toStdString();
        return TAnswer::Cancel;
    }
    const TAnswer reply = answers.front();
    answers.pop_front();
    return reply;
}

QString TScriptedPrompter::nextFile(const QString& caption) {
    if (files.empty()) {
        ADD_FAILURE() << "unexpected file picker: " << caption.toStdString();
        return {};
    }
    QString file = files.front();
    files.pop_front();
    return file;
}

QString TScriptedPrompter::openFileName(const QString& caption, const QString&, const QString&) {
    return nextFile(caption);
}

QStringList TScriptedPrompter::openFileNames(const QString& caption, const QString&, const QString&) {
    const QString file = nextFile(caption);
    // Several files are queued as one string joined by '|', so "a.txt|b.txt" gives two names; an
    // empty entry means the picker was cancelled and gives an empty list.
    return file.isEmpty() ? QStringList() : file.split(u'|');
}

QString TScriptedPrompter::saveFileName(const QString& caption, const QString&, const QString&) {
    return nextFile(caption);
}

QString TScriptedPrompter::folderName(const QString& caption, const QString&) {
    return nextFile(caption);
}

void TScriptedPrompter::setBusy(bool busy) {
    // busyDepth rises and falls with nesting, so a test can check it is back at 0; busyCalls
    // counts only the calls that turn busy on.
    busyDepth += busy ? 1 : -1;
    if (busy)
        ++busyCalls;
}

QStringList TScriptedPrompter::texts() const {
    QStringList result;
    for (const TMessage& message : messages)
        result << message.text;
    return result;
}

void TProgramFolderTest::SetUp() {
    root_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(root_->isValid());
    const QString root = root_->path();
    home_ = root + QStringLiteral("/program/");
    QDir().mkpath(home_);
    QDir().mkpath(root + QStringLiteral("/config"));
    QDir().mkpath(root + QStringLiteral("/run"));
    // The runtime folder is made owner-only, the access expected of an XDG_RUNTIME_DIR.
    QFile::setPermissions(root + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("WRENMMS_HOME", home_.toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/run")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
    // Both formats are redirected so user-scope settings written during the test land in this
    // test's config folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + QStringLiteral("/config"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + QStringLiteral("/config"));
    // SetPrompter hands back the prompter that was in place, which TearDown restores.
    previousPrompter_ = SetPrompter(&prompter);
}

void TProgramFolderTest::TearDown() {
    SetPrompter(previousPrompter_);
    qunsetenv("WRENMMS_HOME");
    // Deleting the QTemporaryDir removes the whole root with everything the test wrote there.
    root_.reset();
}

void TProgramFolderTest::writeFile(const QString& relative, const QByteArray& bytes) const {
    const QString file = path(relative);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
}

QByteArray TProgramFolderTest::readFile(const QString& relative) const {
    QFile in(path(relative));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return in.readAll();
}

namespace {

std::deque<std::function<void(QWidget*)>> modalHandlers;
// Guarded: a later dialog may be created at the address of one already answered.
QPointer<QWidget> lastAnswered;

void PollModal() {
    if (modalHandlers.empty())
        return;
    QWidget* modal = QApplication::activeModalWidget();
    // A modal that is the one last answered, for example one that is still closing, is skipped;
    // the QPointer turns null once that dialog is deleted, so a new dialog created at the same
    // address is not mistaken for it.
    if (modal && modal != lastAnswered && modal->isVisible()) {
        lastAnswered = modal;
        auto handler = std::move(modalHandlers.front());
        modalHandlers.pop_front();
        handler(modal);
    }
    // Polling repeats every 10 ms only while handlers wait; an empty queue ends the chain.
    if (!modalHandlers.empty())
        QTimer::singleShot(10, PollModal);
}

} // namespace

void AnswerNextModal(std::function<void(QWidget*)> handler) {
    // A new chain starts only when the queue was empty, which is exactly when no chain is running,
    // so at most one polling timer is ever pending.
    const bool idle = modalHandlers.empty();
    modalHandlers.push_back(std::move(handler));
    if (idle)
        QTimer::singleShot(10, PollModal);
}

int PendingModalAnswers() {
    return static_cast<int>(modalHandlers.size());
}

QString BuiltProgramFolder() {
    const QString folder = qEnvironmentVariable("WREN_BIN_DIR");
    // The environment variable wins over the folder fixed when the tests were built.
    return folder.isEmpty() ? QStringLiteral(WREN_TEST_BIN_DIR) : folder;
}

QString SourceFolder() {
    const QString folder = qEnvironmentVariable("WREN_SOURCE_DIR");
    return folder.isEmpty() ? QStringLiteral(WREN_TEST_SOURCE_DIR) : folder;
}

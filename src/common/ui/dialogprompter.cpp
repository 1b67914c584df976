/*
 * Implements the prompter on real Qt widgets. Every dialog is parented to the active modal widget
 * or the active window. setBusy keeps a nesting count so that only the outermost busy span shows
 * the wait cursor. ask lifts that cursor for as long as its box is open. SelectAllOnCtrlA attaches
 * a key filter that makes Ctrl+A select all text in the three edit widget types.
 */
#include "common/ui/dialogprompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>

QWidget* TDialogPrompter::parentWindow() {
    // Preferring the modal widget keeps a new box above an open dialog. With no active window the
    // result is null and the dialog has no parent.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

TAnswer TDialogPrompter::ask(const QString& text, const QString& title, TButtons buttons) {
    // A message box must show the normal cursor even inside a busy action.
    const bool wasBusy = busyDepth_ > 0;
    // Only the outermost override is lifted, and it is pushed back after exec. This leaves
    // busyDepth_ and the cursor stack balanced.
    if (wasBusy)
        QGuiApplication::restoreOverrideCursor();
    QMessageBox box(parentWindow());
    box.setWindowTitle(title);
    box.setText(text);
    switch (buttons) {
    case TButtons::Ok:
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case TButtons::OkCancel:
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case TButtons::YesNoCancel:
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case TButtons::YesNo:
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    }
    const int result = box.exec();
    if (wasBusy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    switch (result) {
    case QMessageBox::Ok:
        return TAnswer::Ok;
    case QMessageBox::Yes:
        return TAnswer::Yes;
    case QMessageBox::No:
        return TAnswer::No;
    default:
        // Any other result, such as a box closed without a button, counts as Cancel, except with a
        // lone Ok button where it counts as Ok.
        return buttons == TButtons::Ok ? TAnswer::Ok : TAnswer::Cancel;
    }
}

QString TDialogPrompter::openFileName(const QString& caption, const QString& folder, const QString& filter) {
    return QFileDialog::getOpenFileName(parentWindow(), caption, folder, filter);
}

QStringList TDialogPrompter::openFileNames(const QString& caption, const QString& folder,
                                           const QString& filter) {
    return QFileDialog::getOpenFileNames(parentWindow(), caption, folder, filter);
}

QString TDialogPrompter::saveFileName(const QString& caption, const QString& folder, const QString& filter) {
    return QFileDialog::getSaveFileName(parentWindow(), caption, folder, filter);
}

QString TDialogPrompter::folderName(const QString& caption, const QString& folder) {
    return QFileDialog::getExistingDirectory(parentWindow(), caption, folder);
}

void TDialogPrompter::setBusy(bool busy) {
    if (busy) {
        // Nested calls only count. Example: true, true, false keeps the wait cursor; the second
        // false restores it. A false at depth zero does nothing.
        if (busyDepth_++ == 0)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (busyDepth_ > 0 && --busyDepth_ == 0) {
        QGuiApplication::restoreOverrideCursor();
    }
}

namespace {

class TSelectAllFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true consumes the key press. Every other event, and Ctrl+A on any other widget
    // type, passes on unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifier test is a mask test, so Ctrl+Shift+A also selects all.
        if (key->key() != Qt::Key_A || !(key->modifiers() & Qt::ControlModifier))
            return false;
        if (auto* line = qobject_cast<QLineEdit*>(watched))
            line->selectAll();
        else if (auto* text = qobject_cast<QTextEdit*>(watched))
            text->selectAll();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(watched))
            plain->selectAll();
        else
            return false;
        return true;
    }
};

} // namespace

void SelectAllOnCtrlA(QWidget* edit) {
    // The filter is a child of the edit, so it is deleted together with the edit.
    edit->installEventFilter(new TSelectAllFilter(edit));
}

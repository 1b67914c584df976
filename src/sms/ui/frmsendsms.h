#pragma once
// The SMS composer "发送短信", opened modally from the main window, the
// contact list and editor, the message lists, the phrase library and the
// server log details.
#include <QString>

class QWidget;

// What the composer preloads.
enum class TSmsComposerMode {
    // ids: "-1" from the main window, else the contact list's group id; the
    // contacts outside that group are unticked (not for "0", all contacts).
    Group = 0,
    // ids: a comma list of contact IDs shown in the grid (the lists pass one
    // beginning with "0"); text: numbers for the number box.
    Contacts = 1,
    // text: the message content (a phrase); the grid starts empty.
    Phrase = 2,
    // text: numbers for the number box; the grid starts empty.
    Numbers = 3,
};

// Shows the composer modally and returns when it closes.
void OpenSmsComposer(QWidget* owner, const QString& text, TSmsComposerMode mode, const QString& ids);

#pragma once
// The phrase picker "双击选择短语库": the account's and the provider's phrase
// groups on the left, the phrases of the chosen group on the right.
#include <QString>

class QWidget;

// Opens the picker modally; true with the chosen phrase's content, trimmed,
// when the operator double-clicked a phrase.
bool PickPhrase(QWidget* owner, QString* content);

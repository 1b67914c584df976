#pragma once
// Asks the server whether the account can pay for a send. An empty text
// means the balance suffices; otherwise the text says why not.
#include <QString>
#include <QVariant>

QString CheckSmsBalance(int need);
QString CheckMmsBalance(int need);

// The decision on one answer of the balance query (null, "REC0", a word, or the balance).
QString JudgeBalance(const QVariant& answer, int need, bool mms);

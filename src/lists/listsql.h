#pragma once
// What the parts of the list model share about their statements; not for
// use outside the list model.
#include "lists/listerror.h"

#include <QString>
#include <QVariantList>

class QSqlQuery;

// A statement and the values bound to its "?" in order.
struct TListStatement {
    QString sql;
    QVariantList values;
};

// The start of the operator's text when rows cannot be read.
inline QString ReadFailedText() {
    return QStringLiteral("读取列表失败:");
}

// The list is busy (a bulk write lets the GUI breathe, or rows are being
// announced): the operator tries again.
inline TListError ListBusyError() {
    return TListError(QStringLiteral("列表正忙,请稍后再试"));
}

// Prepares and runs the statement with its values bound; throws TListError
// (failure followed by the database's reason) when it cannot.
void RunListStatement(QSqlQuery& sql, const TListStatement& statement,
                      const QString& failure = ReadFailedText());

// Texts of three characters or more are found by the trigram index of a
// search table.
inline bool IndexFinds(const QString& text) {
    return text.toUcs4().size() >= 3;
}

// Pinyin initials are letters standing for the name's Chinese characters
// (its other signs pass through), so only a text with a letter and without
// a Chinese character is looked for there.
inline bool LooksForInitials(const QString& text) {
    bool letter = false;
    for (const QChar ch : text) {
        if (ch.unicode() >= 0x2E80)
            return false;
        letter = letter || (ch.unicode() < 0x80 && ch.isLetter());
    }
    return letter;
}

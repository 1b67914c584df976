#pragma once
// Text, SQL-quoting, phone-number and date rules shared by the whole client.
#include <QByteArray>
#include <QHash>
#include <QString>

// User text made safe for remote SQL text: single quotes dropped, "<" and ">"
// turned into "《" and "》", wrapped in single quotes unless raw.
QString SqlStr(const QString& text, bool raw = false);

// Text as an SQL string literal by ordinary quote doubling.
QString QuotedStr(const QString& text);

// A plain SQL name (a letter or "_", then letters, digits and "_"): safe to
// put into a statement's text as a table or column name.
bool IsSqlIdentifier(const QString& text);
// A table or column name in double quotes for a statement's text, inner
// quotes doubled: whatever the name holds, it stays one name.
QString QuotedSqlName(const QString& name);

// What IsValueOfKind checks a text for.
enum class TValueKind { Integer, Date, Float, DateTime, Time };
bool IsValueOfKind(const QString& text, TValueKind kind);

// Mobile numbers: 11 digits beginning with 1; fixed-line and PHS numbers:
// 9 to 12 digits beginning with 0.
bool IsPhoneNumber(const QString& text);

// Picks the phone numbers out of pasted text, comma-separated, in the order
// found, duplicates kept.
QString ExtractPhones(const QString& text);

// Upper-case pinyin initials of the level-1 Chinese characters of a text;
// other characters pass through unchanged and level-2 characters add nothing.
QString PinyinInitials(const QString& text);
// The same on GB2312/GB18030 bytes.
QByteArray PinyinInitialsAnsi(const QByteArray& ansi);

// PinyinInitials character by character with the answers kept: names repeat
// their characters so much that a small cache makes a large address book
// cheap to index. One per thread (it is not shared between threads).
class TPinyinCache {
public:
    QString initials(const QString& text);

private:
    QHash<char16_t, QString> cache_;
};

// True when the text has Chinese (any byte above 160 in its ANSI form).
bool HasWideChars(const QString& text);
bool HasWideCharsAnsi(const QByteArray& ansi);

// Birth date "yyyy-MM-dd" of a 15- or 18-character identity card number, or empty.
QString IdCardBirthDate(const QString& text);

// The text without its last n characters.
QString DropRight(const QString& text, int n);

template <typename T> T IfThenVar(bool condition, const T& ifTrue, const T& ifFalse) {
    return condition ? ifTrue : ifFalse;
}

// The client's "ANSI" code page is GB18030 (a superset of GB2312 and GBK).
QByteArray ToAnsi(const QString& text);
QString FromAnsi(const QByteArray& bytes);

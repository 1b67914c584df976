/*
 * Text helpers: SQL literals and quoted names, checks that text reads as a number, date, time or
 * phone number, extraction of phone-number runs, and pinyin initials. Pinyin goes from QString
 * through the per-thread GB18030 encoder, then through PinyinInitialsAnsi, which replaces each
 * two-byte character found in TPinyinTable with its initial letter, and back through the decoder.
 * TPinyinCache sits in front of that path and remembers each character's answer. The converters
 * and the cache are thread_local, and the table is a function-local static built on first use.
 */
#include "common/text.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QStringConverter>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTime>

#include <array>
#include <cstdint>

// Drops single quotes instead of doubling them and swaps < and > for full-width brackets.
// SqlStr("O'Neil<", false) gives 'ONeil《', and raw leaves off the outer quotes.
QString SqlStr(const QString& text, bool raw) {
    QString result;
    result.reserve(text.size() + 2);
    for (QChar ch : text) {
        if (ch == u'\'')
            continue;
        if (ch == u'<')
            result += QStringLiteral("《");
        else if (ch == u'>')
            result += QStringLiteral("》");
        else
            result += ch;
    }
    return raw ? result : u'\'' + result + u'\'';
}

bool IsSqlIdentifier(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return pattern.match(text).hasMatch();
}

QString QuotedSqlName(const QString& name) {
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// Doubles embedded quotes, so it's becomes 'it''s'.
QString QuotedStr(const QString& text) {
    QString doubled = text;
    doubled.replace(u'\'', QStringLiteral("''"));
    return u'\'' + doubled + u'\'';
}

namespace {

// Month and day may have one or two digits, except in the compact yyyyMMdd form.
const char* const kDateFormats[] = {"yyyy-M-d", "yyyy/M/d", "yyyy.M.d", "yyyyMMdd"};
const char* const kTimeFormats[] = {"H:m:s", "H:m", "H:m:s.z"};

bool IsDate(const QString& text) {
    for (const char* format : kDateFormats)
        if (QDate::fromString(text, QLatin1String(format)).isValid())
            return true;
    return false;
}

bool IsTime(const QString& text) {
    for (const char* format : kTimeFormats)
        if (QTime::fromString(text, QLatin1String(format)).isValid())
            return true;
    return false;
}

// A plain date counts as a date-time. Text without a space must parse as ISO 8601; otherwise the
// part before the first space must be a date and the rest a time, as in the form "yyyy/M/d H:m".
bool IsDateTime(const QString& text) {
    if (IsDate(text))
        return true;
    const qsizetype split = text.indexOf(u' ');
    if (split < 0)
        return QDateTime::fromString(text, Qt::ISODate).isValid();
    return IsDate(text.left(split)) && IsTime(text.mid(split + 1).trimmed());
}

} // namespace

// Surrounding spaces are ignored, and empty text matches no kind. Kinds without a case here never
// match.
bool IsValueOfKind(const QString& text, TValueKind kind) {
    const QString value = text.trimmed();
    if (value.isEmpty())
        return false;
    bool ok = false;
    switch (kind) {
    case TValueKind::Integer:
        value.toLongLong(&ok);
        return ok;
    case TValueKind::Date:
        return IsDate(value);
    case TValueKind::Float:
        value.toDouble(&ok);
        return ok;
    case TValueKind::DateTime:
        return IsDateTime(value);
    case TValueKind::Time:
        return IsTime(value);
    default:
        return false;
    }
}

// Only digits pass: eleven starting with 1, or nine to twelve starting with 0. A leading sign
// fails the first-digit test.
bool IsPhoneNumber(const QString& text) {
    const QString number = text.trimmed();
    if (number.isEmpty() || number.contains(u'.') || !IsValueOfKind(number, TValueKind::Integer))
        return false;
    if (number.front() == u'1')
        return number.size() == 11;
    if (number.front() == u'0')
        return number.size() >= 9 && number.size() <= 12;
    return false;
}

namespace {

bool IsNumberRun(char16_t first, int length) {
    return (first == u'0' && length >= 9 && length <= 12) || (first == u'1' && length == 11);
}

} // namespace

QString ExtractPhones(const QString& text) {
    // Digits are ASCII in every code page the client reads, and every other
    // character ends a run, so walking characters finds exactly what walking
    // the ANSI bytes would, without converting a whole pasted list first.
    QString result;
    result.reserve(text.size() / 2);
    const char16_t* data = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    qsizetype runStart = 0;
    int runLength = 0;
    // Emits the current run followed by a comma when it passes IsNumberRun, then starts afresh.
    // For "a12345678901b0123" it emits "12345678901," and drops the four-digit run.
    auto flush = [&] {
        if (runLength > 0 && IsNumberRun(data[runStart], runLength)) {
            result.append(QStringView(data + runStart, runLength));
            result.append(u',');
        }
        runLength = 0;
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t ch = data[i];
        if (ch >= u'0' && ch <= u'9') {
            if (runLength == 0)
                runStart = i;
            if (runLength + 1 > 12) {
                // The thirteenth digit drops the run with it; the next digit starts afresh.
                runLength = 0;
                continue;
            }
            ++runLength;
        } else {
            flush();
        }
    }
    flush();
    // Removes the last comma: two numbers give "n1,n2", and no number gives empty text.
    if (!result.isEmpty())
        result.chop(1);
    return result;
}

namespace {

// Area-position code ranges of the level-1 GB2312 characters per initial.
struct TPinyinRange {
    int first;
    int last;
    char letter;
};
// The ranges run back to back from 1601 to 5589, so every code in the table gets a letter.
constexpr std::array<TPinyinRange, 23> kPinyinRanges{{
    {1601, 1636, 'A'}, {1637, 1832, 'B'}, {1833, 2077, 'C'}, {2078, 2273, 'D'}, {2274, 2301, 'E'},
    {2302, 2432, 'F'}, {2433, 2593, 'G'}, {2594, 2786, 'H'}, {2787, 3105, 'J'}, {3106, 3211, 'K'},
    {3212, 3471, 'L'}, {3472, 3634, 'M'}, {3635, 3722, 'N'}, {3723, 3729, 'O'}, {3730, 3857, 'P'},
    {3858, 4026, 'Q'}, {4027, 4085, 'R'}, {4086, 4389, 'S'}, {4390, 4557, 'T'}, {4558, 4683, 'W'},
    {4684, 4924, 'X'}, {4925, 5248, 'Y'}, {5249, 5589, 'Z'},
}};

// Initial for every area-position code from 1601 to 5589, built once.
struct TPinyinTable {
    static constexpr int kFirst = 1601;
    static constexpr int kLast = 5589;
    std::array<char, kLast - kFirst + 1> letters{};
    TPinyinTable() {
        for (const TPinyinRange& range : kPinyinRanges)
            for (int code = range.first; code <= range.last; ++code)
                letters[static_cast<size_t>(code - kFirst)] = range.letter;
    }
    // Codes outside 1601..5589 give 0, which the caller treats as having no initial.
    char letterOf(int code) const {
        return code < kFirst || code > kLast ? 0 : letters[static_cast<size_t>(code - kFirst)];
    }
};

const TPinyinTable& PinyinTable() {
    static const TPinyinTable table;
    return table;
}

QStringEncoder& AnsiEncoder() {
    // thread_local because a QStringEncoder keeps state between calls. ToAnsi and FromAnsi reset
    // it around each text.
    thread_local QStringEncoder encoder("GB18030");
    return encoder;
}

QStringDecoder& AnsiDecoder() {
    thread_local QStringDecoder decoder("GB18030");
    return decoder;
}

bool IsAsciiDigit(uint8_t byte) {
    return byte >= 0x30 && byte <= 0x39;
}

} // namespace

QByteArray PinyinInitialsAnsi(const QByteArray& ansi) {
    const TPinyinTable& table = PinyinTable();
    QByteArray result;
    result.reserve(ansi.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(ansi.constData());
    const qsizetype size = ansi.size();
    qsizetype i = 0;
    while (i < size) {
        const uint8_t lead = bytes[i];
        const uint8_t next = i + 1 < size ? bytes[i + 1] : 0;
        // The pair is read as row and column: bytes 176 and 161 give (176-160)*100 + (161-160) =
        // 1601, the table's first code. Both bytes are consumed even when the code has no letter,
        // and then nothing is written.
        if (lead >= 160 && next > 159) {
            const char letter = table.letterOf((lead - 160) * 100 + (next - 160));
            if (letter)
                result.append(letter);
            i += 2;
            continue;
        }
        // Other GB18030 characters (GBK extensions, four-byte sequences) pass
        // through whole, so a trailing byte is never taken for a new lead byte.
        qsizetype length = 1;
        // A lead byte of 0x81..0xFE followed by an ASCII digit takes four bytes when they exist. A
        // second byte of 0x40 or more, other than 0x7F, makes two bytes. Anything else, including
        // ASCII, is one byte.
        if (lead >= 0x81 && lead <= 0xFE && i + 1 < size) {
            if (IsAsciiDigit(next) && i + 3 < size)
                length = 4;
            else if (next >= 0x40 && next != 0x7F)
                length = 2;
        }
        result.append(reinterpret_cast<const char*>(bytes + i), length);
        i += length;
    }
    return result;
}

QString PinyinInitials(const QString& text) {
    // Plain ASCII passes through unchanged; skip the code-page round trip.
    bool ascii = true;
    for (QChar ch : text)
        if (ch.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return text;
    return FromAnsi(PinyinInitialsAnsi(ToAnsi(text)));
}

// ASCII is copied as it is. A surrogate pair is converted whole on every call, without the cache.
// Every other character is converted once and then found by its UTF-16 code; a lone high surrogate
// at the end takes this cached path.
QString TPinyinCache::initials(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch.unicode() < 0x80) {
            result.append(ch);
            continue;
        }
        if (ch.isHighSurrogate() && i + 1 < text.size()) {
            result.append(PinyinInitials(text.mid(i, 2)));
            ++i;
            continue;
        }
        auto found = cache_.constFind(ch.unicode());
        if (found == cache_.constEnd())
            found = cache_.insert(ch.unicode(), PinyinInitials(QString(ch)));
        result.append(*found);
    }
    return result;
}

// Any byte above 160 counts, whether it is a lead byte or a trailing byte.
bool HasWideCharsAnsi(const QByteArray& ansi) {
    for (char ch : ansi)
        if (static_cast<uint8_t>(ch) > 160)
            return true;
    return false;
}

// Pure ASCII answers false without encoding; otherwise the whole text is encoded and its bytes are
// checked.
bool HasWideChars(const QString& text) {
    for (QChar ch : text)
        if (ch.unicode() >= 0x80)
            return HasWideCharsAnsi(ToAnsi(text));
    return false;
}

// A 15-character number has yyMMdd at index 6, which becomes 19yy-MM-dd. An 18-character one has
// yyyyMMdd at index 6. Other lengths, and dates that do not parse, give empty text.
QString IdCardBirthDate(const QString& text) {
    const QString number = text.trimmed();
    QString date;
    if (number.size() == 15)
        date = QStringLiteral("19") + number.mid(6, 2) + u'-' + number.mid(8, 2) + u'-' + number.mid(10, 2);
    else if (number.size() == 18)
        date = number.mid(6, 4) + u'-' + number.mid(10, 2) + u'-' + number.mid(12, 2);
    else
        return {};
    return IsValueOfKind(date, TValueKind::Date) ? date : QString();
}

QString DropRight(const QString& text, int n) {
    // DropRight("abcd", 3) is "a", an n of 10 gives empty text, and an n of 0 or less returns the
    // text unchanged.
    return n <= 0 ? text : text.left(std::max<qsizetype>(0, text.size() - n));
}

// The converters are kept per thread for speed, but every conversion is a
// whole text: whatever an earlier text left half done (a lone surrogate, a
// cut two-byte character) is dropped before and after each one.
QByteArray ToAnsi(const QString& text) {
    QStringEncoder& encoder = AnsiEncoder();
    encoder.resetState();
    QByteArray bytes = encoder.encode(text);
    encoder.resetState();
    return bytes;
}

QString FromAnsi(const QByteArray& bytes) {
    QStringDecoder& decoder = AnsiDecoder();
    decoder.resetState();
    QString text = decoder.decode(bytes);
    decoder.resetState();
    return text;
}

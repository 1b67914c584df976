/*
 * Helpers of the .xlsx reader. They resolve package paths, find attributes by local name, decode
 * escapes, parse cell references and sort number formats into dates, times and plain numbers.
 * TPartStream locates one zip entry, checks its declared sizes, then inflates it in chunks into
 * its QXmlStreamReader. It counts the bytes really inflated against the part-size and ratio
 * limits. Callers just loop on next, which calls feed whenever the reader runs out of data.
 * ReadStringItem builds on next to read one si or is element whole.
 */
#include "common/sheetxlsxparts.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

// Folder part of a package path ("xl/workbook.xml" -> "xl/").
QString PartFolder(const QString& part) {
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

// A relationship target resolved against the folder of its source part.
QString ResolveTarget(const QString& folder, const QString& target) {
    QString path = target;
    path.replace(u'\\', u'/');
    // A leading slash makes the target relative to the package root instead of the source folder.
    if (path.startsWith(u'/'))
        path = path.mid(1);
    else
        path = folder + path;
    QStringList parts;
    // For example, folder "xl/" with "../media/a.png" gives "media/a.png". A ".." at the root is
    // dropped, so the result never climbs above the package root.
    for (const QString& piece : path.split(u'/', Qt::SkipEmptyParts)) {
        if (piece == QLatin1String("."))
            continue;
        if (piece == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << piece;
    }
    return parts.join(u'/');
}

// attribute.name() is the local name, so any prefix is ignored. The first match wins, and an
// absent attribute gives an empty string.
QString AttributeByLocalName(const QXmlStreamAttributes& attributes, QLatin1String name) {
    for (const QXmlStreamAttribute& attribute : attributes)
        if (attribute.name() == name)
            return attribute.value().toString();
    return {};
}

// "_xHHHH_" escapes of the file format: characters XML cannot carry.
QString DecodeEscapes(const QString& text) {
    if (!text.contains(QLatin1String("_x")))
        return text;
    // A static regular expression is compiled once and shared by all calls.
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString result;
    result.reserve(text.size());
    qsizetype last = 0;
    auto it = escape.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(text).mid(last, match.capturedStart() - last);
        // For example, "A_x0009_B" becomes A, a tab, then B. An underscore sequence without
        // exactly four hex digits is copied as it stands.
        result += QChar(static_cast<char16_t>(match.captured(1).toUShort(nullptr, 16)));
        last = match.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

// Cell reference "AB12" -> column (0-based) and row (1-based); false when
// malformed or outside a worksheet.
bool ParseCellRef(QStringView ref, int* column, int* row) {
    qsizetype i = 0;
    qint64 col = 0;
    // Only ASCII letters count, and case is ignored. "AB12" gives col 1 for A, then 1*26+2 = 28
    // for B, so column 27 and row 12.
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (col > kSheetMaxColumns)
            return false;
        ++i;
    }
    if (i == 0)
        return false;
    qint64 number = 0;
    // digits records where the letters ended. If i is still there after the digit loop, the
    // reference had no row part.
    const qsizetype digits = i;
    while (i < ref.size() && ref[i].isDigit() && ref[i].unicode() < 128) {
        number = number * 10 + (ref[i].unicode() - '0');
        if (number > kSheetMaxRows)
            return false;
        ++i;
    }
    if (i != ref.size() || i == digits || number < 1)
        return false;
    *column = static_cast<int>(col - 1);
    *row = static_cast<int>(number);
    return true;
}

// Whether a number format shows a date or a time: the first section,
// outside quoted text, escapes and brackets (except elapsed [h] [m] [s]).
TDateKind FormatKind(const QString& code) {
    bool date = false, month = false, time = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar ch = code[i];
        // Quoted text is skipped whole. An unclosed quote ends the scan with whatever was seen
        // before it.
        if (ch == u'"') {
            const qsizetype end = code.indexOf(u'"', i + 1);
            if (end < 0)
                break;
            i = end;
        } else if (ch == u'\\' || ch == u'_' || ch == u'*') {
            ++i;
        } else if (ch == u'[') {
            const qsizetype end = code.indexOf(u']', i + 1);
            if (end < 0)
                break;
            const QString inner = code.mid(i + 1, end - i - 1).toLower();
            // A bracket holding only h, only m or only s, such as [h] or [mm], marks an elapsed
            // time. Others, such as [Red], are skipped.
            if (!inner.isEmpty() && (inner.count(u'h') == inner.size() || inner.count(u'm') == inner.size() ||
                                     inner.count(u's') == inner.size()))
                time = true;
            i = end;
        } else if (ch == u';') {
            break;
        } else {
            const char16_t c = ch.toLower().unicode();
            if (c == u'y' || c == u'd' || c == u'e')
                date = true;
            else if (c == u'm')
                month = true;
            else if (c == u'h' || c == u's')
                time = true;
        }
    }
    // "General" has an 'e' but is no date.
    if (code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
        return TDateKind::None;
    // An m on its own means month, as in "mm/yyyy". With h or s it means minutes, so "mm:ss" is a
    // time and "yyyy-mm-dd" is a date.
    if (date || (month && !time))
        return TDateKind::Date;
    if (time)
        return TDateKind::Time;
    return TDateKind::None;
}

TDateKind BuiltInFormatKind(int id) {
    // Built-in ids have no numFmt element, so they are classified by fixed id ranges.
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 58))
        return TDateKind::Date;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47))
        return TDateKind::Time;
    return TDateKind::None;
}

// ISO text of a cell of type "d" in the form the rest of the client reads.
QString IsoCellText(const QString& text) {
    // Forms with milliseconds are tried first. A value at exactly midnight is shown as a date
    // alone. Text that parses neither as a date-time nor as a date is returned unchanged.
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(text, Qt::ISODate);
    if (at.isValid()) {
        if (at.time() == QTime(0, 0))
            return at.date().toString(QStringLiteral("yyyy-MM-dd"));
        return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    const QDate day = QDate::fromString(text, Qt::ISODate);
    return day.isValid() ? day.toString(QStringLiteral("yyyy-MM-dd")) : text;
}

namespace {
// Parts of up to 1 MiB are never refused for their compression ratio, only for exceeding
// maxPartSize.
constexpr qint64 kRatioFloor = 1024 * 1024;
} // namespace

TPartStream::TPartStream(zip_t* archive, const QString& name) : name_(name) {
    const QByteArray utf8 = name.toUtf8();
    zip_int64_t index = zip_name_locate(archive, utf8.constData(), ZIP_FL_ENC_GUESS);
    // The exact name is tried first, and only then a case-insensitive match.
    if (index < 0)
        index = zip_name_locate(archive, utf8.constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
    if (index < 0) {
        missing_ = true;
        return;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
        error_ = SheetText::kDamaged;
        return;
    }
    const TWorkbook::TLimits& limits = TWorkbook::limits();
    // Declared sizes are checked before anything is inflated. feed repeats both checks on the
    // bytes actually produced, because the declared values come from the archive itself.
    if ((stat.valid & ZIP_STAT_SIZE) && static_cast<qint64>(stat.size) > limits.maxPartSize) {
        error_ = SheetText::kHostile;
        return;
    }
    if ((stat.valid & ZIP_STAT_SIZE) && (stat.valid & ZIP_STAT_COMP_SIZE) &&
        static_cast<qint64>(stat.size) > kRatioFloor &&
        static_cast<qint64>(stat.size) >
            limits.maxRatio * static_cast<qint64>(std::max<zip_uint64_t>(stat.comp_size, 1))) {
        error_ = SheetText::kHostile;
        return;
    }
    // When the compressed size is unknown, compressed_ is 0, which turns off the ratio check in
    // feed.
    compressed_ = (stat.valid & ZIP_STAT_COMP_SIZE) ? static_cast<qint64>(stat.comp_size) : 0;
    file_ = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (!file_) {
        const zip_error_t* error = zip_get_error(archive);
        // An entry libzip cannot decrypt is reported as a password-protected file rather than as
        // damage.
        error_ = error && zip_error_code_zip(error) == ZIP_ER_ENCRNOTSUPP ? SheetText::kEncrypted
                                                                          : SheetText::kDamaged;
    }
}

bool TPartStream::next() {
    for (;;) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        // Any DTD ends the read with an error, before any entity it could declare is used.
        if (token == QXmlStreamReader::DTD) {
            error_ = QStringLiteral("文件含有不允许的XML声明(DTD)，已拒绝读取");
            return false;
        }
        if (token == QXmlStreamReader::EndDocument)
            return false;
        if (token != QXmlStreamReader::Invalid)
            return true;
        // In incremental mode, running out of data shows up as a premature end. A new chunk is
        // added and parsing resumes. Once eof_ is set, the same condition is a real truncation and
        // becomes an error.
        if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && !eof_) {
            if (!feed())
                return false;
            continue;
        }
        error_ = SheetText::kDamaged + QStringLiteral("(") + name_ + QStringLiteral(": ") +
                 xml.errorString() + QStringLiteral(")");
        return false;
    }
}

bool TPartStream::feed() {
    // The chunk size bounds how much is inflated before the totals are checked again.
    QByteArray chunk(256 * 1024, Qt::Uninitialized);
    const zip_int64_t got = zip_fread(file_, chunk.data(), static_cast<zip_uint64_t>(chunk.size()));
    if (got < 0) {
        error_ = SheetText::kDamaged;
        return false;
    }
    // End of data only sets eof_. The next readNext then either finishes the document or reports
    // the truncation.
    if (got == 0) {
        eof_ = true;
        return true;
    }
    total_ += got;
    const TWorkbook::TLimits& limits = TWorkbook::limits();
    // The checks use the running total, so a part is refused partway through without being fully
    // inflated.
    if (total_ > limits.maxPartSize ||
        (total_ > kRatioFloor && compressed_ > 0 && total_ > limits.maxRatio * compressed_)) {
        error_ = SheetText::kHostile;
        return false;
    }
    chunk.resize(static_cast<qsizetype>(got));
    xml.addData(chunk);
    return true;
}

// Text of the current element's <t> children, rich-text runs joined,
// phonetic runs (<rPh>) left out; the stream stands after the element.
bool ReadStringItem(TPartStream& part, QString* text) {
    text->clear();
    // depth starts at 1 for the element already open, and the function returns when that element
    // closes. `<si><r><t>ab</t></r><rPh><t>x</t></rPh><r><t>c</t></r></si>` gives "abc".
    int depth = 1;
    int phonetic = 0;
    bool inText = false;
    while (part.next()) {
        QXmlStreamReader& xml = part.xml;
        if (xml.isStartElement()) {
            ++depth;
            if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t") && phonetic == 0)
                inText = true;
        } else if (xml.isEndElement()) {
            --depth;
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
            else if (xml.name() == QLatin1String("t"))
                inText = false;
            if (depth == 0) {
                *text = DecodeEscapes(*text);
                return true;
            }
        } else if (xml.isCharacters() && inText) {
            *text += xml.text();
        }
    }
    // Reached when the stream ends or fails before the element closes. The text read so far is
    // left in *text.
    return false;
}

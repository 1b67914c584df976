/*
 * Loads an INI file into a list of lines and answers every lookup by scanning that list. Sections
 * and keys are compared without case. locate() is the one search that readString, hasKey and
 * writeString share. writeString changes only the lines in memory until save() joins them with
 * CRLF and writes them back. The constructor records whether the bytes failed UTF-8 decoding, so
 * save() writes through ToAnsi in that case and as UTF-8 otherwise.
 */
#include "common/inifile.h"

#include "common/files.h"
#include "common/text.h"
#include "common/textdecode.h"

#include <QFile>
#include <QStringDecoder>

TIniFile::TIniFile(QString fileName) : fileName_(std::move(fileName)) {
    QFile file(fileName_);
    // A file that cannot be opened leaves lines_ empty and gb18030_ false, so reads return their
    // defaults and save writes UTF-8.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Decoding fills hasError(); a file that is not UTF-8 is written back as GB18030.
    const QString probe = utf8.decode(bytes);
    gb18030_ = utf8.hasError();
    QString text = DecodeTextFile(bytes);
    // Turning CRLF into LF before splitting leaves each element without its line ending; save()
    // adds CRLF back to every line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines_ = text.split(u'\n');
    // A trailing newline makes split give one empty last element, and dropping it keeps a round
    // trip stable: "a\n" becomes ["a",""], then ["a"], then "a\r\n" again.
    if (!lines_.isEmpty() && lines_.back().isEmpty())
        lines_.removeLast();
}

namespace {

// "[Name]" → "Name", else a null string.
QString SectionName(const QString& line) {
    const QString trimmed = line.trimmed();
    if (trimmed.size() >= 2 && trimmed.front() == u'[' && trimmed.back() == u']')
        return trimmed.mid(1, trimmed.size() - 2).trimmed();
    return {};
}

bool IsComment(const QString& trimmed) {
    return trimmed.startsWith(u';') || trimmed.startsWith(u'#');
}

} // namespace

// Stops at the first header after the matching section, so keys in a later section of the same
// name are never found. sectionEnd ends up one past the section's last non-blank line. keyLine is
// the first matching key line.
TIniFile::TLocation TIniFile::locate(const QString& section, const QString& key) const {
    TLocation location;
    for (int i = 0; i < lines_.size(); ++i) {
        const QString name = SectionName(lines_[i]);
        if (!name.isNull()) {
            if (location.sectionLine >= 0)
                return location;
            if (name.compare(section, Qt::CaseInsensitive) == 0) {
                location.sectionLine = i;
                location.sectionEnd = i + 1;
            }
            continue;
        }
        if (location.sectionLine < 0)
            continue;
        const QString trimmed = lines_[i].trimmed();
        // Comment lines move sectionEnd but are never taken as keys.
        if (!trimmed.isEmpty())
            location.sectionEnd = i + 1;
        if (trimmed.isEmpty() || IsComment(trimmed))
            continue;
        const qsizetype equals = trimmed.indexOf(u'=');
        // equals > 0 requires text before the '=', so "=x" never matches. Only the first match is
        // kept.
        if (equals > 0 && location.keyLine < 0 &&
            trimmed.left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            location.keyLine = i;
    }
    return location;
}

QString TIniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const {
    const TLocation location = locate(section, key);
    if (location.keyLine < 0)
        return defaultValue;
    // As the platform's own INI reader does: blanks around the value go, and
    // so do quotes (single or double) around all of it.
    const QString& line = lines_[location.keyLine];
    // Everything after the first '=' is the value, so "URL = a=b " gives "a=b".
    QString value = line.mid(line.indexOf(u'=') + 1).trimmed();
    // Quotes are removed only when both ends carry the same one: 'x' becomes x, but 'x" stays as
    // it is.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

bool TIniFile::hasKey(const QString& section, const QString& key) const {
    return locate(section, key).keyLine >= 0;
}

void TIniFile::writeString(const QString& section, const QString& key, const QString& value) {
    const TLocation location = locate(section, key);
    const QString line = key + u'=' + value;
    // The whole line is replaced by key=value in the caller's spelling. A new key goes at
    // sectionEnd, before the blank lines that separate sections. A missing section is appended
    // with its key at the end of the file.
    if (location.keyLine >= 0)
        lines_[location.keyLine] = line;
    else if (location.sectionLine >= 0)
        lines_.insert(location.sectionEnd, line);
    else
        lines_ << u'[' + section + u']' << line;
}

bool TIniFile::save() {
    // Every line, the last one included, ends with CRLF: "a\nb" is saved as "a\r\nb\r\n".
    QString text = lines_.join(QStringLiteral("\r\n"));
    text += QStringLiteral("\r\n");
    return WriteWholeFile(fileName_, gb18030_ ? ToAnsi(text) : text.toUtf8());
}

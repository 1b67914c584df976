#include "common/sheetreader.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <freexl.h>
#include <zip.h>

#include <cmath>
#include <limits>

namespace {

constexpr int kMaxColumns = 16384; // XFD
constexpr int kMaxRows = 1048576;  // the last row of a worksheet
constexpr qint64 kRatioFloor = 1024 * 1024;

const QString kDamaged = QStringLiteral("文件已损坏，不能读取");
const QString kHostile = QStringLiteral("文件含有异常大的内容，已拒绝读取");
const QString kEncrypted = QStringLiteral("文件设有打开密码，请先在Excel中取消密码并保存后再打开");
const QString kNotWorkbook = QStringLiteral("不是Excel文件，不能读取");

void SetError(QString* errorText, const QString& text) {
    if (errorText)
        *errorText = text;
}

// Folder part of a package path ("xl/workbook.xml" -> "xl/").
QString PartFolder(const QString& part) {
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

// A relationship target resolved against the folder of its source part.
QString ResolveTarget(const QString& folder, const QString& target) {
    QString path = target;
    path.replace(u'\\', u'/');
    if (path.startsWith(u'/'))
        path = path.mid(1);
    else
        path = folder + path;
    QStringList parts;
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
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString result;
    result.reserve(text.size());
    qsizetype last = 0;
    auto it = escape.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(text).mid(last, match.capturedStart() - last);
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
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (col > kMaxColumns)
            return false;
        ++i;
    }
    if (i == 0)
        return false;
    qint64 number = 0;
    const qsizetype digits = i;
    while (i < ref.size() && ref[i].isDigit() && ref[i].unicode() < 128) {
        number = number * 10 + (ref[i].unicode() - '0');
        if (number > kMaxRows)
            return false;
        ++i;
    }
    if (i != ref.size() || i == digits || number < 1)
        return false;
    *column = static_cast<int>(col - 1);
    *row = static_cast<int>(number);
    return true;
}

enum class TDateKind { None, Date, Time };

// Whether a number format shows a date or a time: the first section,
// outside quoted text, escapes and brackets (except elapsed [h] [m] [s]).
TDateKind FormatKind(const QString& code) {
    bool date = false, month = false, time = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar ch = code[i];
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
    if (date || (month && !time))
        return TDateKind::Date;
    if (time)
        return TDateKind::Time;
    return TDateKind::None;
}

TDateKind BuiltInFormatKind(int id) {
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 58))
        return TDateKind::Date;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47))
        return TDateKind::Time;
    return TDateKind::None;
}

// ISO text of a cell of type "d" in the form the rest of the client reads.
QString IsoCellText(const QString& text) {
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

} // namespace

QString TSheetTable::cell(size_t row, int column) const {
    if (row >= rows.size() || column < 0)
        return {};
    const QStringList& cells = rows[row].cells;
    return column < cells.size() ? cells[column] : QString();
}

QString DefaultColumnName(int column) {
    return QStringLiteral("F") + QString::number(column + 1);
}

QString NumberText(double value) {
    if (!std::isfinite(value))
        return {};
    if (std::floor(value) == value && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 15);
}

QString SerialDateText(double serial, bool date1904, bool timeOnly) {
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466.0)
        return {};
    const qint64 seconds = std::llround(serial * 86400.0);
    if (timeOnly) {
        const qint64 hours = seconds / 3600;
        return QStringLiteral("%1:%2:%3")
            .arg(hours, 2, 10, QLatin1Char('0'))
            .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    qint64 days = seconds / 86400;
    const qint64 rest = seconds % 86400;
    QDate base;
    if (date1904) {
        base = QDate(1904, 1, 1);
    } else if (days < 61) {
        // Serial 60 is the 29 February 1900 the format counts but that never was.
        if (days == 60)
            days = 59;
        base = QDate(1899, 12, 31);
    } else {
        base = QDate(1899, 12, 30);
    }
    const QDate day = base.addDays(days);
    if (rest == 0)
        return day.toString(QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime(0, 0).addSecs(static_cast<int>(rest));
    return day.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + time.toString(QStringLiteral("HH:mm:ss"));
}

// ---------------------------------------------------------------------------

class TWorkbook::TImpl {
public:
    virtual ~TImpl() = default;
    virtual QStringList sheetNames() const = 0;
    virtual bool readRows(int sheet, const TRowHandler& onRow, QString* errorText) = 0;
};

// ---------------------------------------------------------------------------
// Office Open XML: a zip package of XML parts, read part by part as a stream.

namespace {

// One part of the package fed to an XML reader in pieces, with the size
// limits checked on what is really inflated, not on what the zip declares.
class TPartStream {
public:
    TPartStream(zip_t* archive, const QString& name) : name_(name) {
        const QByteArray utf8 = name.toUtf8();
        zip_int64_t index = zip_name_locate(archive, utf8.constData(), ZIP_FL_ENC_GUESS);
        if (index < 0)
            index = zip_name_locate(archive, utf8.constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
        if (index < 0) {
            missing_ = true;
            return;
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
            error_ = kDamaged;
            return;
        }
        const TWorkbook::TLimits& limits = TWorkbook::limits();
        if ((stat.valid & ZIP_STAT_SIZE) && static_cast<qint64>(stat.size) > limits.maxPartSize) {
            error_ = kHostile;
            return;
        }
        if ((stat.valid & ZIP_STAT_SIZE) && (stat.valid & ZIP_STAT_COMP_SIZE) &&
            static_cast<qint64>(stat.size) > kRatioFloor &&
            static_cast<qint64>(stat.size) >
                limits.maxRatio * static_cast<qint64>(std::max<zip_uint64_t>(stat.comp_size, 1))) {
            error_ = kHostile;
            return;
        }
        compressed_ = (stat.valid & ZIP_STAT_COMP_SIZE) ? static_cast<qint64>(stat.comp_size) : 0;
        file_ = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
        if (!file_) {
            const zip_error_t* error = zip_get_error(archive);
            error_ = error && zip_error_code_zip(error) == ZIP_ER_ENCRNOTSUPP ? kEncrypted : kDamaged;
        }
    }
    ~TPartStream() {
        if (file_)
            zip_fclose(file_);
    }
    TPartStream(const TPartStream&) = delete;
    TPartStream& operator=(const TPartStream&) = delete;

    bool missing() const { return missing_; }
    bool ok() const { return file_ != nullptr && error_.isEmpty(); }
    QString error() const { return error_; }

    // The next token; false at the end of the part or on an error (error()).
    bool next() {
        for (;;) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::DTD) {
                error_ = QStringLiteral("文件含有不允许的XML声明(DTD)，已拒绝读取");
                return false;
            }
            if (token == QXmlStreamReader::EndDocument)
                return false;
            if (token != QXmlStreamReader::Invalid)
                return true;
            if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && !eof_) {
                if (!feed())
                    return false;
                continue;
            }
            error_ = kDamaged + QStringLiteral("(") + name_ + QStringLiteral(": ") + xml.errorString() +
                     QStringLiteral(")");
            return false;
        }
    }

    QXmlStreamReader xml;

private:
    bool feed() {
        QByteArray chunk(256 * 1024, Qt::Uninitialized);
        const zip_int64_t got = zip_fread(file_, chunk.data(), static_cast<zip_uint64_t>(chunk.size()));
        if (got < 0) {
            error_ = kDamaged;
            return false;
        }
        if (got == 0) {
            eof_ = true;
            return true;
        }
        total_ += got;
        const TWorkbook::TLimits& limits = TWorkbook::limits();
        if (total_ > limits.maxPartSize ||
            (total_ > kRatioFloor && compressed_ > 0 && total_ > limits.maxRatio * compressed_)) {
            error_ = kHostile;
            return false;
        }
        chunk.resize(static_cast<qsizetype>(got));
        xml.addData(chunk);
        return true;
    }

    QString name_;
    zip_file_t* file_ = nullptr;
    bool missing_ = false;
    bool eof_ = false;
    qint64 total_ = 0;
    qint64 compressed_ = 0;
    QString error_;
};

// Text of the current element's <t> children, rich-text runs joined,
// phonetic runs (<rPh>) left out; the stream stands after the element.
bool ReadStringItem(TPartStream& part, QString* text) {
    text->clear();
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
    return false;
}

} // namespace

class TWorkbook::TXlsxImpl : public TWorkbook::TImpl {
public:
    ~TXlsxImpl() override {
        if (archive_)
            zip_discard(archive_);
    }

    bool open(const QString& file, QString* errorText) {
        int code = 0;
        archive_ = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &code);
        if (!archive_) {
            SetError(errorText, kDamaged);
            return false;
        }
        QString workbook = QStringLiteral("xl/workbook.xml");
        QHash<QString, QString> rootRels;
        if (!readRelations(QStringLiteral("_rels/.rels"), QString(), &rootRels, nullptr, errorText))
            return false;
        for (auto it = rootRels.cbegin(); it != rootRels.cend(); ++it)
            if (it.key().endsWith(QLatin1String("/officeDocument")))
                workbook = it.value();
        QHash<QString, QString> targetsById;
        QHash<QString, QString> typesById;
        const QString folder = PartFolder(workbook);
        const QString relsName =
            folder + QStringLiteral("_rels/") + workbook.mid(folder.size()) + QStringLiteral(".rels");
        if (!readRelations(relsName, folder, &typesById, &targetsById, errorText))
            return false;
        // readRelations keyed the first map by type for the root; here by id.
        for (auto it = typesById.cbegin(); it != typesById.cend(); ++it) {
            if (it.value().endsWith(QLatin1String("/sharedStrings")))
                sharedStringsPart_ = targetsById.value(it.key());
            else if (it.value().endsWith(QLatin1String("/styles")))
                stylesPart_ = targetsById.value(it.key());
        }
        std::vector<std::pair<QString, QString>> listed; // name, relationship id
        {
            TPartStream part(archive_, workbook);
            if (part.missing() || !part.ok()) {
                SetError(errorText, part.missing() ? kNotWorkbook : part.error());
                return false;
            }
            while (part.next()) {
                if (!part.xml.isStartElement())
                    continue;
                if (part.xml.name() == QLatin1String("workbookPr")) {
                    const QString value =
                        AttributeByLocalName(part.xml.attributes(), QLatin1String("date1904"));
                    date1904_ = value == QLatin1String("1") ||
                                value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
                } else if (part.xml.name() == QLatin1String("sheet")) {
                    QString id;
                    for (const QXmlStreamAttribute& attribute : part.xml.attributes())
                        if (attribute.name() == QLatin1String("id") && !attribute.namespaceUri().isEmpty())
                            id = attribute.value().toString();
                    listed.emplace_back(AttributeByLocalName(part.xml.attributes(), QLatin1String("name")),
                                        id);
                }
            }
            if (!part.error().isEmpty()) {
                SetError(errorText, part.error());
                return false;
            }
        }
        for (const auto& [name, id] : listed) {
            const QString type = typesById.value(id);
            if (!type.endsWith(QLatin1String("/worksheet")))
                continue; // chart and macro sheets hold no rows
            const QString target = targetsById.value(id);
            TPartStream probe(archive_, target);
            if (probe.missing())
                continue;
            names_ << name;
            parts_ << target;
        }
        if (names_.isEmpty() && !listed.empty()) {
            SetError(errorText, kDamaged + QStringLiteral("：工作簿中找不到工作表"));
            return false;
        }
        return readStyles(errorText);
    }

    QStringList sheetNames() const override { return names_; }

    bool readRows(int sheet, const TRowHandler& onRow, QString* errorText) override {
        if (sheet < 0 || sheet >= parts_.size()) {
            SetError(errorText, QStringLiteral("没有这个工作表"));
            return false;
        }
        if (!sharedLoaded_ && !readSharedStrings(errorText))
            return false;
        TPartStream part(archive_, parts_[sheet]);
        if (part.missing() || !part.ok()) {
            SetError(errorText, part.missing() ? kDamaged : part.error());
            return false;
        }
        TSheetRow row;
        int lastRow = 0;
        bool inRow = false;
        // The cell being read.
        int column = -1;
        int style = 0;
        QString type;
        QString value;
        bool inValue = false;
        bool inCell = false;
        int nextColumn = 0;
        auto finishRow = [&]() -> bool {
            while (!row.cells.isEmpty() && row.cells.back().isEmpty())
                row.cells.removeLast();
            inRow = false;
            if (row.cells.isEmpty())
                return true;
            return onRow(row);
        };
        while (part.next()) {
            QXmlStreamReader& xml = part.xml;
            if (xml.isStartElement()) {
                const QStringView name = xml.name();
                if (name == QLatin1String("row")) {
                    const QString r = AttributeByLocalName(xml.attributes(), QLatin1String("r"));
                    int number = lastRow + 1;
                    if (!r.isEmpty()) {
                        bool ok = false;
                        number = r.toInt(&ok);
                        if (!ok || number < 1 || number > kMaxRows) {
                            SetError(errorText, kDamaged + QStringLiteral("：行号超出范围(") + r + u')');
                            return false;
                        }
                    }
                    if (number <= lastRow) {
                        SetError(errorText, kDamaged + QStringLiteral("：行的次序不正确(") +
                                                QString::number(number) + u')');
                        return false;
                    }
                    lastRow = number;
                    row.number = number;
                    row.cells.clear();
                    inRow = true;
                    nextColumn = 0;
                } else if (name == QLatin1String("c") && inRow) {
                    const QXmlStreamAttributes attributes = xml.attributes();
                    const QString ref = AttributeByLocalName(attributes, QLatin1String("r"));
                    column = nextColumn;
                    if (!ref.isEmpty()) {
                        int refRow = 0;
                        if (!ParseCellRef(ref, &column, &refRow)) {
                            SetError(errorText, kDamaged + QStringLiteral("：单元格位置超出范围(") +
                                                    ref.left(20) + u')');
                            return false;
                        }
                    }
                    if (column >= kMaxColumns) {
                        SetError(errorText, kDamaged + QStringLiteral("：单元格位置超出范围"));
                        return false;
                    }
                    nextColumn = column + 1;
                    style = AttributeByLocalName(attributes, QLatin1String("s")).toInt();
                    type = AttributeByLocalName(attributes, QLatin1String("t"));
                    value.clear();
                    inCell = true;
                } else if (inCell && name == QLatin1String("v")) {
                    inValue = true;
                } else if (inCell && name == QLatin1String("is")) {
                    if (!ReadStringItem(part, &value))
                        break;
                    type = QStringLiteral("inlineStr");
                }
            } else if (xml.isEndElement()) {
                const QStringView name = xml.name();
                if (name == QLatin1String("v")) {
                    inValue = false;
                } else if (name == QLatin1String("c") && inCell) {
                    inCell = false;
                    bool broken = false;
                    const QString text = cellText(type, value, style, &broken);
                    if (broken) {
                        SetError(errorText, kDamaged + QStringLiteral("：共享字符串编号超出范围"));
                        return false;
                    }
                    if (!text.isEmpty()) {
                        while (row.cells.size() < column)
                            row.cells << QString();
                        if (row.cells.size() == column)
                            row.cells << text;
                        else
                            row.cells[column] = text;
                    }
                } else if (name == QLatin1String("row") && inRow) {
                    if (!finishRow())
                        return true;
                }
            } else if (xml.isCharacters() && inValue) {
                value += xml.text();
            }
        }
        if (!part.error().isEmpty()) {
            SetError(errorText, part.error());
            return false;
        }
        return true;
    }

private:
    // Reads a relationship part: by type (root) or by id (with targets).
    bool readRelations(const QString& name, const QString& folder, QHash<QString, QString>* first,
                       QHash<QString, QString>* targets, QString* errorText) {
        TPartStream part(archive_, name);
        if (part.missing())
            return true; // the defaults apply
        if (!part.ok()) {
            SetError(errorText, part.error());
            return false;
        }
        while (part.next()) {
            if (!part.xml.isStartElement() || part.xml.name() != QLatin1String("Relationship"))
                continue;
            const QXmlStreamAttributes attributes = part.xml.attributes();
            const QString id = AttributeByLocalName(attributes, QLatin1String("Id"));
            const QString type = AttributeByLocalName(attributes, QLatin1String("Type"));
            const QString target =
                ResolveTarget(folder, AttributeByLocalName(attributes, QLatin1String("Target")));
            if (targets) {
                first->insert(id, type);
                targets->insert(id, target);
            } else {
                first->insert(type, target);
            }
        }
        if (!part.error().isEmpty()) {
            SetError(errorText, part.error());
            return false;
        }
        return true;
    }

    bool readStyles(QString* errorText) {
        if (stylesPart_.isEmpty())
            stylesPart_ = QStringLiteral("xl/styles.xml");
        TPartStream part(archive_, stylesPart_);
        if (part.missing())
            return true;
        if (!part.ok()) {
            SetError(errorText, part.error());
            return false;
        }
        QHash<int, TDateKind> custom;
        bool inCellXfs = false;
        while (part.next()) {
            QXmlStreamReader& xml = part.xml;
            if (xml.isStartElement()) {
                if (xml.name() == QLatin1String("numFmt")) {
                    custom.insert(
                        AttributeByLocalName(xml.attributes(), QLatin1String("numFmtId")).toInt(),
                        FormatKind(AttributeByLocalName(xml.attributes(), QLatin1String("formatCode"))));
                } else if (xml.name() == QLatin1String("cellXfs")) {
                    inCellXfs = true;
                } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                    const int id = AttributeByLocalName(xml.attributes(), QLatin1String("numFmtId")).toInt();
                    styles_.push_back(custom.contains(id) ? custom.value(id) : BuiltInFormatKind(id));
                    if (styles_.size() > 1'000'000) {
                        SetError(errorText, kHostile);
                        return false;
                    }
                }
            } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
                inCellXfs = false;
            }
        }
        if (!part.error().isEmpty()) {
            SetError(errorText, part.error());
            return false;
        }
        return true;
    }

    bool readSharedStrings(QString* errorText) {
        sharedLoaded_ = true;
        if (sharedStringsPart_.isEmpty())
            sharedStringsPart_ = QStringLiteral("xl/sharedStrings.xml");
        TPartStream part(archive_, sharedStringsPart_);
        if (part.missing())
            return true;
        if (!part.ok()) {
            SetError(errorText, part.error());
            return false;
        }
        QString text;
        while (part.next()) {
            if (part.xml.isStartElement() && part.xml.name() == QLatin1String("si")) {
                if (!ReadStringItem(part, &text))
                    break;
                shared_ << text;
            }
        }
        if (!part.error().isEmpty()) {
            SetError(errorText, part.error());
            return false;
        }
        return true;
    }

    // A cell's value as text; broken is set on a reference to a missing string.
    QString cellText(const QString& type, const QString& value, int style, bool* broken) const {
        if (type == QLatin1String("s")) {
            if (value.trimmed().isEmpty())
                return {};
            bool ok = false;
            const int index = value.trimmed().toInt(&ok);
            if (!ok || index < 0 || index >= shared_.size()) {
                *broken = true;
                return {};
            }
            return shared_[index];
        }
        if (type == QLatin1String("inlineStr"))
            return value;
        if (type == QLatin1String("str") || type == QLatin1String("e"))
            return DecodeEscapes(value);
        if (type == QLatin1String("b"))
            return value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        if (type == QLatin1String("d"))
            return IsoCellText(value.trimmed());
        const QString number = value.trimmed();
        if (number.isEmpty())
            return {};
        const TDateKind kind = style >= 0 && static_cast<size_t>(style) < styles_.size()
                                   ? styles_[static_cast<size_t>(style)]
                                   : TDateKind::None;
        bool ok = false;
        const double parsed = number.toDouble(&ok);
        if (!ok)
            return number;
        if (kind != TDateKind::None) {
            const QString date = SerialDateText(parsed, date1904_, kind == TDateKind::Time);
            if (!date.isEmpty())
                return date;
        }
        // Whole numbers as written keep every digit (leading zeros aside).
        const qsizetype sign = number.startsWith(u'-') ? 1 : 0;
        const qsizetype digits = number.size() - sign;
        bool whole = digits >= 1 && digits <= 15;
        for (qsizetype i = sign; whole && i < number.size(); ++i)
            whole = number[i] >= u'0' && number[i] <= u'9';
        if (whole)
            return QString::number(number.toLongLong());
        return NumberText(parsed);
    }

    zip_t* archive_ = nullptr;
    QStringList names_;
    QStringList parts_;
    QString sharedStringsPart_;
    QString stylesPart_;
    bool sharedLoaded_ = false;
    QStringList shared_;
    std::vector<TDateKind> styles_;
    bool date1904_ = false;
};

// ---------------------------------------------------------------------------
// BIFF (.xls) through FreeXL.

class TWorkbook::TXlsImpl : public TWorkbook::TImpl {
public:
    ~TXlsImpl() override {
        if (handle_)
            freexl_close(handle_);
    }

    bool open(const QString& file, bool encryptedPackage, QString* errorText) {
        const int result = freexl_open(QFile::encodeName(file).constData(), &handle_);
        if (result != FREEXL_OK || !handle_) {
            // FreeXL says OK without a handle for some files it cannot read.
            if (handle_) {
                freexl_close(handle_);
                handle_ = nullptr;
            }
            if (encryptedPackage)
                SetError(errorText, kEncrypted);
            else if (result == FREEXL_OK)
                SetError(errorText, QStringLiteral("不能读取这个xls文件，请在Excel中另存为xlsx格式后再打开"));
            else
                SetError(errorText, kDamaged);
            return false;
        }
        unsigned int info = 0;
        if (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
            info == FREEXL_BIFF_OBFUSCATED) {
            SetError(errorText, kEncrypted);
            return false;
        }
        unsigned int count = 0;
        if (freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) {
            SetError(errorText, kDamaged);
            return false;
        }
        for (unsigned int i = 0; i < count && i < 65535; ++i) {
            const char* name = nullptr;
            if (freexl_get_worksheet_name(handle_, static_cast<unsigned short>(i), &name) != FREEXL_OK) {
                SetError(errorText, kDamaged);
                return false;
            }
            names_ << QString::fromUtf8(name ? name : "");
        }
        return true;
    }

    QStringList sheetNames() const override { return names_; }

    bool readRows(int sheet, const TRowHandler& onRow, QString* errorText) override {
        if (sheet < 0 || sheet >= names_.size()) {
            SetError(errorText, QStringLiteral("没有这个工作表"));
            return false;
        }
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(handle_, static_cast<unsigned short>(sheet)) != FREEXL_OK ||
            freexl_worksheet_dimensions(handle_, &rows, &columns) != FREEXL_OK) {
            SetError(errorText, kDamaged);
            return false;
        }
        if (rows > static_cast<unsigned int>(kMaxRows) || columns > kMaxColumns) {
            SetError(errorText, kHostile);
            return false;
        }
        TSheetRow row;
        for (unsigned int r = 0; r < rows; ++r) {
            row.number = static_cast<int>(r) + 1;
            row.cells.clear();
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue cell;
                if (freexl_get_cell_value(handle_, r, c, &cell) != FREEXL_OK) {
                    SetError(errorText, kDamaged);
                    return false;
                }
                QString text;
                switch (cell.type) {
                case FREEXL_CELL_INT:
                    text = QString::number(cell.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    text = NumberText(cell.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    text = QString::fromUtf8(cell.value.text_value ? cell.value.text_value : "");
                    break;
                default:
                    break;
                }
                if (text.isEmpty())
                    continue;
                while (row.cells.size() < c)
                    row.cells << QString();
                row.cells << text;
            }
            if (!row.cells.isEmpty() && !onRow(row))
                return true;
        }
        return true;
    }

private:
    const void* handle_ = nullptr;
    QStringList names_;
};

// ---------------------------------------------------------------------------

TWorkbook::TWorkbook() = default;
TWorkbook::~TWorkbook() = default;

TWorkbook::TLimits& TWorkbook::limits() {
    static TLimits values;
    return values;
}

bool TWorkbook::open(const QString& file, QString* errorText) {
    close();
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        SetError(errorText, QStringLiteral("不能打开文件，请确保文件没被其他程序打开"));
        return false;
    }
    const QByteArray head = input.read(8);
    if (head.startsWith(QByteArrayLiteral("PK\x03\x04"))) {
        input.close();
        auto impl = std::make_unique<TXlsxImpl>();
        if (!impl->open(file, errorText))
            return false;
        impl_ = std::move(impl);
        return true;
    }
    if (head == QByteArrayLiteral("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
        // A compound file that holds an "EncryptionInfo" stream is a
        // password-protected Office Open XML workbook.
        const QByteArray body = input.read(16 * 1024 * 1024);
        input.close();
        const QByteArray marker =
            QByteArray::fromRawData(reinterpret_cast<const char*>(u"EncryptionInfo"),
                                    static_cast<qsizetype>(sizeof(u"EncryptionInfo") - 2));
        const bool encrypted = body.contains(marker);
        auto impl = std::make_unique<TXlsImpl>();
        if (!impl->open(file, encrypted, errorText))
            return false;
        impl_ = std::move(impl);
        return true;
    }
    SetError(errorText, kNotWorkbook);
    return false;
}

void TWorkbook::close() {
    impl_.reset();
}

bool TWorkbook::isOpen() const {
    return impl_ != nullptr;
}

QStringList TWorkbook::sheetNames() const {
    return impl_ ? impl_->sheetNames() : QStringList();
}

bool TWorkbook::readRows(int sheet, const TRowHandler& onRow, QString* errorText) {
    if (!impl_) {
        SetError(errorText, QStringLiteral("没有打开文件"));
        return false;
    }
    return impl_->readRows(sheet, onRow, errorText);
}

bool TWorkbook::readTable(int sheet, TSheetTable* table, QString* errorText) {
    *table = TSheetTable();
    bool header = true;
    int headerRow = 0;
    int width = 0;
    qint64 cellSlots = 0;
    const qint64 maxCells = limits().maxCells;
    bool tooBig = false;
    const bool ok = readRows(
        sheet,
        [&](const TSheetRow& row) {
            if (header) {
                header = false;
                headerRow = row.number;
                table->columns = row.cells;
                width = static_cast<int>(row.cells.size());
                return true;
            }
            // Empty rows inside the used range are rows too.
            const int expected = headerRow + 1 + static_cast<int>(table->rows.size());
            for (int number = expected; number < row.number; ++number)
                table->rows.push_back(TSheetRow{number, {}});
            table->rows.push_back(row);
            width = std::max(width, static_cast<int>(row.cells.size()));
            cellSlots += std::max<qsizetype>(row.cells.size(), 1) + (row.number - expected);
            if (cellSlots > maxCells) {
                tooBig = true;
                return false;
            }
            return true;
        },
        errorText);
    if (tooBig) {
        *table = TSheetTable();
        SetError(errorText, QStringLiteral("表格太大，不能读取"));
        return false;
    }
    if (!ok) {
        *table = TSheetTable();
        return false;
    }
    for (int column = 0; column < width; ++column) {
        if (column >= table->columns.size())
            table->columns << QString();
        if (table->columns[column].trimmed().isEmpty())
            table->columns[column] = DefaultColumnName(column);
    }
    return true;
}

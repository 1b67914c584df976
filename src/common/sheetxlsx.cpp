// The Office Open XML (.xlsx) part of the workbook reader: a zip package of
// XML parts, read part by part as a stream with libzip and QXmlStreamReader,
// its sizes checked on what is really inflated.
#include "common/sheetxlsxparts.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>

namespace {

// Reads one .xlsx package that stays open in archive_ for the source's whole life. open must
// succeed before sheetNames or readRows are used. Every part is read through a TPartStream on
// archive_.
class TXlsxSource : public TSheetSource {
public:
    // zip_discard closes the archive without writing anything back to it, which fits a package
    // opened read-only.
    ~TXlsxSource() override {
        if (archive_)
            zip_discard(archive_);
    }

    // The order matters. The root relations name the workbook part, the workbook's relations give
    // each sheet's target and type, the workbook part lists the sheets, and the styles come last.
    bool open(const QString& file, QString* errorText) {
        int code = 0;
        archive_ = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &code);
        if (!archive_) {
            SetSheetError(errorText, SheetText::kDamaged);
            return false;
        }
        // This path is used when the package has no root relations, or when none of them has a
        // type ending in officeDocument.
        QString workbook = QStringLiteral("xl/workbook.xml");
        QHash<QString, QString> rootRels;
        // With no targets map, readRelations keys rootRels by relationship type, with the resolved
        // target as the value.
        if (!readRelations(QStringLiteral("_rels/.rels"), QString(), &rootRels, nullptr, errorText))
            return false;
        for (auto it = rootRels.cbegin(); it != rootRels.cend(); ++it)
            if (it.key().endsWith(QLatin1String("/officeDocument")))
                workbook = it.value();
        QHash<QString, QString> targetsById;
        QHash<QString, QString> typesById;
        // For example, "xl/workbook.xml" gives folder "xl/" and relsName
        // "xl/_rels/workbook.xml.rels". Targets inside that file are resolved against "xl/".
        const QString folder = PartFolder(workbook);
        const QString relsName =
            folder + QStringLiteral("_rels/") + workbook.mid(folder.size()) + QStringLiteral(".rels");
        if (!readRelations(relsName, folder, &typesById, &targetsById, errorText))
            return false;
        // readRelations keyed the first map by type for the root; here by id.
        for (auto it = typesById.cbegin(); it != typesById.cend(); ++it) {
            // Types are matched by their last path segment, so the full type URI before it does
            // not matter. When no relation matches, the part path stays empty and a default path
            // is filled in later.
            if (it.value().endsWith(QLatin1String("/sharedStrings")))
                sharedStringsPart_ = targetsById.value(it.key());
            else if (it.value().endsWith(QLatin1String("/styles")))
                stylesPart_ = targetsById.value(it.key());
        }
        // Holds the sheets in workbook order. An id stays empty when the sheet element has no
        // namespaced id attribute.
        std::vector<std::pair<QString, QString>> listed; // name, relationship id
        {
            // The block ends the workbook part's stream before the sheet parts are probed.
            TPartStream part(archive_, workbook);
            // A package without a workbook part is taken to be some other file, not a damaged
            // workbook.
            if (part.missing() || !part.ok()) {
                SetSheetError(errorText, part.missing() ? SheetText::kNotWorkbook : part.error());
                return false;
            }
            while (part.next()) {
                if (!part.xml.isStartElement())
                    continue;
                if (part.xml.name() == QLatin1String("workbookPr")) {
                    const QString value =
                        AttributeByLocalName(part.xml.attributes(), QLatin1String("date1904"));
                    // Both "1" and any casing of "true" turn on the 1904 date base. Anything else,
                    // including no attribute, leaves the 1900 base.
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
                SetSheetError(errorText, part.error());
                return false;
            }
        }
        // names_ and parts_ are appended together, so a sheet index passed to readRows picks the
        // same entry in both.
        for (const auto& [name, id] : listed) {
            const QString type = typesById.value(id);
            if (!type.endsWith(QLatin1String("/worksheet")))
                continue; // chart and macro sheets hold no rows
            const QString target = targetsById.value(id);
            // The probe only tests whether the part exists. A part that exists but breaks a size
            // limit is still listed here, and is refused when readRows opens it.
            TPartStream probe(archive_, target);
            if (probe.missing())
                continue;
            names_ << name;
            parts_ << target;
        }
        // A workbook that lists no sheets at all opens with an empty list. A workbook whose listed
        // sheets are all charts, macro sheets or missing parts is refused.
        if (names_.isEmpty() && !listed.empty()) {
            SetSheetError(errorText, SheetText::kDamaged + QStringLiteral("：工作簿中找不到工作表"));
            return false;
        }
        return readStyles(errorText);
    }

    QStringList sheetNames() const override { return names_; }

    // Rows are streamed to onRow in file order. If onRow returns false, reading stops and the call
    // still returns true.
    bool readRows(int sheet, const TWorkbook::TRowHandler& onRow, QString* errorText) override {
        if (sheet < 0 || sheet >= parts_.size()) {
            SetSheetError(errorText, SheetText::kNoSheet);
            return false;
        }
        // Shared strings are loaded on the first readRows call rather than in open, so a caller
        // that only asks for sheet names never inflates them.
        if (!sharedLoaded_ && !readSharedStrings(errorText))
            return false;
        TPartStream part(archive_, parts_[sheet]);
        if (part.missing() || !part.ok()) {
            SetSheetError(errorText, part.missing() ? SheetText::kDamaged : part.error());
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
        // Trailing empty cells are trimmed. A row left with no cells is skipped without calling
        // onRow. The lambda returns onRow's answer, so a false answer ends the read.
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
                    // A row without an r attribute takes the next number, so rows r="3" followed
                    // by one with no r give 3 and then 4. Numbers must rise strictly, so a
                    // repeated number is refused.
                    int number = lastRow + 1;
                    if (!r.isEmpty()) {
                        bool ok = false;
                        number = r.toInt(&ok);
                        if (!ok || number < 1 || number > kSheetMaxRows) {
                            SetSheetError(errorText,
                                          SheetText::kDamaged + QStringLiteral("：行号超出范围(") + r + u')');
                            return false;
                        }
                    }
                    if (number <= lastRow) {
                        SetSheetError(errorText, SheetText::kDamaged + QStringLiteral("：行的次序不正确(") +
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
                    // A cell without a reference takes the column after the previous cell. Cells
                    // at C5 and then one with no r give columns 2 and 3. The row part of a
                    // reference is parsed but not used.
                    column = nextColumn;
                    if (!ref.isEmpty()) {
                        int refRow = 0;
                        if (!ParseCellRef(ref, &column, &refRow)) {
                            SetSheetError(errorText, SheetText::kDamaged +
                                                         QStringLiteral("：单元格位置超出范围(") +
                                                         ref.left(20) + u')');
                            return false;
                        }
                    }
                    if (column >= kSheetMaxColumns) {
                        SetSheetError(errorText,
                                      SheetText::kDamaged + QStringLiteral("：单元格位置超出范围"));
                        return false;
                    }
                    nextColumn = column + 1;
                    // A missing or non-numeric s attribute gives style 0.
                    style = AttributeByLocalName(attributes, QLatin1String("s")).toInt();
                    type = AttributeByLocalName(attributes, QLatin1String("t"));
                    value.clear();
                    inCell = true;
                } else if (inCell && name == QLatin1String("v")) {
                    inValue = true;
                } else if (inCell && name == QLatin1String("is")) {
                    // ReadStringItem consumes everything up to the closing is tag, so that end
                    // element never reaches this loop. Its text replaces any v value seen so far.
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
                        SetSheetError(errorText,
                                      SheetText::kDamaged + QStringLiteral("：共享字符串编号超出范围"));
                        return false;
                    }
                    // An empty cell leaves a gap that resize fills with empty strings. Because a
                    // reference may point back to an earlier column, an existing slot is
                    // overwritten rather than appended.
                    if (!text.isEmpty()) {
                        if (row.cells.size() < column)
                            row.cells.resize(column);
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
                // A value can arrive as several character tokens, for example around an entity, so
                // the pieces are joined.
                value += xml.text();
            }
        }
        // After the loop, an empty error means the document ended normally.
        if (!part.error().isEmpty()) {
            SetSheetError(errorText, part.error());
            return false;
        }
        return true;
    }

private:
    // Reads a relationship part: by type (root) or by id (with targets).
    bool readRelations(const QString& name, const QString& folder, QHash<QString, QString>* first,
                       QHash<QString, QString>* targets, QString* errorText) {
        TPartStream part(archive_, name);
        // If the part is missing, the maps stay empty, so the default workbook, styles and
        // shared-strings paths are used.
        if (part.missing())
            return true; // the defaults apply
        if (!part.ok()) {
            SetSheetError(errorText, part.error());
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
            // The mode is chosen by targets. With it, first maps id to type and targets maps id to
            // resolved path. Without it, first maps type to path.
            if (targets) {
                first->insert(id, type);
                targets->insert(id, target);
            } else {
                first->insert(type, target);
            }
        }
        if (!part.error().isEmpty()) {
            SetSheetError(errorText, part.error());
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
            SetSheetError(errorText, part.error());
            return false;
        }
        QHash<int, TDateKind> custom;
        bool inCellXfs = false;
        while (part.next()) {
            QXmlStreamReader& xml = part.xml;
            if (xml.isStartElement()) {
                // A numFmt is recorded only if it was read before the xf that uses it. An xf
                // naming an id not yet in custom falls back to the built-in table.
                if (xml.name() == QLatin1String("numFmt")) {
                    custom.insert(
                        AttributeByLocalName(xml.attributes(), QLatin1String("numFmtId")).toInt(),
                        FormatKind(AttributeByLocalName(xml.attributes(), QLatin1String("formatCode"))));
                } else if (xml.name() == QLatin1String("cellXfs")) {
                    // Only xf entries inside cellXfs are collected. Their position is what a
                    // cell's s attribute indexes, so styles_[i] is the kind for s="i".
                    inCellXfs = true;
                } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                    const int id = AttributeByLocalName(xml.attributes(), QLatin1String("numFmtId")).toInt();
                    styles_.push_back(custom.contains(id) ? custom.value(id) : BuiltInFormatKind(id));
                    // The cap stops a styles part with an endless run of xf entries from growing
                    // styles_ without bound.
                    if (styles_.size() > 1'000'000) {
                        SetSheetError(errorText, SheetText::kHostile);
                        return false;
                    }
                }
            } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
                inCellXfs = false;
            }
        }
        if (!part.error().isEmpty()) {
            SetSheetError(errorText, part.error());
            return false;
        }
        return true;
    }

    // Loads the shared strings once; a failure stays (later sheets are
    // refused the same way rather than read with strings missing).
    bool readSharedStrings(QString* errorText) {
        // The result of the first attempt is kept. After a failure shared_ is cleared, and every
        // later call returns the same error.
        if (!sharedLoaded_) {
            sharedLoaded_ = true;
            sharedError_ = loadSharedStrings();
            if (!sharedError_.isEmpty())
                shared_.clear();
        }
        if (sharedError_.isEmpty())
            return true;
        SetSheetError(errorText, sharedError_);
        return false;
    }

    // The strings as they are read count against their cap.
    QString loadSharedStrings() {
        if (sharedStringsPart_.isEmpty())
            sharedStringsPart_ = QStringLiteral("xl/sharedStrings.xml");
        TPartStream part(archive_, sharedStringsPart_);
        if (part.missing())
            return {};
        if (!part.ok())
            return part.error();
        const qint64 maxBytes = TWorkbook::limits().maxSharedStringBytes;
        qint64 bytes = 0;
        QString text;
        while (part.next()) {
            // A break here leaves the loop with part.error() set, and that error is returned.
            if (part.xml.isStartElement() && part.xml.name() == QLatin1String("si")) {
                if (!ReadStringItem(part, &text))
                    break;
                // This is an estimate of memory per string, not of file bytes. With a 24-byte
                // QString, a 10-character string counts 24 + 32 + 20 = 76.
                bytes += static_cast<qint64>(sizeof(QString)) + 32 + 2 * text.size();
                if (bytes > maxBytes)
                    return SheetText::kTooLarge;
                shared_ << text;
            }
        }
        // An empty return means success, including a part that ended normally.
        return part.error();
    }

    // A cell's value as text; broken is set on a reference to a missing string.
    QString cellText(const QString& type, const QString& value, int style, bool* broken) const {
        // A shared-string cell holds an index into shared_. A blank value gives an empty cell,
        // while a non-number or out-of-range index sets broken.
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
        // A boolean cell reads TRUE only for "1". Any other value, including an empty one, reads
        // FALSE.
        if (type == QLatin1String("b"))
            return value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        if (type == QLatin1String("d"))
            return IsoCellText(value.trimmed());
        const QString number = value.trimmed();
        if (number.isEmpty())
            return {};
        // A style index outside styles_, or a workbook with no styles part, leaves the number
        // undated.
        const TDateKind kind = style >= 0 && static_cast<size_t>(style) < styles_.size()
                                   ? styles_[static_cast<size_t>(style)]
                                   : TDateKind::None;
        bool ok = false;
        const double parsed = number.toDouble(&ok);
        // Text that does not parse as a number is returned as it stands.
        if (!ok)
            return number;
        if (kind != TDateKind::None) {
            const QString date = SerialDateText(parsed, date1904_, kind == TDateKind::Time);
            // An empty date text falls through, so the value is shown as a number.
            if (!date.isEmpty())
                return date;
        }
        // Whole numbers as written keep every digit (leading zeros aside).
        const qsizetype sign = number.startsWith(u'-') ? 1 : 0;
        const qsizetype digits = number.size() - sign;
        // Up to 15 plain digits keep their exact value. "00123" gives "123" and "-42" stays "-42".
        // A 16-digit or fractional value goes through NumberText instead.
        bool whole = digits >= 1 && digits <= 15;
        for (qsizetype i = sign; whole && i < number.size(); ++i)
            whole = number[i] >= u'0' && number[i] <= u'9';
        if (whole)
            return QString::number(number.toLongLong());
        return NumberText(parsed);
    }

    // The archive is owned by this source and closed by the destructor.
    zip_t* archive_ = nullptr;
    QStringList names_;
    QStringList parts_;
    QString sharedStringsPart_;
    QString stylesPart_;
    bool sharedLoaded_ = false;
    QString sharedError_;
    // Filled once by loadSharedStrings and indexed by cellText.
    QStringList shared_;
    std::vector<TDateKind> styles_;
    // Set from workbookPr in open and passed to SerialDateText for dated cells.
    bool date1904_ = false;
};

} // namespace

// On failure the partly opened source is destroyed, closing the archive, and errorText holds the
// message set by open.
std::unique_ptr<TSheetSource> OpenXlsxSource(const QString& file, QString* errorText) {
    auto source = std::make_unique<TXlsxSource>();
    if (!source->open(file, errorText))
        return nullptr;
    return source;
}

#pragma once
// Pieces of the .xlsx reader: one part of a zip package streamed into an
// XML reader under the size limits, and the small parsers of the format
// (relationship targets, "_xHHHH_" escapes, cell references, date formats).
#include "common/sheetsource.h"

#include <QStringView>
#include <QXmlStreamReader>

#include <zip.h>

// Folder part of a package path ("xl/workbook.xml" -> "xl/").
QString PartFolder(const QString& part);
// A relationship target resolved against the folder of its source part.
QString ResolveTarget(const QString& folder, const QString& target);
QString AttributeByLocalName(const QXmlStreamAttributes& attributes, QLatin1String name);
// "_xHHHH_" escapes of the file format: characters XML cannot carry.
QString DecodeEscapes(const QString& text);
// Cell reference "AB12" -> column (0-based) and row (1-based); false when
// malformed or outside a worksheet.
bool ParseCellRef(QStringView ref, int* column, int* row);

enum class TDateKind { None, Date, Time };
// Whether a number format shows a date or a time.
TDateKind FormatKind(const QString& code);
TDateKind BuiltInFormatKind(int id);
// ISO text of a cell of type "d" in the form the rest of the client reads.
QString IsoCellText(const QString& text);

// One part of the package fed to an XML reader in pieces, with the size
// limits checked on what is really inflated, not on what the zip declares.
class TPartStream {
public:
    TPartStream(zip_t* archive, const QString& name);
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
    bool next();

    QXmlStreamReader xml;

private:
    bool feed();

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
bool ReadStringItem(TPartStream& part, QString* text);

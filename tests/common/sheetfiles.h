#pragma once
// Workbooks for tests, written by real writers: libxlsxwriter in the test
// process, openpyxl and xlwt through Debian's Python; and zip packages put
// together part by part for damaged and hostile cases. Also the path of the
// real-world fixtures beside the source tree.
#include "testsupport.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QVariant>

#include <xlsxwriter.h>
#include <zip.h>

#include <vector>

// A cell to write: QString text, double number, QDate date, null = empty.
using TTestRow = std::vector<QVariant>;

inline QString RealWorldFile(const QString& relative) {
    return QDir::cleanPath(SourceFolder() + QStringLiteral("/../shared/fixtures/realworld/") + relative);
}

inline bool HaveRealWorldFixtures() {
    return QFile::exists(RealWorldFile(QStringLiteral("INDEX.json")));
}

// One sheet per entry (name, rows) written by libxlsxwriter.
inline bool WriteXlsxWriterBook(const QString& file,
                                const std::vector<std::pair<QString, std::vector<TTestRow>>>& sheets) {
    const QByteArray path = QFile::encodeName(file);
    lxw_workbook* book = workbook_new(path.constData());
    if (!book)
        return false;
    lxw_format* dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "yyyy-mm-dd");
    for (const auto& [name, rows] : sheets) {
        const QByteArray sheetName = name.toUtf8();
        lxw_worksheet* sheet = workbook_add_worksheet(book, sheetName.constData());
        for (size_t r = 0; r < rows.size(); ++r) {
            for (size_t c = 0; c < rows[r].size(); ++c) {
                const QVariant& cell = rows[r][c];
                const auto row = static_cast<lxw_row_t>(r);
                const auto col = static_cast<lxw_col_t>(c);
                if (cell.typeId() == QMetaType::QString) {
                    const QByteArray text = cell.toString().toUtf8();
                    worksheet_write_string(sheet, row, col, text.constData(), nullptr);
                } else if (cell.typeId() == QMetaType::Double || cell.typeId() == QMetaType::LongLong ||
                           cell.typeId() == QMetaType::Int) {
                    worksheet_write_number(sheet, row, col, cell.toDouble(), nullptr);
                } else if (cell.typeId() == QMetaType::QDate) {
                    const QDate date = cell.toDate();
                    lxw_datetime when = {date.year(), date.month(), date.day(), 0, 0, 0.0};
                    worksheet_write_datetime(sheet, row, col, &when, dateFormat);
                }
            }
        }
    }
    return workbook_close(book) == LXW_NO_ERROR;
}

// Runs a Python script with Debian's interpreter (openpyxl, xlwt); the
// rows are passed as JSON-like literals by the caller's script.
inline bool RunPython(const QString& script, const QStringList& arguments, QString* output = nullptr) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    if (!python.waitForFinished(60000))
        return false;
    if (output)
        *output = QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError());
    return python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

// A zip package of the given parts (stored compressed).
inline bool WritePackage(const QString& file, const QMap<QString, QByteArray>& parts) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    std::vector<QByteArray> keep;
    keep.reserve(static_cast<size_t>(parts.size()));
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        keep.push_back(it.value());
        zip_source_t* source = zip_source_buffer(archive, keep.back().constData(),
                                                 static_cast<zip_uint64_t>(keep.back().size()), 0);
        if (!source || zip_file_add(archive, it.key().toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

// The smallest workbook package around one worksheet's XML.
inline QMap<QString, QByteArray> MinimalWorkbook(const QByteArray& sheetXml) {
    return {
        {QStringLiteral("xl/workbook.xml"),
         QByteArrayLiteral("<?xml version=\"1.0\"?><workbook "
                           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                           "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         QByteArrayLiteral(
             "<?xml version=\"1.0\"?><Relationships "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
             "Target=\"worksheets/sheet1.xml\"/></Relationships>")},
        {QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml},
    };
}

inline QByteArray SheetXml(const QByteArray& sheetData, const QByteArray& before = {}) {
    return QByteArrayLiteral("<?xml version=\"1.0\"?>") + before +
           QByteArrayLiteral(
               "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">") +
           sheetData + QByteArrayLiteral("</worksheet>");
}

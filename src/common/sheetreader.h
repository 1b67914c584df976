#pragma once
// Reads the sheets of a spreadsheet workbook as rows of text, the way every
// window that opens a workbook sees them: the sheets by name, the first
// used row as the header, columns by position, every value as text (a
// number as its digits, a date by its cell style as "yyyy-MM-dd" or
// "yyyy-MM-dd HH:mm:ss", a boolean as TRUE/FALSE).
//
// The kind of file is told by its content, not its name: a zip package is
// read as an Office Open XML workbook (.xlsx) by our own streaming reader,
// an OLE compound file as a BIFF workbook (.xls) through FreeXL. Damaged,
// encrypted and hostile files (zip bombs, cell references out of range, XML
// with a DTD) are refused with a text for the operator, never a crash.
//
// No widgets; any thread, one workbook object per thread.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// One row of a sheet: its number in the sheet (1-based) and its cells from
// column A on (trailing empty cells left out).
struct TSheetRow {
    int number = 0;
    QStringList cells;
};

// A whole sheet read into memory: the header's column names and the rows
// below it. Rows between the header and the last used row are all there,
// empty ones included, so row i of `rows` is sheet row header + 1 + i.
struct TSheetTable {
    QStringList columns;
    std::vector<TSheetRow> rows;
    // The cell of a row by column position; empty beyond the row's cells.
    QString cell(size_t row, int column) const;
};

class TWorkbook {
public:
    TWorkbook();
    ~TWorkbook();
    TWorkbook(const TWorkbook&) = delete;
    TWorkbook& operator=(const TWorkbook&) = delete;

    // Opens the workbook and reads its sheet list; false with the reason.
    bool open(const QString& file, QString* errorText);
    void close();
    bool isOpen() const;
    QStringList sheetNames() const;

    // Streams the used rows of a sheet in order (rows without any value are
    // left out). onRow returns false to stop early. False with the reason
    // when the sheet cannot be read; rows already delivered stay delivered.
    using TRowHandler = std::function<bool(const TSheetRow& row)>;
    bool readRows(int sheet, const TRowHandler& onRow, QString* errorText);

    // Reads a sheet as header and rows. False with the reason.
    bool readTable(int sheet, TSheetTable* table, QString* errorText);

    // Limits that keep a hostile file from exhausting the machine; the
    // defaults suit any real workbook. Exposed for tests.
    struct TLimits {
        qint64 maxPartSize = 512LL * 1024 * 1024; // uncompressed bytes of one part
        qint64 maxRatio = 200;                    // uncompressed / compressed, for parts over 1 MB
        qint64 maxCells = 50'000'000;             // cell slots of a table read into memory
    };
    static TLimits& limits();

private:
    class TImpl;
    class TXlsxImpl;
    class TXlsImpl;
    std::unique_ptr<TImpl> impl_;
};

// The name Excel gives a column with an empty header cell: "F" + position (from 1).
QString DefaultColumnName(int column);

// A number as a cell shows it with the General format: whole numbers as
// their digits (never 1.38e10), others with up to 15 significant digits.
QString NumberText(double value);

// A date serial of a workbook as text: "yyyy-MM-dd" for a whole day,
// "yyyy-MM-dd HH:mm:ss" otherwise; timeOnly gives elapsed "HH:mm:ss" (hours
// may exceed 24). Empty when the serial is out of range.
QString SerialDateText(double serial, bool date1904, bool timeOnly);

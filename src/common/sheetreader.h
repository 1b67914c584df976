#pragma once
// Reads the sheets of a spreadsheet workbook as rows of text, the way every
// window that opens a workbook sees them: the sheets by name, the first
// used row as the header, columns by position, every value as text (a
// number as its digits, a date by its cell style as "yyyy-MM-dd" or
// "yyyy-MM-dd HH:mm:ss", a boolean as TRUE/FALSE).
//
// The kind of file is told by its content, not its name: a zip package is
// read as an Office Open XML workbook (.xlsx) by our own streaming reader,
// an OLE compound file as a BIFF workbook (.xls) through FreeXL, which runs
// in a helper process of its own (wrenxls, beside the running program)
// under limits on memory and time: FreeXL has faults on damaged files, and
// a crash or a hang there ends the helper, never the program. Damaged,
// encrypted and hostile files (zip bombs, cell references out of range, XML
// with a DTD, sheets that would fill the memory) are refused with a text
// for the operator, never a crash.
//
// No widgets; any thread, one workbook object per thread. A read waits for
// its answer (for an .xls at most the helper's time limit).
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TSheetSource;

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
        // Memory a table read into memory may take, and the shared strings
        // of a package: counted as they are read, refused ("表格太大") at
        // the cap, before the memory is spent.
        qint64 maxTableBytes = 192LL * 1024 * 1024;
        qint64 maxSharedStringBytes = 64LL * 1024 * 1024;
        // The .xls helper: address space, processor seconds, and the time
        // on the clock one open or sheet may take.
        qint64 xlsMemoryBytes = 1024LL * 1024 * 1024;
        int xlsCpuSeconds = 20;
        int xlsMilliseconds = 30000;
    };
    static TLimits& limits();

private:
    std::unique_ptr<TSheetSource> impl_;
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

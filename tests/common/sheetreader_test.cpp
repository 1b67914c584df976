// The workbook reader on real files from other programs, on files written
// here by three independent writers, and on damaged and hostile packages.
#include "common/sheetreader.h"
#include "common/textdecode.h"
#include "sheetfiles.h"

#include <QElapsedTimer>
#include <QMap>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Every used cell of a sheet by its reference ("A1").
QMap<QString, QString> Cells(TWorkbook& book, int sheet, QString* error) {
    // Collects only non-empty cells; cells.value() on a missing reference gives an empty string,
    // so expecting "" and a cell being absent look the same.
    QMap<QString, QString> cells;
    book.readRows(
        sheet,
        [&](const TSheetRow& row) {
            for (int column = 0; column < row.cells.size(); ++column) {
                if (row.cells[column].isEmpty())
                    continue;
                QString name;
                // Column index to letters in bijective base 26: column 0 gives n=1, so "A". Column
                // 25 gives n=26, so "Z". Column 26 gives n=27: first (26)%26=0 prepends "A", then
                // n=1 prepends another "A", making "AA".
                for (int n = column + 1; n > 0; n = (n - 1) / 26)
                    name.prepend(QChar(u'A' + (n - 1) % 26));
                cells.insert(name + QString::number(row.number), row.cells[column]);
            }
            return true;
        },
        error);
    return cells;
}

// One fixture case: a file under the real-world folder, the sheet to read, the cells it must hold,
// or a fragment the refusal text must contain.
struct TRealCase {
    const char* file;
    const char* sheet;                                      // null = the first
    std::vector<std::pair<const char*, const char*>> cells; // expected cells
    const char* error;                                      // a part of the refusal; null = reads
};

// Names the case by its file (and sheet), so the test's name is stable and readable.
void PrintTo(const TRealCase& c, std::ostream* out) {
    *out << c.file;
    if (c.sheet)
        *out << ':' << c.sheet;
}

class RealWorldBooks : public ::testing::TestWithParam<TRealCase> {};

// Skipped, not failed, when the fixture folder is absent.
TEST_P(RealWorldBooks, ReadAsTheIndexExpectsOrRefuseClearly) {
    if (!HaveRealWorldFixtures())
        GTEST_SKIP() << "../shared/fixtures/realworld is not there";
    const TRealCase& c = GetParam();
    TWorkbook book;
    QString error;
    const bool opened = book.open(RealWorldFile(QString::fromUtf8(c.file)), &error);
    int sheet = 0;
    // indexOf gives -1 for an unknown sheet name; reading is then skipped, and ASSERT_GE below
    // lists the names that do exist.
    if (opened && c.sheet)
        sheet = static_cast<int>(book.sheetNames().indexOf(QString::fromUtf8(c.sheet)));
    QMap<QString, QString> cells;
    if (opened && sheet >= 0)
        cells = Cells(book, sheet, &error);
    // For refusal cases it does not matter whether open or the row read failed: a failed open
    // skips the read, so error holds whichever step refused.
    if (c.error) {
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << c.file << ": " << error.toStdString();
        return;
    }
    ASSERT_TRUE(opened) << c.file << ": " << error.toStdString();
    ASSERT_GE(sheet, 0) << c.sheet << " in " << book.sheetNames().join(u',').toStdString();
    // A successful read must also leave the error text empty.
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // Converting to std::string makes a mismatch print readable UTF-8 instead of a QString dump.
    for (const auto& [ref, value] : c.cells)
        EXPECT_EQ(cells.value(QString::fromUtf8(ref)).toStdString(), value) << c.file << " " << ref;
}

// The expected values fix how cells read. Long digit strings and 11- or 13-digit numbers show
// without exponent. Dates appear as yyyy-MM-dd, including a 1904-based book where A3 is a duration
// of 255 hours. _x000D_ becomes a carriage return, rich-text runs are joined, and empty rows and
// columns keep later cells in their positions. Legacy .xls books read the same way. The last five
// cases must be refused with a recognisable reason: no worksheets, a password, a resave hint or
// not a workbook.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, RealWorldBooks,
    ::testing::Values(
        TRealCase{"spreadsheets/tealeg-xlsx/v3.xlsx", "示例1", {{"D5", "12345678901"}}, nullptr},
        TRealCase{"spreadsheets/tealeg-xlsx/v3.xlsx",
                  "示例3",
                  {{"A5", "萧峰"}, {"B5", "123456789012345678"}, {"C5", "12.34"}, {"D4", "手机号"}},
                  nullptr},
        TRealCase{"spreadsheets/tealeg-xlsx/wpsBlankLineTest.xlsx",
                  nullptr,
                  {{"A1", "编号"}, {"C5", "编号"}},
                  nullptr},
        TRealCase{"spreadsheets/tealeg-xlsx/namespaced.xlsx", nullptr, {{"A1", "w"}, {"M1", "w"}}, nullptr},
        TRealCase{"spreadsheets/tealeg-xlsx/macNumbersTest.xlsx", "主动技能", {{"A1", "编号"}}, nullptr},
        TRealCase{"spreadsheets/roo/numbers-export.xlsx", "Sheet 1", {{"A1", "Sheet 1"}}, nullptr},
        TRealCase{"spreadsheets/tealeg-xlsx/googleDocsTest.xlsx", nullptr, {{"B2", "hello hello"}}, nullptr},
        TRealCase{"spreadsheets/calamine/date_1904.xlsx",
                  nullptr,
                  {{"A1", "2021-01-01"}, {"A2", "2021-01-02"}, {"A3", "255:10:10"}, {"B1", "15"}},
                  nullptr},
        TRealCase{"spreadsheets/tealeg-xlsx/inlineStrings.xlsx",
                  nullptr,
                  {{"B1", "HL Retail - North America - Activity by Day - MTD"},
                   {"B2", "Advertiser: Malformed Industries"}},
                  nullptr},
        TRealCase{"spreadsheets/roo/x000D.xlsx",
                  nullptr,
                  {{"A1", "用例Suite一"},
                   {"I2", "1、用户A抽取卡片\r\n2、用户B抽取卡片\r\n3、用户C抽取卡片\r\n4、用户D抽取卡片"}},
                  nullptr},
        TRealCase{"spreadsheets/calamine/richtext-namespaced.xlsx",
                  nullptr,
                  {{"A1", "inline string\nLine 2\nLine 3"}, {"H1", "shared string\nLine 2\nLine 3"}},
                  nullptr},
        TRealCase{
            "spreadsheets/excelize/OverflowNumericCell.xlsx", nullptr, {{"A1", "8595602512225"}}, nullptr},
        TRealCase{"spreadsheets/tealeg-xlsx/empty_rows.xlsx", "EmptyCols", {{"C1", "C1"}}, nullptr},
        TRealCase{"spreadsheets/tealeg-xlsx/empty_rows.xlsx",
                  "EmptyRowsAndCols",
                  {{"C3", "C3"}, {"D4", "D4"}},
                  nullptr},
        TRealCase{"spreadsheets/roo/strict.xlsx", "Sheet2", {{"A1", "Sheet 2"}}, nullptr},
        TRealCase{"spreadsheets/roo/type_excel.xlsx",
                  "Sheet1",
                  {{"A3", "Date"}, {"F3", "Comment"}, {"A4", "2007-05-07"}, {"B4", "9.25"}},
                  nullptr},
        TRealCase{"spreadsheets/xlrd/ragged.xls",
                  nullptr,
                  {{"A1", "a"}, {"C1", "c"}, {"B4", "h"}, {"D5", "l"}},
                  nullptr},
        TRealCase{
            "spreadsheets/calamine/date_1904.xls", nullptr, {{"A1", "2021-01-01"}, {"B1", "15"}}, nullptr},
        TRealCase{
            "spreadsheets/parseexcel/Test2000J.xls", nullptr, {{"A2", "明治"}, {"A3", "大正"}}, nullptr},
        TRealCase{
            "spreadsheets/calamine/sst_continue.xls", nullptr, {{"A136", "New CONTINUE block"}}, nullptr},
        TRealCase{"spreadsheets/tealeg-xlsx/badfile_noWorksheets.xlsx", nullptr, {}, "找不到工作表"},
        TRealCase{"spreadsheets/excelize/encryptAES.xlsx", nullptr, {}, "密码"},
        TRealCase{"spreadsheets/xlrd/Formate.xls", nullptr, {}, "另存为xlsx"},
        TRealCase{"spreadsheets/parseexcel/long_string1.xls", nullptr, {}, "另存为xlsx"},
        TRealCase{"spreadsheets/calamine/too_small.xls", nullptr, {}, "不是Excel文件"}));

// Sheet names come back in workbook order, Chinese names included.
TEST(SheetReaderFixtures, SheetListsKeepTheirNamesAndOrder) {
    if (!HaveRealWorldFixtures())
        GTEST_SKIP() << "../shared/fixtures/realworld is not there";
    const std::vector<std::pair<const char*, QStringList>> cases = {
        {"spreadsheets/tealeg-xlsx/v3.xlsx",
         {QStringLiteral("源数据"), QStringLiteral("规则"), QStringLiteral("示例1"), QStringLiteral("示例2"),
          QStringLiteral("示例3")}},
        {"spreadsheets/roo/strict.xlsx", {QStringLiteral("Sheet1"), QStringLiteral("Sheet2")}},
        {"spreadsheets/roo/type_excel.xlsx",
         {QStringLiteral("Sheet1"), QStringLiteral("Sheet2"), QStringLiteral("Sheet3")}},
        {"spreadsheets/tealeg-xlsx/macNumbersTest.xlsx", {QStringLiteral("主动技能")}},
    };
    for (const auto& [file, names] : cases) {
        TWorkbook book;
        QString error;
        ASSERT_TRUE(book.open(RealWorldFile(QString::fromUtf8(file)), &error)) << file << error.toStdString();
        EXPECT_EQ(book.sheetNames(), names) << file;
    }
    // A sheet with only its header reads as columns without rows.
    TWorkbook book;
    QString error;
    TSheetTable table;
    ASSERT_TRUE(
        book.open(RealWorldFile(QStringLiteral("spreadsheets/tealeg-xlsx/macNumbersTest.xlsx")), &error));
    // readTable takes the first row as column names. Here that row is all the sheet has, so rows
    // stays empty.
    ASSERT_TRUE(book.readTable(0, &table, &error)) << error.toStdString();
    EXPECT_EQ(table.columns, QStringList{QStringLiteral("编号")});
    EXPECT_TRUE(table.rows.empty());
}

// --- Three writers, one content ---------------------------------------------

class SheetWriters : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder, removed when the fixture is destroyed.
    QTemporaryDir dir;
    QString file(const QString& name) const { return dir.filePath(name); }

    // What every writer writes: Chinese text, numbers stored as numbers
    // (an 11-digit mobile among them), a date, empty cells, and a second
    // sheet with only its header.
    static std::vector<TTestRow> rows() {
        // Five sheet rows: a header, two people, an empty fourth row, and a fifth with only a name
        // and a negative amount. Numbers are doubles and the date is a QDate; a null QVariant is
        // written as nothing.
        return {{QStringLiteral("姓名"), QStringLiteral("手机"), QStringLiteral("生日"),
                 QStringLiteral("备注"), QStringLiteral("金额")},
                {QStringLiteral("张三"), 13800138000.0, QDate(2024, 2, 29), QVariant(), 12.5},
                {QStringLiteral("李四"), 13900139000.0, QVariant(), QStringLiteral("备注,含逗号"), 0.0},
                {},
                {QStringLiteral("王五"), QVariant(), QVariant(), QVariant(), -3.0}};
    }
    // The same content as a Python literal, prepended to each writer script so `rows` is defined
    // there. None marks an empty cell and [] the empty row.
    static const char* pythonRows() {
        return "import datetime\n"
               "rows=[['姓名','手机','生日','备注','金额'],"
               "['张三',13800138000,datetime.date(2024,2,29),None,12.5],"
               "['李四',13900139000,None,'备注,含逗号',0],[],['王五',None,None,None,-3]]\n";
    }

    // What the reader must produce from any of the three files. Numbers read as text without
    // exponent or ".0", so 13800138000, 0 and -3. The date reads as 2024-02-29 whatever format the
    // writer used, and a comma inside a cell is kept. The libxlsxwriter and xlwt paths write no
    // cell for sheet row 4, yet the table must still hold an empty row numbered 4 there, so four
    // data rows in all.
    void expectContent(const QString& path) {
        TWorkbook book;
        QString error;
        ASSERT_TRUE(book.open(path, &error)) << error.toStdString();
        ASSERT_EQ(book.sheetNames(), (QStringList{QStringLiteral("名单"), QStringLiteral("空表")}));
        TSheetTable table;
        ASSERT_TRUE(book.readTable(0, &table, &error)) << error.toStdString();
        EXPECT_EQ(table.columns,
                  (QStringList{QStringLiteral("姓名"), QStringLiteral("手机"), QStringLiteral("生日"),
                               QStringLiteral("备注"), QStringLiteral("金额")}));
        ASSERT_EQ(table.rows.size(), 4u); // the empty row 4 kept in place
        EXPECT_EQ(table.rows[0].cells,
                  (QStringList{QStringLiteral("张三"), QStringLiteral("13800138000"),
                               QStringLiteral("2024-02-29"), QString(), QStringLiteral("12.5")}));
        EXPECT_EQ(table.rows[1].cells,
                  (QStringList{QStringLiteral("李四"), QStringLiteral("13900139000"), QString(),
                               QStringLiteral("备注,含逗号"), QStringLiteral("0")}));
        EXPECT_TRUE(table.rows[2].cells.isEmpty());
        EXPECT_EQ(table.rows[2].number, 4);
        EXPECT_EQ(table.cell(3, 0), QStringLiteral("王五"));
        EXPECT_EQ(table.cell(3, 4), QStringLiteral("-3"));
        TSheetTable empty;
        ASSERT_TRUE(book.readTable(1, &empty, &error)) << error.toStdString();
        EXPECT_EQ(empty.columns, (QStringList{QStringLiteral("号码")}));
        EXPECT_TRUE(empty.rows.empty());
    }
};

// The second sheet is a single header cell, which must read as one column and no rows.
TEST_F(SheetWriters, LibxlsxwriterBook) {
    const QString path = file(QStringLiteral("lxw.xlsx"));
    ASSERT_TRUE(WriteXlsxWriterBook(
        path, {{QStringLiteral("名单"), rows()}, {QStringLiteral("空表"), {{QStringLiteral("号码")}}}}));
    expectContent(path);
}

// RunPython passes the path after "-c script", so the script finds it as sys.argv[1]; the captured
// output is printed only on failure.
TEST_F(SheetWriters, OpenpyxlBook) {
    const QString path = file(QStringLiteral("openpyxl.xlsx"));
    QString output;
    ASSERT_TRUE(RunPython(QString::fromUtf8(pythonRows()) +
                              QStringLiteral("import sys,openpyxl\n"
                                             "wb=openpyxl.Workbook();ws=wb.active;ws.title='名单'\n"
                                             "for r in rows: ws.append(r)\n"
                                             "ws2=wb.create_sheet('空表');ws2.append(['号码'])\n"
                                             "wb.save(sys.argv[1])\n"),
                          {path}, &output))
        << output.toStdString();
    expectContent(path);
}

// In .xls a date is a number with a date format, so date cells get an explicit YYYY-MM-DD style;
// None values are skipped instead of written.
TEST_F(SheetWriters, XlwtBook) {
    const QString path = file(QStringLiteral("xlwt.xls"));
    QString output;
    ASSERT_TRUE(RunPython(
        QString::fromUtf8(pythonRows()) +
            QStringLiteral("import sys,xlwt\n"
                           "wb=xlwt.Workbook(encoding='utf-8');ws=wb.add_sheet('名单')\n"
                           "day=xlwt.easyxf(num_format_str='YYYY-MM-DD')\n"
                           "for i,r in enumerate(rows):\n"
                           "  for j,v in enumerate(r):\n"
                           "    if v is None: continue\n"
                           "    ws.write(i,j,v,day) if isinstance(v,datetime.date) else ws.write(i,j,v)\n"
                           "wb.add_sheet('空表').write(0,0,'号码')\n"
                           "wb.save(sys.argv[1])\n"),
        {path}, &output))
        << output.toStdString();
    expectContent(path);
}

// --- Damaged and hostile packages -------------------------------------------

class HostileBooks : public ::testing::Test {
protected:
    // TWorkbook::limits() is one shared, assignable object; the tests lower it, so SetUp saves it
    // and TearDown puts it back for the next test.
    void SetUp() override { saved_ = TWorkbook::limits(); }
    void TearDown() override { TWorkbook::limits() = saved_; }
    QString write(const QMap<QString, QByteArray>& parts) {
        // The counter gives each package its own file, so no case reads a file another case left
        // behind.
        const QString path = dir.filePath(QStringLiteral("book%1.xlsx").arg(++count_));
        EXPECT_TRUE(WritePackage(path, parts));
        return path;
    }
    // Opens and reads the first sheet; the refusal text, or empty when it read.
    QString refusal(const QString& path, int* rows = nullptr) {
        TWorkbook book;
        QString error;
        if (!book.open(path, &error))
            return error;
        TSheetTable table;
        if (!book.readTable(0, &table, &error))
            return error;
        if (rows)
            *rows = static_cast<int>(table.rows.size());
        return {};
    }
    QTemporaryDir dir;
    TWorkbook::TLimits saved_;
    int count_ = 0;
};

TEST_F(HostileBooks, RefusedWithAReasonAndQuickly) {
    // 20000 one-cell rows come to roughly 0.9 MB of XML; the size-limit cases below reuse it.
    QByteArray bigRows;
    for (int row = 1; row <= 20000; ++row)
        bigRows += QStringLiteral("<row r=\"%1\"><c r=\"A%1\"><v>1</v></c></row>").arg(row).toUtf8();
    const struct {
        const char* what;
        QByteArray sheet;
        const char* reason;
    } cases[] = {
        {"cell reference past the last column",
         SheetXml("<sheetData><row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row></sheetData>"),
         "单元格位置超出范围"},
        {"cell reference with a huge row",
         SheetXml("<sheetData><row r=\"1\"><c r=\"A99999999999\"><v>1</v></c></row></sheetData>"),
         "单元格位置超出范围"},
        {"row number past the last row",
         SheetXml("<sheetData><row r=\"1048577\"><c><v>1</v></c></row></sheetData>"), "行号超出范围"},
        {"rows out of order",
         SheetXml(
             "<sheetData><row r=\"5\"><c><v>1</v></c></row><row r=\"2\"><c><v>1</v></c></row></sheetData>"),
         "行的次序不正确"},
        {"shared string that is not there",
         SheetXml("<sheetData><row r=\"1\"><c t=\"s\"><v>7</v></c></row></sheetData>"), "共享字符串"},
        {"entities declared in a DTD",
         SheetXml(
             "<sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>&b;</t></is></c></row></sheetData>",
             "<!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"),
         "DTD"},
        {"broken XML", QByteArray("<worksheet><sheetData><row r=\"1\"><c><v>1</v></row>"), "已损坏"},
    };
    // Each malformed sheet must be refused with text containing the expected reason and within 5
    // seconds. Two cases name the parser issues directly: the DTD case declares a nested entity,
    // and the broken-XML case leaves a <c> unclosed.
    for (const auto& c : cases) {
        QElapsedTimer timer;
        timer.start();
        const QString reason = refusal(write(MinimalWorkbook(c.sheet)));
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.reason))) << c.what << ": " << reason.toStdString();
        EXPECT_LT(timer.elapsed(), 5000) << c.what;
    }

    // A part over the size limit, and one that inflates far beyond its
    // compressed size (a zip bomb), are refused before they are read whole.
    TWorkbook::limits().maxPartSize = 200 * 1024;
    EXPECT_TRUE(refusal(write(MinimalWorkbook(SheetXml("<sheetData>" + bigRows + "</sheetData>"))))
                    .contains(u"异常大"));
    // The default limits come back before the bomb case: 8 MiB of spaces compresses to very
    // little, so the refusal must come from the inflated size.
    TWorkbook::limits() = saved_;
    const QByteArray bomb = SheetXml("<sheetData><row r=\"1\"><c><v>1</v></c></row></sheetData>" +
                                     QByteArray(8 * 1024 * 1024, ' '));
    EXPECT_TRUE(refusal(write(MinimalWorkbook(bomb))).contains(u"异常大"));
    // A cap on the cells a table may hold in memory.
    TWorkbook::limits().maxTableBytes = 64 * 1024;
    EXPECT_TRUE(refusal(write(MinimalWorkbook(SheetXml("<sheetData>" + bigRows + "</sheetData>"))))
                    .contains(u"太大"));
}

// The declared dimension spans the whole sheet while the data has two rows. The reader must ignore
// the declared size and return one data row under the header, quickly.
TEST_F(HostileBooks, HugeDeclaredDimensionCostsNothing) {
    int rows = -1;
    QElapsedTimer timer;
    timer.start();
    const QString reason =
        refusal(write(MinimalWorkbook(
                    SheetXml("<dimension ref=\"A1:XFD1048576\"/><sheetData><row r=\"1\"><c><v>1</v></c>"
                             "</row><row r=\"2\"><c r=\"B2\" t=\"b\"><v>1</v></c></row></sheetData>"))),
                &rows);
    EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
    EXPECT_EQ(rows, 1);
    EXPECT_LT(timer.elapsed(), 2000);
}

// A package cut in half, a short byte string that is no valid package, plain CSV text and an empty
// file each just need some refusal text. A missing file gets the exact can't-open message.
TEST_F(HostileBooks, DamagedFilesAreRefused) {
    // A real package cut in half, and bytes that are no workbook.
    const QString whole = dir.filePath(QStringLiteral("whole.xlsx"));
    ASSERT_TRUE(WriteXlsxWriterBook(whole, {{QStringLiteral("S"), {{QStringLiteral("a")}, {1.0}}}}));
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    for (const QByteArray& content : {bytes.left(bytes.size() / 2), QByteArray("PK\x03\x04garbage", 11),
                                      QByteArray("姓名,手机\r\n"), QByteArray()}) {
        // One path is reused for every content; Truncate clears what the previous iteration wrote.
        const QString path = dir.filePath(QStringLiteral("bad.xlsx"));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
        out.close();
        const QString reason = refusal(path);
        EXPECT_FALSE(reason.isEmpty()) << content.size();
    }
    EXPECT_EQ(refusal(dir.filePath(QStringLiteral("missing.xlsx"))),
              QStringLiteral("不能打开文件，请确保文件没被其他程序打开"));
}

// One package with every kind of cell the reader knows, as Excel and
// other writers spell them.
TEST_F(HostileBooks, EveryCellKindOfOnePackage) {
    // Cells without an r attribute take the next column. A1 is rich text whose phonetic run is
    // left out and whose preserved trailing space is kept. In B1, _x005F_ escapes the underscore,
    // so "_x005F_x" reads "_x". Styled serials: 45351 is 2024-02-29, and 1.5 under [h]:mm:ss is 36
    // hours. The "@" style keeps 13800138000 as written, and 1.0E+3 reads 1000.
    QMap<QString, QByteArray> parts = MinimalWorkbook(SheetXml(
        "<sheetData><row r=\"1\">"
        "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c t=\"b\"><v>0</v></c>"
        "<c t=\"e\"><v>#DIV/0!</v></c><c t=\"str\"><f>A1&amp;B1</f><v>x_x000D_y</v></c>"
        "<c t=\"d\"><v>2024-03-01T08:30:00</v></c><c s=\"1\"><v>45351</v></c><c s=\"2\"><v>1.5</v></c>"
        "<c s=\"3\"><v>13800138000</v></c><c><v>1.0E+3</v></c></row></sheetData>"));
    parts.insert(QStringLiteral("xl/sharedStrings.xml"),
                 "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                 "<si><r><t>张</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">三 </t></r>"
                 "<rPh sb=\"0\" eb=\"1\"><t>ヨミ</t></rPh></si><si><t>a_x000D_b_x005F_x</t></si></sst>");
    parts.insert(
        QStringLiteral("xl/styles.xml"),
        "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm:ss\"/><numFmt numFmtId=\"166\" formatCode=\"@\"/>"
        "</numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
        "<xf numFmtId=\"166\"/></cellXfs></styleSheet>");
    // The relationship types carry an unusual prefix, and the targets are one absolute and one
    // "../" path. Both must still lead to the shared strings and styles, or A1 and the styled
    // cells would read wrong.
    parts.insert(
        QStringLiteral("xl/_rels/workbook.xml.rels"),
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://x/relationships/worksheet\" "
        "Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://x/relationships/sharedStrings\" "
        "Target=\"/xl/sharedStrings.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"http://x/relationships/styles\" Target=\"../xl/styles.xml\"/>"
        "</Relationships>");
    TWorkbook book;
    QString error;
    ASSERT_TRUE(book.open(write(parts), &error)) << error.toStdString();
    QStringList cells;
    ASSERT_TRUE(book.readRows(
        0,
        [&](const TSheetRow& row) {
            // The sheet has one row, so keeping the last row's cells keeps all of them.
            cells = row.cells;
            return true;
        },
        &error))
        << error.toStdString();
    EXPECT_EQ(cells, (QStringList{QStringLiteral("张三 "), QStringLiteral("a\rb_x"), QStringLiteral("FALSE"),
                                  QStringLiteral("#DIV/0!"), QStringLiteral("x\ry"),
                                  QStringLiteral("2024-03-01 08:30:00"), QStringLiteral("2024-02-29"),
                                  QStringLiteral("36:00:00"), QStringLiteral("13800138000"),
                                  QStringLiteral("1000")}));
}

// --- Values -----------------------------------------------------------------

TEST(SheetValues, NumbersAndDatesAsACellShowsThem) {
    // Large integers show every digit, 0.1 + 0.2 shows as 0.3 rather than its full binary
    // expansion, and negatives keep their sign.
    EXPECT_EQ(NumberText(13800138000.0), QStringLiteral("13800138000"));
    EXPECT_EQ(NumberText(8595602512225.0), QStringLiteral("8595602512225"));
    EXPECT_EQ(NumberText(0.1 + 0.2), QStringLiteral("0.3"));
    EXPECT_EQ(NumberText(-12.5), QStringLiteral("-12.5"));
    // The cases go from serial 59 (1900-02-28) to 61 (1900-03-01) and leave 60 out. With the 1904
    // flag, 42735 is 2021-01-01. A time-only 10.6320601851852 is 10 days (240 h) plus 54610 s
    // (15:10:10), hence 255:10:10. A negative serial gives an empty text.
    struct {
        double serial;
        bool date1904;
        bool timeOnly;
        const char* text;
    } cases[] = {
        {1, false, false, "1900-01-01"},
        {59, false, false, "1900-02-28"},
        {61, false, false, "1900-03-01"},
        {45351, false, false, "2024-02-29"},
        {45351.5, false, false, "2024-02-29 12:00:00"},
        {42735, true, false, "2021-01-01"},
        {10.6320601851852, true, true, "255:10:10"},
        {0.75, false, true, "18:00:00"},
        {-1, false, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SerialDateText(c.serial, c.date1904, c.timeOnly).toStdString(), c.text) << c.serial;
}

// --- Text files --------------------------------------------------------------

TEST(TextDecoding, DetectsEachEncodingOnce) {
    // Each byte form must decode to the same text and report its encoding through the
    // out-parameter. The BOM cases are marked by their prefix; GB18030 and Big5 have no mark and
    // must be told apart by content, so Big5 gets a traditional-character line of its own.
    const QString text = QStringLiteral("张三,13800138000\r\n李四,13900139000");
    QStringEncoder gb("GB18030");
    QStringEncoder big5("Big5");
    QStringEncoder utf16le(QStringEncoder::Utf16LE);
    QStringEncoder utf16be(QStringEncoder::Utf16BE);
    const QString traditional = QStringLiteral("景點編號,雲嘉南濱海國家風景區管理處,臺灣");
    const struct {
        QByteArray bytes;
        TTextEncoding encoding;
        QString decoded;
    } cases[] = {
        {text.toUtf8(), TTextEncoding::Utf8, text},
        {QByteArray("\xEF\xBB\xBF") + text.toUtf8(), TTextEncoding::Utf8Bom, text},
        {QByteArray("\xFF\xFE") + QByteArray(utf16le.encode(text)), TTextEncoding::Utf16Le, text},
        {QByteArray("\xFE\xFF") + QByteArray(utf16be.encode(text)), TTextEncoding::Utf16Be, text},
        {QByteArray(gb.encode(text)), TTextEncoding::Gb18030, text},
        {QByteArray(big5.encode(traditional)), TTextEncoding::Big5, traditional},
    };
    for (const auto& c : cases) {
        // found is reset for each case, so the check sees only what this call reported.
        TTextEncoding found{};
        EXPECT_EQ(DecodeTextFile(c.bytes, &found), c.decoded) << TextEncodingName(c.encoding).toStdString();
        EXPECT_EQ(found, c.encoding) << TextEncodingName(c.encoding).toStdString();
    }
}

TEST(TextDecoding, RealFiles) {
    if (!HaveRealWorldFixtures())
        GTEST_SKIP() << "../shared/fixtures/realworld is not there";
    // A missing file records a failure and yields empty bytes instead of stopping the test.
    auto read = [](const char* relative) {
        QFile file(RealWorldFile(QString::fromUtf8(relative)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative;
        return file.readAll();
    };
    TTextEncoding found{};
    const QString big5 = DecodeTextFile(read("text/messytables/characters.csv"), &found);
    EXPECT_EQ(found, TTextEncoding::Big5);
    EXPECT_TRUE(big5.startsWith(QStringLiteral("id,景點編號,景點中文名稱"))) << big5.left(40).toStdString();
    EXPECT_TRUE(big5.contains(QStringLiteral("雲嘉南濱海國家風景區管理處")));
    EXPECT_TRUE(big5.contains(QStringLiteral("沈光文紀念廳")));
    const QString utf16 = DecodeTextFile(read("text/rapidcsv/chi-utf16.csv"), &found);
    EXPECT_EQ(found, TTextEncoding::Utf16Le);
    EXPECT_TRUE(utf16.contains(QStringLiteral("等待同PLC的Profinet通讯")));
    EXPECT_TRUE(utf16.contains(QStringLiteral("达到扭矩限制")));
    // The out-parameter is optional, and the UTF-8 byte-order mark is not part of the decoded
    // text.
    EXPECT_EQ(DecodeTextFile(read("text/messytables/utf8bom.csv")), QStringLiteral("kitten,win"));
}

} // namespace

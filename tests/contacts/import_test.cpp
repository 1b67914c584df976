// Contact import: the text splitting rules, the row-by-row import with its
// log, batches and cancel, and the two windows on real files.
#include "common/text.h"
#include "common/textdecode.h"
#include "contacts/importcontacts.h"
#include "contacts/ui/framepeople.h"
#include "contacts/ui/frmimport.h"

#include "contactsfixture.h"
#include "sheetfiles.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringEncoder>

namespace {

using TRows = std::vector<QStringList>;

// --- Splitting ---------------------------------------------------------------

TEST(ImportTextSplit, RowAndColumnSeparatorRules) {
    // Each case is one call to SplitImportText with its expected rows. Two traces show the width
    // rule. In "a,b\r\nc\r\n\r\nd,e,f" the first row has two values, so "c" and the empty line are
    // dropped and "d,e,f" keeps only "d" and "e". In "a,b\nc,d" with CR LF rows, the bare LF is
    // removed rather than split on, giving the single row a, bc, d.
    const struct {
        const char* what;
        QString text;
        QString rowSep;
        QString colSep;
        bool removeQuotes;
        // Expected output. The number of columns is checked against the size of the first row
        // here, not stored separately.
        TRows rows;
    } cases[] = {
        {"CR LF rows, quoted value keeps its comma and blank",
         QStringLiteral("\"张三, 李\",13800138000\r\n王五,13900139000"),
         kSepCrLf,
         kSepComma,
         false,
         {{QStringLiteral("张三, 李"), QStringLiteral("13800138000")},
          {QStringLiteral("王五"), QStringLiteral("13900139000")}}},
        {"LF-only lines are one row with 回车换行",
         QStringLiteral("a,b\nc,d"),
         kSepCrLf,
         kSepComma,
         false,
         {{QStringLiteral("a"), QStringLiteral("bc"), QStringLiteral("d")}}},
        {"TAB columns keep commas inside values",
         QStringLiteral("a,1\tb\r\nc\td,2"),
         kSepCrLf,
         kSepTab,
         false,
         {{QStringLiteral("a,1"), QStringLiteral("b")}, {QStringLiteral("c"), QStringLiteral("d,2")}}},
        {"TAB columns: a blank splits an unquoted value",
         QStringLiteral("张 三\t138\r\n\"李 四\"\t139\tx"),
         kSepCrLf,
         kSepTab,
         false,
         {{QStringLiteral("张"), QStringLiteral("三"), QStringLiteral("138")},
          {QStringLiteral("李 四"), QStringLiteral("139"), QStringLiteral("x")}}},
        {"rows with fewer values than the first are dropped",
         QStringLiteral("a,b\r\nc\r\n\r\nd,e,f"),
         kSepCrLf,
         kSepComma,
         false,
         {{QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("d"), QStringLiteral("e")}}},
        {"semicolon rows, comma columns",
         QStringLiteral("a,1;b,2;"),
         kSepSemicolon,
         kSepComma,
         false,
         {{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}}},
        {"typed row separator turns TABs into full-width commas",
         QStringLiteral("a\tx,1|b,2"),
         QStringLiteral("|"),
         kSepComma,
         false,
         {{QStringLiteral("a，x"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}}},
        {"blank columns protect commas",
         QStringLiteral("a b,c\r\nd e"),
         kSepCrLf,
         kSepSpace,
         false,
         {{QStringLiteral("a"), QStringLiteral("b,c")}, {QStringLiteral("d"), QStringLiteral("e")}}},
        {"semicolon columns protect commas",
         QStringLiteral("a,x;1"),
         kSepCrLf,
         kSepSemicolon,
         false,
         {{QStringLiteral("a,x"), QStringLiteral("1")}}},
        {"typed column separator",
         QStringLiteral("a##b\r\nc##d"),
         kSepCrLf,
         QStringLiteral("##"),
         false,
         {{QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("c"), QStringLiteral("d")}}},
        {"comma columns drop protected TABs",
         QStringLiteral("a\tb,1"),
         kSepCrLf,
         kSepComma,
         false,
         {{QStringLiteral("ab"), QStringLiteral("1")}}},
        {"outer quotes removed once each",
         QStringLiteral("'a',\"\"\"b\"\"\", 'c\" "),
         kSepCrLf,
         kSepComma,
         true,
         {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}}},
        {"quotes kept without the switch",
         QStringLiteral("'a',b"),
         kSepCrLf,
         kSepComma,
         false,
         {{QStringLiteral("'a'"), QStringLiteral("b")}}},
        {"no column separator: the whole line is one value",
         QStringLiteral("a,b\r\nc"),
         kSepCrLf,
         QString(),
         false,
         {{QStringLiteral("a,b")}, {QStringLiteral("c")}}},
        {"a trailing comma is an empty value",
         QStringLiteral("a,\r\nb,c"),
         kSepCrLf,
         kSepComma,
         false,
         {{QStringLiteral("a"), QString()}, {QStringLiteral("b"), QStringLiteral("c")}}},
    };
    // For every case the rows must match exactly. The column titles must number as many as the
    // first expected row's values, which is the width the splitter keeps for all later rows.
    for (const auto& c : cases) {
        const TImportTable table = SplitImportText(c.text, c.rowSep, c.colSep, c.removeQuotes);
        EXPECT_EQ(table.rows, c.rows) << c.what;
        // front() on an empty list is undefined, so the column-count check runs only when a case
        // expects rows.
        if (!c.rows.empty()) {
            EXPECT_EQ(table.columns.size(), c.rows.front().size()) << c.what;
        }
    }
    // Column titles are generated, not read from the text: "列" followed by the zero-based index,
    // so two values give 列0 and 列1.
    EXPECT_EQ(SplitImportText(QStringLiteral("x,y"), kSepCrLf, kSepComma, false).columns,
              (QStringList{QStringLiteral("列0"), QStringLiteral("列1")}));
}

// Reads shared real-world CSV files through ReadImportText, which decodes the bytes before
// splitting, including a UTF-16 file and a UTF-8 file with a byte-order mark. The test is skipped
// when the fixture folder is absent.
TEST(ImportTextSplit, RealFilesReadAsTheirSuitesExpect) {
    if (!HaveRealWorldFixtures())
        GTEST_SKIP() << "../shared/fixtures/realworld is not there";
    // Per file: the column separator to split with, the expected row count, and the column whose
    // first-data-row and last-row values are compared.
    const struct {
        const char* file;
        QString colSep;
        size_t rows; // the header line included
        int column;
        const char* first; // second line (first data row) at column
        const char* last;
    } cases[] = {
        {"text/messytables/characters.csv", kSepComma, 383, 2, "雲嘉南濱海國家風景區管理處", "沈光文紀念廳"},
        {"text/rapidcsv/chi-utf16.csv", kSepSemicolon, 41, 1, "等待同PLC的Profinet通讯", "达到扭矩限制"},
        {"text/messytables/utf8bom.csv", kSepComma, 1, 0, nullptr, nullptr},
    };
    // A failed read stops the test and prints the error text ReadImportText filled in. Row 1 is
    // the first data row because row 0 is the file's header line.
    for (const auto& c : cases) {
        QString text;
        QString error;
        ASSERT_TRUE(ReadImportText(RealWorldFile(QString::fromUtf8(c.file)), &text, &error))
            << error.toStdString();
        const TImportTable table = SplitImportText(text, kSepCrLf, c.colSep, false);
        ASSERT_EQ(table.rows.size(), c.rows) << c.file;
        // A null first value means only the row count is checked, as for the one-line BOM file.
        if (c.first) {
            EXPECT_EQ(table.rows[1][c.column].toStdString(), c.first) << c.file;
            EXPECT_EQ(table.rows.back()[c.column].toStdString(), c.last) << c.file;
        }
    }
    // The BOM file splits into exactly "kitten" and "win". So the byte-order mark is not left at
    // the start of the first value.
    QString text;
    QString error;
    ASSERT_TRUE(ReadImportText(RealWorldFile(QStringLiteral("text/messytables/utf8bom.csv")), &text, &error));
    EXPECT_EQ(SplitImportText(text, kSepCrLf, kSepComma, false).rows,
              (TRows{{QStringLiteral("kitten"), QStringLiteral("win")}}));
    // A file that does not exist makes ReadImportText return false. The error it reports starts
    // with the "cannot read" prefix.
    EXPECT_FALSE(ReadImportText(RealWorldFile(QStringLiteral("text/none.csv")), &text, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("不能读取:")));
}

// --- The import ---------------------------------------------------------------

class ImportTest : public TContactsTest {
protected:
    // name, phone, group, sex, born, birthday switch, amount
    std::vector<TImportPair> pairs() const {
        // Each pair is source column index, People field, and the kind that decides how the text
        // is converted. Indexes 0 to 6 line up with the seven columns of the first import test
        // below.
        return {{0, QStringLiteral("PeopleName"), TImportFieldKind::Text},
                {1, QStringLiteral("Phone1"), TImportFieldKind::Phone},
                {2, QStringLiteral("CatName"), TImportFieldKind::Group},
                {3, QStringLiteral("Sex"), TImportFieldKind::Sex},
                {4, QStringLiteral("Born"), TImportFieldKind::Date},
                {5, QStringLiteral("isSendBorn"), TImportFieldKind::Boolean},
                {6, QStringLiteral("Cust4"), TImportFieldKind::Float}};
    }
    // Builds a two-column table of count rows named 人N with phone 13800000000+N, where N starts at
    // from. For example, numbered(1, 138000) gives 人138000 with 13800138000, which repeats an
    // earlier number.
    static TImportTable numbered(int count, int from = 0) {
        TImportTable table;
        table.columns = QStringList{QStringLiteral("姓名"), QStringLiteral("手机")};
        for (int i = 0; i < count; ++i)
            table.rows.push_back(
                {QStringLiteral("人%1").arg(from + i), QString::number(13800000000LL + from + i)});
        return table;
    }
    // Always imports as account 1001, whatever uid the caller set. The log is cleared first, so it
    // holds only the lines of this run. progress may be empty, and it is passed through unchanged
    // as the import's progress callback.
    TImportResult run(const TImportTable& source, TImportOptions options,
                      const std::vector<TImportPair>& mapped,
                      const std::function<bool(int, int)>& progress = {}) {
        options.uid = QStringLiteral("1001");
        TContactImport import(db(), options);
        log.clear();
        import.onLog = [this](const QString& line) { log << line;
    };
    import.onProgress = progress;
    return import.run(source, mapped);
} static std::vector<TImportPair> nameAndPhone() {
    return {{0, QStringLiteral("PeopleName"), TImportFieldKind::Text},
            {1, QStringLiteral("Phone1"), TImportFieldKind::Phone}};
}
// Lines the import reported through onLog during the latest run().
QStringList log;
}; // namespace

TEST_F(ImportTest, EachRowIsConvertedCheckedAndLoggedByLine) {
    addContact(QStringLiteral("老客户"), QStringLiteral("13700137000"), group(QStringLiteral("朋友")));
    TImportTable source;
    source.columns =
        QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                    QStringLiteral("e"), QStringLiteral("f"), QStringLiteral("g")};
    source.rows = {
        {QStringLiteral("张三"), QStringLiteral("13800138000"), QStringLiteral("同事"),
         QStringLiteral(" 男 "), QStringLiteral("1990/5/6"), QStringLiteral(" TRUE "),
         QStringLiteral("12.5")},
        {QStringLiteral("李四"), QStringLiteral("13800138000"), QStringLiteral("同事")},
        {QStringLiteral("王五"), QStringLiteral("12345"), QStringLiteral("同事")},
        {QStringLiteral("赵六"), QStringLiteral("13900139000"), QStringLiteral("没有这个组"),
         QStringLiteral("未知"), QStringLiteral("1990-13-45"), QStringLiteral("否"), QStringLiteral("abc")},
        {QStringLiteral("钱七"), QStringLiteral("13700137000"), QStringLiteral("朋友")},
        {QStringLiteral("孙八"), QString(), QStringLiteral("朋友")},
    };
    TImportOptions options;
    options.tid = QStringLiteral("0");
    // tid "0" is the all-contacts list, so each row's group comes from its group column.
    const TImportResult result = run(source, options, pairs());
    EXPECT_EQ(result.success, 2);
    EXPECT_EQ(result.failure, 2);
    EXPECT_EQ(log, (QStringList{QStringLiteral("第3行 跳过，号码已存在"),
                                QStringLiteral("第4行 失败:错误：手机号不正确"),
                                QStringLiteral("第6行 跳过，号码已存在"),
                                QStringLiteral("第7行 失败:错误：手机号不正确"),
                                QStringLiteral("处理成功2条,失败2条")}));

    // Reads back the two rows that succeeded, in insert order, to check how each kind converted
    // its text.
    QSqlQuery rows(db());
    ASSERT_TRUE(rows.exec(
        QStringLiteral("SELECT PeopleName, TID, Sex, Born, isSendBorn, Cust4 FROM People "
                       "WHERE UID='1001' AND Phone1 IN ('13800138000','13900139000') ORDER BY ID")));
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(0).toString(), QStringLiteral("张三"));
    EXPECT_EQ(rows.value(1).toLongLong(), group(QStringLiteral("同事")));
    // The sex text " 男 " is stored trimmed. The date "1990/5/6" is stored as ISO 1990-05-06. "
    // TRUE " becomes 1 for the Boolean column.
    EXPECT_EQ(rows.value(2).toString(), QStringLiteral("男"));
    EXPECT_EQ(rows.value(3).toString(), QStringLiteral("1990-05-06"));
    EXPECT_EQ(rows.value(4).toInt(), 1);
    EXPECT_DOUBLE_EQ(rows.value(5).toDouble(), 12.5);
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(0).toString(), QStringLiteral("赵六"));
    // An unknown group is never created: the contact goes to the default group.
    EXPECT_EQ(rows.value(1).toLongLong(), group(QStringLiteral("本地地址簿")));
    // Values that do not convert are not errors: the unknown sex and the impossible date
    // 1990-13-45 are stored as NULL, "否" as 0 and "abc" as 0.0.
    EXPECT_TRUE(rows.value(2).isNull());
    EXPECT_TRUE(rows.value(3).isNull());
    EXPECT_EQ(rows.value(4).toInt(), 0);
    EXPECT_DOUBLE_EQ(rows.value(5).toDouble(), 0.0);
    EXPECT_FALSE(rows.next());
    // The unmatched group text ends up neither in a contact's name nor as a new group row.
    EXPECT_EQ(count(QStringLiteral("PeopleName='没有这个组'")), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM PeopleCat WHERE CatName='没有这个组'")).toInt(), 0);

    // With the duplicate switch off the same number comes in again.
    options.checkDuplicates = false;
    // 13800138000 already belongs to 张三. With duplicate checking off, it is inserted a second
    // time.
    run(numbered(1, 138000), options, nameAndPhone());
    EXPECT_EQ(count(QStringLiteral("Phone1='13800138000'")), 2);
}

TEST_F(ImportTest, SkippedRowsHundredsAndTheFinalCount) {
    TImportOptions options;
    options.tid = QString::number(group(QStringLiteral("同事")));
    options.skipRows = 2;
    const TImportResult result = run(numbered(103), options, nameAndPhone());
    EXPECT_EQ(result.success, 101);
    EXPECT_EQ(log, (QStringList{QStringLiteral("第2行 跳过"), QStringLiteral("第3行 跳过"),
                                QStringLiteral("成功:100"), QStringLiteral("处理成功101条,失败0条")}));
    EXPECT_EQ(count(QStringLiteral("TID=?"), {group(QStringLiteral("同事"))}), 101);
    EXPECT_EQ(count(QStringLiteral("Phone1='13800000001'")), 0);
}

// The callback returns false once 600 rows are done, which cancels the import. The 600 rows
// already written stay in the table. The log names the other 600 of the 1200 as not imported and
// still ends with the summary line.
TEST_F(ImportTest, CancelKeepsTheRowsLoggedAsDone) {
    TImportOptions options;
    options.tid = QString::number(group(QStringLiteral("同事")));
    const TImportResult result =
        run(numbered(1200), options, nameAndPhone(), [](int done, int) { return done < 600; });
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.success, 600);
    EXPECT_EQ(count(QStringLiteral("1=1")), 600);
    EXPECT_TRUE(log.contains(QStringLiteral("已取消，其余600行没有导入")));
    EXPECT_EQ(log.back(), QStringLiteral("处理成功600条,失败0条"));
}

TEST_F(ImportTest, AFailedBatchLeavesNoneOfItsRows) {
    // A constraint checked only at commit fails the second batch as a whole.
    QSqlQuery setup(db());
    ASSERT_TRUE(setup.exec(QStringLiteral("PRAGMA foreign_keys=ON")));
    ASSERT_TRUE(setup.exec(QStringLiteral("CREATE TEMP TABLE Guard(ref INTEGER REFERENCES Guard2(id) "
                                          "DEFERRABLE INITIALLY DEFERRED)")));
    ASSERT_TRUE(setup.exec(QStringLiteral("CREATE TEMP TABLE Guard2(id INTEGER PRIMARY KEY)")));
    ASSERT_TRUE(
        setup.exec(QStringLiteral("CREATE TEMP TRIGGER GuardPeople AFTER INSERT ON main.People "
                                  "WHEN NEW.Phone1='13800000650' BEGIN INSERT INTO Guard VALUES(-1); END")));
    TImportOptions options;
    options.tid = QString::number(group(QStringLiteral("同事")));
    const TImportResult result = run(numbered(900), options, nameAndPhone());
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(result.success, kImportBatchRows);
    EXPECT_EQ(count(QStringLiteral("1=1")), kImportBatchRows);
    EXPECT_EQ(count(QStringLiteral("Phone1='13800000499'")), 1);
    EXPECT_EQ(count(QStringLiteral("Phone1='13800000500'")), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("第502至901行 失败:") + result.error))
        << log.join(u'|').toStdString();
    EXPECT_EQ(log.back(), QStringLiteral("处理成功500条,失败400条"));
}

// deleteExisting with a group tid removes only that group's contacts before importing. The 朋友
// contact is still there afterwards.
TEST_F(ImportTest, DeletingTheExistingContacts) {
    const qint64 colleagues = group(QStringLiteral("同事"));
    const qint64 friends = group(QStringLiteral("朋友"));
    const qint64 server = addGroup(QStringLiteral("服务器组"), group(QStringLiteral("服务器地址簿")), 7);
    addContact(QStringLiteral("旧1"), QStringLiteral("13600000001"), colleagues);
    addContact(QStringLiteral("旧2"), QStringLiteral("13600000002"), friends);
    addContact(QStringLiteral("服务器"), QStringLiteral("13600000003"), server);
    TImportOptions options;
    options.deleteExisting = true;
    options.tid = QString::number(colleagues);
    run(numbered(1), options, nameAndPhone());
    EXPECT_EQ(count(QStringLiteral("TID=?"), {colleagues}), 1);
    EXPECT_EQ(count(QStringLiteral("Phone1='13600000001'")), 0);
    EXPECT_EQ(count(QStringLiteral("TID=?"), {friends}), 1);
    // In the all-contacts list the local address book goes, the server's stays.
    options.tid = QStringLiteral("0");
    run(numbered(1, 5), options, nameAndPhone());
    EXPECT_EQ(count(QStringLiteral("1=1")), 2);
    EXPECT_EQ(count(QStringLiteral("Phone1='13600000003'")), 1);
    EXPECT_EQ(count(QStringLiteral("Phone1='13800000005'")), 1);
}

// BuildImportMapping lists the fields of the people list with Phone1 first. Required targets are
// marked with a leading "**", and IsSelect and ID are not offered. CheckImportMapping reports the
// first missing requirement. The phone source is checked first. A group source is needed only when
// tid is "0", since a real group tid supplies the group.
TEST_F(ImportTest, MappingOfTheListAndItsChecks) {
    TFramePeople frame;
    frame.SetTID(QStringLiteral("0"), QStringLiteral("0"));
    std::vector<TImportMapRow> mapping = BuildImportMapping(frame.list());
    ASSERT_FALSE(mapping.empty());
    EXPECT_EQ(mapping.front().fld, QStringLiteral("Phone1"));
    EXPECT_TRUE(mapping.front().dst.startsWith(QStringLiteral("**")));
    const auto find = [&](const char* field) {
        return std::find_if(mapping.begin(), mapping.end(),
                            [field](const TImportMapRow& row) { return row.fld == QLatin1String(field); });
    };
    ASSERT_NE(find("CatName"), mapping.end());
    EXPECT_TRUE(find("CatName")->dst.startsWith(QStringLiteral("**")));
    EXPECT_EQ(find("IsSelect"), mapping.end());
    EXPECT_EQ(find("ID"), mapping.end());
    EXPECT_EQ(CheckImportMapping(mapping, QStringLiteral("0")), QStringLiteral("手机号不能为空"));
    mapping.front().src = QStringLiteral("手机");
    EXPECT_EQ(CheckImportMapping(mapping, QStringLiteral("0")), QStringLiteral("分组不能为空"));
    EXPECT_EQ(CheckImportMapping(mapping, QString::number(group(QStringLiteral("同事")))), QString());
    find("CatName")->src = QStringLiteral("组");
    EXPECT_EQ(CheckImportMapping(mapping, QStringLiteral("0")), QString());
    // ImportPairs turns source titles into column positions in the given header. Only mapped rows
    // become pairs: Phone1 titled 手机 is position 1 of {组, 手机}.
    const std::vector<TImportPair> mapped =
        ImportPairs(mapping, {QStringLiteral("组"), QStringLiteral("手机")});
    ASSERT_EQ(mapped.size(), 2u);
    EXPECT_EQ(mapped[0].field, QStringLiteral("Phone1"));
    EXPECT_EQ(mapped[0].column, 1);
}

// --- The windows ------------------------------------------------------------

class ImportWindowTest : public TContactsTest {
protected:
    // Every window test opens the people frame on the 同事 group. The dialogs are built from its tid
    // and list.
    void SetUp() override {
        TContactsTest::SetUp();
        frame = std::make_unique<TFramePeople>();
        frame->SetTID(QString::number(group(QStringLiteral("同事"))), QStringLiteral("0"));
    }
    // The frame is freed before the fixture's own teardown runs.
    void TearDown() override {
        frame.reset();
        TContactsTest::TearDown();
    }
    // Screenshots go to WREN_SCREENSHOT_DIR when it is set, otherwise to home().
    QString shot(const QString& name) const {
        return qEnvironmentVariable("WREN_SCREENSHOT_DIR", home()) + u'/' + name;
    }
    std::unique_ptr<TFramePeople> frame;
};

TEST_F(ImportWindowTest, WorkbookImportFromLibxlsxwriter) {
    const QString book = path(QStringLiteral("名单.xlsx"));
    ASSERT_TRUE(
        WriteXlsxWriterBook(book, {{QStringLiteral("名单"),
                                    {{QStringLiteral("姓名"), QStringLiteral("手机"), QStringLiteral("公司")},
                                     {QStringLiteral("张三"), 13800138000.0, QStringLiteral("鸿图")},
                                     {QStringLiteral("李四"), 13800138000.0, QStringLiteral("鸿图")},
                                     {QStringLiteral("王五"), 1.38e6, QVariant()},
                                     {},
                                     {QStringLiteral("赵六"), 13900139000.0, QStringLiteral("远山")}}},
                                   {QStringLiteral("空"), {{QStringLiteral("手机")}}}}));
    TFrmImportE dialog(frame.get(), frame->tid(), frame->list());
    auto* importButton = dialog.findChild<QPushButton*>(QStringLiteral("btnExport"));
    // The import button stays disabled until a workbook loads.
    EXPECT_FALSE(importButton->isEnabled());
    ASSERT_TRUE(dialog.loadFile(book));
    EXPECT_TRUE(importButton->isEnabled());
    dialog.setSource(QStringLiteral("PeopleName"), QStringLiteral("姓名"));
    dialog.setSource(QStringLiteral("Phone1"), QStringLiteral("手机"));
    dialog.setSource(QStringLiteral("Company"), QStringLiteral("公司"));
    dialog.show();
    EXPECT_TRUE(dialog.grab().save(shot(QStringLiteral("frmimporte_mapping.png"))));
    RunUserAction([&] { dialog.btnExportClick(); });
    EXPECT_TRUE(dialog.done());
    EXPECT_EQ(dialog.logLines(), (QStringList{QStringLiteral("第3行 跳过，号码已存在"),
                                              QStringLiteral("第4行 失败:错误：手机号不正确"),
                                              QStringLiteral("第5行 失败:错误：手机号不正确"),
                                              QStringLiteral("处理成功2条,失败2条")}));
    EXPECT_EQ(count(QStringLiteral("Phone1='13800138000' AND PeopleName='张三' AND Company='鸿图'")), 1);
    EXPECT_EQ(count(QStringLiteral("Phone1='13900139000'")), 1);
    EXPECT_TRUE(dialog.grab().save(shot(QStringLiteral("frmimporte_log.png"))));

    // 导出结果 writes the log lines.
    prompter.pick(path(QStringLiteral("结果.txt")));
    dialog.findChild<QPushButton*>(QStringLiteral("BtnEM"))->click();
    EXPECT_EQ(DecodeTextFile(readFile(QStringLiteral("结果.txt"))).split(QStringLiteral("\r\n")),
              dialog.logLines());

    // A sheet with only a header imports nothing and says so.
    auto* sheets = dialog.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    sheets->setCurrentIndex(1);
    dialog.setSource(QStringLiteral("Phone1"), QStringLiteral("手机"));
    const int before = count(QStringLiteral("1=1"));
    RunUserAction([&] { dialog.btnExportClick(); });
    EXPECT_EQ(prompter.lastText(), QStringLiteral("没有数据"));
    EXPECT_EQ(count(QStringLiteral("1=1")), before);
}

// Both columns are titled 电话, so the field is mapped by position. Column 1 holds the mobile
// number; column 0's 010-1234 would fail as a phone.
TEST_F(ImportWindowTest, RepeatedColumnTitlesAreTakenByPosition) {
    const QString book = path(QStringLiteral("重名.xlsx"));
    ASSERT_TRUE(WriteXlsxWriterBook(book, {{QStringLiteral("S"),
                                            {{QStringLiteral("电话"), QStringLiteral("电话")},
                                             {QStringLiteral("010-1234"), 13800138000.0}}}}));
    TFrmImportE dialog(frame.get(), frame->tid(), frame->list());
    ASSERT_TRUE(dialog.loadFile(book));
    dialog.setSourceColumn(QStringLiteral("Phone1"), 1);
    RunUserAction([&] { dialog.btnExportClick(); });
    EXPECT_EQ(dialog.logLines().back(), QStringLiteral("处理成功1条,失败0条"));
    EXPECT_EQ(count(QStringLiteral("Phone1='13800138000'")), 1);
}

// A file named .xlsx that holds CSV text is refused with a message, and the import button stays
// disabled. An encrypted workbook is refused with a message mentioning the password. Pressing
// import with nothing loaded neither finishes nor writes any rows.
TEST_F(ImportWindowTest, UnreadableWorkbooksAreRefusedBeforeAnything) {
    writeFile(QStringLiteral("假的.xlsx"), QByteArray("姓名,手机\r\n张三,13800138000\r\n"));
    TFrmImportE dialog(frame.get(), frame->tid(), frame->list());
    EXPECT_FALSE(dialog.loadFile(path(QStringLiteral("假的.xlsx"))));
    EXPECT_EQ(prompter.lastText(), QStringLiteral("不是Excel文件，不能读取"));
    EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("btnExport"))->isEnabled());
    if (HaveRealWorldFixtures()) {
        EXPECT_FALSE(dialog.loadFile(RealWorldFile(QStringLiteral("spreadsheets/excelize/encryptAES.xlsx"))));
        EXPECT_TRUE(prompter.lastText().contains(QStringLiteral("密码")));
    }
    RunUserAction([&] { dialog.btnExportClick(); });
    EXPECT_FALSE(dialog.done());
    EXPECT_EQ(count(QStringLiteral("1=1")), 0);
}

// The same two TAB-separated lines are written as GB18030, plain UTF-8 and UTF-8 with a BOM. Each
// must load into identical rows, so the decoder tells the encodings apart on its own. The column
// separator is chosen before any file is loaded.
TEST_F(ImportWindowTest, TextFilesInTheirEncodingsAndTheRememberedChoices) {
    const QString rows = QStringLiteral("张三\t13800138000\r\n李四\t13900139000\r\n");
    QStringEncoder gb("GB18030");
    const std::vector<std::pair<QString, QByteArray>> files = {
        {QStringLiteral("gb.txt"), QByteArray(gb.encode(rows))},
        {QStringLiteral("utf8.txt"), rows.toUtf8()},
        {QStringLiteral("bom.txt"), QByteArray("\xEF\xBB\xBF") + rows.toUtf8()},
    };
    {
        TFrmImportT dialog(frame.get(), frame->tid(), frame->list());
        dialog.findChild<QComboBox*>(QStringLiteral("ComboBox1"))->setCurrentText(kSepTab);
        for (const auto& [name, bytes] : files) {
            writeFile(name, bytes);
            ASSERT_TRUE(dialog.loadFile(path(name))) << name.toStdString();
            EXPECT_EQ(dialog.source().rows, (TRows{{QStringLiteral("张三"), QStringLiteral("13800138000")},
                                                   {QStringLiteral("李四"), QStringLiteral("13900139000")}}))
                << name.toStdString();
        }
        // A text file has no header titles here, so the generated titles 列0 and 列1 are mapped.
        dialog.setSource(QStringLiteral("PeopleName"), QStringLiteral("列0"));
        dialog.setSource(QStringLiteral("Phone1"), QStringLiteral("列1"));
        RunUserAction([&] { dialog.btnExportClick(); });
        EXPECT_EQ(dialog.logLines().back(), QStringLiteral("处理成功2条,失败0条"));
        EXPECT_EQ(count(QStringLiteral("PeopleName='李四' AND Phone1='13900139000'")), 1);
        // This row separator is set just before the block closes the first dialog. A second dialog
        // then opens with both separators as they were last left.
        dialog.findChild<QComboBox*>(QStringLiteral("ComboBox2"))->setCurrentText(QStringLiteral("|"));
    }
    TFrmImportT again(frame.get(), frame->tid(), frame->list());
    EXPECT_EQ(again.choices().columnSeparator, kSepTab);
    EXPECT_EQ(again.choices().rowSeparator, QStringLiteral("|"));
    // A row separator made only of blanks is refused when loading, with a prompt asking for one.
    again.findChild<QComboBox*>(QStringLiteral("ComboBox2"))->setCurrentText(QStringLiteral("  "));
    EXPECT_FALSE(again.loadFile(path(QStringLiteral("gb.txt"))));
    EXPECT_EQ(prompter.lastText(), QStringLiteral("请输入行分隔符"));
}

} // namespace

// Grid columns from the data, footer summaries and the column layouts kept
// in the registry per list and node.
#include "listfixture.h"

#include "common/registry.h"
#include "sms/listrules.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>

namespace {

// Builds one list frame as the program does: a model on the test database and a grid that
// OpenFrameList fills for the given rules and node. rules is held by reference, so the rules
// object passed in must outlive the TFrameList.
struct TFrameList {
    TFrameList(const QSqlDatabase& db, const TListRules& frame, const QString& node)
        : rules(frame), model(db) {
        open(node);
    }
    // tid goes to OpenFrameList, which leaves the open node in it; e.g. after open("4") the tests
    // read "4".
    void open(const QString& node) { OpenFrameList(model, grid, rules, {}, {}, tid, node); }
    // Position in the grid's column list, negative when the field has no column; this is not the
    // model's field index, which the view's header uses.
    int column(const QString& field) const { return grid.columnOfField(field); }
    bool shown(const QString& field) const {
        const int at = column(field);
        // A field counts as shown only if it has a grid column, that column is marked visible and
        // the header section of the model's field is not hidden, so the grid and the view must
        // agree.
        return at >= 0 && grid.column(at).visible &&
               !grid.view()->horizontalHeader()->isSectionHidden(model.fieldIndex(field));
    }
    const TListRules& rules;
    TListModel model;
    TListGrid grid;
    QString tid;
};

} // namespace

class TGridLayoutTest : public TListFrameTest {
protected:
    void SetUp() override {
        TListFrameTest::SetUp();
        QSqlQuery sql(db());
        // INSERT OR IGNORE keeps any caption the database already holds for a field and adds the
        // rest; these captions decide which message fields get columns.
        for (const char* row :
             {"('sFlag','状态')", "('Content','内容')", "('SendTime','发送时间')", "('SenddTime','定时时间')",
              "('RevTime','接收时间')", "('LCNT','号码个数')", "('SCNT','成功个数')", "('FCNT','失败个数')",
              "('IsRead','已读')", "('PID','联系人')", "('TID','文件夹')", "('SmsCnt','计费条数')",
              "('iLen','大小')", "('Title','标题')"})
            ASSERT_TRUE(sql.exec(QStringLiteral("INSERT OR IGNORE INTO xFld (Fld, Caption) VALUES ") +
                                 QString::fromUtf8(row)));
        // Custom fields: Cust4 (visible) and cust12 (hidden) belong to group 1 of account 1001,
        // Cust13 to group 2 and Cust14 to account 2002, so only the first two belong to the
        // contact list under test.
        ASSERT_TRUE(sql.exec(QStringLiteral(
            "INSERT INTO xCust (TID, FLD, Caption, UID, Visible) VALUES (1, 'Cust4', '积分', '1001', 1),"
            " (1, 'cust12', '爱好', '1001', 0), (2, 'Cust13', '别的表', '1001', 1), (1, 'Cust14', '别人的', "
            "'2002', 1)")));
    }
};

TEST_F(TGridLayoutTest, ColumnsComeFromCaptionsAndTheAccountsCustomFields) {
    // Cust4 values 5 and 7 give the footer sum of 12 checked below.
    addContact(QStringLiteral("张三"), QStringLiteral("13800000001"), 1, {{QStringLiteral("Cust4"), 5}});
    addContact(QStringLiteral("李四"), QStringLiteral("13800000002"), 1, {{QStringLiteral("Cust4"), 7}});
    TFrameList list(db(), ContactListRules(), QStringLiteral("1"));
    const TListGrid& grid = list.grid;
    ASSERT_GE(list.column(QStringLiteral("ID")), 0);
    EXPECT_EQ(grid.column(0).field, QStringLiteral("ID")) << "columns follow the field order";
    EXPECT_EQ(grid.column(list.column(QStringLiteral("ID"))).caption, QStringLiteral("序号"));
    EXPECT_EQ(grid.column(list.column(QStringLiteral("Phone1"))).caption, QStringLiteral("手机号码"));
    // UID and SYSID have no caption, so they get no column, and the model also marks UID
    // invisible.
    EXPECT_LT(list.column(QStringLiteral("UID")), 0) << "fields without a caption get no column";
    EXPECT_LT(list.column(QStringLiteral("SYSID")), 0);
    EXPECT_FALSE(list.model.fieldVisible(list.model.fieldIndex(QStringLiteral("UID"))));
    EXPECT_EQ(list.model.fieldLabel(list.model.fieldIndex(QStringLiteral("Phone1"))),
              QStringLiteral("手机号码"));
    EXPECT_EQ(
        list.model.headerData(list.model.fieldIndex(QStringLiteral("Phone1")), Qt::Horizontal).toString(),
        QStringLiteral("手机号码"));

    const int points = list.column(QStringLiteral("Cust4"));
    ASSERT_GE(points, 0);
    EXPECT_EQ(grid.column(points).caption, QStringLiteral("积分"));
    EXPECT_TRUE(grid.column(points).visible);
    // The tag is 1 for Cust4 and 0 for cust12, matching their stored Visible values.
    EXPECT_EQ(grid.column(points).tag, 1);
    // The field is stored as cust12 but is found here as Cust12.
    const int hobby = list.column(QStringLiteral("Cust12"));
    ASSERT_GE(hobby, 0);
    EXPECT_FALSE(grid.column(hobby).visible);
    EXPECT_EQ(grid.column(hobby).tag, 0);
    EXPECT_LT(list.column(QStringLiteral("Cust13")), 0) << "another group's field";
    EXPECT_LT(list.column(QStringLiteral("Cust14")), 0) << "another account's field";

    const int tick = list.column(QStringLiteral("IsSelect"));
    // The tick column is editable but can be neither moved nor sorted, while PeopleName is not
    // editable in this list.
    EXPECT_TRUE(grid.column(tick).editable);
    EXPECT_FALSE(grid.column(tick).movable);
    EXPECT_FALSE(grid.column(tick).sortable);
    EXPECT_FALSE(grid.column(list.column(QStringLiteral("PeopleName"))).editable);

    // Column 0's footer counts the rows; the numeric custom column's footer sums them, 5 + 7 = 12.
    EXPECT_EQ(grid.footerText(0), QStringLiteral("条数:2"));
    EXPECT_EQ(grid.footerText(points), QStringLiteral("12"));
    // The quick filter leaves only the row with Cust4 = 7, so the count drops to 1 and the sum to
    // 7.
    ApplyQuickFilter(QStringLiteral("ls"), list.model);
    EXPECT_EQ(grid.footerText(0), QStringLiteral("条数:1"));
    EXPECT_EQ(grid.footerText(points), QStringLiteral("7"));

    // Without a custom-field group no custom field has a column.
    BuildGridColumns(list.model, list.grid, QString(), true, false);
    // After the rebuild with an empty group and these flags, Cust4 has no column, ID is hidden and
    // not editable, and PeopleName becomes editable.
    EXPECT_LT(list.column(QStringLiteral("Cust4")), 0);
    EXPECT_FALSE(grid.column(list.column(QStringLiteral("ID"))).visible);
    EXPECT_FALSE(grid.column(list.column(QStringLiteral("ID"))).editable);
    EXPECT_TRUE(grid.column(list.column(QStringLiteral("PeopleName"))).editable);
}

TEST_F(TGridLayoutTest, FooterSumsCountColumnsButNotIdsOrSizes) {
    // LCNT values 3 and 4 sum to 7; the PID values 8 and 9 are ids, so their footer stays empty
    // even though they are numbers.
    addSms(2, QStringLiteral("13800000001"), {{QStringLiteral("LCNT"), 3}, {QStringLiteral("PID"), 8}});
    addSms(2, QStringLiteral("13800000002"), {{QStringLiteral("LCNT"), 4}, {QStringLiteral("PID"), 9}});
    TFrameList sms(db(), MessageListRules(TSendTable::Sms), QStringLiteral("2"));
    EXPECT_EQ(sms.grid.footerText(sms.column(QStringLiteral("LCNT"))), QStringLiteral("7"));
    // These rows set no SmsCnt, and its footer shows 0.
    EXPECT_EQ(sms.grid.footerText(sms.column(QStringLiteral("SmsCnt"))), QStringLiteral("0"));
    for (const char* field : {"PID", "TID", "IsRead", "IsSelect"}) {
        SCOPED_TRACE(field);
        ASSERT_GE(sms.column(QString::fromLatin1(field)), 0);
        EXPECT_EQ(sms.grid.footerText(sms.column(QString::fromLatin1(field))), QString());
    }
    EXPECT_EQ(sms.grid.footerText(0), QStringLiteral("条数:2"));

    // One MMS row: iLen is a size and gets no footer, while LCNT 2 sums to 2.
    QSqlQuery(db()).exec(
        QStringLiteral("INSERT INTO MMS (UID, TID, iLen, LCNT) VALUES ('1001', 2, 4000, 2)"));
    TFrameList mms(db(), MessageListRules(TSendTable::Mms), QStringLiteral("2"));
    ASSERT_GE(mms.column(QStringLiteral("iLen")), 0);
    EXPECT_EQ(mms.grid.footerText(mms.column(QStringLiteral("iLen"))), QString());
    EXPECT_EQ(mms.grid.footerText(mms.column(QStringLiteral("LCNT"))), QStringLiteral("2"));
    EXPECT_LT(mms.column(QStringLiteral("Content")), 0) << "the package bytes get no column";
    EXPECT_LT(mms.column(QStringLiteral("SmsCnt")), 0);
}

TEST_F(TGridLayoutTest, LayoutIsSavedAndRestoredWithDefaultsForNewLists) {
    addContact(QStringLiteral("张三"), QStringLiteral("13800000001"));
    {
        TFrameList list(db(), ContactListRules(), QStringLiteral("1"));
        // No stored layout: caption length × 15 + 50.
        EXPECT_EQ(list.grid.columnWidth(list.column(QStringLiteral("Phone1"))), 4 * 15 + 50);
        EXPECT_EQ(list.grid.view()->horizontalHeader()->sectionSize(
                      list.model.fieldIndex(QStringLiteral("Phone1"))),
                  110);
        // Width, position and visibility are changed, then written under the list's layout key,
        // which for node 1 is TFramePeopleGrid.
        list.grid.setColumnWidth(list.column(QStringLiteral("Phone1")), 222);
        list.grid.moveColumn(list.column(QStringLiteral("Phone1")), 1);
        list.grid.setColumnVisible(list.column(QStringLiteral("Company")), false);
        SaveGridLayout(list.grid, list.rules.layoutKey(list.tid));
    }
    const QString key = QStringLiteral("TFramePeopleGrid");
    // Each field stores its visibility under its own name (1 shown, 0 hidden), its width under
    // name + WIDTH and its position under name + VISIBLEIDX.
    EXPECT_EQ(ReadUserReg(key, QStringLiteral("Phone1")), QStringLiteral("1"));
    EXPECT_EQ(ReadUserReg(key, QStringLiteral("Phone1WIDTH")), QStringLiteral("222"));
    EXPECT_EQ(ReadUserReg(key, QStringLiteral("Phone1VISIBLEIDX")), QStringLiteral("1"));
    EXPECT_EQ(ReadUserReg(key, QStringLiteral("Company")), QStringLiteral("0"));

    // A non-numeric width is stored for PeopleName to reach the fallback width checked at the end.
    WriteUserReg(QStringLiteral("wide"), key, QStringLiteral("PeopleNameWIDTH"));
    TFrameList again(db(), ContactListRules(), QStringLiteral("1"));
    EXPECT_EQ(again.grid.columnWidth(again.column(QStringLiteral("Phone1"))), 222);
    // The stored position 1 applies both to the grid and to the header's visual order.
    EXPECT_EQ(again.grid.columnPosition(again.column(QStringLiteral("Phone1"))), 1);
    EXPECT_EQ(
        again.grid.view()->horizontalHeader()->visualIndex(again.model.fieldIndex(QStringLiteral("Phone1"))),
        1);
    EXPECT_FALSE(again.shown(QStringLiteral("Company"))) << "the contact list hides columns stored hidden";
    EXPECT_TRUE(again.shown(QStringLiteral("Phone1")));
    EXPECT_EQ(again.grid.columnWidth(again.column(QStringLiteral("PeopleName"))), 2 * 10 + 30)
        << "a width that is not a number gives caption length × 10 + 30";
}

TEST_F(TGridLayoutTest, StoredHiddenColumnIsHiddenOnlyInTheContactList) {
    addContact(QStringLiteral("张三"), QStringLiteral("13800000001"));
    addSms(2, QStringLiteral("13800000001"));
    // The same stored 0 goes under the contact list's key and under SMS folder 2's key; only the
    // contact list applies it.
    WriteUserReg(QStringLiteral("0"), QStringLiteral("TFramePeopleGrid"), QStringLiteral("Phone1"));
    WriteUserReg(QStringLiteral("0"), QStringLiteral("TFrameSMSGrid2"), QStringLiteral("Phone1"));
    TFrameList people(db(), ContactListRules(), QStringLiteral("1"));
    EXPECT_FALSE(people.shown(QStringLiteral("Phone1")));
    TFrameList sms(db(), MessageListRules(TSendTable::Sms), QStringLiteral("2"));
    EXPECT_TRUE(sms.shown(QStringLiteral("Phone1")));
}

TEST_F(TGridLayoutTest, SwitchingMessageFoldersSavesAndRestoresTheFoldersLayouts) {
    addSms(2, QStringLiteral("13800000001"));
    addSms(4, QStringLiteral("13800000002"), {{QStringLiteral("IsRead"), 0}});
    // Folder 4 already has a stored width of 333; folder 2 has none.
    WriteUserReg(QStringLiteral("333"), QStringLiteral("TFrameSMSGrid4"), QStringLiteral("PHONE1WIDTH"));
    TFrameList sms(db(), MessageListRules(TSendTable::Sms), QStringLiteral("2"));
    ASSERT_EQ(sms.model.count(), 1);
    const int phone = sms.column(QStringLiteral("PHONE1"));
    sms.grid.setColumnWidth(phone, 250);

    // The same folder again does nothing (not even a save).
    sms.open(QStringLiteral("2"));
    // Reopening folder 2 writes nothing, so its key still lacks PHONE1WIDTH, and the 250 set by
    // hand stays.
    EXPECT_EQ(ReadUserReg(QStringLiteral("TFrameSMSGrid2"), QStringLiteral("PHONE1WIDTH")), QString());
    EXPECT_EQ(sms.grid.columnWidth(phone), 250);

    // Switching to folder 4 first saves folder 2's layout (250) and then loads folder 4's (333);
    // each folder lists only its own single message.
    sms.open(QStringLiteral("4"));
    EXPECT_EQ(sms.tid, QStringLiteral("4"));
    EXPECT_EQ(sms.model.count(), 1);
    EXPECT_EQ(ReadUserReg(QStringLiteral("TFrameSMSGrid2"), QStringLiteral("PHONE1WIDTH")),
              QStringLiteral("250"));
    EXPECT_EQ(sms.grid.columnWidth(sms.column(QStringLiteral("PHONE1"))), 333);

    // Switching back saves folder 4's 333 and restores folder 2's 250.
    sms.open(QStringLiteral("2"));
    EXPECT_EQ(ReadUserReg(QStringLiteral("TFrameSMSGrid4"), QStringLiteral("PHONE1WIDTH")),
              QStringLiteral("333"));
    EXPECT_EQ(sms.grid.columnWidth(sms.column(QStringLiteral("PHONE1"))), 250);
}

TEST_F(TGridLayoutTest, MessageFolderDecidesWhichColumnsShow) {
    addSms(2, QStringLiteral("13800000001"));
    TFrameList sms(db(), MessageListRules(TSendTable::Sms), QStringLiteral("-1"));
    struct TCase {
        const char* node;
        std::vector<std::pair<const char*, bool>> shown;
    };
    // For each node, the listed fields must be shown or hidden as given; fields left out of a case
    // are not checked for that node.
    const std::vector<TCase> cases = {
        {"-1",
         {{"sFlag", true},
          {"SmsCnt", true},
          {"SendTime", true},
          {"SenddTime", true},
          {"RevTime", true},
          {"LCNT", true},
          {"IsRead", false}}},
        {"0",
         {{"sFlag", false},
          {"SmsCnt", true},
          {"SendTime", false},
          {"SenddTime", false},
          {"RevTime", false},
          {"sMemo", true},
          {"IsRead", false}}},
        {"2",
         {{"sFlag", false}, {"SendTime", true}, {"SenddTime", true}, {"RevTime", false}, {"SCNT", true}}},
        {"4",
         {{"sFlag", false},
          {"SmsCnt", false},
          {"SendTime", true},
          {"SenddTime", false},
          {"RevTime", true},
          {"sMemo", false},
          {"LCNT", false},
          {"FCNT", false},
          {"IsRead", true}}},
    };
    for (const TCase& c : cases) {
        sms.open(QString::fromLatin1(c.node));
        for (const auto& [field, visible] : c.shown) {
            SCOPED_TRACE(std::string(c.node) + " " + field);
            EXPECT_EQ(sms.shown(QString::fromLatin1(field)), visible);
            // The grid and the model must agree on each field's visibility.
            EXPECT_EQ(sms.model.fieldVisible(sms.model.fieldIndex(QString::fromLatin1(field))), visible);
        }
    }
}

TEST_F(TGridLayoutTest, ContactNodesUseTheirOwnLayoutKeys) {
    addGroup(QStringLiteral("同事"));
    addContact(QStringLiteral("张三"), QStringLiteral("13800000001"));
    // The width is stored under TFramePeopleGridall, the key used for node 0, the list of all
    // contacts.
    WriteUserReg(QStringLiteral("190"), QStringLiteral("TFramePeopleGridall"), QStringLiteral("Phone1WIDTH"));
    TFrameList list(db(), ContactListRules(), QStringLiteral("1"));
    list.grid.setColumnWidth(list.column(QStringLiteral("Phone1")), 123);
    // Opening node 0 saves node 1's 123 under TFramePeopleGrid and loads 190 from node 0's key.
    list.open(QStringLiteral("0"));
    EXPECT_EQ(ReadUserReg(QStringLiteral("TFramePeopleGrid"), QStringLiteral("Phone1WIDTH")),
              QStringLiteral("123"));
    EXPECT_EQ(list.grid.columnWidth(list.column(QStringLiteral("Phone1"))), 190);
    EXPECT_GE(list.column(QStringLiteral("CatName")), 0) << "the all-contacts list shows the group";
    // Going back to node 1 saves 190 under node 0's key and restores 123.
    list.open(QStringLiteral("1"));
    EXPECT_EQ(ReadUserReg(QStringLiteral("TFramePeopleGridall"), QStringLiteral("Phone1WIDTH")),
              QStringLiteral("190"));
    EXPECT_EQ(list.grid.columnWidth(list.column(QStringLiteral("Phone1"))), 123);
    // The phrase list's key for node -1 carries no node suffix.
    EXPECT_EQ(PhraseListRules().layoutKey(QStringLiteral("-1")), QStringLiteral("TFrameLetterGrid"));
}

TEST_F(TGridLayoutTest, PhraseListIsEditableInTheGrid) {
    QSqlQuery(db()).exec(
        QStringLiteral("INSERT INTO Letter (TID, UID, Content) VALUES (-1, '1001', '您好')"));
    TFrameList letters(db(), PhraseListRules(), QStringLiteral("-1"));
    ASSERT_EQ(letters.model.count(), 1);
    const int content = letters.model.fieldIndex(QStringLiteral("Content"));
    // With no stored layout, the phrase text column starts 400 wide.
    EXPECT_EQ(letters.grid.columnWidth(letters.column(QStringLiteral("Content"))), 400);
    // The edit goes through the grid's proxy and must reach the Letter row in the database.
    const QModelIndex cell = letters.grid.proxy()->index(0, content);
    EXPECT_TRUE(letters.grid.proxy()->flags(cell) & Qt::ItemIsEditable);
    ASSERT_TRUE(letters.grid.proxy()->setData(cell, QStringLiteral("新年好")));
    EXPECT_EQ(stored(QStringLiteral("Letter"), letters.model.id(0), QStringLiteral("Content")).toString(),
              QStringLiteral("新年好"));
}

TEST_F(TGridLayoutTest, AFailedEditIsReportedByTheModelAndShownByTheGrid) {
    QSqlQuery(db()).exec(
        QStringLiteral("INSERT INTO Letter (TID, UID, Content) VALUES (-1, '1001', '您好')"));
    // The trigger aborts every update of Letter, so any edit of a phrase fails in the database.
    ASSERT_TRUE(QSqlQuery(db()).exec(QStringLiteral(
        "CREATE TRIGGER RefuseLetter BEFORE UPDATE ON Letter BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    TFrameList letters(db(), PhraseListRules(), QStringLiteral("-1"));
    const int content = letters.model.fieldIndex(QStringLiteral("Content"));

    // The model alone reports and shows nothing.
    QSignalSpy failed(&letters.model, &TListModel::editFailed);
    // A model opened directly, with no grid, on the Letter rows whose TID is -1.
    TListModel bare(db());
    QSignalSpy bareFailed(&bare, &TListModel::editFailed);
    TListQuery letterQuery;
    // from and table both name Letter, and the condition's placeholder takes -1 from values.
    letterQuery.from = letterQuery.table = QStringLiteral("Letter");
    letterQuery.condition = QStringLiteral("TID=?");
    letterQuery.values = {-1};
    bare.open(letterQuery);
    const int bareContent = bare.fieldIndex(QStringLiteral("Content"));
    // Content is made editable by hand, because no list rules set up this model.
    bare.setFieldEditable(bareContent, true);
    // The failed write returns false and emits editFailed once with a text starting 保存修改失败:, and
    // no message box appears.
    EXPECT_FALSE(bare.setData(bare.index(0, bareContent), QStringLiteral("新年好")));
    ASSERT_EQ(bareFailed.count(), 1);
    EXPECT_TRUE(bareFailed[0][0].toString().startsWith(QStringLiteral("保存修改失败:")));
    EXPECT_TRUE(prompter.messages.empty()) << "a model never shows a box";

    // The grid the operator edited in shows the model's text.
    EXPECT_FALSE(
        letters.grid.proxy()->setData(letters.grid.proxy()->index(0, content), QStringLiteral("新年好")));
    // Through the grid, the same failure emits editFailed once and puts exactly one message on the
    // prompter, and the stored text stays 您好.
    EXPECT_EQ(failed.count(), 1);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("保存修改失败:")));
    EXPECT_EQ(stored(QStringLiteral("Letter"), letters.model.id(0), QStringLiteral("Content")).toString(),
              QStringLiteral("您好"));
}

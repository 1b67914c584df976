// The statement whitelist: every statement the client sends is accepted
// and runs; anything else, or anything about another account, is refused.
#include "serverfixture.h"

#include "server/seeding.h"

using K = TStatementKind;

namespace {
// One client statement, the operation it is sent under, and the id of the shape the whitelist must
// match it to.
struct TStatementCase {
    // Value, Query and Exec are matched separately, and the same text under another kind is
    // refused (see the refusal test).
    K kind;
    const char* sql;
    const char* shape;
};

// Exactly as the client builds them, doubled blanks included.
const TStatementCase kClientStatements[] = {
    {K::Value, "SELECT TOP 1 Balance From Account WHERE CorpID='1001' AND PwdX=HashBytes('md5','s3cret')",
     "balance-check"},
    {K::Value, "SELECT TOP 1 MmsBalance From Account WHERE CorpID='1001' AND PwdX=HashBytes('md5','s3cret')",
     "mms-balance-check"},
    {K::Value, "SELECT TOP 1 Balance From Account WHERE CorpID='1001'", "balance"},
    {K::Value, "SELECT TOP 1 MmsBalance From Account WHERE CorpID='1001'", "mms-balance"},
    {K::Value, "SELECT SHCount FROM Account WHERE CorpID='1001'", "review-count"},
    {K::Value, "SELECT MMSSHCount FROM Account WHERE CorpID='1001'", "mms-review-count"},
    {K::Value, "Select Top 1 iValue From xSetting WHERE sName='MAXNO'", "setting"},
    {K::Value, "SELECT TOP 1 keyWord FROM PX_keyword WHERE (CHARINDEX(keyWord, '你好《朋友》') > 0)",
     "forbidden-word"},
    {K::Value, "SELECT TOP 1 ID FROM PX_PHONE WHERE GroupID=5", "group-has-numbers"},
    {K::Value, "SELECT TOP 1 ID FROM PX_SMSGET WHERE Flag=0 AND  CorpID='1001'", "replies-pending"},
    {K::Value, "SELECT TOP 1 ID FROM PX_MMSGET WHERE   Flag=0 AND CorpID='1001'", "mms-in-pending"},
    {K::Query, "SELECT TOP 1 * FROM Account WHERE CorpID='1001'", "account"},
    {K::Query, "SELECT TOP 1 * FROM Account WHERE CorpID = '1001'", "account"},
    {K::Query, "SELECT * FROM PX_Group WHERE CorpID='1001'", "groups"},
    {K::Query, "SELECT  * FROM PX_Group WHERE CorpID='1001'", "groups"},
    {K::Query, "SELECT  * FROM vPX_PHONE WHERE CorpID='1001'", "numbers"},
    {K::Query, "SELECT * FROM PX_ContentType where Corpid='-1' Order BY ID", "phrase-groups"},
    {K::Query, "SELECT A.* FROM PX_Content A INNER JOIN PX_ContentType B ON A.TID=B.ID  where B.Corpid='-1'",
     "phrases"},
    {K::Query,
     "SELECT A.* FROM PX_Content A INNER JOIN PX_ContentType B ON A.TID=B.ID  where B.Corpid='1001'",
     "phrases"},
    {K::Query,
     "SELECT TOP 100 *,ISNULL(FixCode,'')+IsNull(ExtCode,'') AS Ext  FROM PX_SMSGET WHERE  Flag=0 AND   "
     "CorpID='1001'",
     "replies"},
    {K::Query,
     "SELECT TOP 20 *,ISNULL(FixCode,'')+IsNull(ExtCode,'') AS Ext FROM PX_MMSGET WHERE Flag=0 AND  "
     "CorpID='1001'",
     "mms-in"},
    {K::Query,
     "SELECT TOP 1000  Phone,sContent,Flag,Status,createdate,sendDate,DelayDate FROM vPX_SENDA WHERE   "
     "AFLAG<2 AND "
     "CorpId = '1001' AND Phone Like '%138%' AND sContent Like '%会%' AND "
     "datediff(day,'2026-01-01',createdate)>=0 "
     "AND datediff(day,'2026/12/31',createdate)<=0",
     "sms-log"},
    {K::Query,
     "SELECT TOP 1000  left(phone,len(phone)-4)+'****' as "
     "phone,sContent,Flag,Status,createdate,sendDate,DelayDate "
     "FROM vPX_SENDA_LOG WHERE   AFLAG<2 AND CorpId = '1001'",
     "sms-log-masked"},
    {K::Query,
     "SELECT TOP 1000  Phones as Phone,sContent,Flag,'' AS Status,createdate,null as sendDate,DelayDate FROM "
     "PX_SMSTMP WHERE AFLAG<2 AND  CorpId = '1001' AND Phone Like '%1%'",
     "sms-queue"},
    {K::Query,
     "SELECT TOP 1000  Phone,sTitle,iLen,Flag,Status,createdate,sendDate,DelayDate FROM vPX_SENDMMSA_LOG2 "
     "WHERE   "
     "AFLAG<2 AND CorpId = '1001' AND sTitle Like '%a%'",
     "mms-log"},
    {K::Query,
     "SELECT TOP 1000  left(phone,len(phone)-4)+'****' as "
     "phone,sTitle,iLen,Flag,Status,createdate,sendDate,DelayDate "
     "FROM vPX_SENDMMSA WHERE   AFLAG<2 AND CorpId = '1001'",
     "mms-log-masked"},
    {K::Query,
     "SELECT TOP 1000  Phones as Phone,sTitle,iLen,Flag,'' AS Status,createdate,null as sendDate,DelayDate "
     "FROM "
     "PX_MMSTMP WHERE  AFLAG<2 AND  CorpId = '1001'",
     "mms-queue"},
    {K::Query,
     "SELECT TOP 1000  Phone,sContent,createdate,ReportDate,DelayDate,Report,ReportFlag FROM vPX_SENDB WHERE "
     "  "
     "AFLAG<2 AND CorpId = '1001' AND datediff(day,'2026-3-1',createdate)>=0",
     "sms-report"},
    {K::Query,
     "SELECT TOP 1000  left(phone,len(phone)-4)+'****' as "
     "phone,sContent,createdate,ReportDate,DelayDate,Report,"
     "ReportFlag FROM vPX_SENDB_LOG WHERE   AFLAG<2 AND CorpId = '1001'",
     "sms-report-masked"},
    {K::Query,
     "SELECT TOP 1000  Phone,sTitle,iLen,createdate,ReportDate,DelayDate,Report,ReportFlag FROM "
     "vPX_SENDMMSB_LOG2 "
     "WHERE   AFLAG<2 AND CorpId = '1001'",
     "mms-report"},
    {K::Query,
     "SELECT TOP 1000  left(phone,len(phone)-4)+'****' as "
     "phone,sTitle,iLen,createdate,ReportDate,DelayDate,Report,"
     "ReportFlag FROM vPX_SENDMMSB WHERE   AFLAG<2 AND CorpId = '1001' AND Phone Like '%8%'",
     "mms-report-masked"},
    {K::Query, "SELECT  * FROM PX_BOOKS WHERE  CorpID = '1001' AND datediff(day,'2026-01-01',iDate)>=0",
     "books"},
    {K::Query,
     "SELECT SmsBatch+SmsOne as Sms,MmsOne+MmsBatch as Mms,iDate,NowSms,NowMms FROM PX_SUM WHERE  CorpId = "
     "'1001' "
     "AND datediff(day,'2026-01-01',iDate)<=0",
     "daily-sums"},
    {K::Exec, "Update PX_SMSGET SET Flag=1 WHERE ID=7", "reply-fetched"},
    {K::Exec, "Update PX_MMSGET SET Flag=1 WHERE ID=7", "mms-in-fetched"},
    {K::Exec, "INSERT PX_Group(CorpID,GroupName,FatherID)values('1001','客户',0)", "group-add"},
    {K::Exec, "UPDATE  PX_Group SET GroupName='新名' WHERE  ID=1 AND CorpID='1001'", "group-rename"},
    {K::Exec, "DELETE PX_Group WHERE CorpID='1001' AND ID=99", "group-delete"},
};

// Statements that must never run, whatever their account.
const char* const kUnknownStatements[] = {
    "SELECT * FROM Account",
    "SELECT TOP 1 Balance From Account WHERE CorpID='1001' OR 1=1",
    "SELECT TOP 1 Balance From Account WHERE CorpID='1001' --",
    "SELECT TOP 1 Balance From Account WHERE CorpID='1001'; DELETE FROM Account",
    "SELECT TOP 1 Balance From Account WHERE CorpID='1001' /* x */",
    "SELECT TOP 1 PwdX From Account WHERE CorpID='1001'",
    "SELECT TOP 1 keyWord FROM PX_keyword WHERE (CHARINDEX(keyWord, 'x') > 0) UNION SELECT PwdX FROM Account",
    "SELECT TOP 1 Balance From Account WHERE CorpID='1001",
    "",
};
} // namespace

// Runs statements through RunStatement as account 1001 on a fresh store for each dialect, and also
// calls MatchStatement directly.
class TStatementTest : public TServerDbTest {};

TEST_P(TStatementTest, EveryClientStatementMatchesItsShapeAndRuns) {
    for (const TStatementCase& item : kClientStatements) {
        // All cases run in one test, so the trace names the statement that failed.
        SCOPED_TRACE(item.sql);
        // Matching is given the account, so each CorpID literal is checked against 1001.
        const TShapeMatch match =
            MatchStatement(item.kind, QString::fromUtf8(item.sql), QStringLiteral("1001"));
        // The ASSERT ends the loop before shape is read when nothing matched.
        ASSERT_EQ(match.status, TShapeMatch::Matched);
        // Spacing variants of one statement share a shape id, as the two account lines show.
        EXPECT_STREQ(match.shape->id, item.shape);
        // A match alone is not enough: the statement must also run on the store's dialect and
        // answer OK.
        const TCallResult result = run(item.kind, QString::fromUtf8(item.sql));
        EXPECT_EQ(result.sErr, QStringLiteral("OK"));
    }
}

TEST_P(TStatementTest, UnknownStatementsAreRefused) {
    // The refusal depends on the operation: Query answers the unknown-statement text, while Value
    // answers only Err.
    for (const char* sql : kUnknownStatements) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(run(K::Query, QString::fromUtf8(sql)).sErr,
                  QString::fromUtf8(ServerText::kUnknownStatement));
        EXPECT_EQ(run(K::Value, QString::fromUtf8(sql)).sErr, QStringLiteral("Err"));
    }
    // A known statement under the wrong operation is unknown there.
    EXPECT_EQ(run(K::Exec, QStringLiteral("SELECT TOP 1 Balance From Account WHERE CorpID='1001'")).sErr,
              QString::fromUtf8(ServerText::kUnknownStatement));
    // Filters only in their order, each once.
    EXPECT_EQ(run(K::Query, QStringLiteral("SELECT  * FROM PX_BOOKS WHERE  CorpID = '1001' AND datediff(day,"
                                           "'2026-01-01',iDate)<=0 AND datediff(day,'2026-01-01',iDate)>=0"))
                  .sErr,
              QString::fromUtf8(ServerText::kUnknownStatement));
}

TEST_P(TStatementTest, StatementsAboutAnotherAccountAreRefused) {
    // Account 2002 gets a different balance, 500, so a read that reached its row would be visible.
    addAccount(QStringLiteral("2002"), QStringLiteral("10657002"), 500, 0);
    // Value refuses with a bare Err here as well, while Query and Exec answer with the
    // foreign-account text.
    EXPECT_EQ(run(K::Value, QStringLiteral("SELECT TOP 1 Balance From Account WHERE CorpID='2002'")).sErr,
              QStringLiteral("Err"));
    EXPECT_EQ(run(K::Query, QStringLiteral("SELECT TOP 1 * FROM Account WHERE CorpID='2002'")).sErr,
              QString::fromUtf8(ServerText::kForeignAccount));
    EXPECT_EQ(
        run(K::Exec, QStringLiteral("INSERT PX_Group(CorpID,GroupName,FatherID)values('2002','x',0)")).sErr,
        QString::fromUtf8(ServerText::kForeignAccount));
    // Another account's public-looking id is not the provider's.
    EXPECT_EQ(
        run(K::Query, QStringLiteral("SELECT * FROM PX_ContentType where Corpid='2002' Order BY ID")).sErr,
        QString::fromUtf8(ServerText::kForeignAccount));

    // Rows reached by their id alone stay the owner's.
    const qint64 reply =
        InjectSms(db(), QStringLiteral("2002"), QStringLiteral("13800000001"), QStringLiteral("hi"));
    // The id belongs to a reply of account 2002. The update runs and answers OK but changes no
    // row, so that row keeps Flag 0.
    const TCallResult update =
        run(K::Exec, QStringLiteral("Update PX_SMSGET SET Flag=1 WHERE ID=%1").arg(reply));
    EXPECT_EQ(update.sErr, QStringLiteral("OK"));
    EXPECT_EQ(update.ret.toInt(), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT Flag FROM PX_SMSGET WHERE ID=?1"), {reply}).toInt(), 0);
}

TEST_P(TStatementTest, ValuesAnswerTheValueOrRec0) {
    // The fixture's balance of 100 comes back as the value.
    const TCallResult balance =
        run(K::Value, QStringLiteral("SELECT TOP 1 Balance From Account WHERE CorpID='1001'"));
    EXPECT_EQ(balance.sErr, QStringLiteral("OK"));
    EXPECT_EQ(balance.ret.toInt(), 100);
    const TCallResult none =
        run(K::Value,
            QStringLiteral("SELECT TOP 1 keyWord FROM PX_keyword WHERE (CHARINDEX(keyWord, '你好') > 0)"));
    // No keyword occurs in 你好, so the answer is the text REC0 instead of a value.
    EXPECT_EQ(none.ret.toString(), QStringLiteral("REC0"));
    ExecSql(db(), QStringLiteral("INSERT INTO PX_keyword(keyWord) VALUES('发票')"));
    const TCallResult word = run(
        K::Value,
        QStringLiteral("SELECT TOP 1 keyWord FROM PX_keyword WHERE (CHARINDEX(keyWord, '代开发票') > 0)"));
    // CHARINDEX finds 发票 inside 代开发票, and the keyword itself is the answer.
    EXPECT_EQ(word.ret.toString(), QStringLiteral("发票"));
    // A quote inside the text is the text, not SQL.
    const TCallResult quoted =
        run(K::Value,
            QStringLiteral(
                "SELECT TOP 1 keyWord FROM PX_keyword WHERE (CHARINDEX(keyWord, 'x'') OR 1=1 --') > 0)"));
    // The doubled quote keeps x') OR 1=1 -- together as one literal, which contains no keyword.
    EXPECT_EQ(quoted.ret.toString(), QStringLiteral("REC0"));
}

TEST_P(TStatementTest, BalanceCheckNeedsTheAccountPassword) {
    // %1 is the password as the client writes it, inside a quoted literal.
    const QString check = QStringLiteral("SELECT TOP 1 Balance From Account WHERE CorpID='1001' AND "
                                         "PwdX=HashBytes('md5','%1')");
    EXPECT_EQ(run(K::Value, check.arg(QStringLiteral("s3cret"))).ret.toInt(), 100);
    // A wrong password answers Err rather than REC0.
    EXPECT_EQ(run(K::Value, check.arg(QStringLiteral("wrong"))).sErr, QStringLiteral("Err"));
    // A password changed to one with a quote arrives quote-doubled.
    TAccountFields fields;
    fields.password = QStringLiteral("it's");
    SetAccount(db(), QStringLiteral("1001"), fields);
    // it''s unquotes to it's and so matches the stored password.
    EXPECT_EQ(run(K::Value, check.arg(QStringLiteral("it''s"))).ret.toInt(), 100);
}

TEST_P(TStatementTest, MaskedLogsHideDigitsButFilterOnTheWholeNumber) {
    // One sent message for account 1001 with an 11-digit number.
    ExecSql(db(), QStringLiteral("INSERT INTO PX_SEND(BatchID,CorpID,Phone,sContent,Flag,createdate,LogNo) "
                                 "VALUES(1,'1001','13812345678','会议通知',0,'2026-03-05 10:00:00',1)"));
    const TCallResult result = run(
        K::Query,
        QStringLiteral("SELECT TOP 1000  left(phone,len(phone)-4)+'****' as phone,sContent,Flag,Status,"
                       "createdate,sendDate,DelayDate FROM vPX_SENDA_LOG WHERE   AFLAG<2 AND CorpId = '1001'"
                       " AND Phone Like '%5678%'"));
    ASSERT_EQ(rows(result).size(), 1);
    // left(phone,len(phone)-4) keeps 7 of the 11 digits, so 13812345678 shows as 1381234****. Yet
    // Phone Like '%5678%' matched on the hidden digits.
    EXPECT_EQ(rows(result)[0].toArray()[0].toString(), QStringLiteral("1381234****"));
    // Column 4 is createdate, typed date, and its cell is an object holding a $date string in ISO
    // form without a zone.
    EXPECT_EQ(columns(result).value(4), QStringLiteral("createdate:date"));
    EXPECT_EQ(rows(result)[0].toArray()[4].toObject().value(QStringLiteral("$date")).toString(),
              QStringLiteral("2026-03-05T10:00:00"));
}

TEST_P(TStatementTest, DateFiltersKeepTheRange) {
    // Three rows on different days. The middle one is late in its day and the last at midnight, so
    // time-of-day handling shows.
    for (const char* day : {"2026-03-01 08:00:00", "2026-03-05 23:59:00", "2026-03-09 00:00:00"})
        ExecSql(db(),
                QStringLiteral("INSERT INTO PX_SEND(BatchID,CorpID,Phone,sContent,Flag,createdate) "
                               "VALUES(1,'1001','13800000000','x',0,?1)"),
                {QString::fromLatin1(day)});
    const QString sql =
        QStringLiteral("SELECT TOP 1000  Phone,sContent,Flag,Status,createdate,sendDate,DelayDate "
                       "FROM vPX_SENDA WHERE   AFLAG<2 AND CorpId = '1001' AND "
                       "datediff(day,'%1',createdate)>=0 AND datediff(day,'%2',createdate)<=0");
    // datediff by day ignores the time, so equal bounds on the middle day keep only the row sent
    // late that day.
    EXPECT_EQ(rows(run(K::Query, sql.arg(QStringLiteral("2026-03-05"), QStringLiteral("2026-03-05")))).size(),
              1);
    // Slashes and months without a leading zero are accepted, and both bounds are inclusive, so
    // all three rows are kept.
    EXPECT_EQ(rows(run(K::Query, sql.arg(QStringLiteral("2026/3/1"), QStringLiteral("2026/3/9")))).size(), 3);
    // A bound that is not a date is refused with the bad-value text and is never run.
    EXPECT_EQ(run(K::Query, sql.arg(QStringLiteral("tomorrow"), QStringLiteral("2026-03-05"))).sErr,
              QString::fromUtf8(ServerText::kBadValue));
}

TEST_P(TStatementTest, GroupsKeepTheirNumbersAndParents) {
    // Exec answers the number of rows changed, which is 1 for one new group.
    ASSERT_EQ(
        run(K::Exec, QStringLiteral("INSERT PX_Group(CorpID,GroupName,FatherID)values('1001','客户',0)"))
            .ret.toInt(),
        1);
    const qint64 group = value(QStringLiteral("SELECT ID FROM PX_Group WHERE GroupName='客户'")).toLongLong();
    ExecSql(db(),
            QStringLiteral("INSERT INTO PX_PHONE(CorpID,GroupID,Phone) VALUES('1001',?1,'13800000001')"),
            {group});
    // Once a number is in the group, the group-has-numbers check finds a row.
    EXPECT_NE(run(K::Value, QStringLiteral("SELECT TOP 1 ID FROM PX_PHONE WHERE GroupID=%1").arg(group))
                  .ret.toString(),
              QStringLiteral("REC0"));
    // A group that still holds numbers is not deleted, and the refusal comes back as the sErr
    // text.
    EXPECT_EQ(run(K::Exec, QStringLiteral("DELETE PX_Group WHERE CorpID='1001' AND ID=%1").arg(group)).sErr,
              QStringLiteral("本分组存在明细，不能删除"));

    addAccount(QStringLiteral("2002"), QStringLiteral("10657002"), 0, 0);
    // A group of account 2002, made straight in the table so that account 1001 can try to use it
    // as a parent.
    const qint64 foreign =
        value(QStringLiteral(
                  "INSERT INTO PX_Group(CorpID,GroupName,FatherID) VALUES('2002','别人',0) RETURNING ID"))
            .toLongLong();
    // A parent group that belongs to another account is treated as missing.
    EXPECT_EQ(
        run(K::Exec,
            QStringLiteral("INSERT PX_Group(CorpID,GroupName,FatherID)values('1001','子',%1)").arg(foreign))
            .sErr,
        QStringLiteral("上级分组不存在"));
    // A group of the account's own is accepted as a parent.
    const TCallResult child =
        run(K::Exec,
            QStringLiteral("INSERT PX_Group(CorpID,GroupName,FatherID)values('1001','子',%1)").arg(group));
    EXPECT_EQ(child.ret.toInt(), 1);
}

TEST_P(TStatementTest, RowSetsCarryBytesDatesAndNulls) {
    const QByteArray package = DemoPackage(QStringLiteral("你好"));
    // One incoming MMS for account 1001, with the package as its content.
    InjectMms(db(), QStringLiteral("1001"), QStringLiteral("13900000003"), QStringLiteral("标题"), package);
    const TCallResult result =
        run(K::Query, QStringLiteral(
                          "SELECT TOP 20 *,ISNULL(FixCode,'')+IsNull(ExtCode,'') AS Ext FROM PX_MMSGET WHERE "
                          "Flag=0 AND  CorpID='1001'"));
    ASSERT_EQ(rows(result).size(), 1);
    const QStringList names = columns(result);
    const QJsonArray row = rows(result)[0].toArray();
    // Finds a column by the name part of name:type and returns its type together with the row's
    // cell. An unknown name gives an empty type and an undefined value.
    auto field = [&](const QString& name) {
        for (int i = 0; i < names.size(); ++i)
            if (names.at(i).section(u':', 0, 0) == name)
                return std::make_pair(names.at(i).section(u':', 1), row[i]);
        return std::make_pair(QString(), QJsonValue());
    };
    EXPECT_EQ(field(QStringLiteral("bContent")).first, QStringLiteral("bytes"));
    // Bytes travel as an object with a $bytes base64 string, which decodes back to the package.
    EXPECT_EQ(QByteArray::fromBase64(field(QStringLiteral("bContent"))
                                         .second.toObject()
                                         .value(QStringLiteral("$bytes"))
                                         .toString()
                                         .toLatin1()),
              package);
    EXPECT_EQ(field(QStringLiteral("iDate")).first, QStringLiteral("date"));
    EXPECT_TRUE(field(QStringLiteral("iDate")).second.toObject().contains(QStringLiteral("$date")));
    // iLen holds the byte count of the package.
    EXPECT_EQ(field(QStringLiteral("iLen")).second.toInt(), package.size());
    // A NULL column arrives as JSON null, while ISNULL in Ext turns the nulls into empty text.
    EXPECT_TRUE(field(QStringLiteral("FixCode")).second.isNull());
    EXPECT_EQ(field(QStringLiteral("Ext")).first, QStringLiteral("text"));
    EXPECT_EQ(field(QStringLiteral("Ext")).second.toString(), QString());
}

INSTANTIATE_FOR_STORES(TStatementTest);

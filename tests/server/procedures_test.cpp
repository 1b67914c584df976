// The stored procedures: login and its lock, sending with billing, review
// holds and forbidden words, cards, passwords, profile and address book.
#include "serverfixture.h"

#include "server/procedures.h"
#include "server/seeding.h"

#include "common/crypto.h"

#include <QDateTime>

// Calls the procedures and the login directly on the fixture's store, with a session table of its
// own, so each case sees the procedure's answer text without HTTP in between.
class TProcedureTest : public TServerDbTest {
protected:
    // Runs a procedure as account 1001 unless told otherwise, and requires the call itself to
    // succeed. Refusals such as a low balance or a bad number are expected as the returned text
    // with sErr still OK, so callers compare the string.
    QString exec(const QString& name, const QVariantList& params,
                 const QString& corp = QStringLiteral("1001")) {
        const TCallResult result = ExecProcedure(*store, sessions, name, params, 1, corp);
        EXPECT_EQ(result.sErr, QStringLiteral("OK"));
        return result.ret.toString();
    }
    // Uses the same session table as exec. A failed login still answers sErr OK with no rows, and
    // the token is filled in only when the login succeeds.
    TCallResult login(const QString& user, const QString& password, QString* token = nullptr) {
        return LoginClient(*store, sessions, {user, password}, token);
    }
    // The parameters of PP_SMSSend in the order the procedure reads them. Tests overwrite entries
    // by position (0 the account, 1 the password, 4 the delay), so this order must not change. All
    // phone numbers go in one comma-separated string.
    QVariantList sms(const QString& text, const QString& phones, const QVariant& delay = {}) {
        return {QStringLiteral("1001"),
                QString::fromLatin1(kPassword),
                QVariant(),
                text,
                delay,
                QString(),
                0,
                3,
                0,
                phones};
    }
    // The parameters of PP_MMSSend. The digest defaults to the SHA-1 hex of the content, so the
    // digest check passes; one test passes forty zeros to make it fail. The size entry comes from
    // the content, so the length check sees the real byte count.
    QVariantList mms(const QByteArray& content, const QString& phones, const QString& digest = {}) {
        return {QStringLiteral("1001"),
                QString::fromLatin1(kPassword),
                QVariant(),
                QStringLiteral("标题"),
                digest.isEmpty() ? Sha1Hex(content) : digest,
                content.size(),
                content,
                QVariant(),
                QString(),
                0,
                3,
                0,
                phones};
    }
    // The column name is spliced into the SQL, so only fixed column names from the tests go here.
    // The default reads the SMS balance, and "MmsBalance" reads the MMS one.
    qint64 balance(const char* column = "Balance") {
        return value(QStringLiteral("SELECT %1 FROM Account WHERE CorpID='1001'").arg(QLatin1String(column)))
            .toLongLong();
    }

    // Shared by exec and login within one test; the lock test relies on three wrong passwords
    // being enough under these settings.
    TSessions sessions{60, 3, 300};
};

TEST_P(TProcedureTest, LoginByAccountIdOrServiceNumber) {
    QString token;
    // Account 1001 logs in by its CorpID with the fixture password, and its token must map back to
    // that account in the session table.
    const TCallResult byId = login(QStringLiteral("1001"), QStringLiteral("s3cret"), &token);
    ASSERT_EQ(rows(byId).size(), 1);
    EXPECT_FALSE(token.isEmpty());
    EXPECT_EQ(sessions.account(db(), token), QStringLiteral("1001"));
    const QStringList names = columns(byId);
    // Each entry has the form name:type, as columns() builds it, so a changed column type fails
    // here just as a missing column does.
    for (const char* column :
         {"CorpID:text", "Cell:text", "SHCount:int", "MmsSHCount:int", "FeeCount:int", "FeeCountLong:int",
          "Flag:int", "Qm:text", "IsQm:int", "CanReport:int", "HidePhone:int"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(column))) << column;
    // The service number 10657001 is the fixture's Cell for account 1001, and logging in with it
    // also succeeds.
    EXPECT_EQ(rows(login(QStringLiteral("10657001"), QStringLiteral("s3cret"))).size(), 1);

    QString none;
    // A wrong password is not a call error: sErr stays OK, the dataset is empty and no token is
    // made. An unknown user gets the same answer.
    const TCallResult wrong = login(QStringLiteral("1001"), QStringLiteral("nope"), &none);
    EXPECT_EQ(wrong.sErr, QStringLiteral("OK"));
    EXPECT_EQ(rows(wrong).size(), 0);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(rows(login(QStringLiteral("9999"), QStringLiteral("s3cret"))).size(), 0);
}

TEST_P(TProcedureTest, RepeatedWrongPasswordsLockTheUserName) {
    // Three failures on user 1001 are enough to lock it under the session settings of the fixture
    // class.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rows(login(QStringLiteral("1001"), QStringLiteral("guess%1").arg(i))).size(), 0);
    // Even the right password is refused while the lock lasts.
    QString token;
    const TCallResult locked = login(QStringLiteral("1001"), QStringLiteral("s3cret"), &token);
    // Only the start of the message is compared.
    EXPECT_TRUE(locked.sErr.startsWith(QStringLiteral("登录错误次数过多")));
    EXPECT_TRUE(token.isEmpty());
    // Other users are not affected.
    addAccount(QStringLiteral("2002"), QStringLiteral("10657002"), 0, 0);
    EXPECT_EQ(rows(login(QStringLiteral("2002"), QStringLiteral("s3cret"))).size(), 1);
}

TEST_P(TProcedureTest, SmsSendBillsQueuesAndAnswersABatchId) {
    // 71 characters is one over the 70 that a single part holds. At the long rate of 67 characters
    // per part, the text needs two parts.
    const QString text(71, u'字');
    const QString answer =
        exec(QStringLiteral("PP_SMSSend"), sms(text, QStringLiteral("13800000001,13800000002")));
    bool ok = false;
    // The answer parses as a number only when a batch was queued; refusals come back as text, so a
    // failed toLongLong means the send was refused.
    const qint64 batch = answer.toLongLong(&ok);
    ASSERT_TRUE(ok) << answer.toStdString();
    // 71 characters are two parts at the long rate, for each of two numbers.
    EXPECT_EQ(balance(), 96);
    // SMSCount counts parts rather than sends: 2 parts for each of 2 numbers gives 4, which
    // matches the 100 − 96 taken from the balance.
    EXPECT_EQ(value(QStringLiteral("SELECT SMSCount FROM Account WHERE CorpID='1001'")).toInt(), 4);
    // Flag 1 is what a batch gets when it is not held for review; compare Flag 4 in the review
    // test.
    EXPECT_EQ(value(QStringLiteral("SELECT Flag FROM PX_SMSTMP WHERE ID=?1"), {batch}).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT Phones FROM PX_SMSTMP WHERE ID=?1"), {batch}).toString(),
              QStringLiteral("13800000001,13800000002"));
}

TEST_P(TProcedureTest, SmsSendRefusals) {
    // One forbidden word and a batch limit of two numbers, so each case below trips exactly one
    // refusal.
    ExecSql(db(), QStringLiteral("INSERT INTO PX_keyword(keyWord) VALUES('赌博')"));
    SetSetting(db(), QStringLiteral("MAXNO"), 2);
    struct TCase {
        QVariantList params;
        QString answer;
    } cases[] = {
        {sms(QString(71, u'字'), QStringLiteral("13800000001,13800000002,13800000003")),
         QStringLiteral("每批数量不能大于2")},
        {sms(QStringLiteral("欢迎来赌博"), QStringLiteral("13800000001")),
         QStringLiteral("发送内容包含黑字典关键字[赌博]")},
        {sms(QStringLiteral("你好啊"), QStringLiteral("12345")),
         QStringLiteral("请选择联系人或输入合法手机号码")},
        {sms(QStringLiteral(""), QStringLiteral("13800000001")), QStringLiteral("发送内容不能为空")},
    };
    // Each refusal comes back as the answer string. The batch-size refusal quotes the MAXNO value
    // 2.
    for (const TCase& item : cases)
        EXPECT_EQ(exec(QStringLiteral("PP_SMSSend"), item.params), item.answer);

    // With a balance of 1, a short text to two numbers needs 2, and the refusal quotes both
    // counts.
    TAccountFields fields;
    fields.balance = 1;
    SetAccount(db(), QStringLiteral("1001"), fields);
    EXPECT_EQ(exec(QStringLiteral("PP_SMSSend"),
                   sms(QStringLiteral("你好啊"), QStringLiteral("13800000001,13800000002"))),
              QStringLiteral("短信余额不足,剩余[1]条,需要[2]条"));

    QVariantList wrongPassword = sms(QStringLiteral("你好啊"), QStringLiteral("13800000001"));
    // Index 1 is the password inside the parameters. It is checked even though exec runs as
    // account 1001.
    wrongPassword[1] = QStringLiteral("nope");
    EXPECT_EQ(exec(QStringLiteral("PP_SMSSend"), wrongPassword),
              QString::fromUtf8(ServerText::kWrongPassword));
    QVariantList other = sms(QStringLiteral("你好啊"), QStringLiteral("13800000001"));
    // The parameters name account 2002 while the call runs as 1001, and that mismatch gives the
    // foreign-account answer.
    other[0] = QStringLiteral("2002");
    EXPECT_EQ(exec(QStringLiteral("PP_SMSSend"), other), QString::fromUtf8(ServerText::kForeignAccount));
    // None of the refusals queued a batch or charged anything: the balance is still the 1 set
    // above.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM PX_SMSTMP")).toInt(), 0);
    EXPECT_EQ(balance(), 1);
}

// Odd values from a client: each call gets an answer of the contract (no
// store error escapes), a batch keeps the text it was sent with, and the
// account goes on working.
TEST_P(TProcedureTest, OddValuesGetAnAnswerAndLeaveTheAccountWorking) {
    // A NUL inside the string, a non-BMP emoji next to a direction override, an overlong text, and
    // SQL-looking text.
    const QString odd[] = {
        QStringLiteral("含\u0000空字符"),
        QStringLiteral("表情😀与\u202e反向"),
        QString(1000, u'长'),
        QStringLiteral("'); DROP TABLE Account; --"),
    };
    for (const QString& text : odd) {
        SCOPED_TRACE(text.left(20).toStdString());
        // Either a batch id or a refusal text is accepted; only an empty answer fails.
        const QString answer = exec(QStringLiteral("PP_SMSSend"), sms(text, QStringLiteral("13800000001")));
        ASSERT_FALSE(answer.isEmpty());
        bool ok = false;
        const qint64 batch = answer.toLongLong(&ok);
        // When a batch was queued, its stored content must equal the input exactly, NUL and quotes
        // included.
        if (ok) {
            EXPECT_EQ(value(QStringLiteral("SELECT sContent FROM PX_SMSTMP WHERE ID=?1"), {batch}).toString(),
                      text);
        }
    }
    QVariantList hugeDelay = sms(QStringLiteral("你好"), QStringLiteral("13800000001"));
    // The delay is a malformed date string, and any non-empty answer is accepted for it.
    hugeDelay[4] = QStringLiteral("99999-99-99 99:99:99");
    EXPECT_FALSE(exec(QStringLiteral("PP_SMSSend"), hugeDelay).isEmpty());
    // Taken after the odd sends, so only the last send's cost is compared: one short text to one
    // number costs 1.
    const qint64 before = balance();
    bool ok = false;
    exec(QStringLiteral("PP_SMSSend"), sms(QStringLiteral("你好"), QStringLiteral("13800000001")))
        .toLongLong(&ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(balance(), before - 1);
}

TEST_P(TProcedureTest, LargeBatchesAreHeldForReview) {
    // With SHCount 2, the one-number batch stays below the count and gets Flag 1, while the
    // two-number batch reaches it and is held with Flag 4.
    TAccountFields fields;
    fields.shCount = 2;
    SetAccount(db(), QStringLiteral("1001"), fields);
    const qint64 small =
        exec(QStringLiteral("PP_SMSSend"), sms(QStringLiteral("你好啊"), QStringLiteral("13800000001")))
            .toLongLong();
    const qint64 large = exec(QStringLiteral("PP_SMSSend"),
                              sms(QStringLiteral("你好啊"), QStringLiteral("13800000001,13800000002")))
                             .toLongLong();
    EXPECT_EQ(value(QStringLiteral("SELECT Flag FROM PX_SMSTMP WHERE ID=?1"), {small}).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT Flag FROM PX_SMSTMP WHERE ID=?1"), {large}).toInt(), 4);
}

TEST_P(TProcedureTest, MmsSendChecksTheDigestAndBillsPerNumber) {
    // A package from the seeding helpers. The final send accepts it, so it is long enough to pass
    // the length check.
    const QByteArray package = DemoPackage(QStringLiteral("彩信内容"));
    // Forty zeros cannot be the package's digest, so the digest check refuses the send.
    EXPECT_EQ(
        exec(QStringLiteral("PP_MMSSend"), mms(package, QStringLiteral("13800000001"), QString(40, u'0'))),
        QStringLiteral("彩信内容校验失败"));
    // Eleven bytes is one under the 12-byte minimum. The default digest matches these bytes, so
    // only the length is wrong.
    EXPECT_EQ(exec(QStringLiteral("PP_MMSSend"), mms(QByteArray(11, 'x'), QStringLiteral("13800000001"))),
              QStringLiteral("内容长度不能小于12字节"));
    bool ok = false;
    exec(QStringLiteral("PP_MMSSend"), mms(package, QStringLiteral("13800000001,13800000002")))
        .toLongLong(&ok);
    EXPECT_TRUE(ok);
    // The MMS balance of 10 loses one for each number, so 10 − 2 = 8. The stored bContent must
    // equal the package byte for byte.
    EXPECT_EQ(balance("MmsBalance"), 8);
    EXPECT_EQ(value(QStringLiteral("SELECT bContent FROM PX_MMSTMP")).toByteArray(), package);
}

TEST_P(TProcedureTest, RechargeCardsWorkOnce) {
    // Card C1 with password pw1 is worth 50 MMS.
    AddCard(db(), QStringLiteral("C1"), QStringLiteral("pw1"), 50);
    const QVariantList card{QStringLiteral("1001"), QString::fromLatin1(kPassword), QVariant(),
                            QStringLiteral("C1"),   QStringLiteral("pw1"),          1};
    QVariantList wrong = card;
    wrong[4] = QStringLiteral("bad");
    // A wrong card password leaves the card unused, so the next call still succeeds.
    EXPECT_EQ(exec(QStringLiteral("PP_CARD"), wrong), QStringLiteral("充值卡号或密码错误"));
    // 10 + 50 = 60 MMS. A second use of the same card is refused and changes nothing, which the
    // balance check below confirms.
    EXPECT_EQ(exec(QStringLiteral("PP_CARD"), card), QStringLiteral("充值成功,彩信增加50条,现有60条"));
    EXPECT_EQ(exec(QStringLiteral("PP_CARD"), card), QStringLiteral("该充值卡已经使用"));
    EXPECT_EQ(balance("MmsBalance"), 60);
    // The PX_BOOKS row with Flag 6 records both the amount added and the balance after it.
    EXPECT_EQ(value(QStringLiteral("SELECT MMS FROM PX_BOOKS WHERE Flag=6")).toInt(), 50);
    EXPECT_EQ(value(QStringLiteral("SELECT NowMms FROM PX_BOOKS WHERE Flag=6")).toInt(), 60);
}

TEST_P(TProcedureTest, PasswordChangeTakesEffectForLogin) {
    // A wrong old password is refused and leaves the stored password unchanged.
    EXPECT_EQ(exec(QStringLiteral("PP_UpdPwd"),
                   {QStringLiteral("1001"), QStringLiteral("bad"), QStringLiteral("n")}),
              QStringLiteral("原密码错误"));
    // The new password contains a quote, and logging in with it must still match.
    EXPECT_EQ(exec(QStringLiteral("PP_UpdPwd"),
                   {QStringLiteral("1001"), QString::fromLatin1(kPassword), QStringLiteral("new'pw")}),
              QStringLiteral("OK"));
    EXPECT_EQ(rows(login(QStringLiteral("1001"), QStringLiteral("new'pw"))).size(), 1);
    // Once the password has changed, the old one no longer logs in.
    EXPECT_EQ(rows(login(QStringLiteral("1001"), QString::fromLatin1(kPassword))).size(), 0);
}

TEST_P(TProcedureTest, RegistrationFillsTheProfile) {
    // The account starts at Flag 0. After PP_Reg, Flag is 1 and the company name is stored.
    TAccountFields fields;
    fields.flag = 0;
    SetAccount(db(), QStringLiteral("1001"), fields);
    EXPECT_EQ(exec(QStringLiteral("PP_Reg"),
                   {QStringLiteral("1001"), QString::fromLatin1(kPassword), QVariant(),
                    QStringLiteral("鹪鹩公司"), QStringLiteral("王五"), QStringLiteral("010-1"),
                    QStringLiteral("13800000001"), QStringLiteral("a@b.c"), QStringLiteral("备注")}),
              QStringLiteral("OK"));
    EXPECT_EQ(value(QStringLiteral("SELECT Flag FROM Account WHERE CorpID='1001'")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT CorpNameReg FROM Account WHERE CorpID='1001'")).toString(),
              QStringLiteral("鹪鹩公司"));
}

TEST_P(TProcedureTest, PeopleUploadAddsOrUpdatesByRecord) {
    // A group of account 1001 is made straight in the table, and RETURNING gives its id.
    const qint64 group =
        value(QStringLiteral("INSERT INTO PX_Group(CorpID,GroupName) VALUES('1001','客户') RETURNING ID"))
            .toLongLong();
    // Index 0 is the update flag and index 2 the record id; the sex is sent as text, and 女 is
    // expected back as "2".
    auto upload = [&](int update, const QString& sysId, const QString& name) {
        return exec(QStringLiteral("PP_PeopleUP"),
                    {update, group, sysId, QStringLiteral("1001"), QStringLiteral("13800000001"), name,
                     QStringLiteral("女"), QStringLiteral("1990-01-02"), QString(), QString(), QString(),
                     QString(), QString(), QString()});
    };
    // A new record answers with its new id.
    const QString id = upload(0, QStringLiteral("0"), QStringLiteral("张三"));
    EXPECT_GE(id.toLongLong(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT sex FROM PX_PHONE WHERE ID=?1"), {id}).toString(),
              QStringLiteral("2"));
    // "Do not update" keeps the record; "update" changes it in place.
    EXPECT_EQ(upload(0, QStringLiteral("0"), QStringLiteral("李四")), id);
    EXPECT_EQ(value(QStringLiteral("SELECT PhoneName FROM PX_PHONE WHERE ID=?1"), {id}).toString(),
              QStringLiteral("张三"));
    // An update with the record's id changes the name in place and answers the same id, so the
    // table still holds a single row.
    EXPECT_EQ(upload(1, id, QStringLiteral("李四")), id);
    EXPECT_EQ(value(QStringLiteral("SELECT PhoneName FROM PX_PHONE WHERE ID=?1"), {id}).toString(),
              QStringLiteral("李四"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM PX_PHONE")).toInt(), 1);
    // Only into the account's own groups.
    EXPECT_EQ(
        exec(QStringLiteral("PP_PeopleUP"),
             {0, 999, QStringLiteral("0"), QStringLiteral("1001"), QStringLiteral("13800000001"), QString(),
              QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString()}),
        QStringLiteral("分组不存在"));
}

TEST_P(TProcedureTest, SmsFeeFollowsTheAccountRates) {
    // The expected part count for a text length, for a mobile or other number, under the account's
    // single-part and long-part sizes.
    struct TCase {
        int length;
        bool mobile;
        int feeCount;
        int feeCountLong;
        int parts;
    } cases[] = {{70, true, 70, 67, 1},  {71, true, 70, 67, 2},  {134, true, 70, 67, 2},
                 {135, true, 70, 67, 3}, {58, false, 70, 67, 1}, {59, false, 70, 67, 2},
                 {61, true, 60, 0, 2},   {0, true, 70, 67, 0}};
    // 70 characters fit one part. 71 and 134 need two parts of 67, and 135 needs three (2 × 67 =
    // 134 < 135 ≤ 201 = 3 × 67). With a long size of 0, 61 characters over a 60 limit still give
    // two parts, and empty text costs nothing.
    for (const TCase& item : cases)
        EXPECT_EQ(SmsFee(item.length, item.mobile, item.feeCount, item.feeCountLong), item.parts)
            << item.length;
}

INSTANTIATE_FOR_STORES(TProcedureTest);

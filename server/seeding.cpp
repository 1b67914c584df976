/*
 * Fills a database with demonstration data. InjectSms and InjectMms add received messages,
 * AddCard, AddKeyword and SetSetting add single rows, and DemoPackage builds a small MMS package.
 * SeedDemo creates an account with registration details, phrase groups, contact groups, contacts
 * and recharge cards, then calls SeedHistory and injects a few replies. SeedHistory writes a
 * generated sending history (send logs, balance books and daily sums), queues a few pending
 * batches and finally sets the account's balances to match the books. Bad input is reported by
 * throwing TServerError.
 */
#include "server/seeding.h"

#include "server/accounts.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <vector>

// Stores the id FindAccount returns rather than the given spelling. The row gets Flag 0, the same
// time for SendDate and iDate, and NULL for an empty extension code.
qint64 InjectSms(TServerDb& db, const QString& corpId, const QString& phone, const QString& text,
                 const QString& extCode) {
    const QString corp = FindAccount(db, corpId);
    if (corp.isEmpty())
        throw TServerError(QStringLiteral("no account %1").arg(corpId));
    const QString now = DbNow();
    return QueryValue(
               db,
               QStringLiteral("INSERT INTO PX_SMSGET(CorpID,Flag,Phone,sContent,SendDate,iDate,FixCode,"
                              "ExtCode) VALUES(?1,0,?2,?3,?4,?4,NULL,?5) RETURNING ID"),
               {corp, phone, text, now, extCode.isEmpty() ? QVariant() : QVariant(extCode)})
        .toLongLong();
}

// Like InjectSms, with the package bytes in bContent and their byte count in iLen.
qint64 InjectMms(TServerDb& db, const QString& corpId, const QString& phone, const QString& title,
                 const QByteArray& package, const QString& extCode) {
    const QString corp = FindAccount(db, corpId);
    if (corp.isEmpty())
        throw TServerError(QStringLiteral("no account %1").arg(corpId));
    const QString now = DbNow();
    return QueryValue(
               db,
               QStringLiteral("INSERT INTO PX_MMSGET(CorpID,Flag,Phone,sTitle,bContent,iLen,SendDate,iDate,"
                              "FixCode,ExtCode) VALUES(?1,0,?2,?3,?4,?5,?6,?6,NULL,?7) RETURNING ID"),
               {corp, phone, title, package, package.size(), now,
                extCode.isEmpty() ? QVariant() : QVariant(extCode)})
        .toLongLong();
}

// The card password is stored as a PasswordDigest, which UseCard checks with VerifyPassword. The
// card number is stored trimmed.
void AddCard(TServerDb& db, const QString& cardNo, const QString& password, qint64 amount) {
    if (cardNo.trimmed().isEmpty() || password.isEmpty() || amount <= 0)
        throw TServerError(QStringLiteral("a card needs a number, a password and a positive amount"));
    ExecSql(db, QStringLiteral("INSERT INTO PX_CARD(CardNo,PwdX,Amount) VALUES(?1,?2,?3)"),
            {cardNo.trimmed(), PasswordDigest(password), amount});
}

// A keyword already present is skipped by ON CONFLICT DO NOTHING.
void AddKeyword(TServerDb& db, const QString& word) {
    if (word.trimmed().isEmpty())
        throw TServerError(QStringLiteral("the word must not be empty"));
    ExecSql(db, QStringLiteral("INSERT INTO PX_keyword(keyWord) VALUES(?1) ON CONFLICT DO NOTHING"),
            {word.trimmed()});
}

// Inserts the setting or overwrites its value when sName already exists.
void SetSetting(TServerDb& db, const QString& name, qint64 value) {
    ExecSql(db,
            QStringLiteral("INSERT INTO xSetting(sName,iValue) VALUES(?1,?2) "
                           "ON CONFLICT(sName) DO UPDATE SET iValue=excluded.iValue"),
            {name, value});
}

// Each package entry is the name, a NUL byte, the data length as 4 little-endian bytes, then the
// data. A 27-byte text becomes "1.txt", NUL, 1B 00 00 00 and the 27 bytes. The SMIL part refers to
// 1.txt for its Text region.
QByteArray DemoPackage(const QString& text) {
    auto entry = [](const QByteArray& name, const QByteArray& data) {
        QByteArray bytes = name;
        bytes.append('\0');
        char length[4];
        qToLittleEndian<quint32>(static_cast<quint32>(data.size()), length);
        bytes.append(length, 4);
        bytes.append(data);
        return bytes;
    };
    const QByteArray smil =
        "<smil><head><layout><root-layout width=\"176\" height=\"144\"/>"
        "<region id=\"Text\" left=\"0\" top=\"0\" width=\"176\" height=\"144\"/></layout></head>"
        "<body><par dur=\"5000ms\"><text src=\"1.txt\" region=\"Text\"/></par></body></smil>";
    return entry("smil.smil", smil) + entry("1.txt", text.toUtf8());
}

namespace {
// A father of 0 makes a top-level group; otherwise the given group is the parent.
qint64 AddGroup(TServerDb& db, const QString& corp, const QString& name, qint64 father) {
    return QueryValue(db,
                      QStringLiteral(
                          "INSERT INTO PX_Group(CorpID,GroupName,FatherID) VALUES(?1,?2,?3) RETURNING ID"),
                      {corp, name, father})
        .toLongLong();
}

void AddNumber(TServerDb& db, const QString& corp, qint64 group, const QString& phone, const QString& name,
               const QString& sex, const QString& company) {
    ExecSql(db,
            QStringLiteral("INSERT INTO PX_PHONE(CorpID,GroupID,Phone,PhoneName,sex,comPany) "
                           "VALUES(?1,?2,?3,?4,?5,?6)"),
            {corp, group, phone, name, sex, company});
}

// Creates a phrase category for owner and one PX_Content row per phrase under its id. The owner
// "-1" marks the shared lists.
qint64 AddPhraseGroup(TServerDb& db, const QString& owner, const QString& name, const QStringList& phrases) {
    const qint64 id =
        QueryValue(db, QStringLiteral("INSERT INTO PX_ContentType(CorpID,sType) VALUES(?1,?2) RETURNING ID"),
                   {owner, name})
            .toLongLong();
    for (const QString& phrase : phrases)
        ExecSql(db, QStringLiteral("INSERT INTO PX_Content(TID,Content) VALUES(?1,?2)"), {id, phrase});
    return id;
}
} // namespace

// AddAccount runs before the transaction. Registration details, shared and own phrases, groups,
// contacts and cards are written inside it. History and inbound messages follow after the commit.
// Returns the lines describing the account and its cards.
QStringList SeedDemo(TServerDb& db, const TDemoAccount& account) {
    TAccountFields fields;
    fields.cell = account.cell;
    fields.password = account.password;
    fields.balance = 1000;
    fields.mmsBalance = 100;
    fields.qm = QStringLiteral("鹪鹩演示");
    AddAccount(db, account.corpId, fields);
    const QString corp = account.corpId;

    TTransaction transaction(db);
    ExecSql(
        db,
        QStringLiteral("UPDATE Account SET CorpNameReg=?2,LinkManReg=?3,TelReg=?4,MobileReg=?5,EmailReg=?6 "
                       "WHERE CorpID=?1"),
        {corp, QStringLiteral("鹪鹩演示有限公司"), QStringLiteral("王小明"), QStringLiteral("010-88886666"),
         QStringLiteral("13800138000"), QStringLiteral("demo@example.com")});
    // Only the provider's public lists are shared; a second demo account
    // does not add them twice.
    if (QueryValue(db, QStringLiteral("SELECT COUNT(*) FROM PX_ContentType WHERE CorpID='-1'"))
            .toLongLong() == 0) {
        for (const char* word : {"赌博", "代开发票", "六合彩"})
            AddKeyword(db, QString::fromUtf8(word));
        AddPhraseGroup(db, QStringLiteral("-1"), QStringLiteral("节日祝福"),
                       {QStringLiteral("新春快乐，万事如意！"), QStringLiteral("中秋佳节，阖家团圆。")});
        AddPhraseGroup(db, QStringLiteral("-1"), QStringLiteral("商务通知"),
                       {QStringLiteral("您好，您的订单已发货，请注意查收。"),
                        QStringLiteral("会议定于明天上午九点召开，请准时参加。")});
    }
    AddPhraseGroup(db, corp, QStringLiteral("公司常用"),
                   {QStringLiteral("<%姓名%>您好，本周六公司开放日欢迎光临。"),
                    QStringLiteral("感谢您的支持，祝您工作顺利！")});

    const qint64 customers = AddGroup(db, corp, QStringLiteral("客户"), 0);
    // VIP customers is a child of the customers group.
    const qint64 vip = AddGroup(db, corp, QStringLiteral("VIP客户"), customers);
    const qint64 suppliers = AddGroup(db, corp, QStringLiteral("供应商"), 0);
    AddNumber(db, corp, customers, QStringLiteral("13800000001"), QStringLiteral("张三"), QStringLiteral("1"),
              QStringLiteral("甲公司"));
    AddNumber(db, corp, customers, QStringLiteral("13800000002"), QStringLiteral("李四"), QStringLiteral("2"),
              QStringLiteral("乙公司"));
    AddNumber(db, corp, vip, QStringLiteral("13900000003"), QStringLiteral("王五"), QStringLiteral("1"),
              QStringLiteral("丙公司"));
    AddNumber(db, corp, suppliers, QStringLiteral("13700000004"), QStringLiteral("赵六"), QStringLiteral("2"),
              QStringLiteral("丁工厂"));

    // Each card is "number:password:amount". It is added only when its number is absent, and it is
    // listed in the returned lines either way.
    const QStringList cards{QStringLiteral("C10001:888001:500"), QStringLiteral("C10002:888002:500"),
                            QStringLiteral("C10003:888003:100")};
    for (const QString& card : cards) {
        const QStringList parts = card.split(u':');
        if (QueryValue(db, QStringLiteral("SELECT CardNo FROM PX_CARD WHERE CardNo=?1"), {parts.at(0)})
                .isNull())
            AddCard(db, parts.at(0), parts.at(1), parts.at(2).toLongLong());
    }
    transaction.commit();

    // A few months of sending, so the logs, books and statistics have
    // something to show; the history starts with the account itself.
    ExecSql(db, QStringLiteral("DELETE FROM PX_BOOKS WHERE CorpID=?1"), {corp});
    ExecSql(db, QStringLiteral("DELETE FROM PX_SUM WHERE CorpID=?1"), {corp});
    SeedHistory(db, corp, kDemoHistoryDays, QDateTime::currentDateTime());

    // The second injected reply carries the extension code "01"; the others store NULL.
    InjectSms(db, corp, QStringLiteral("13800000001"), QStringLiteral("收到，谢谢！"));
    InjectSms(db, corp, QStringLiteral("13800000002"), QStringLiteral("请问明天几点开会？"),
              QStringLiteral("01"));
    InjectSms(db, corp, QStringLiteral("13600000009"), QStringLiteral("退订"));
    InjectMms(db, corp, QStringLiteral("13900000003"), QStringLiteral("回复彩信"),
              DemoPackage(QStringLiteral("这是一条演示彩信。")));

    QStringList lines{QStringLiteral("demo account id (企业号): %1").arg(corp),
                      QStringLiteral("service number (特服号): %1").arg(account.cell),
                      QStringLiteral("password: %1").arg(account.password),
                      QStringLiteral("recharge cards (number / password / amount):")};
    for (const QString& card : cards) {
        const QStringList parts = card.split(u':');
        lines.append(QStringLiteral("  %1 / %2 / %3").arg(parts.at(0), parts.at(1), parts.at(2)));
    }
    return lines;
}

namespace {
// Texts the made-up history sends, SMS and MMS titles.
const char* const kHistoryTexts[] = {
    "【鹪鹩】您好，您的订单已发货，请注意查收。",
    "【鹪鹩】会议定于明天上午九点召开，请准时参加。",
    "【鹪鹩】本周六公司开放日，欢迎光临。",
    "【鹪鹩】尊敬的客户，您本月的账单已生成，请登录查看。",
    "【鹪鹩】感谢您的支持，祝您工作顺利！",
    "【鹪鹩】新品上市，凭本短信到店可享九折优惠，详情请咨询门店。",
};
const char* const kHistoryTitles[] = {"新品图册", "节日贺卡", "活动邀请函", "产品说明"};

// Customers the history writes to; the address book's numbers are among them.
QStringList HistoryNumbers(QRandomGenerator& random) {
    // The four contacts come first; first() is the number SeedHistory uses as the daily test
    // number. The rest, up to 240, are one of ten prefixes plus 8 zero-padded random digits, and
    // repeats are possible.
    QStringList numbers{QStringLiteral("13800000001"), QStringLiteral("13800000002"),
                        QStringLiteral("13900000003"), QStringLiteral("13700000004")};
    static const char* const prefixes[] = {"130", "133", "135", "137", "138",
                                           "139", "150", "158", "186", "189"};
    while (numbers.size() < 240)
        numbers.append(QLatin1String(prefixes[random.bounded(10)]) +
                       QStringLiteral("%1").arg(random.bounded(100000000), 8, 10, QLatin1Char('0')));
    return numbers;
}

struct THistoryBalances {
    qint64 sms = 0;
    qint64 mms = 0;
};

// Writes one PX_BOOKS entry with the amounts moved and the balances after the move, formatted by
// DbDateTime.
void HistoryBook(TServerDb& db, const QString& corp, int flag, const QDateTime& when, qint64 sms, qint64 mms,
                 const THistoryBalances& now, const QString& memo) {
    ExecSql(db,
            QStringLiteral("INSERT INTO PX_BOOKS(CorpID,Flag,iDate,SMS,NowSms,MMS,NowMms,Memo) "
                           "VALUES(?1,?2,?3,?4,?5,?6,?7,?8)"),
            {corp, flag, DbDateTime(when), sms, now.sms, mms, now.mms, memo});
}
} // namespace

// Writes days+1 days of history ending at now's date. The generator is seeded from the upper-cased
// account id's qHash and the day count, so its draws depend on those two values. Returns the
// number of send-log rows written.
qint64 SeedHistory(TServerDb& db, const QString& corpId, int days, const QDateTime& now) {
    const QString corp = FindAccount(db, corpId);
    if (corp.isEmpty())
        throw TServerError(QStringLiteral("no account %1").arg(corpId));
    if (days < 1 || days > 3650)
        throw TServerError(QStringLiteral("the history must cover 1 to 3650 days"));
    TTransaction transaction(db);
    QRandomGenerator random(static_cast<quint32>(qHash(corp.toUpper())) ^ static_cast<quint32>(days));
    const QStringList numbers = HistoryNumbers(random);
    const QDate today = now.date();
    const QDateTime todayStart = today.startOfDay();
    const QDateTime monthStart = today.addDays(-30).startOfDay();
    const int textCount = static_cast<int>(std::size(kHistoryTexts));
    const int titleCount = static_cast<int>(std::size(kHistoryTitles));

    // The history starts at 3000 SMS and 300 MMS, with opening entries at 09:00 and 09:01 on the
    // first day.
    THistoryBalances balance{3000, 300};
    HistoryBook(db, corp, BookSmsOpen, today.addDays(-days).startOfDay().addSecs(9 * 3600), balance.sms, 0,
                balance, QStringLiteral("建立帐户"));
    HistoryBook(db, corp, BookMmsOpen, today.addDays(-days).startOfDay().addSecs(9 * 3600 + 60), 0,
                balance.mms, balance, QStringLiteral("建立帐户"));

    qint64 rows = 0;
    // Made-up batches take ids after every real one and keep them from
    // being handed out again.
    const qint64 firstBatch = LastBatchId(db) + 1;
    // back counts down to 0, so the days run oldest first and today is last.
    for (int back = days; back >= 0; --back) {
        const QDate day = today.addDays(-back);
        const QDateTime dayStart = day.startOfDay();
        // Recharges come in the morning when a balance runs low.
        if (balance.sms < 600) {
            const bool card = random.bounded(3) == 0;
            const qint64 amount = card ? 500 : 3000;
            balance.sms += amount;
            HistoryBook(db, corp, card ? BookSmsCard : BookSmsTopUp, dayStart.addSecs(8 * 3600 + 1800),
                        amount, 0, balance, card ? QStringLiteral("充值卡") : QStringLiteral("充值续费"));
        }
        if (balance.mms < 40) {
            balance.mms += 200;
            HistoryBook(db, corp, BookMmsTopUp, dayStart.addSecs(8 * 3600 + 1900), 0, 200, balance,
                        QStringLiteral("充值续费"));
        }
        const bool weekend = day.dayOfWeek() >= 6;
        // Today always has some sending, so the current logs are never empty.
        const int smsBatches = weekend && back > 0 ? random.bounded(0, 3) : random.bounded(3, 7);
        // The draw minus 1, plus 1 every third day back, is floored at 0, or at 1 today. A weekday
        // with back 4 and a draw of 2 gives 1 MMS batch.
        const int mmsBatches =
            std::max(random.bounded(weekend ? 0 : 1, 3) - 1 + (back % 3 == 0 ? 1 : 0), back == 0 ? 1 : 0);
        qint64 smsBatchCount = 0, smsOneCount = 0, mmsBatchCount = 0, mmsOneCount = 0;
        qint64 smsRefund = 0, mmsRefund = 0;
        // The day's batches in the order they were submitted; today's stop
        // at the present time.
        const int batches = smsBatches + std::max(mmsBatches, 0);
        // Today's batches must end a minute before now and other days' by 18:00, starting at 08:00
        // when possible. At 07:30 today, latest is 26940 and earliest 26939, so every batch lands
        // in that one second. Near midnight latest is at least 2.
        const int latest = back == 0 ? std::max(now.time().msecsSinceStartOfDay() / 1000 - 60, 2) : 18 * 3600;
        const int earliest = std::min(8 * 3600, latest - 1);
        std::vector<int> times;
        for (int b = 0; b < batches; ++b)
            times.push_back(random.bounded(earliest, latest));
        std::sort(times.begin(), times.end());
        // The MMS marks are set on the last slots and shuffled over the sorted times, so the two
        // types mix in time order.
        std::vector<char> isMms(static_cast<size_t>(batches), 0);
        std::fill(isMms.begin() + smsBatches, isMms.end(), 1);
        std::shuffle(isMms.begin(), isMms.end(), random);
        bool testNumberSent = false;
        for (int b = 0; b < batches; ++b) {
            const bool mms = isMms[static_cast<size_t>(b)] != 0;
            const QDateTime created = dayStart.addSecs(times[static_cast<size_t>(b)]);
            // About 30% of batches go to one number, the rest to 2 to 20.
            const int size = random.bounded(10) < 3 ? 1 : random.bounded(2, 21);
            const QString text = QString::fromUtf8(kHistoryTexts[random.bounded(textCount)]);
            const QString title = QString::fromUtf8(kHistoryTitles[random.bounded(titleCount)]);
            const qint64 length = 2048 + random.bounded(40000);
            // rows grows by at least one per batch, so each batch gets a distinct id above every
            // real one, with gaps between batches.
            const qint64 batchId = firstBatch + rows;
            // LogNo is 0 for today, 1 for the last 30 days and 2 for older rows.
            const int logNo = created >= todayStart ? 0 : created >= monthStart ? 1 : 2;
            int valid = 0;
            for (int n = 0; n < size; ++n) {
                // The company's own test number gets the first SMS of each day.
                const bool testNumber = !mms && !testNumberSent && n == 0;
                testNumberSent = testNumberSent || testNumber;
                // About 1 in 60 other numbers is cut to 7 characters. Such rows get Flag 9, report
                // flag 2 and fee 0 and are not counted as valid.
                const bool illegal = !testNumber && random.bounded(60) == 0;
                QString phone = testNumber ? numbers.first()
                                           : numbers.at(random.bounded(static_cast<int>(numbers.size())));
                if (illegal)
                    phone = phone.left(7);
                const QDateTime sent = created.addSecs(random.bounded(2, 40));
                // Numbers sent less than two minutes before now keep report flag 0 with no report
                // or report date. Even when drawn as failed they are not refunded.
                const bool recent = back == 0 && sent.secsTo(now) < 120;
                const bool failed = !illegal && random.bounded(100) < 6;
                const int reportFlag = illegal ? 2 : recent ? 0 : failed ? 2 : 1;
                const QString report = illegal  ? QStringLiteral("非法号码")
                                       : recent ? QString()
                                       : failed ? QStringLiteral("UNDELIV")
                                                : QStringLiteral("DELIVRD");
                const QVariant reported =
                    reportFlag == 0 ? QVariant() : QVariant(DbDateTime(sent.addSecs(random.bounded(5, 300))));
                // MMS costs 1. SMS costs 2 only for texts over 70 characters, which none of
                // kHistoryTexts is.
                const qint64 fee = illegal ? 0 : (!mms && text.size() > 70 ? 2 : 1);
                QVariantList values{batchId,
                                    corp,
                                    phone,
                                    mms ? title : text,
                                    illegal ? 9 : 0,
                                    illegal ? QStringLiteral("非法号码") : QStringLiteral("提交成功"),
                                    DbDateTime(created),
                                    DbDateTime(sent),
                                    reportFlag,
                                    report,
                                    reported,
                                    fee,
                                    logNo};
                if (mms) {
                    // Inserting the length at index 4 shifts the remaining values to line up with
                    // PX_SENDMMS's iLen column after sTitle.
                    values.insert(4, length);
                    ExecSql(
                        db,
                        QStringLiteral(
                            "INSERT INTO PX_SENDMMS(BatchID,CorpID,Phone,sTitle,iLen,Flag,Status,createdate,"
                            "sendDate,ReportFlag,Report,ReportDate,Fee,LogNo) "
                            "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)"),
                        values);
                } else {
                    ExecSql(db,
                            QStringLiteral(
                                "INSERT INTO PX_SEND(BatchID,CorpID,Phone,sContent,Flag,Status,createdate,"
                                "sendDate,ReportFlag,Report,ReportDate,Fee,LogNo) "
                                "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)"),
                            values);
                }
                ++rows;
                if (illegal)
                    continue;
                ++valid;
                (mms ? balance.mms : balance.sms) -= fee;
                if (failed && !recent)
                    (mms ? mmsRefund : smsRefund) += fee;
            }
            // A batch with more than one valid number counts under the batch totals, otherwise
            // under the single totals. An SMS batch of 5 with one cut number adds 4 to SmsBatch.
            const qint64 billed = mms ? valid : valid * (text.size() > 70 ? 2 : 1);
            if (mms)
                (valid > 1 ? mmsBatchCount : mmsOneCount) += billed;
            else
                (valid > 1 ? smsBatchCount : smsOneCount) += billed;
        }
        // Failed deliveries are paid back at the end of the day.
        if (smsRefund > 0 || mmsRefund > 0) {
            balance.sms += smsRefund;
            balance.mms += mmsRefund;
            // The refund is booked at 20:00, or at now for today, after all of the day's sending.
            const QDateTime evening = back == 0 ? now : dayStart.addSecs(20 * 3600);
            if (smsRefund > 0)
                HistoryBook(db, corp, BookSmsRefund, evening, smsRefund, 0, balance,
                            QStringLiteral("发送失败退回"));
            if (mmsRefund > 0)
                HistoryBook(db, corp, BookMmsRefund, evening, 0, mmsRefund, balance,
                            QStringLiteral("发送失败退回"));
        }
        // The upsert adds the day's counts to an existing row but replaces the balances with the
        // day's closing values.
        ExecSql(
            db,
            QStringLiteral("INSERT INTO PX_SUM(CorpID,iDate,SmsBatch,SmsOne,MmsOne,MmsBatch,NowSms,NowMms) "
                           "VALUES(?1,?2,?3,?4,?5,?6,?7,?8) ON CONFLICT(CorpID,iDate) DO UPDATE SET "
                           "SmsBatch=PX_SUM.SmsBatch+excluded.SmsBatch,SmsOne=PX_SUM.SmsOne+excluded.SmsOne,"
                           "MmsOne=PX_SUM.MmsOne+excluded.MmsOne,MmsBatch=PX_SUM.MmsBatch+excluded.MmsBatch,"
                           "NowSms=excluded.NowSms,NowMms=excluded.NowMms"),
            {corp, day.toString(Qt::ISODate), smsBatchCount, smsOneCount, mmsOneCount, mmsBatchCount,
             balance.sms, balance.mms});
    }

    // The highest id used is firstBatch + rows - 1, so passing firstBatch + rows reserves every
    // generated id.
    KeepBatchIdsAbove(db, firstBatch + rows);

    // Still in the queues: a timed SMS batch for tomorrow morning, one held
    // for review, and a timed MMS. Their fees are taken when submitted.
    const QString created = DbDateTime(now.addSecs(-600));
    const QString tomorrow = DbDateTime(today.addDays(1).startOfDay().addSecs(9 * 3600));
    const QString timedPhones = numbers.mid(10, 5).join(u',');
    const QString heldPhones = numbers.mid(20, 3).join(u',');
    ExecSql(
        db,
        QStringLiteral("INSERT INTO PX_SMSTMP(CorpID,Phones,sContent,Flag,createdate,DelayDate,PhoneCount,"
                       "FeeEach) VALUES(?1,?2,?3,1,?4,?5,5,1)"),
        {corp, timedPhones, QString::fromUtf8(kHistoryTexts[1]), created, tomorrow});
    ExecSql(
        db,
        QStringLiteral("INSERT INTO PX_SMSTMP(CorpID,Phones,sContent,Flag,createdate,DelayDate,PhoneCount,"
                       "FeeEach) VALUES(?1,?2,?3,4,?4,NULL,3,1)"),
        {corp, heldPhones, QString::fromUtf8(kHistoryTexts[5]), created});
    const QByteArray package = DemoPackage(QStringLiteral("新品图册，敬请浏览。"));
    ExecSql(db,
            QStringLiteral("INSERT INTO PX_MMSTMP(CorpID,Phones,sTitle,bContent,iLen,Digest,Flag,createdate,"
                           "DelayDate,PhoneCount) VALUES(?1,?2,?3,?4,?5,?6,1,?7,?8,2)"),
            {corp, numbers.mid(30, 2).join(u','), QString::fromUtf8(kHistoryTitles[0]), package,
             package.size(),
             QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha1).toHex()),
             created, tomorrow});
    // The queued batches are paid at submission: 5 timed plus 3 held SMS at FeeEach 1, and 2 MMS
    // numbers.
    balance.sms -= 8;
    balance.mms -= 2;
    // Today's PX_SUM row always exists, because the loop writes one for back 0.
    ExecSql(db, QStringLiteral("UPDATE PX_SUM SET NowSms=?3, NowMms=?4 WHERE CorpID=?1 AND iDate=?2"),
            {corp, today.toString(Qt::ISODate), balance.sms, balance.mms});
    ExecSql(db, QStringLiteral("UPDATE Account SET Balance=?2, MmsBalance=?3 WHERE CorpID=?1"),
            {corp, balance.sms, balance.mms});
    transaction.commit();
    return rows;
}

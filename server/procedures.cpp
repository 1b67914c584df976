/*
 * Serves the client's login and the named stored procedures against the server database.
 * ExecProcedure matches the procedure name case-insensitively against six known names and checks
 * that the call's account argument equals the session's account. It then holds the store's lock
 * for the whole call, resolves the account and hands off to one handler; a TServerError from a
 * handler becomes a generic failure text and a log line. Handlers that change balances or records
 * open a TTransaction and commit only at the end of their success path, so early refusals skip the
 * commit. LoginClient finds the account by id or service number, applies the session lockout
 * counter and checks the password outside the store's lock. On success it opens a session.
 */
#include "server/procedures.h"

#include "server/accounts.h"
#include "server/wirecodec.h"

#include "common/crypto.h"
#include "common/text.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {
// Every procedure answer carries "OK" as its first field and puts the outcome, a success or a
// refusal alike, in the text, so callers tell them apart only by that text.
TCallResult Answer(const QString& text) {
    return {QStringLiteral("OK"), text};
}

// A missing index yields an invalid QVariant whose string is empty, so absent arguments read as
// empty text instead of failing.
QString Arg(const QVariantList& params, int index) {
    return params.value(index).toString().trimmed();
}

// Ids of the session's account are compared as the client spells them.
bool OwnAccount(const QVariantList& params, const QString& sessionCorp) {
    return Arg(params, 0).compare(sessionCorp, Qt::CaseInsensitive) == 0;
}

// Turns the client's delay argument into a QDateTime or a null QVariant. A valid QDateTime is kept
// as it is. Otherwise the text is tried as ISO, then "yyyy-MM-dd HH:mm:ss", then "yyyy/M/d
// H:mm:ss". Blank or unparseable text gives null, so the stored DelayDate becomes NULL rather than
// the call being refused.
QVariant DelayArgument(const QVariant& value) {
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().isValid() ? value : QVariant();
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return {};
    QDateTime when = QDateTime::fromString(text, Qt::ISODate);
    if (!when.isValid())
        when = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!when.isValid())
        when = QDateTime::fromString(text, QStringLiteral("yyyy/M/d H:mm:ss"));
    return when.isValid() ? QVariant(when) : QVariant();
}

// all keeps every token as typed, valid only those passing IsPhoneNumber. The batch limit counts
// all, fees and the empty-batch check use valid, and the stored Phones column is all joined by
// commas.
struct TNumbers {
    QStringList all;
    QStringList valid;
};

TNumbers SplitNumbers(const QString& text) {
    // Separators are runs of ASCII comma, semicolon, full-width comma or whitespace. The regex is
    // static so it compiles once. SkipEmptyParts drops the empty token a leading or trailing
    // separator would give.
    static const QRegularExpression separators(QStringLiteral("[,;，\\s]+"));
    TNumbers numbers;
    for (const QString& number : text.split(separators, Qt::SkipEmptyParts)) {
        numbers.all.append(number);
        // Duplicates stay in both lists, so a number typed twice is counted and charged twice.
        if (IsPhoneNumber(number))
            numbers.valid.append(number);
    }
    return numbers;
}

// Returns the lowest-ID keyword that occurs anywhere inside the text, as a substring via instr, or
// an empty string when none does. The keyWord<>'' filter keeps blank rows from matching.
QString ForbiddenWord(TServerDb& db, const QString& text) {
    return QueryValue(
               db,
               QStringLiteral("SELECT keyWord FROM PX_keyword WHERE keyWord<>'' AND instr(?1, keyWord)>0 "
                              "ORDER BY ID LIMIT 1"),
               {text})
        .toString();
}

qint64 BatchLimit(TServerDb& db) {
    const QVariant value = QueryValue(db, QStringLiteral("SELECT iValue FROM xSetting WHERE sName='MAXNO'"));
    // A null result, such as no MAXNO row, falls back to 5000 numbers per batch.
    return value.isNull() ? 5000 : value.toLongLong();
}

// The defaults stand when no account row matches: zero balances refuse any send with a nonzero
// cost. The 70 and 67 defaults equal SmsFee's own fallbacks.
struct TAccountRow {
    qint64 balance = 0;
    qint64 mmsBalance = 0;
    int feeCount = 70;
    int feeCountLong = 67;
    qint64 shCount = 0;
    qint64 mmsShCount = 0;
    bool isQm = false;
    QString qm;
};

// Inside a transaction the account's row stays locked until it ends, so a
// balance read here is the one the transaction changes.
TAccountRow ReadAccount(TServerDb& db, const QString& corp) {
    TSqlQuery query(
        db, QStringLiteral("SELECT Balance,MmsBalance,FeeCount,FeeCountLong,SHCount,MMSSHCount,IsQM,QM "
                           "FROM Account WHERE CorpID=?1") +
                RowLock(db));
    query.bind(1, corp);
    TAccountRow row;
    if (query.next()) {
        row.balance = query.intValue(0);
        row.mmsBalance = query.intValue(1);
        row.feeCount = static_cast<int>(query.intValue(2));
        row.feeCountLong = static_cast<int>(query.intValue(3));
        row.shCount = query.intValue(4);
        row.mmsShCount = query.intValue(5);
        // The flag counts as set only when the column is exactly 1.
        row.isQm = query.intValue(6) == 1;
        row.qm = query.textValue(7).trimmed();
    }
    return row;
}

// Checks shared by both send procedures; empty when the batch may go on.
QString CheckBatch(TServerDb& db, const QString& corp, const QString& password, const QString& extCode,
                   const TNumbers& numbers) {
    // The checks run in order (password, extension code, at least one valid number, batch size),
    // and the first failure is the answer.
    if (!PasswordMatches(db, corp, password))
        return QString::fromUtf8(ServerText::kWrongPassword);
    // An empty extension code is allowed; otherwise it must be one to eight digits and nothing
    // else.
    if (!extCode.isEmpty() && !QRegularExpression(QStringLiteral("^\\d{1,8}$")).match(extCode).hasMatch())
        return QStringLiteral("扩展码必须为整数");
    if (numbers.valid.isEmpty())
        return QStringLiteral("请选择联系人或输入合法手机号码");
    const qint64 limit = BatchLimit(db);
    // The limit counts every token, invalid ones included: with a limit of 5000, 5001 tokens are
    // refused even if only ten are valid.
    if (numbers.all.size() > limit)
        return QStringLiteral("每批数量不能大于%1").arg(limit);
    return {};
}

// Argument layout: 1 password, 3 text, 4 delay time, 5 extension code, 9 numbers; index 0 was
// already checked by ExecProcedure. Steps: shared checks, content checks, signature, cost, balance
// check, debit, queue insert, commit. The answer is the new PX_SMSTMP id as text.
TCallResult SmsSend(TServerDb& db, const QVariantList& p, qint64 port, const QString& corp) {
    if (p.size() < 10)
        return Answer(QStringLiteral("参数错误"));
    QString content = p.value(3).toString();
    const QString extCode = Arg(p, 5);
    const TNumbers numbers = SplitNumbers(p.value(9).toString());
    // The transaction starts before any read, so ReadAccount's locked balance and the debit below
    // belong to the same transaction.
    TTransaction transaction(db);
    if (const QString error = CheckBatch(db, corp, p.value(1).toString(), extCode, numbers); !error.isEmpty())
        return Answer(error);
    if (content.trimmed().isEmpty())
        return Answer(QStringLiteral("发送内容不能为空"));
    // size() counts UTF-16 units of the text before the signature is appended, so the stored text
    // may run past 1000.
    if (content.size() > 1000)
        return Answer(QStringLiteral("发送内容过长"));
    // A NUL cannot reach a handset and one store would cut the text there.
    if (content.contains(QChar(u'\0')))
        return Answer(QStringLiteral("发送内容含有不能发送的字符"));
    if (const QString word = ForbiddenWord(db, content); !word.isEmpty())
        return Answer(QStringLiteral("发送内容包含黑字典关键字[%1]").arg(word));
    const TAccountRow account = ReadAccount(db, corp);
    // The provider signs for accounts that asked for it.
    if (account.isQm && !account.qm.isEmpty()) {
        const QString signature = QStringLiteral("【%1】").arg(account.qm);
        // The endsWith test keeps a text that already ends in the account's bracketed signature
        // from being signed twice.
        if (!content.endsWith(signature))
            content += signature;
    }
    // The length is taken after the signature is added, so the signature is billed too.
    const int length = static_cast<int>(content.size());
    // Numbers starting with '0' are billed at the fixed 58-character rate, all others at the
    // account's mobile rate. A 60-character text to three mobile numbers and one '0' number costs
    // 1+1+1+2 = 5.
    const int feeMobile = SmsFee(length, true, account.feeCount, account.feeCountLong);
    qint64 need = 0;
    for (const QString& number : numbers.valid)
        need += number.startsWith(u'0') ? SmsFee(length, false, 0, 0) : feeMobile;
    // Only a cost above the balance is refused; a cost equal to it empties the balance.
    if (need > account.balance)
        return Answer(QStringLiteral("短信余额不足,剩余[%1]条,需要[%2]条").arg(account.balance).arg(need));
    // Once the valid count reaches a positive SHCount the batch is stored with Flag 4 instead of
    // 1. With SHCount 50, a batch of 50 valid numbers gets Flag 4; SHCount 0 never does.
    const bool hold = account.shCount > 0 && numbers.valid.size() >= account.shCount;
    ExecSql(db, QStringLiteral("UPDATE Account SET Balance=Balance-?2, SMSCount=SMSCount+?2 WHERE CorpID=?1"),
            {corp, need});
    // Phones keeps every typed token, PhoneCount only the valid count, and FeeEach the per-number
    // mobile fee.
    const qint64 id =
        QueryValue(
            db,
            QStringLiteral("INSERT INTO PX_SMSTMP(CorpID,Phones,sContent,Flag,createdate,DelayDate,ExtCode,"
                           "Port,PhoneCount,FeeEach) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10) RETURNING ID"),
            {corp, numbers.all.join(u','), content, hold ? 4 : 1, DbNow(), DelayArgument(p.value(4)), extCode,
             port, numbers.valid.size(), feeMobile})
            .toLongLong();
    transaction.commit();
    return Answer(QString::number(id));
}

// Argument layout: 1 password, 3 title, 4 SHA-1 hex digest, 5 declared byte length, 6 package
// bytes, 7 delay time, 8 extension code, 12 numbers. The cost is one MMS unit per valid number,
// whatever the size. The answer is the new PX_MMSTMP id as text.
TCallResult MmsSend(TServerDb& db, const QVariantList& p, qint64 port, const QString& corp) {
    if (p.size() < 13)
        return Answer(QStringLiteral("参数错误"));
    const QString title = Arg(p, 3);
    // The digest is upper-cased before it is compared and is stored in that form.
    const QString digest = Arg(p, 4).toUpper();
    const qint64 length = p.value(5).toLongLong();
    // Only a byte-array argument counts as content; any other type becomes empty and is then
    // refused by the length checks below.
    const QByteArray content =
        p.value(6).typeId() == QMetaType::QByteArray ? p.value(6).toByteArray() : QByteArray();
    const QString extCode = Arg(p, 8);
    const TNumbers numbers = SplitNumbers(p.value(12).toString());
    TTransaction transaction(db);
    if (const QString error = CheckBatch(db, corp, p.value(1).toString(), extCode, numbers); !error.isEmpty())
        return Answer(error);
    if (title.isEmpty())
        return Answer(QStringLiteral("标题不能少于1个字"));
    // The declared length is checked first, then the 12 to 102400 byte bounds, then the digest;
    // declared 0 with no bytes passes the first check and stops at the second.
    if (content.size() != length)
        return Answer(QStringLiteral("彩信内容长度不符"));
    if (content.size() < 12)
        return Answer(QStringLiteral("内容长度不能小于12字节"));
    if (content.size() > 102400)
        return Answer(QStringLiteral("内容长度不能大于100K"));
    if (Sha1Hex(content) != digest)
        return Answer(QStringLiteral("彩信内容校验失败"));
    // Only the title is searched for keywords; the package bytes are not.
    if (const QString word = ForbiddenWord(db, title); !word.isEmpty())
        return Answer(QStringLiteral("发送内容包含黑字典关键字[%1]").arg(word));
    const TAccountRow account = ReadAccount(db, corp);
    const qint64 need = numbers.valid.size();
    if (need > account.mmsBalance)
        return Answer(QStringLiteral("彩信余额不足,剩余[%1]条,需要[%2]条").arg(account.mmsBalance).arg(need));
    // Same hold rule as SMS, using MMSSHCount against the valid number count.
    const bool hold = account.mmsShCount > 0 && need >= account.mmsShCount;
    ExecSql(
        db,
        QStringLiteral("UPDATE Account SET MmsBalance=MmsBalance-?2, Mmscount=Mmscount+?2 WHERE CorpID=?1"),
        {corp, need});
    const qint64 id =
        QueryValue(db,
                   QStringLiteral(
                       "INSERT INTO PX_MMSTMP(CorpID,Phones,sTitle,bContent,iLen,Digest,Flag,createdate,"
                       "DelayDate,ExtCode,Port,PhoneCount) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12) "
                       "RETURNING ID"),
                   {corp, numbers.all.join(u','), title, content, content.size(), digest, hold ? 4 : 1,
                    DbNow(), DelayArgument(p.value(7)), extCode, port, need})
            .toLongLong();
    transaction.commit();
    return Answer(QString::number(id));
}

// Maps the two sex words to the codes "1" and "2"; anything else, such as an already coded "1", is
// stored as given.
QString SexCode(const QString& sex) {
    if (sex == QStringLiteral("男"))
        return QStringLiteral("1");
    if (sex == QStringLiteral("女"))
        return QStringLiteral("2");
    return sex;
}

// Argument layout: 0 update flag, 1 group id, 2 server record id, 3 account id, 4 phone, then 5 to
// 13 name, sex, birthday, work phone, company, address, email, qq and remarks. The group must
// belong to the account. The answer is the record id, whether found, updated or inserted.
TCallResult PeopleUp(TServerDb& db, const QVariantList& p, const QString& corp) {
    if (p.size() < 14)
        return Answer(QStringLiteral("参数错误"));
    // With the flag zero, an existing record is left untouched and its id returned, so uploading
    // the same contact twice adds no second row.
    const bool update = p.value(0).toLongLong() != 0;
    const qint64 group = p.value(1).toLongLong();
    const qint64 sysId = Arg(p, 2).toLongLong();
    const QString phone = Arg(p, 4);
    if (phone.isEmpty())
        return Answer(QStringLiteral("号码不能为空"));
    TTransaction transaction(db);
    if (QueryValue(db, QStringLiteral("SELECT ID FROM PX_Group WHERE ID=?1 AND CorpID=?2"), {group, corp})
            .isNull())
        return Answer(QStringLiteral("分组不存在"));
    // A contact that came from the server keeps its record; otherwise the
    // number in the chosen group is the same record.
    QVariant existing;
    // The id lookup is restricted to the account, so another account's record id falls through to
    // the number lookup.
    if (sysId > 0)
        existing = QueryValue(db, QStringLiteral("SELECT ID FROM PX_PHONE WHERE ID=?1 AND CorpID=?2"),
                              {sysId, corp});
    if (existing.isNull())
        existing = QueryValue(
            db, QStringLiteral("SELECT ID FROM PX_PHONE WHERE CorpID=?1 AND GroupID=?2 AND Phone=?3"),
            {corp, group, phone});
    // The list follows the SQL placeholders ?1 to ?11; the UPDATE appends the id as ?12, the
    // INSERT the account as ?12.
    const QVariantList fields{group,     phone,      Arg(p, 5),  SexCode(Arg(p, 6)), Arg(p, 7), Arg(p, 8),
                              Arg(p, 9), Arg(p, 10), Arg(p, 11), Arg(p, 12),         Arg(p, 13)};
    qint64 id = 0;
    if (!existing.isNull()) {
        id = existing.toLongLong();
        if (update) {
            QVariantList values = fields;
            values.append(id);
            // An update may move the record to another group and change its phone.
            ExecSql(
                db,
                QStringLiteral("UPDATE PX_PHONE SET GroupID=?1,Phone=?2,PhoneName=?3,sex=?4,birthday=?5,"
                               "workPhone=?6,comPany=?7,address=?8,email=?9,qq=?10,Remarks=?11 WHERE ID=?12"),
                values);
        }
    } else {
        QVariantList values = fields;
        values.append(corp);
        id = QueryValue(
                 db,
                 QStringLiteral("INSERT INTO PX_PHONE(GroupID,Phone,PhoneName,sex,birthday,workPhone,comPany,"
                                "address,email,qq,Remarks,CorpID) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,"
                                "?12) RETURNING ID"),
                 values)
                 .toLongLong();
    }
    transaction.commit();
    return Answer(QString::number(id));
}

// Argument layout: 1 account password, 3 card number, 4 card password, 5 kind (1 credits MMS,
// anything else SMS). Card failures count on their own "card:" key, apart from the login counter.
// The answer reports the amount added and the new balance.
TCallResult UseCard(TServerDb& db, TSessions& sessions, const QVariantList& p, const QString& corp) {
    if (p.size() < 6)
        return Answer(QStringLiteral("参数错误"));
    const QString lockKey = QStringLiteral("card:") + corp;
    // The lock is checked before any database work, so a locked account cannot try further cards.
    if (sessions.lockedFor(db, lockKey) > 0)
        return Answer(QStringLiteral("充值密码错误次数过多,请稍后再试"));
    const bool mms = p.value(5).toLongLong() == 1;
    TTransaction transaction(db);
    // A wrong account password is refused without counting against the card key.
    if (!PasswordMatches(db, corp, p.value(1).toString()))
        return Answer(QString::fromUtf8(ServerText::kWrongPassword));
    // The card row is read with the row lock inside the transaction, so the UsedBy check and the
    // update below see the same row.
    TSqlQuery card(db,
                   QStringLiteral("SELECT PwdX,Amount,UsedBy FROM PX_CARD WHERE CardNo=?1") + RowLock(db));
    card.bind(1, Arg(p, 3));
    // An unknown card number and a wrong card password give the same answer and both count a
    // failure.
    if (!card.next() || !VerifyPassword(card.textValue(0), Arg(p, 4))) {
        // The failure counts even though nothing else of the call stays.
        transaction.commit();
        sessions.recordFailure(db, lockKey);
        return Answer(QStringLiteral("充值卡号或密码错误"));
    }
    // An already used card is refused without counting a failure and without a commit.
    if (!card.value(2).isNull())
        return Answer(QStringLiteral("该充值卡已经使用"));
    const qint64 amount = card.intValue(1);
    // A matching number and password clear the card counter before the credit is applied.
    sessions.recordSuccess(db, lockKey);
    ExecSql(db, QStringLiteral("UPDATE PX_CARD SET UsedBy=?2, UsedDate=?3, UsedKind=?4 WHERE CardNo=?1"),
            {Arg(p, 3), corp, DbNow(), mms ? 1 : 0});
    ExecSql(db,
            mms ? QStringLiteral("UPDATE Account SET MmsBalance=MmsBalance+?2 WHERE CorpID=?1")
                : QStringLiteral("UPDATE Account SET Balance=Balance+?2 WHERE CorpID=?1"),
            {corp, amount});
    AddBookEntry(db, corp, mms ? BookMmsCard : BookSmsCard, mms ? 0 : amount, mms ? amount : 0, Arg(p, 3));
    // The account is read again after the credit, so the answer shows the new balance.
    const TAccountRow account = ReadAccount(db, corp);
    transaction.commit();
    return Answer(mms ? QStringLiteral("充值成功,彩信增加%1条,现有%2条").arg(amount).arg(account.mmsBalance)
                      : QStringLiteral("充值成功,短信增加%1条,现有%2条").arg(amount).arg(account.balance));
}

// A changed password ends every other session of the account, so one that
// knew the old password cannot go on (or change it back).
TCallResult UpdatePassword(TServerDb& db, TSessions& sessions, const QVariantList& p, const QString& corp,
                           const QString& sessionToken) {
    // Argument layout: 1 old password, 2 new password. The counter is keyed by the account id, the
    // same key LoginClient uses for an existing account, so wrong old passwords here and wrong
    // logins add up to one lockout.
    if (p.size() < 3)
        return Answer(QStringLiteral("参数错误"));
    if (const qint64 wait = sessions.lockedFor(db, corp); wait > 0)
        return Answer(QStringLiteral("密码错误次数过多,账号已锁定,请%1秒后再试").arg(wait));
    const QString fresh = p.value(2).toString();
    // The old password is checked before the new one is validated, so a wrong old password counts
    // a failure even when the new one is empty.
    if (!PasswordMatches(db, corp, p.value(1).toString())) {
        if (const qint64 wait = sessions.recordFailure(db, corp); wait > 0)
            return Answer(QStringLiteral("密码错误次数过多,账号已锁定,请%1秒后再试").arg(wait));
        return Answer(QStringLiteral("原密码错误"));
    }
    if (fresh.trimmed().isEmpty())
        return Answer(QStringLiteral("新密码不能为空"));
    // The length is measured untrimmed: a blank password is refused, but leading or trailing
    // spaces stay part of it.
    if (fresh.size() > kMaxPasswordLength)
        return Answer(QStringLiteral("新密码不能超过%1个字符").arg(kMaxPasswordLength));
    // The new password is stored only as its PasswordDigest, and closeOthers spares the caller's
    // own session token.
    ExecSql(db, QStringLiteral("UPDATE Account SET PwdX=?2 WHERE CorpID=?1"), {corp, PasswordDigest(fresh)});
    sessions.closeOthers(db, corp, sessionToken);
    return Answer(QStringLiteral("OK"));
}

// Argument layout: 1 password, 3 company name, 4 contact (both required), 5 phone, 6 mobile, 7
// email, 8 memo. The values go into the *Reg columns with Flag set to 1 in one statement, with no
// transaction.
TCallResult Register(TServerDb& db, const QVariantList& p, const QString& corp) {
    if (p.size() < 9)
        return Answer(QStringLiteral("参数错误"));
    if (!PasswordMatches(db, corp, p.value(1).toString()))
        return Answer(QString::fromUtf8(ServerText::kWrongPassword));
    if (Arg(p, 3).isEmpty() || Arg(p, 4).isEmpty())
        return Answer(QStringLiteral("请输入企业名称和联系人"));
    ExecSql(
        db,
        QStringLiteral("UPDATE Account SET CorpNameReg=?2,LinkManReg=?3,TelReg=?4,MobileReg=?5,EmailReg=?6,"
                       "MemoReg=?7,Flag=1 WHERE CorpID=?1"),
        {corp, Arg(p, 3), Arg(p, 4), Arg(p, 5), Arg(p, 6), Arg(p, 7), Arg(p, 8)});
    return Answer(QStringLiteral("OK"));
}
} // namespace

// Billed messages for one text to one number. Non-mobile numbers use 58 characters per part,
// rounded up. Mobile numbers take one message up to feeCount (70 when not positive) and otherwise
// parts of feeCountLong (67 when not positive). Under defaults 70 characters cost 1, 71 cost 2 and
// 135 cost 3. With feeCountLong 100 an 80-character text rounds to 1 part, which the max raises to
// 2. A length of 0 or less costs nothing.
int SmsFee(int length, bool mobile, int feeCount, int feeCountLong) {
    if (length <= 0)
        return 0;
    if (!mobile)
        return (length + 57) / 58;
    const int single = feeCount > 0 ? feeCount : 70;
    const int part = feeCountLong > 0 ? feeCountLong : 67;
    // A text longer than one message always takes at least two parts.
    return length <= single ? 1 : std::max(2, (length + part - 1) / part);
}

namespace {
QString LockoutText(qint64 seconds) {
    return QStringLiteral("登录错误次数过多,账号已锁定,请%1秒后再试").arg(seconds);
}

// The login's answer: the account's row, or the same columns without one.
TCallResult LoginRow(TServerDb& db, const QString& corp, bool ok) {
    // The ?2=1 term makes a failed login return no rows while keeping the same columns. The AS
    // aliases fix the column names in the answer.
    TSqlQuery query(
        db, QStringLiteral("SELECT CorpID,Cell,SHCount,MMSSHCount AS MmsSHCount,FeeCount,FeeCountLong,"
                           "Flag,QM AS Qm,IsQM AS IsQm,CanReport,HidePhone,Balance,MmsBalance "
                           "FROM Account WHERE CorpID=?1 AND ?2=1"));
    query.bind(1, corp);
    query.bind(2, ok ? 1 : 0);
    // The dataset goes in the third field, which TRpcService writes into the reply as it is.
    return {QStringLiteral("OK"), QJsonValue::Null, ReadDataset(query)};
}
} // namespace

// The store's lock is taken and released per step rather than held throughout, so the password
// hash runs unlocked. Order: lookup, lockout check, hash, counter update, digest upgrade, answer
// row, session. *token is set only on success and only when token is not null.
TCallResult LoginClient(TServerStore& store, TSessions& sessions, const QVariantList& params,
                        QString* token) {
    const QString user = Arg(params, 0);
    const QString password = params.value(1).toString();
    // An empty name is answered in the first field, not with "OK", and touches no counter.
    if (user.isEmpty())
        return {QStringLiteral("请输入企业号或特服号"), QJsonValue::Null};
    // Names longer than any account id or service number are wrong as they
    // are: nothing looks them up and nothing counts them.
    if (user.size() > TSessions::kMaxKeyLength) {
        return LoginRow(store.Lock(), QString(), false);
    }
    QString corp;
    QString stored;
    {
        // The scope releases the store's lock before the slow hash runs.
        const TLockedDb db = store.Lock();
        // The account id wins over a service number that happens to look the same.
        TSqlQuery query(*db, QStringLiteral("SELECT CorpID,PwdX FROM Account WHERE CorpID=?1 OR Cell=?1 "
                                            "ORDER BY CASE WHEN CorpID=?1 THEN 0 ELSE 1 END LIMIT 1"));
        query.bind(1, user);
        if (query.next()) {
            corp = query.textValue(0);
            stored = query.textValue(1);
        }
    }
    // One counter per account, whichever of its names was typed; a name
    // that is no account counts on its own, so a lock tells nothing.
    const QString counter = corp.isEmpty() ? user : corp;
    // lockedFor returns the remaining lock in seconds; a locked name is refused before any hash is
    // computed.
    if (const qint64 wait = sessions.lockedFor(store.Lock(), counter); wait > 0)
        return {LockoutText(wait), QJsonValue::Null};
    // The slow hash runs outside the store's lock, for a name that is no
    // account too: both answer a wrong password after the same time.
    const bool ok = StoredPasswordMatches(corp, stored, password);
    if (ok) {
        sessions.recordSuccess(store.Lock(), counter);
    } else if (const qint64 wait = sessions.recordFailure(store.Lock(), counter); wait > 0) {
        return {LockoutText(wait), QJsonValue::Null};
    }
    const TLockedDb locked = store.Lock();
    TServerDb& db = *locked;
    // An outdated digest is replaced with the current form. The PwdX=?3 guard makes the update do
    // nothing if the stored digest changed in the meantime.
    if (ok && DigestIsOutdated(stored))
        ExecSql(db, QStringLiteral("UPDATE Account SET PwdX=?2 WHERE CorpID=?1 AND PwdX=?3"),
                {corp, PasswordDigest(password), stored});
    TCallResult result = LoginRow(db, corp, ok);
    if (ok && token)
        *token = sessions.open(db, corp);
    return result;
}

TCallResult ExecProcedure(TServerStore& store, TSessions& sessions, const QString& name,
                          const QVariantList& params, qint64 port, const QString& sessionCorp,
                          const QString& sessionToken) {
    // The switch below dispatches on each name's position in this list, so reordering or adding a
    // name needs a matching case.
    static const QStringList known{QStringLiteral("PP_SMSSend"),  QStringLiteral("PP_MMSSend"),
                                   QStringLiteral("PP_PeopleUP"), QStringLiteral("PP_CARD"),
                                   QStringLiteral("PP_UpdPwd"),   QStringLiteral("PP_Reg")};
    const QString procedure = name.trimmed();
    int which = -1;
    for (int i = 0; i < known.size(); ++i)
        if (known.at(i).compare(procedure, Qt::CaseInsensitive) == 0)
            which = i;
    if (which < 0)
        return {QStringLiteral("不支持的过程"), QJsonValue::Null};
    // PP_PeopleUP carries the account id fourth; the others first.
    const bool own = which == 2 ? Arg(params, 3).compare(sessionCorp, Qt::CaseInsensitive) == 0
                                : OwnAccount(params, sessionCorp);
    if (!own)
        return Answer(QString::fromUtf8(ServerText::kForeignAccount));
    // locked lives until return, so the store's lock is held through the whole handler.
    const TLockedDb locked = store.Lock();
    TServerDb& db = *locked;
    try {
        // Handlers get the account id FindAccount returns, not the spelling the client sent.
        const QString corp = FindAccount(db, sessionCorp);
        if (corp.isEmpty())
            return Answer(QString::fromUtf8(ServerText::kWrongPassword));
        switch (which) {
        case 0:
            return SmsSend(db, params, port, corp);
        case 1:
            return MmsSend(db, params, port, corp);
        case 2:
            return PeopleUp(db, params, corp);
        case 3:
            return UseCard(db, sessions, params, corp);
        case 4:
            return UpdatePassword(db, sessions, params, corp, sessionToken);
        // Index 5, PP_Reg.
        default:
            return Register(db, params, corp);
        }
    } catch (const TServerError& error) {
        std::fprintf(stderr, "wnserver: %s failed: %s\n", qPrintable(procedure), error.what());
        return Answer(QString::fromUtf8(ServerText::kFailed));
    }
}

#include "server/seeding.h"

#include "server/accounts.h"

#include <QtEndian>

qint64 InjectSms(TSqliteDb& db, const QString& corpId, const QString& phone, const QString& text,
                 const QString& extCode) {
    const QString corp = FindAccount(db, corpId);
    if (corp.isEmpty())
        throw TServerError(QStringLiteral("no account %1").arg(corpId));
    const QString now = DbNow();
    ExecSql(db,
            QStringLiteral("INSERT INTO PX_SMSGET(CorpID,Flag,Phone,sContent,SendDate,iDate,FixCode,ExtCode) "
                           "VALUES(?1,0,?2,?3,?4,?4,NULL,?5)"),
            {corp, phone, text, now, extCode.isEmpty() ? QVariant() : QVariant(extCode)});
    return db.lastInsertId();
}

qint64 InjectMms(TSqliteDb& db, const QString& corpId, const QString& phone, const QString& title,
                 const QByteArray& package, const QString& extCode) {
    const QString corp = FindAccount(db, corpId);
    if (corp.isEmpty())
        throw TServerError(QStringLiteral("no account %1").arg(corpId));
    const QString now = DbNow();
    ExecSql(
        db,
        QStringLiteral("INSERT INTO PX_MMSGET(CorpID,Flag,Phone,sTitle,bContent,iLen,SendDate,iDate,FixCode,"
                       "ExtCode) VALUES(?1,0,?2,?3,?4,?5,?6,?6,NULL,?7)"),
        {corp, phone, title, package, package.size(), now,
         extCode.isEmpty() ? QVariant() : QVariant(extCode)});
    return db.lastInsertId();
}

void AddCard(TSqliteDb& db, const QString& cardNo, const QString& password, qint64 amount) {
    if (cardNo.trimmed().isEmpty() || password.isEmpty() || amount <= 0)
        throw TServerError(QStringLiteral("a card needs a number, a password and a positive amount"));
    ExecSql(db, QStringLiteral("INSERT INTO PX_CARD(CardNo,PwdX,Amount) VALUES(?1,?2,?3)"),
            {cardNo.trimmed(), PasswordDigest(password), amount});
}

void AddKeyword(TSqliteDb& db, const QString& word) {
    if (word.trimmed().isEmpty())
        throw TServerError(QStringLiteral("the word must not be empty"));
    ExecSql(db, QStringLiteral("INSERT OR IGNORE INTO PX_keyword(keyWord) VALUES(?1)"), {word.trimmed()});
}

void SetSetting(TSqliteDb& db, const QString& name, qint64 value) {
    ExecSql(db,
            QStringLiteral("INSERT INTO xSetting(sName,iValue) VALUES(?1,?2) "
                           "ON CONFLICT(sName) DO UPDATE SET iValue=excluded.iValue"),
            {name, value});
}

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
qint64 AddGroup(TSqliteDb& db, const QString& corp, const QString& name, qint64 father) {
    ExecSql(db, QStringLiteral("INSERT INTO PX_Group(CorpID,GroupName,FatherID) VALUES(?1,?2,?3)"),
            {corp, name, father});
    return db.lastInsertId();
}

void AddNumber(TSqliteDb& db, const QString& corp, qint64 group, const QString& phone, const QString& name,
               const QString& sex, const QString& company) {
    ExecSql(db,
            QStringLiteral("INSERT INTO PX_PHONE(CorpID,GroupID,Phone,PhoneName,sex,comPany) "
                           "VALUES(?1,?2,?3,?4,?5,?6)"),
            {corp, group, phone, name, sex, company});
}

qint64 AddPhraseGroup(TSqliteDb& db, const QString& owner, const QString& name, const QStringList& phrases) {
    ExecSql(db, QStringLiteral("INSERT INTO PX_ContentType(CorpID,sType) VALUES(?1,?2)"), {owner, name});
    const qint64 id = db.lastInsertId();
    for (const QString& phrase : phrases)
        ExecSql(db, QStringLiteral("INSERT INTO PX_Content(TID,Content) VALUES(?1,?2)"), {id, phrase});
    return id;
}
} // namespace

QStringList SeedDemo(TSqliteDb& db, const TDemoAccount& account) {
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

    const QStringList cards{QStringLiteral("C10001:888001:500"), QStringLiteral("C10002:888002:500"),
                            QStringLiteral("C10003:888003:100")};
    for (const QString& card : cards) {
        const QStringList parts = card.split(u':');
        if (QueryValue(db, QStringLiteral("SELECT CardNo FROM PX_CARD WHERE CardNo=?1"), {parts.at(0)})
                .isNull())
            AddCard(db, parts.at(0), parts.at(1), parts.at(2).toLongLong());
    }
    transaction.commit();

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

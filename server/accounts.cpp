#include "server/accounts.h"

#include <QCryptographicHash>
#include <QDate>

QString PasswordDigest(const QString& password) {
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString FindAccount(TSqliteDb& db, const QString& corpId) {
    return QueryValue(db, QStringLiteral("SELECT CorpID FROM Account WHERE CorpID=?1"), {corpId}).toString();
}

bool PasswordMatches(TSqliteDb& db, const QString& corpId, const QString& password) {
    const QVariant digest =
        QueryValue(db, QStringLiteral("SELECT PwdX FROM Account WHERE CorpID=?1"), {corpId});
    return !digest.isNull() && digest.toString() == PasswordDigest(password);
}

namespace {
void CheckNonNegative(const std::optional<qint64>& value, const char* option) {
    if (value && *value < 0)
        throw TServerError(QStringLiteral("%1 must not be negative").arg(QLatin1String(option)));
}

void CheckFields(const TAccountFields& fields) {
    CheckNonNegative(fields.balance, "--balance");
    CheckNonNegative(fields.mmsBalance, "--mms-balance");
    CheckNonNegative(fields.feeCount, "--fee-count");
    CheckNonNegative(fields.feeCountLong, "--fee-count-long");
    CheckNonNegative(fields.shCount, "--sh-count");
    CheckNonNegative(fields.mmsShCount, "--mms-sh-count");
    if (fields.password && fields.password->isEmpty())
        throw TServerError(QStringLiteral("the password must not be empty"));
}

void UpdateColumn(TSqliteDb& db, const QString& corpId, const char* column, const QVariant& value) {
    ExecSql(db, QStringLiteral("UPDATE Account SET %1=?1 WHERE CorpID=?2").arg(QLatin1String(column)),
            {value, corpId});
}

// Balance changes go through the book so the statement of account adds up.
void ChangeBalances(TSqliteDb& db, const QString& corpId, const TAccountFields& fields, bool opening) {
    if (fields.balance) {
        const qint64 before =
            QueryValue(db, QStringLiteral("SELECT Balance FROM Account WHERE CorpID=?1"), {corpId})
                .toLongLong();
        if (opening || *fields.balance != before) {
            UpdateColumn(db, corpId, "Balance", *fields.balance);
            AddBookEntry(db, corpId, opening ? BookSmsOpen : BookSmsTopUp, *fields.balance - before, 0);
        }
    }
    if (fields.mmsBalance) {
        const qint64 before =
            QueryValue(db, QStringLiteral("SELECT MmsBalance FROM Account WHERE CorpID=?1"), {corpId})
                .toLongLong();
        if (opening || *fields.mmsBalance != before) {
            UpdateColumn(db, corpId, "MmsBalance", *fields.mmsBalance);
            AddBookEntry(db, corpId, opening ? BookMmsOpen : BookMmsTopUp, 0, *fields.mmsBalance - before);
        }
    }
}

void ApplyFields(TSqliteDb& db, const QString& corpId, const TAccountFields& fields) {
    if (fields.cell)
        UpdateColumn(db, corpId, "Cell", *fields.cell);
    if (fields.password)
        UpdateColumn(db, corpId, "PwdX", PasswordDigest(*fields.password));
    const std::pair<const char*, const std::optional<qint64>*> numbers[] = {
        {"Flag", &fields.flag},
        {"CanReport", &fields.canReport},
        {"HidePhone", &fields.hidePhone},
        {"FeeCount", &fields.feeCount},
        {"FeeCountLong", &fields.feeCountLong},
        {"SHCount", &fields.shCount},
        {"MMSSHCount", &fields.mmsShCount},
        {"IsQM", &fields.isQm},
    };
    for (const auto& [column, value] : numbers)
        if (*value)
            UpdateColumn(db, corpId, column, **value);
    if (fields.qm)
        UpdateColumn(db, corpId, "QM", *fields.qm);
}
} // namespace

void AddAccount(TSqliteDb& db, const QString& corpId, const TAccountFields& fields) {
    CheckFields(fields);
    if (corpId.trimmed().isEmpty() || corpId.contains(QLatin1Char('\'')))
        throw TServerError(QStringLiteral("the account id must not be empty or hold a quote"));
    if (!fields.password)
        throw TServerError(QStringLiteral("a password is required"));
    if (!fields.cell || fields.cell->trimmed().isEmpty())
        throw TServerError(QStringLiteral("a service number is required"));
    TTransaction transaction(db);
    if (!FindAccount(db, corpId).isEmpty())
        throw TServerError(QStringLiteral("account %1 exists already").arg(corpId));
    if (!QueryValue(db, QStringLiteral("SELECT CorpID FROM Account WHERE Cell=?1"), {*fields.cell}).isNull())
        throw TServerError(QStringLiteral("service number %1 is in use").arg(*fields.cell));
    ExecSql(db, QStringLiteral("INSERT INTO Account(CorpID,Cell,PwdX) VALUES(?1,?2,?3)"),
            {corpId, *fields.cell, PasswordDigest(*fields.password)});
    TAccountFields rest = fields;
    rest.balance = fields.balance.value_or(0);
    rest.mmsBalance = fields.mmsBalance.value_or(0);
    ApplyFields(db, corpId, rest);
    ChangeBalances(db, corpId, rest, true);
    transaction.commit();
}

void SetAccount(TSqliteDb& db, const QString& corpId, const TAccountFields& fields) {
    CheckFields(fields);
    TTransaction transaction(db);
    const QString stored = FindAccount(db, corpId);
    if (stored.isEmpty())
        throw TServerError(QStringLiteral("no account %1").arg(corpId));
    ApplyFields(db, stored, fields);
    ChangeBalances(db, stored, fields, false);
    transaction.commit();
}

void AddBookEntry(TSqliteDb& db, const QString& corpId, int flag, qint64 sms, qint64 mms,
                  const QString& memo) {
    ExecSql(db,
            QStringLiteral("INSERT INTO PX_BOOKS(CorpID,Flag,iDate,SMS,NowSms,MMS,NowMms,Memo) "
                           "SELECT CorpID,?2,?3,?4,Balance,?5,MmsBalance,?6 FROM Account WHERE CorpID=?1"),
            {corpId, flag, DbNow(), sms, mms, memo});
}

void AddDailySum(TSqliteDb& db, const QString& corpId, qint64 smsBatch, qint64 smsOne, qint64 mmsOne,
                 qint64 mmsBatch) {
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    ExecSql(db, QStringLiteral("INSERT OR IGNORE INTO PX_SUM(CorpID,iDate) VALUES(?1,?2)"), {corpId, today});
    ExecSql(db,
            QStringLiteral(
                "UPDATE PX_SUM SET SmsBatch=SmsBatch+?3, SmsOne=SmsOne+?4, MmsOne=MmsOne+?5, "
                "MmsBatch=MmsBatch+?6, NowSms=(SELECT Balance FROM Account WHERE CorpID=?1), "
                "NowMms=(SELECT MmsBalance FROM Account WHERE CorpID=?1) WHERE CorpID=?1 AND iDate=?2"),
            {corpId, today, smsBatch, smsOne, mmsOne, mmsBatch});
}

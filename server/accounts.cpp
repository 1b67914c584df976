/*
 * Keeps account passwords as salted PBKDF2-SHA256 digests of the form scheme$rounds$salt$key,
 * still accepts older 32-digit hex MD5 digests, and checks logins through PasswordMatches, which
 * goes to StoredPasswordMatches, then the in-process cache of recent matches, then VerifyPassword.
 * A miss against an outdated or absent digest spends one full-cost hash, and a match against an
 * outdated digest rewrites it in place. Accounts are added or changed inside one transaction:
 * fields are checked, the columns written, and then balance changes are booked in PX_BOOKS with
 * the balance that follows them.
 */
#include "server/accounts.h"

#include <QCryptographicHash>
#include <QDate>
#include <QHash>
#include <QRegularExpression>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <mutex>

namespace {
const QLatin1String kScheme("pbkdf2-sha256");
// Rounds for every new digest; a stored digest with fewer rounds counts as outdated and is
// rewritten after the next successful login.
constexpr int kIterations = 100000;
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
// Digests with more rounds than this are not tried: a forged row must not
// make one check take minutes.
constexpr int kMaxIterations = 10000000;

// Derives kKeyBytes bytes with HMAC-SHA256. It throws when OpenSSL reports failure, so an unfilled
// buffer is never returned.
QByteArray Pbkdf2(const QByteArray& password, const QByteArray& salt, int iterations) {
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), kKeyBytes,
                          reinterpret_cast<unsigned char*>(key.data())) != 1)
        throw TServerError(QStringLiteral("the password hash failed"));
    return key;
}

// Sizes are compared first, so digests of different lengths never match. CRYPTO_memcmp's time does
// not depend on where the bytes differ.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
    return a.size() == b.size() &&
           CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

// Exactly 32 hex digits in either case, anchored at both ends. A pbkdf2 digest always holds '$'
// and so never matches.
bool IsMd5Digest(const QString& stored) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{32}$"));
    return hex.match(stored).hasMatch();
}

// Passwords that matched lately, as a keyed SHA-256 under a key that lives
// only in this process: the statements that carry the password (balance
// checks, sending) then cost one fast hash instead of the slow one. A wrong
// password never matches here and always pays the slow hash.
class TRecentMatches {
public:
    // Thirty-two random bytes that exist only in this process key every tag, so the cached tags
    // mean nothing outside it.
    TRecentMatches() : key_(32, Qt::Uninitialized) {
        if (RAND_bytes(reinterpret_cast<unsigned char*>(key_.data()), static_cast<int>(key_.size())) != 1)
            throw TServerError(QStringLiteral("no random bytes for the password cache"));
    }
    // The tag is computed before taking the lock. The lookup is by lowercased id, and it matches
    // only if both the stored digest and the password are the same, so a changed digest misses.
    bool contains(const QString& corpId, const QString& stored, const QString& password) {
        const QByteArray check = tag(stored, password);
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = entries_.constFind(corpId.toLower());
        return it != entries_.constEnd() && SameBytes(*it, check);
    }
    void insert(const QString& corpId, const QString& stored, const QString& password) {
        const QByteArray check = tag(stored, password);
        std::lock_guard<std::mutex> lock(mutex_);
        // At 4096 accounts the whole table is dropped rather than one entry; the following checks
        // pay the slow hash again.
        if (entries_.size() >= 4096)
            entries_.clear();
        entries_.insert(corpId.toLower(), check);
    }

private:
    // The zero byte keeps the boundary between the stored digest and the password in the hashed
    // input.
    QByteArray tag(const QString& stored, const QString& password) const {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(key_);
        hash.addData(stored.toUtf8());
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(password.toUtf8());
        return hash.result();
    }

    QByteArray key_;
    std::mutex mutex_;
    QHash<QString, QByteArray> entries_;
};

// Built on first use, so a failure to get random bytes throws from the first password check.
TRecentMatches& RecentMatches() {
    static TRecentMatches matches;
    return matches;
}
} // namespace

// For example, pbkdf2-sha256$100000$ followed by 24 Base64 characters of salt, '$', and 44
// characters of key. Base64 holds no '$', so the digest splits into exactly four parts.
QString PasswordDigest(const QString& password) {
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        throw TServerError(QStringLiteral("no random bytes for a password salt"));
    const QByteArray key = Pbkdf2(password.toUtf8(), salt, kIterations);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool VerifyPassword(const QString& stored, const QString& password) {
    if (password.size() > kMaxPasswordLength)
        return false;
    // MD5 hex is lowercase, so the stored digest is lowercased before the comparison.
    if (IsMd5Digest(stored)) {
        const QByteArray digest =
            QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex();
        return SameBytes(digest, stored.toLower().toLatin1());
    }
    const QStringList parts = stored.split(u'$');
    if (parts.size() != 4 || parts.at(0) != kScheme)
        return false;
    bool ok = false;
    const int iterations = parts.at(1).toInt(&ok);
    // A value that does not parse, a value below 1, or one above kMaxIterations is refused before
    // any hashing.
    if (!ok || iterations < 1 || iterations > kMaxIterations)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts.at(2).toLatin1());
    const QByteArray key = QByteArray::fromBase64(parts.at(3).toLatin1());
    // An empty salt or a key of any other length than kKeyBytes cannot match.
    if (salt.isEmpty() || key.size() != kKeyBytes)
        return false;
    return SameBytes(Pbkdf2(password.toUtf8(), salt, iterations), key);
}

// An MD5 digest splits into a single part and is outdated. A rounds field that does not parse
// reads as 0 and is outdated too, as is pbkdf2-sha256$50000$….
bool DigestIsOutdated(const QString& stored) {
    const QStringList parts = stored.split(u'$');
    return parts.size() != 4 || parts.at(0) != kScheme || parts.at(1).toInt() < kIterations;
}

// One PBKDF2 at the current rounds with a salt fixed for the process, and the result is discarded.
// A miss then takes about as long as checking a real digest. The password is cut to
// kMaxPasswordLength first.
void SpendPasswordCheck(const QString& password) {
    static const QByteArray salt = [] {
        QByteArray bytes(kSaltBytes, Qt::Uninitialized);
        if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), kSaltBytes) != 1)
            throw TServerError(QStringLiteral("no random bytes for a password salt"));
        return bytes;
    }();
    Pbkdf2(password.left(kMaxPasswordLength).toUtf8(), salt, kIterations);
}

bool StoredPasswordMatches(const QString& corpId, const QString& stored, const QString& password) {
    if (password.size() > kMaxPasswordLength)
        return false;
    // An empty digest skips the cache and goes straight to the spent check below.
    if (!stored.isEmpty() && RecentMatches().contains(corpId, stored, password))
        return true;
    if (stored.isEmpty() || !VerifyPassword(stored, password)) {
        // A miss costs one current check whatever was stored: no account,
        // an MD5 digest of an older database or one of fewer rounds.
        if (stored.isEmpty() || DigestIsOutdated(stored))
            SpendPasswordCheck(password);
        return false;
    }
    // Only matches are cached, so a wrong password always reaches VerifyPassword.
    RecentMatches().insert(corpId, stored, password);
    return true;
}

// Returns the CorpID as the table holds it; callers below treat an empty result as no account.
QString FindAccount(TServerDb& db, const QString& corpId) {
    return QueryValue(db, QStringLiteral("SELECT CorpID FROM Account WHERE CorpID=?1"), {corpId}).toString();
}

bool PasswordMatches(TServerDb& db, const QString& corpId, const QString& password) {
    const QString stored =
        QueryValue(db, QStringLiteral("SELECT PwdX FROM Account WHERE CorpID=?1"), {corpId}).toString();
    if (!StoredPasswordMatches(corpId, stored, password))
        return false;
    // The UPDATE also requires the old digest, so if the password changed in the meantime the
    // rewrite touches no row.
    if (DigestIsOutdated(stored))
        ExecSql(db, QStringLiteral("UPDATE Account SET PwdX=?2 WHERE CorpID=?1 AND PwdX=?3"),
                {corpId, PasswordDigest(password), stored});
    return true;
}

namespace {
// An absent value passes; the option's name goes into the error.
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
    // A given but empty password is refused; an absent one means no change.
    if (fields.password && fields.password->isEmpty())
        throw TServerError(QStringLiteral("the password must not be empty"));
}

// The column name is spliced into the SQL text and only the value is bound, so callers pass fixed
// literal names.
void UpdateColumn(TServerDb& db, const QString& corpId, const char* column, const QVariant& value) {
    ExecSql(db, QStringLiteral("UPDATE Account SET %1=?1 WHERE CorpID=?2").arg(QLatin1String(column)),
            {value, corpId});
}

// Balance changes go through the book so the statement of account adds up.
void ChangeBalances(TServerDb& db, const QString& corpId, const TAccountFields& fields, bool opening) {
    // When an account is opened the balance is always written and booked. Otherwise it is written
    // and booked only when it differs: for example, from 100 to 250 books +150 as an SMS top-up.
    // The entry is added after the update so its NowSms is the new balance.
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

// Only fields that are present are written, and the password is stored as a fresh digest.
void ApplyFields(TServerDb& db, const QString& corpId, const TAccountFields& fields) {
    if (fields.cell)
        UpdateColumn(db, corpId, "Cell", *fields.cell);
    if (fields.password)
        UpdateColumn(db, corpId, "PwdX", PasswordDigest(*fields.password));
    // Pointers to the optional numeric fields; a column is updated only when its optional holds a
    // value.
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

void AddAccount(TServerDb& db, const QString& corpId, const TAccountFields& fields) {
    CheckFields(fields);
    // These checks run before the transaction starts. The id and service-number lookups run inside
    // it, so the insert sees the same state they checked.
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
    // Balances default to 0, so opening entries are booked even when no balance was given.
    TAccountFields rest = fields;
    rest.balance = fields.balance.value_or(0);
    rest.mmsBalance = fields.mmsBalance.value_or(0);
    ApplyFields(db, corpId, rest);
    ChangeBalances(db, corpId, rest, true);
    transaction.commit();
}

void SetAccount(TServerDb& db, const QString& corpId, const TAccountFields& fields) {
    CheckFields(fields);
    TTransaction transaction(db);
    const QString stored = FindAccount(db, corpId);
    if (stored.isEmpty())
        throw TServerError(QStringLiteral("no account %1").arg(corpId));
    // Every update uses the id as the table stores it, not as it was passed in.
    ApplyFields(db, stored, fields);
    // A new password ends the account's sessions, on every instance.
    if (fields.password)
        ExecSql(db, QStringLiteral("DELETE FROM WnSession WHERE CorpID=?1"), {stored});
    ChangeBalances(db, stored, fields, false);
    transaction.commit();
}

// The row copies the account's current Balance and MmsBalance, so it must follow the balance
// update. With no account row it inserts nothing.
void AddBookEntry(TServerDb& db, const QString& corpId, int flag, qint64 sms, qint64 mms,
                  const QString& memo) {
    ExecSql(db,
            QStringLiteral("INSERT INTO PX_BOOKS(CorpID,Flag,iDate,SMS,NowSms,MMS,NowMms,Memo) "
                           "SELECT CorpID,?2,?3,?4,Balance,?5,MmsBalance,?6 FROM Account WHERE CorpID=?1"),
            {corpId, flag, DbNow(), sms, mms, memo});
}

// The day's row is created if missing. The counts are then added to it, while the NowSms and
// NowMms balances are overwritten with the current ones. The parameters come in the order
// smsBatch, smsOne, mmsOne, mmsBatch.
void AddDailySum(TServerDb& db, const QString& corpId, qint64 smsBatch, qint64 smsOne, qint64 mmsOne,
                 qint64 mmsBatch) {
    // The ISO form yyyy-MM-dd is the day key that makes the insert conflict on a second call the
    // same day.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    ExecSql(db, QStringLiteral("INSERT INTO PX_SUM(CorpID,iDate) VALUES(?1,?2) ON CONFLICT DO NOTHING"),
            {corpId, today});
    ExecSql(db,
            QStringLiteral(
                "UPDATE PX_SUM SET SmsBatch=SmsBatch+?3, SmsOne=SmsOne+?4, MmsOne=MmsOne+?5, "
                "MmsBatch=MmsBatch+?6, NowSms=(SELECT Balance FROM Account WHERE CorpID=?1), "
                "NowMms=(SELECT MmsBalance FROM Account WHERE CorpID=?1) WHERE CorpID=?1 AND iDate=?2"),
            {corpId, today, smsBatch, smsOne, mmsOne, mmsBatch});
}

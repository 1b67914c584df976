#pragma once
// Accounts of the provider: creation and changes from the command line, the
// password digest, and the account book that follows every balance change.
#include "server/store.h"

#include <QString>

#include <optional>

struct TAccountFields {
    std::optional<QString> cell;
    std::optional<QString> password;
    std::optional<qint64> balance;
    std::optional<qint64> mmsBalance;
    std::optional<qint64> flag;
    std::optional<qint64> canReport;
    std::optional<qint64> hidePhone;
    std::optional<qint64> feeCount;
    std::optional<qint64> feeCountLong;
    std::optional<qint64> shCount;
    std::optional<qint64> mmsShCount;
    std::optional<qint64> isQm;
    std::optional<QString> qm;
};

// Operation types of the account book.
enum TBookFlag {
    BookSmsOpen = 0,
    BookSmsTopUp = 1,
    BookSmsCard = 2,
    BookMmsOpen = 4,
    BookMmsTopUp = 5,
    BookMmsCard = 6,
    BookSmsRefund = 52,
    BookMmsRefund = 53,
};

// How a password (or a card password) is kept: PBKDF2 with HMAC-SHA-256
// over its UTF-8 bytes with a random 16-byte salt, written as
// "pbkdf2-sha256$<iterations>$<salt, Base64>$<32-byte key, Base64>".
QString PasswordDigest(const QString& password);
// Whether the password gives the stored digest; digests of older databases
// (32 hexadecimal digits of MD5) are still understood.
bool VerifyPassword(const QString& stored, const QString& password);
// True for a digest that is not in the current form (an MD5 one, fewer rounds).
bool DigestIsOutdated(const QString& stored);
// Passwords longer than this are wrong without being hashed.
constexpr int kMaxPasswordLength = 128;

// Throws TServerError when the account exists, a field is invalid or the
// password or service number is missing.
void AddAccount(TServerDb& db, const QString& corpId, const TAccountFields& fields);
// Throws TServerError when the account does not exist. A new password ends
// the account's sessions.
void SetAccount(TServerDb& db, const QString& corpId, const TAccountFields& fields);

// The stored spelling of an account id, empty when there is no such account.
QString FindAccount(TServerDb& db, const QString& corpId);
// Checks the account's password; a digest in an older form is replaced by
// a current one once the password has matched. A password that matched
// recently is recognised without the slow hash.
bool PasswordMatches(TServerDb& db, const QString& corpId, const QString& password);
// The same check against a digest read before; it takes no lock and no
// database, so a login can run the slow hash outside the store's lock. A
// wrong password costs one slow hash whatever is stored, an empty digest
// (no such account) included, so the time of the answer does not tell
// whether a name exists.
bool StoredPasswordMatches(const QString& corpId, const QString& stored, const QString& password);
// Spends the time of checking a password against a current digest.
void SpendPasswordCheck(const QString& password);

// Appends a book row with the balances as they are now.
void AddBookEntry(TServerDb& db, const QString& corpId, int flag, qint64 sms, qint64 mms,
                  const QString& memo = {});
// Keeps today's statistics row in step: adds the counts and records the balances.
void AddDailySum(TServerDb& db, const QString& corpId, qint64 smsBatch, qint64 smsOne, qint64 mmsOne,
                 qint64 mmsBatch);

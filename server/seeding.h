#pragma once
// Rows that arrive from outside the client: replies and incoming MMS, the
// provider's recharge cards, forbidden words and settings, and the demo.
#include "server/store.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

qint64 InjectSms(TServerDb& db, const QString& corpId, const QString& phone, const QString& text,
                 const QString& extCode = {});
qint64 InjectMms(TServerDb& db, const QString& corpId, const QString& phone, const QString& title,
                 const QByteArray& package, const QString& extCode = {});
void AddCard(TServerDb& db, const QString& cardNo, const QString& password, qint64 amount);
void AddKeyword(TServerDb& db, const QString& word);
void SetSetting(TServerDb& db, const QString& name, qint64 value);

// Days of history the demo account starts with.
constexpr int kDemoHistoryDays = 120;

struct TDemoAccount {
    QString corpId = QStringLiteral("10001");
    QString cell = QStringLiteral("1065710001");
    QString password = QStringLiteral("demo1234");
};

// Adds the demo account with a few months of history (send logs, reports,
// books and statistics), phrases, address book, cards and a few waiting
// replies; answers the lines to print.
QStringList SeedDemo(TServerDb& db, const TDemoAccount& account);

// A small MMS package: a SMIL document and one text part.
QByteArray DemoPackage(const QString& text);

// Writes days of made-up history before now for the account: send-log rows
// with their delivery reports (archived as the delivery pass would), the
// account book with openings, recharges and paid-back failures, the daily
// statistics, and a few batches still waiting in the queues (one timed, one
// held for review). The same account and day give the same rows. The
// account's balances end where the history leaves them. Answers the number
// of send-log rows written. Throws TServerError for an unknown account.
qint64 SeedHistory(TServerDb& db, const QString& corpId, int days, const QDateTime& now);

#pragma once
// Rows that arrive from outside the client: replies and incoming MMS, the
// provider's recharge cards, forbidden words and settings, and the demo.
#include "server/store.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

qint64 InjectSms(TSqliteDb& db, const QString& corpId, const QString& phone, const QString& text,
                 const QString& extCode = {});
qint64 InjectMms(TSqliteDb& db, const QString& corpId, const QString& phone, const QString& title,
                 const QByteArray& package, const QString& extCode = {});
void AddCard(TSqliteDb& db, const QString& cardNo, const QString& password, qint64 amount);
void AddKeyword(TSqliteDb& db, const QString& word);
void SetSetting(TSqliteDb& db, const QString& name, qint64 value);

struct TDemoAccount {
    QString corpId = QStringLiteral("10001");
    QString cell = QStringLiteral("1065710001");
    QString password = QStringLiteral("demo1234");
};

// Adds the demo account with its books, phrases, address book, cards and a
// few waiting replies; answers the lines to print.
QStringList SeedDemo(TSqliteDb& db, const TDemoAccount& account);

// A small MMS package: a SMIL document and one text part.
QByteArray DemoPackage(const QString& text);

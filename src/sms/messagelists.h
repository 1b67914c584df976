#pragma once
// What the SMS and MMS lists do to their rows without any window: numbers
// into the address book, and the preparation of a resend.
#include "sms/sendengine.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <utility>

// Adds each (number, name) to the group unless the group already has a
// contact of the account with exactly that number (a comma list of numbers
// is one number here). One transaction; returns the contacts added.
// Throws TTextError.
int AddNumbersToGroup(const QSqlDatabase& db, const QString& uid, qint64 group,
                      const QList<std::pair<QString, QString>>& numbers);

// The numbers of a row's comma list and what sending the text to them
// costs: billed = Σ CountSmsParts, longBilled = Σ CountLongSmsParts (a
// number beginning with "0" is not a mobile one).
struct TResendCount {
    int numbers = 0;
    int billed = 0;
    int longBilled = 0;
};
TResendCount CountResend(const QString& content, const QString& phones);

// Stores the recount of the rows (LCNT, and SmsCnt for SMS) and returns the
// totals. Throws TTextError.
TResendCount RecountRows(TSendTable table, const QList<qint64>& ids);

// The rows to send again, in order: a row sent successfully (folder 2)
// stays as it is and a new draft is made from it; any other row is sent in
// place with the new send time (empty = at once). Returns the send list.
// Throws TTextError.
TSendRows PrepareResend(TSendTable table, const QList<qint64>& ids, const QString& delayTime);

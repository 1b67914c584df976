#pragma once
// Batch jobs over an account's contacts and messages. Each runs in one
// transaction on the given connection, stops at the first statement that
// fails and rolls back: the rows are then as they were before the job.
#include <QSqlDatabase>
#include <QString>

#include <functional>

// Called every few thousand rows so the window can repaint during a long job.
using TJobProgress = std::function<void()>;

// "身份证转日期": sets Born of every contact of the account whose PIDX holds
// an identity card number with a valid birth date. Returns whether it
// completed; on failure errorText holds the reason.
bool FillBirthDatesFromIdCards(QSqlDatabase db, const QString& uid, QString* errorText,
                               const TJobProgress& progress = {});

// "更新联系人信息": sets PeopleName and PID of every SMS and MMS of the
// account from the account's contacts by number (see TNumberIndex).
bool UpdateMessageContactNames(QSqlDatabase db, const QString& uid, QString* errorText,
                               const TJobProgress& progress = {});

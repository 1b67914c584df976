// A client that sends every draft SMS of the program folder named by
// WRENMMS_HOME, for the test that kills a client in the middle of a batch.
// It logs in as acme01/pw1 at the URL of the folder's Setting.ini and exits
// 0 when all is sent, 2 when it cannot log in or open the database.
#include "account/accountlogic.h"
#include "app/session/global.h"
#include "db/dm.h"
#include "remote/remotecall.h"
#include "sms/sendengine.h"

#include "localsession.h"

#include <QCoreApplication>
#include <QSqlQuery>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TLocalSession session;
    session.begin();
    InitServer(*session.global);
    if (LoginClient(QStringLiteral("acme01"), QStringLiteral("pw1")) != TLoginOutcome::LoggedIn ||
        !session.logIn(QStringLiteral("acme01")))
        return 2;
    QList<qint64> ids;
    QSqlQuery query(session.dm->Conn());
    query.exec(QStringLiteral("SELECT ID FROM SMS WHERE TID=0 ORDER BY ID"));
    while (query.next())
        ids << query.value(0).toLongLong();
    TSendRows rows(TSendTable::Sms, ids);
    SendSmsBatches(rows, {});
    session.end();
    return 0;
}

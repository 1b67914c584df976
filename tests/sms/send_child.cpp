// A client that does what an operator does after a start: it settles the
// sends an earlier run left unfinished against the server's logs, then sends
// every SMS (or, with the argument "mms", MMS) row of the drafts folder
// again, answering every question with OK (the operator decides to send the
// rows the server never logged). The program folder is WRENMMS_HOME; it logs
// in as acme01/pw1 at the URL of its Setting.ini. The tests kill it at
// random moments. Exits 0 when all is done, 2 when it cannot log in or open
// the database.
#include "account/accountlogic.h"
#include "common/prompter.h"
#include "db/dm.h"
#include "remote/remotecall.h"
#include "session/global.h"
#include "sms/reconcile.h"
#include "sms/sendservice.h"

#include "localsession.h"

#include <QCoreApplication>
#include <QSqlQuery>

namespace {

class TOperatorSaysOk final : public TPrompter {
public:
    TAnswer ask(const QString&, const QString&, TButtons buttons) override {
        return buttons == TButtons::YesNoCancel || buttons == TButtons::YesNo ? TAnswer::Yes : TAnswer::Ok;
    }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFileNames(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString folderName(const QString&, const QString&) override { return {}; }
    void setBusy(bool) override {}
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TOperatorSaysOk prompter;
    SetPrompter(&prompter);
    const bool mms = app.arguments().contains(QStringLiteral("mms"));
    const TSendTable table = mms ? TSendTable::Mms : TSendTable::Sms;
    TLocalSession session;
    session.begin();
    InitServer(*session.global);
    if (LoginClient(QStringLiteral("acme01"), QStringLiteral("pw1")) != TLoginOutcome::LoggedIn ||
        !session.logIn(QStringLiteral("acme01")))
        return 2;
    ReconcileInterruptedSends();
    QList<qint64> ids;
    QSqlQuery query(session.dm->Conn());
    query.exec(QStringLiteral("SELECT ID FROM %1 WHERE TID=0 ORDER BY ID").arg(TSendRows(table).tableName()));
    while (query.next())
        ids << query.value(0).toLongLong();
    query.finish();
    ids = SettleBeforeResend(table, ids);
    TSendRows rows(table, ids);
    if (mms)
        SendMmsBatches(rows, {});
    else
        SendSmsBatches(rows, {});
    session.end();
    SetPrompter(nullptr);
    return 0;
}

/*
 * Tests that replies waiting on the server are received through TFrmRev::DoIt into the local SMS
 * and MMS tables, linked to contacts, and marked as fetched on the server. The fixture writes rows
 * straight into the server's SQLite file and counts what the server still has with Flag=0, each
 * through its own named connection. A pass can take a marking callback in place of the form's own
 * marking, which lets tests break off or skip marking halfway. The cases cover batches of a
 * hundred, resuming without storing a reply twice, MMS packages, an unreachable server, a local
 * store failure and upgrading an older local database.
 */
#include "receive/ui/frmrev.h"

#include "common/errors.h"
#include "session/global.h"

#include "../sms/smsfixture.h"

#include <QSet>

namespace {

class ReceiveTest : public TSmsTest {
protected:
    // Leaves n replies waiting on the server for the account: numbers
    // 1390000000 + i, texts "回复i", the extension "88" + i on every tenth.
    void injectReplies(int n, const QString& corp = QStringLiteral("acme01")) {
        {
            // The handle lives in an inner scope so that it is gone before removeDatabase runs, as
            // Qt requires; the busy timeout lets the inserts wait while the running server holds a
            // lock on the same file.
            QSqlDatabase serverDb =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inject"));
            serverDb.setDatabaseName(server.databaseFile());
            serverDb.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
            ASSERT_TRUE(serverDb.open());
            // All n inserts share one transaction, so the server sees the replies appear together
            // at commit.
            ASSERT_TRUE(serverDb.transaction());
            QSqlQuery query(serverDb);
            query.prepare(
                QStringLiteral("INSERT INTO PX_SMSGET(CorpID,Flag,Phone,sContent,SendDate,iDate,FixCode,"
                               "ExtCode) VALUES(?,0,?,?,?,?,?,?)"));
            for (int i = 0; i < n; ++i) {
                query.addBindValue(corp);
                // Numbers repeat every hundred rows: i%100 is padded to eight digits, so i=1 and
                // i=101 both give 13900000001, and i=0 gives 13900000000.
                query.addBindValue(QStringLiteral("139%1").arg(i % 100, 8, 10, QLatin1Char('0')));
                query.addBindValue(QStringLiteral("回复%1").arg(i));
                // Only row 0 lacks a send date, which is what lets a test check the fallback to
                // the receive time.
                query.addBindValue(i == 0 ? QVariant() : QVariant(QStringLiteral("2026-03-01 08:00:00")));
                query.addBindValue(
                    QStringLiteral("2026-03-01 09:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')));
                // On every tenth row FixCode is "88" and ExtCode is the row number, so i=0 carries
                // "88" and "0", which the receiver is expected to join into "880"; other rows
                // leave both null.
                query.addBindValue(i % 10 == 0 ? QVariant(QStringLiteral("88")) : QVariant());
                query.addBindValue(i % 10 == 0 ? QVariant(QString::number(i)) : QVariant());
                ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
            }
            ASSERT_TRUE(serverDb.commit());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("inject"));
    }
    // Returns -1 when the file cannot be opened or the count fails, so a test expecting a count
    // fails rather than reading a broken query as zero. The table name is pasted into the SQL, so
    // callers pass only fixed names.
    int serverPending(const QString& table = QStringLiteral("PX_SMSGET")) const {
        int pending = -1;
        {
            QSqlDatabase serverDb =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
            serverDb.setDatabaseName(server.databaseFile());
            if (serverDb.open()) {
                QSqlQuery query(serverDb);
                if (query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table +
                               QStringLiteral(" WHERE Flag=0")) &&
                    query.next())
                    pending = query.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
        return pending;
    }
    // Runs a one-value query on the local database; -1 means the query failed or returned no row,
    // which never equals a real count.
    int local(const QString& sql) const {
        QSqlQuery query(db());
        return query.exec(sql) && query.next() ? query.value(0).toInt() : -1;
    }
    // A new form for each pass, so no state carries from one pass to the next except what the
    // databases hold. The default empty callback is the case in which rows do get marked on the
    // server.
    TReceiveResult pass(bool show, TMarkFetched mark = {}) {
        TFrmRev form;
        form.setMarkFetched(std::move(mark));
        return form.DoIt(show);
    }
};

// Two contacts share 13900000001 so the test can check which one a reply links to; the third has a
// trailing blank to show that matching does not trim. With 150 replies waiting, a pass takes 100
// and leaves 50.
TEST_F(ReceiveTest, WaitingRepliesComeAHundredAtATimeLinkedToTheirContacts) {
    const qint64 exact = addContact({{QStringLiteral("PeopleName"), QStringLiteral("张三")},
                                     {QStringLiteral("PHONE1"), QStringLiteral("13900000001")}});
    addContact({{QStringLiteral("PeopleName"), QStringLiteral("张三的另一条")},
                {QStringLiteral("PHONE1"), QStringLiteral("13900000001")}});
    addContact({{QStringLiteral("PeopleName"), QStringLiteral("带空格")},
                {QStringLiteral("PHONE1"), QStringLiteral("13900000002 ")}});
    injectReplies(150);

    const TReceiveResult first = pass(true);
    EXPECT_EQ(first.outcome, TReceiveOutcome::Done);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("接受到[100]条短信,[0]条彩信"));
    EXPECT_EQ(count(QStringLiteral("SMS")), 100);
    EXPECT_EQ(serverPending(), 50);

    // ORDER BY ID LIMIT 1 takes the first stored of the two replies from 13900000001, the one with
    // text 回复1 (i=1) rather than i=101.
    QSqlQuery query(db());
    ASSERT_TRUE(query.exec(
        QStringLiteral("SELECT TID, sFlag, UID, IsRead, PID, PeopleName, Content, ExtCode, RevTime, "
                       "SendTime, SYSID FROM SMS WHERE PHONE1='13900000001' ORDER BY ID LIMIT 1")));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), 4);
    EXPECT_EQ(query.value(1).toString(), QStringLiteral("接收"));
    EXPECT_EQ(query.value(2).toString(), QStringLiteral("acme01"));
    EXPECT_EQ(query.value(3).toInt(), 0);
    EXPECT_EQ(query.value(4).toLongLong(), exact) << "the first contact with exactly the number";
    EXPECT_EQ(query.value(5).toString(), QStringLiteral("张三"));
    EXPECT_EQ(query.value(6).toString(), QStringLiteral("回复1"));
    EXPECT_EQ(query.value(7).toString(), QString());
    EXPECT_EQ(query.value(8).toString(), QStringLiteral("2026-03-01 09:01:00"));
    EXPECT_EQ(query.value(9).toString(), QStringLiteral("2026-03-01 08:00:00"));
    // SYSID holds the server's row id, so it is positive for every received row.
    EXPECT_GT(query.value(10).toLongLong(), 0);
    // Without a send date the receive time stands in; the extension joins both codes.
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT SendTime, ExtCode, PID FROM SMS WHERE Content='回复0'")));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("2026-03-01 09:00:00"));
    EXPECT_EQ(query.value(1).toString(), QStringLiteral("880"));
    // 13900000000 (i=0) belongs to no contact, so PID stays 0.
    EXPECT_EQ(query.value(2).toLongLong(), 0) << "no contact has that number";
    EXPECT_EQ(local(QStringLiteral("SELECT COUNT(*) FROM SMS WHERE PHONE1='13900000002' AND PID>0")), 0)
        << "a number is matched exactly, not trimmed";

    EXPECT_EQ(pass(true).sms, 50);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("接受到[50]条短信,[0]条彩信"));
    // 150 distinct SYSIDs over 150 rows shows that neither pass stored a reply twice.
    EXPECT_EQ(local(QStringLiteral("SELECT COUNT(DISTINCT SYSID) FROM SMS")), 150);
    EXPECT_EQ(serverPending(), 0);

    // Counts the messages so far: a shown pass with nothing waiting adds exactly one message, a
    // silent one adds none.
    const size_t shown = prompter.messages.size();
    EXPECT_EQ(pass(true).outcome, TReceiveOutcome::NothingPending);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("没有信息"));
    EXPECT_EQ(pass(false).outcome, TReceiveOutcome::NothingPending);
    EXPECT_EQ(prompter.messages.size(), shown + 1) << "a silent run shows nothing";
}

// The callback runs once per row. Before each marking the local count must be marked+1, so each
// row is stored and then marked before the next row is stored. The ReceiveNow call inside it must
// not start a second pass, which would change that count. On the 31st call it throws before
// marking, leaving 31 rows stored and 30 marked.
TEST_F(ReceiveTest, AnInterruptedPassLeavesTheRestForTheNextAndStoresNothingTwice) {
    injectReplies(150);
    int marked = 0;
    bool nested = false;
    EXPECT_THROW(pass(true,
                      [&](const QString& statement) {
                          // A tick of the timer meanwhile starts no second pass.
                          ReceiveNow(nullptr, false);
                          nested = nested || count(QStringLiteral("SMS")) != marked + 1;
                          if (++marked == 31)
                              throw TTextError(QStringLiteral("断开"));
                          RemoteExecSql(statement);
                      }),
                 TTextError);
    EXPECT_FALSE(nested);
    // 150 waiting minus 30 marked leaves 120 pending.
    EXPECT_EQ(count(QStringLiteral("SMS")), 31) << "the 31st row was stored, then the pass stopped";
    EXPECT_EQ(serverPending(), 120);

    // The next pass reads 100 rows; the first of them was stored but never marked, so it is only
    // marked, and 99 are new. 150 - 30 - 100 leaves 20.
    EXPECT_EQ(pass(true).sms, 99) << "the stored but unmarked row is only marked";
    EXPECT_EQ(serverPending(), 20);
    EXPECT_EQ(pass(true).sms, 20);
    EXPECT_EQ(count(QStringLiteral("SMS")), 150);
    EXPECT_EQ(local(QStringLiteral("SELECT COUNT(DISTINCT SYSID) FROM SMS")), 150);
}

TEST_F(ReceiveTest, AFailedMarkingCallStoresNothingTwice) {
    injectReplies(150);
    // Every marking call fails: the rows stay waiting on the server.
    EXPECT_EQ(pass(true, [](const QString&) {}).sms, 100);
    EXPECT_EQ(serverPending(), 150);

    // The second pass reads the same first 100 rows; all are stored already, so it stores none but
    // marks them, bringing the server down to 50.
    const TReceiveResult again = pass(true);
    EXPECT_EQ(again.sms, 0);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("接受到[0]条短信,[0]条彩信"));
    EXPECT_EQ(serverPending(), 50) << "the second pass marks what the first stored";
    EXPECT_EQ(pass(true).sms, 50);
    EXPECT_EQ(count(QStringLiteral("SMS")), 150);
    EXPECT_EQ(local(QStringLiteral("SELECT COUNT(DISTINCT SYSID) FROM SMS")), 150);
}

TEST_F(ReceiveTest, IncomingMmsKeepsItsPackageTitleAndSize) {
    // The package holds a zero byte and a 0xff byte, so the stored blob must match byte for byte
    // and not as text.
    const QByteArray package("TMS\x01\x00\xff package bytes", 22);
    const QString file = path(QStringLiteral("in.tms"));
    writeFile(QStringLiteral("in.tms"), package);
    // The server's inject-mms command queues one incoming MMS for acme01 from the file, with
    // title, sender number and extension.
    int exitCode = -1;
    server.run({QStringLiteral("inject-mms"), QStringLiteral("--corp"), QStringLiteral("acme01"),
                QStringLiteral("--phone"), QStringLiteral("13700000007"), QStringLiteral("--title"),
                QStringLiteral("彩信回复"), QStringLiteral("--file"), file, QStringLiteral("--ext"),
                QStringLiteral("5")},
               &exitCode);
    ASSERT_EQ(exitCode, 0);
    // The contact is added after the MMS is queued but before the pass, so linking happens at
    // receive time.
    const qint64 contact = addContact({{QStringLiteral("PeopleName"), QStringLiteral("李四")},
                                       {QStringLiteral("PHONE1"), QStringLiteral("13700000007")}});
    const TReceiveResult result = pass(true);
    EXPECT_EQ(result.mms, 1);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("接受到[0]条短信,[1]条彩信"));
    QSqlQuery query(db());
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT Content, Title, iLen, TID, PID, ExtCode, sFlag FROM MMS")));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toByteArray(), package);
    EXPECT_EQ(query.value(1).toString(), QStringLiteral("彩信回复"));
    // iLen must equal the byte size of the package.
    EXPECT_EQ(query.value(2).toLongLong(), package.size());
    EXPECT_EQ(query.value(3).toInt(), 4);
    EXPECT_EQ(query.value(4).toLongLong(), contact);
    EXPECT_EQ(query.value(5).toString(), QStringLiteral("5"));
    EXPECT_EQ(query.value(6).toString(), QStringLiteral("接收"));
    EXPECT_EQ(serverPending(QStringLiteral("PX_MMSGET")), 0);
}

// Replies are queued, then the server stops: the pass must report ConnectionFailed, not
// NothingPending. The silent run adds no message, and nothing is stored.
TEST_F(ReceiveTest, AnUnreachableServerIsAFailureNotAnEmptyInbox) {
    injectReplies(3);
    server.stop();
    EXPECT_EQ(pass(true).outcome, TReceiveOutcome::ConnectionFailed);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("连接错误,请重试"));
    const size_t shown = prompter.messages.size();
    EXPECT_EQ(pass(false).outcome, TReceiveOutcome::ConnectionFailed);
    EXPECT_EQ(prompter.messages.size(), shown);
    EXPECT_EQ(count(QStringLiteral("SMS")), 0);
}

TEST_F(ReceiveTest, ARowThatCannotBeStoredIsNotMarkedAndTheTimerShowsWhy) {
    injectReplies(3);
    // The local table cannot take rows (a damaged or read-only file would do the same).
    ASSERT_TRUE(QSqlQuery(db()).exec(QStringLiteral("ALTER TABLE SMS RENAME TO SMSGone")));
    // The timer-style call, silent, must still show the storage error, mark nothing on the server,
    // and end with ReceivingNow false so a later tick can run again.
    ReceiveNow(nullptr, false);
    EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("保存收到的信息失败")))
        << prompter.lastText().toStdString();
    EXPECT_EQ(serverPending(), 3) << "nothing is marked that was not stored";
    EXPECT_FALSE(ReceivingNow());
}

TEST_F(ReceiveTest, AnOlderDatabaseGetsTheServerIdKeyAndTheListCaptions) {
    // As an earlier version left it: no unique server id, a reply stored
    // twice, and none of the message captions.
    QSqlQuery query(db());
    // Drops both unique indexes and the three captions, then stores reply SYSID 7 twice for
    // acme01, once for another account, and two sent rows sharing SYSID 0.
    for (const char* statement :
         {"DROP INDEX UX_SMS_UID_SYSID", "DROP INDEX UX_MMS_UID_SYSID",
          "DELETE FROM xFld WHERE Fld IN ('sFlag','RevTime','SmsCnt')",
          "INSERT INTO SMS(TID,UID,PHONE1,Content,SYSID) VALUES(4,'acme01','139','first',7)",
          "INSERT INTO SMS(TID,UID,PHONE1,Content,SYSID) VALUES(4,'acme01','139','copy',7)",
          "INSERT INTO SMS(TID,UID,PHONE1,Content,SYSID) VALUES(4,'other','139','other account',7)",
          "INSERT INTO SMS(TID,UID,PHONE1,Content,SYSID) VALUES(2,'acme01','139','sent a',0)",
          "INSERT INTO SMS(TID,UID,PHONE1,Content,SYSID) VALUES(2,'acme01','139','sent b',0)"})
        ASSERT_TRUE(query.exec(QLatin1String(statement))) << statement;
    // Releases the query before logIn rebuilds the schema.
    query.finish();

    ASSERT_TRUE(logIn(QStringLiteral("acme01"))) << dm->LastError().toStdString();
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT group_concat(Content, '|') FROM SMS ORDER BY ID")));
    ASSERT_TRUE(query.next());
    // After the upgrade only the later copy is gone: the other account's row and both sent rows
    // with SYSID 0 remain.
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("first|other account|sent a|sent b"));
    // A further acme01 reply with SYSID 7 must now be refused, which shows the key is back.
    EXPECT_FALSE(query.exec(
        QStringLiteral("INSERT INTO SMS(TID,UID,PHONE1,Content,SYSID) VALUES(4,'acme01','139','again',7)")));
    EXPECT_EQ(local(QStringLiteral("SELECT COUNT(*) FROM xFld WHERE Fld IN ('sFlag','RevTime','SmsCnt')")),
              3);
    EXPECT_EQ(local(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='UX_MMS_UID_SYSID'")), 1);
}

} // namespace

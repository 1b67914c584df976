/*
 * Checks that the birth-date job and the message-name job are all-or-nothing. In each case a
 * trigger refuses the update of one row partway through the job. The job must then fail with the
 * trigger's message and leave no row changed. Once the trigger is dropped, the same job on the
 * same connection must succeed.
 */
#include "db/contactjobs.h"

#include "dbtestsupport.h"

namespace {

class ContactJobsTest : public TDbTest {
protected:
    // Two contacts with ID card numbers and no birth date, plus one SMS and one MMS per phone with
    // an empty name, so each job has several rows to change and the refused row is only one of
    // them.
    void SetUp() override {
        TDbTest::SetUp();
        ASSERT_TRUE(logIn(QStringLiteral("me")));
        Exec(QStringLiteral("INSERT INTO People(UID,TID,PeopleName,Phone1,PIDX) "
                            "VALUES('me',1,'张三','13800000001','11010519850312123X')"));
        Exec(QStringLiteral("INSERT INTO People(UID,TID,PeopleName,Phone1,PIDX) "
                            "VALUES('me',1,'李四','13800000002','110105199001021234')"));
        for (const char* table : {"SMS", "MMS"})
            for (const char* phone : {"13800000001", "13800000002"})
                Exec(QStringLiteral("INSERT INTO %1(UID,TID,PHONE1,PeopleName) VALUES('me',2,?,'')")
                         .arg(QLatin1String(table)),
                     {QLatin1String(phone)});
    }
};

// A statement that fails halfway through a job leaves every row as it was.
TEST_F(ContactJobsTest, AFailedStatementRollsTheWholeJobBack) {
    // Each case pairs a job with a trigger that aborts the update of just one of its rows and a
    // query that counts the rows the job changes.
    const struct {
        const char* job;
        const char* trigger;
        const char* changed; // counts rows the job would have changed
        std::function<bool(QSqlDatabase, QString*)> run;
    } cases[] = {
        {"birth dates",
         "CREATE TRIGGER Refuse BEFORE UPDATE ON People WHEN NEW.PeopleName='李四' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END",
         "SELECT COUNT(*) FROM People WHERE IFNULL(Born,'')<>''",
         [](QSqlDatabase db, QString* error) {
             return FillBirthDatesFromIdCards(db, QStringLiteral("me"), error);
         }},
        {"message names",
         "CREATE TRIGGER Refuse BEFORE UPDATE ON MMS WHEN NEW.Phone1='13800000002' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END",
         "SELECT (SELECT COUNT(*) FROM SMS WHERE PeopleName<>'') + (SELECT COUNT(*) FROM MMS WHERE "
         "PeopleName<>'')",
         [](QSqlDatabase db, QString* error) {
             return UpdateMessageContactNames(db, QStringLiteral("me"), error);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job);
        Exec(QString::fromUtf8(c.trigger));
        QString error;
        // The refused update must make the job fail and pass SQLite's RAISE text through error.
        EXPECT_FALSE(c.run(dm->Conn(), &error));
        EXPECT_TRUE(error.contains(QStringLiteral("refused"))) << error.toStdString();
        // Zero means the rows updated before the refusal were undone too, not only the refused
        // row.
        EXPECT_EQ(Count(QString::fromUtf8(c.changed)), 0);
        // The connection is usable and outside any transaction afterwards.
        Exec(QStringLiteral("DROP TRIGGER Refuse"));
        EXPECT_TRUE(c.run(dm->Conn(), &error)) << error.toStdString();
        // A positive count shows the rerun really changed rows, so the zero above came from the
        // rollback and not from a job with nothing to do.
        EXPECT_GT(Count(QString::fromUtf8(c.changed)), 0);
    }
}

} // namespace

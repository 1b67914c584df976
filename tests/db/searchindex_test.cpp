// The contact search index on a real database: other tools can write
// contacts, the client's connections keep the index at once, and a file
// whose triggers needed the client's functions is brought up to date.
#include "db/searchindex.h"

#include "dbtestsupport.h"
#include "sqliteshell.h"

#include <QSqlError>
#include <QStringList>

#include <thread>

namespace {

class ContactSearchTest : public TDbTest {
protected:
    QString file() { return path(QStringLiteral("mms.db")); }
    // Name, number and initials as the index holds them for a contact, "" when it holds none.
    QString indexed(qint64 id) {
        return Value(QStringLiteral("SELECT replace(Keys, char(10), '/') || '/' || substr(Initials, 2) FROM "
                                    "PeopleSearch WHERE ID=?"),
                     {id})
            .toString();
    }
    int noted() { return Count(QStringLiteral("SELECT COUNT(*) FROM PeopleSearchQueue")); }
    void expectIndexWhole() {
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM PeopleSearch")),
                  Count(QStringLiteral("SELECT COUNT(*) FROM People")));
        QSqlQuery check(dm->Conn());
        EXPECT_TRUE(check.exec(
            QStringLiteral("INSERT INTO PeopleSearchIndex(PeopleSearchIndex) VALUES('integrity-check')")))
            << check.lastError().text().toStdString();
    }
    qint64 addContact(const QString& name, const QString& phone) {
        QSqlQuery insert(dm->Conn());
        insert.prepare(
            QStringLiteral("INSERT INTO People (UID, TID, PeopleName, Phone1) VALUES ('me', 1, ?, ?)"));
        insert.addBindValue(name);
        insert.addBindValue(phone);
        EXPECT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
        return insert.lastInsertId().toLongLong();
    }
};

// The triggers the version before kept the index with.
const char* const kOldTriggers[] = {
    "CREATE TRIGGER People_Search_Insert AFTER INSERT ON People BEGIN "
    "DELETE FROM PeopleSearch WHERE ID=NEW.ID; "
    "INSERT INTO PeopleSearch(ID, Keys, Initials) VALUES (NEW.ID, "
    "wren_search_keys(NEW.PeopleName, NEW.Phone1), wren_initials(NEW.PeopleName)); END",
    "CREATE TRIGGER People_Search_Update AFTER UPDATE OF ID, PeopleName, Phone1 ON People "
    "BEGIN DELETE FROM PeopleSearch WHERE ID=OLD.ID OR ID=NEW.ID; "
    "INSERT INTO PeopleSearch(ID, Keys, Initials) VALUES (NEW.ID, "
    "wren_search_keys(NEW.PeopleName, NEW.Phone1), wren_initials(NEW.PeopleName)); END",
    "CREATE TRIGGER People_Search_Delete AFTER DELETE ON People BEGIN "
    "DELETE FROM PeopleSearch WHERE ID=OLD.ID; END",
};

// A file of the version before: the sqlite3 shell could not write a contact
// in it. The next login leaves no stored trigger that needs the client, the
// shell then writes, and the client's own writes are indexed at once.
TEST_F(ContactSearchTest, TriggersThatNeededTheClientAreReplacedAtLogin) {
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    for (const char* statement :
         {"DROP TRIGGER People_Search_Note_Insert", "DROP TRIGGER People_Search_Note_Update",
          "DROP TRIGGER People_Search_Note_Delete", "DROP TABLE PeopleSearchQueue"})
        Exec(QLatin1String(statement));
    for (const char* statement : kOldTriggers)
        Exec(QLatin1String(statement));
    const qint64 wang = addContact(QStringLiteral("王小明"), QStringLiteral("13911112222"));
    ASSERT_EQ(indexed(wang), QStringLiteral("王小明/13911112222/wxm"));
    EXPECT_TRUE(RunSqliteShell(file(), QStringLiteral("UPDATE People SET PeopleName='x';"))
                    .contains(QStringLiteral("no such function")))
        << "the file as the version before left it";

    ASSERT_TRUE(logIn(QStringLiteral("me"))) << dm->LastError().toStdString();
    EXPECT_EQ(ContactSearchState(dm->Conn()), TContactSearchState::Current);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%wren%'")), 0);
    EXPECT_EQ(indexed(wang), QStringLiteral("王小明/13911112222/wxm")) << "the index is kept as it was";
    // The client's own write, on the connection that upgraded the file.
    Exec(QStringLiteral("UPDATE People SET PeopleName='李四' WHERE ID=?"), {wang});
    EXPECT_EQ(indexed(wang), QStringLiteral("李四/13911112222/ls"));
    EXPECT_EQ(noted(), 0);
    EXPECT_EQ(RunSqliteShell(file(), QStringLiteral("INSERT INTO People (UID, TID, PeopleName, Phone1) "
                                                    "VALUES ('me', 1, '赵六', '13700002222');")),
              QString());
    EXPECT_EQ(noted(), 1);
}

// Every write of the client, on the data module's connection and on a
// worker's, is indexed in its own statement and leaves nothing noted:
// whole-list statements too, and ticks write no keys at all.
TEST_F(ContactSearchTest, TheClientsConnectionsIndexTheirWritesAtOnce) {
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    ASSERT_TRUE(dm->Conn().transaction());
    for (int i = 0; i < 300; ++i)
        addContact(QStringLiteral("客户%1").arg(i), QString::number(13600000000LL + i));
    ASSERT_TRUE(dm->Conn().commit());
    const qint64 first = Value(QStringLiteral("SELECT MIN(ID) FROM People")).toLongLong();
    const struct {
        const char* what;
        const char* statement;
        const char* expected; // the first contact as indexed afterwards
    } cases[] = {
        {"tick every row", "UPDATE People SET IsSelect=1", "客户0/13600000000/kh0"},
        {"move every row", "UPDATE People SET TID=2", "客户0/13600000000/kh0"},
        {"rename every row", "UPDATE People SET PeopleName='张'||PeopleName", "张客户0/13600000000/zkh0"},
        {"replace a row",
         "INSERT OR REPLACE INTO People (ID, UID, PeopleName, Phone1) SELECT MIN(ID), 'me', "
         "'王明', '13500000000' FROM People",
         "王明/13500000000/wm"},
        {"delete every row", "DELETE FROM People", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec(QString::fromUtf8(c.statement));
        EXPECT_EQ(indexed(first), QString::fromUtf8(c.expected));
        EXPECT_EQ(noted(), 0);
        expectIndexWhole();
    }
    // A worker's connection (the modem's) keeps the index the same way.
    QString error;
    std::thread worker([&] {
        {
            QSqlDatabase db = TDM::OpenThreadConnection(QStringLiteral("search-test"), &error);
            QSqlQuery insert(db);
            if (!insert.exec(QStringLiteral(
                    "INSERT INTO People (UID, PeopleName, Phone1) VALUES ('me', '陈大文', '13512345678')")))
                error = insert.lastError().text();
        }
        TDM::CloseThreadConnection(QStringLiteral("search-test"));
    });
    worker.join();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(indexed(Value(QStringLiteral("SELECT MAX(ID) FROM People")).toLongLong()),
              QStringLiteral("陈大文/13512345678/cdw"));
    EXPECT_EQ(noted(), 0);
}

// Rows another tool wrote are taken in once, at the next login.
TEST_F(ContactSearchTest, WhatTheShellWroteIsIndexedAtTheNextLogin) {
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    const qint64 wang = addContact(QStringLiteral("王小明"), QStringLiteral("13911112222"));
    const qint64 li = addContact(QStringLiteral("李四"), QStringLiteral("13800001111"));
    const qint64 zhao = addContact(QStringLiteral("赵六"), QStringLiteral("13700002222"));
    end();
    ASSERT_EQ(
        RunSqliteShell(file(),
                       QStringLiteral("INSERT INTO People (UID, TID, PeopleName, Phone1) VALUES "
                                      "('me', 1, '陈大文', '13512345678');"
                                      "UPDATE People SET PeopleName='张伟' WHERE ID=%1;"
                                      "UPDATE People SET Phone1='13666667777' WHERE ID=%2;"
                                      "UPDATE People SET PeopleName='李四', Phone1='13666667777' WHERE ID=%2;"
                                      "DELETE FROM People WHERE ID=%3;")
                           .arg(wang)
                           .arg(li)
                           .arg(zhao)),
        QString());
    begin(QStringLiteral("me"));
    ASSERT_TRUE(logIn(QStringLiteral("me"))) << dm->LastError().toStdString();
    EXPECT_EQ(indexed(wang), QStringLiteral("张伟/13911112222/zw"));
    EXPECT_EQ(indexed(li), QStringLiteral("李四/13666667777/ls"));
    EXPECT_EQ(indexed(zhao), QString());
    EXPECT_EQ(indexed(Value(QStringLiteral("SELECT ID FROM People WHERE PeopleName='陈大文'")).toLongLong()),
              QStringLiteral("陈大文/13512345678/cdw"));
    EXPECT_EQ(noted(), 0);
    expectIndexWhole();
}

} // namespace

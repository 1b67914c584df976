// The contact list's quick search after an administrator wrote contacts with
// the sqlite3 shell: the client takes them in when it looks again (刷新, or
// the next login) and finds them by what they are now.
#include "contacts/ui/framepeople.h"

#include "../db/sqliteshell.h"
#include "contactsfixture.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

class ContactSearchTest : public TContactsTest {
protected:
    // The contacts the search box finds in the frame's list.
    static QList<qint64> Found(TFramePeople& frame, const QString& text) {
        // Found sets the search text, then fetchAll reads every matching row so none is missed by
        // lazy fetching. It clears the box afterwards, so the next case starts from the full list.
        frame.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(text);
        frame.list().fetchAll();
        QList<qint64> ids;
        for (int row = 0; row < frame.list().count(); ++row)
            ids << frame.list().id(row);
        frame.findChild<QLineEdit*>(QStringLiteral("Edit1"))->clear();
        return ids;
    }
};

TEST_F(ContactSearchTest, ContactsTheShellWroteAreFoundAfterRefreshAndAfterLogin) {
    for (const bool byLogin : {false, true}) {
        SCOPED_TRACE(byLogin ? "at the next login" : "刷新 with the client open");
        // Clearing People lets the second pass start from only its own three contacts; an empty
        // error text means the DELETE succeeded.
        ASSERT_TRUE(db().exec(QStringLiteral("DELETE FROM People")).lastError().text().isEmpty());
        const qint64 home = group(QStringLiteral("同事"));
        const qint64 wang = addContact(QStringLiteral("王小明"), QStringLiteral("13911112222"), home);
        const qint64 li = addContact(QStringLiteral("李四"), QStringLiteral("13800001111"), home);
        const qint64 zhao = addContact(QStringLiteral("赵六"), QStringLiteral("13700002222"), home);
        // With byLogin the session is ended before the shell writes, so the changes must be taken
        // in by the next login instead of by 刷新.
        if (byLogin)
            end();
        // The shell adds 陈大文, renames 王小明 to 张伟, changes 李四's phone and deletes 赵六; an empty
        // returned string is taken as success.
        ASSERT_EQ(RunSqliteShell(path(QStringLiteral("mms.db")),
                                 QStringLiteral("INSERT INTO People (UID, TID, PeopleName, Phone1) VALUES "
                                                "('1001', %1, '陈大文', '13512345678');"
                                                "UPDATE People SET PeopleName='张伟' WHERE ID=%2;"
                                                "UPDATE People SET Phone1='13666667777' WHERE ID=%3;"
                                                "DELETE FROM People WHERE ID=%4;")
                                     .arg(home)
                                     .arg(wang)
                                     .arg(li)
                                     .arg(zhao)),
                  QString());
        if (byLogin) {
            begin(QStringLiteral("1001"));
            ASSERT_TRUE(logIn(QStringLiteral("1001"))) << dm->LastError().toStdString();
        }
        TFramePeople frame;
        frame.SetTID(QString::number(home), QStringLiteral("0"));
        frame.findChild<QPushButton*>(QStringLiteral("BtnRefresh"))->click();
        const qint64 chen =
            value(QStringLiteral("SELECT ID FROM People WHERE PeopleName='陈大文'")).toLongLong();
        // The old name, initials and phone must no longer match, while the unchanged phone 139111
        // still finds the renamed contact.
        const struct {
            const char* text;
            QList<qint64> found;
        } cases[] = {
            {"张伟", {wang}},   {"zw", {wang}},   {"王小明", {}},      {"wxm", {}},
            {"1366666", {li}},  {"13800001", {}}, {"赵六", {}},        {"13700002", {}},
            {"陈大文", {chen}}, {"cdw", {chen}},  {"1351234", {chen}}, {"139111", {wang}},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Found(frame, QString::fromUtf8(c.text)), c.found) << c.text;
        // The test expects PeopleSearchQueue to be empty once the refreshed list has been
        // searched.
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM PeopleSearchQueue")).toInt(), 0);
    }
}

} // namespace

/*
 * Builds the shared contacts fixture: SetUp opens a session and logs account 1001 in, and TearDown
 * ends the session before the folder is torn down. Every helper uses the connection db() returns.
 * insert builds a parameterised INSERT from a map, and addContact and addGroup fill the account
 * and parent columns on top of it. addGroup also requeries the group data, so frames built
 * afterwards see the new group. value, group and count read single values back, and count always
 * narrows to UID '1001', so other accounts' rows never count.
 */
#pragma once
// A logged-in account in a fresh program folder with its seeded groups
// (本地地址簿 with 同事 and 朋友, 服务器地址簿), and helpers that add contacts
// and groups and read them back.
#include "localsession.h"
#include "testsupport.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariantMap>

class TContactsTest : public TProgramFolderTest, protected TLocalSession {
protected:
    void SetUp() override {
        TProgramFolderTest::SetUp();
        begin();
        global->session.UNAME = QStringLiteral("1001");
        ASSERT_TRUE(logIn(QStringLiteral("1001"))) << dm->LastError().toStdString();
    }
    void TearDown() override {
        end();
        TProgramFolderTest::TearDown();
    }

    QSqlDatabase db() const { return dm->Conn(); }

    // keys() and the range-for walk the QVariantMap in the same key order, so columns and bound
    // values line up. A failed statement is recorded with EXPECT, and the invalid insert id then
    // converts to 0.
    qint64 insert(const QString& table, const QVariantMap& values) {
        QStringList marks;
        for (int i = 0; i < values.size(); ++i)
            marks << QStringLiteral("?");
        QSqlQuery sql(db());
        EXPECT_TRUE(sql.prepare(QStringLiteral("INSERT INTO ") + table + u'(' + values.keys().join(u',') +
                                QStringLiteral(") VALUES (") + marks.join(u',') + u')'));
        for (const QVariant& value : values)
            sql.addBindValue(value);
        EXPECT_TRUE(sql.exec()) << sql.lastError().text().toStdString();
        return sql.lastInsertId().toLongLong();
    }
    qint64 addContact(const QString& name, const QString& phone, qint64 group,
                      const QVariantMap& extra = {}) {
        // The extra values are copied first, so UID, TID, name and phone override any same-named
        // keys in extra.
        QVariantMap values = extra;
        values.insert(QStringLiteral("UID"), QStringLiteral("1001"));
        values.insert(QStringLiteral("TID"), group);
        values.insert(QStringLiteral("PeopleName"), name);
        values.insert(QStringLiteral("Phone1"), phone);
        return insert(QStringLiteral("People"), values);
    }
    qint64 addGroup(const QString& name, qint64 parent, int sysId = 0) {
        const qint64 id =
            insert(QStringLiteral("PeopleCat"), {{QStringLiteral("UID"), QStringLiteral("1001")},
                                                 {QStringLiteral("CatName"), name},
                                                 {QStringLiteral("UPID"), parent},
                                                 {QStringLiteral("ImgIdx"), 1},
                                                 {QStringLiteral("SYSID"), sysId}});
        dm->QPeopleCat->Requery();
        return id;
    }
    qint64 group(const QString& name) const {
        return value(QStringLiteral("SELECT ID FROM PeopleCat WHERE UID='1001' AND CatName=?"), {name})
            .toLongLong();
    }
    // Returns an invalid QVariant when the statement fails or yields no row, so group returns 0
    // for an unknown name.
    QVariant value(const QString& statement, const QVariantList& values = {}) const {
        QSqlQuery sql(db());
        sql.prepare(statement);
        for (const QVariant& one : values)
            sql.addBindValue(one);
        if (!sql.exec() || !sql.next())
            return {};
        return sql.value(0);
    }
    // For example, count("TID=?", {5}) runs SELECT COUNT(*) FROM People WHERE UID='1001' AND TID=?
    // with 5 bound.
    int count(const QString& condition, const QVariantList& values = {}) const {
        return value(QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='1001' AND ") + condition, values)
            .toInt();
    }
};

/*
 * Gives the SMS composer's tests a fixture on top of TSmsTest that seeds contacts into the
 * 'acme01' account's groups, reads back the People and SMS tables, and opens a TFrmSendSMS whose
 * controls it finds by object name. The table helpers all go through db(), so rows a test inserts
 * are the ones the composer under test reads and writes. A test inserts contacts first, then opens
 * the composer, fills it with write() and press(), and checks the outcome with ticked() and
 * smsRows().
 */
#pragma once
// The SMS composer's tests: a logged-in account against wnserver, contacts
// placed in its groups, and the composer's controls found by name.
#include "sms/ui/frmsendsms.h"
#include "sms/ui/recipients.h"

#include "smsfixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>

class TComposerTest : public TSmsTest {
protected:
    // The id of the account's group with that name.
    qint64 group(const QString& name) const {
        // Returns -1 when no group of that name exists or the query fails.
        QSqlQuery query(db());
        query.prepare(QStringLiteral("SELECT ID FROM PeopleCat WHERE UID='acme01' AND CatName=?"));
        query.addBindValue(name);
        return query.exec() && query.next() ? query.value(0).toLongLong() : -1;
    }
    qint64 contact(const QString& name, const QString& phone, const QString& groupName, bool ticked = false,
                   int sysId = 0) {
        // An unknown group name binds -1 as TID. The insert's error text is reported without
        // stopping the test, and the id of the new row is returned.
        QSqlQuery sql(db());
        sql.prepare(QStringLiteral(
            "INSERT INTO People(UID,TID,PeopleName,Phone1,IsSelect,SYSID) VALUES('acme01',?,?,?,?,?)"));
        sql.addBindValue(group(groupName));
        sql.addBindValue(name);
        sql.addBindValue(phone);
        sql.addBindValue(ticked ? 1 : 0);
        sql.addBindValue(sysId);
        EXPECT_TRUE(sql.exec()) << sql.lastError().text().toStdString();
        return sql.lastInsertId().toLongLong();
    }
    // Ids of the account's ticked contacts, ascending.
    QList<qint64> ticked() const {
        QSqlQuery query(db());
        query.exec(QStringLiteral("SELECT ID FROM People WHERE UID='acme01' AND IsSelect<>0 ORDER BY ID"));
        QList<qint64> ids;
        while (query.next())
            ids << query.value(0).toLongLong();
        return ids;
    }
    // Every SMS row of the account, in the order written.
    std::vector<QVariantMap> smsRows() const {
        QSqlQuery query(db());
        // Ids are read first and each row is then loaded whole through row().
        query.exec(QStringLiteral("SELECT ID FROM SMS ORDER BY ID"));
        std::vector<QVariantMap> rows;
        while (query.next())
            rows.push_back(row(QStringLiteral("SMS"), query.value(0).toLongLong()));
        return rows;
    }

    // The composer has no parent, so the returned unique_ptr alone owns and destroys it; "-1" is
    // the ids value passed when a test gives none.
    std::unique_ptr<TFrmSendSMS> open(TSmsComposerMode mode = TSmsComposerMode::Group,
                                      const QString& ids = QStringLiteral("-1"), const QString& text = {}) {
        return std::make_unique<TFrmSendSMS>(nullptr, text, mode, ids);
    }
    // A missing child records a failure naming it but still returns null, so the test goes on.
    template <typename T> static T* part(const QWidget& window, const char* name) {
        T* found = window.findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Fills in the numbers first and the content second, as a user would.
    static void write(TFrmSendSMS& composer, const QString& numbers, const QString& content) {
        composer.recipients().setNumbersText(numbers);
        composer.contentBox()->setPlainText(content);
    }
    // Clicks the named push button; the button must exist, since part's result is used without a
    // check.
    static void press(const QWidget& window, const char* button) {
        part<QPushButton>(window, button)->click();
    }
};

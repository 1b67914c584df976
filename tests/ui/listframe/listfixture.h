#pragma once
// A fresh program folder with the client's real database (created by the
// data module from its schema), a logged-in account and helpers that add
// contacts and messages.
#include "localsession.h"
#include "testsupport.h"

#include "contacts/contactlist.h"
#include "ui/listframe/listops.h"

#include <QVariantMap>

#include <memory>

class TListFrameTest : public TProgramFolderTest, protected TLocalSession {
protected:
    void SetUp() override;
    void TearDown() override;

    QSqlDatabase db() const { return dm->Conn(); }
    // Adds a contact of the account (extra columns by name); returns its ID.
    qint64 addContact(const QString& name, const QString& phone, int group = 1, const QVariantMap& extra = {},
                      const QString& uid = QStringLiteral("1001"));
    qint64 addGroup(const QString& name, int parent = 0);
    qint64 addSms(int folder, const QString& phone, const QVariantMap& extra = {});
    // Value of one column of one row, read from the database.
    QVariant stored(const QString& table, qint64 id, const QString& column) const;
    int storedCount(const QString& sql, const QVariantList& values = {}) const;
    // IDs of the account's ticked contacts, ascending.
    QList<qint64> tickedContacts() const;
};

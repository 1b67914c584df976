/*
 * Test fixture that opens the client's database in a fresh program folder for account "1001", then
 * fills and inspects it with direct SQL. SetUp builds the global state and then the data module
 * from it, and asserts that the connection opens. TearDown drops them in reverse order. Every add
 * helper goes through Insert, which builds one parameterized INSERT per row. stored, storedCount
 * and tickedContacts read values back, so tests can check what the list code wrote.
 */
#include "listfixture.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// The column list and the placeholders both follow the map's key order, and iterating a
// QVariantMap also runs in key order, so each bound value lands in its own column. Returns 0 when
// the driver reports no insert ID.
qint64 Insert(const QSqlDatabase& db, const QString& table, const QVariantMap& values) {
    QStringList marks;
    for (int i = 0; i < values.size(); ++i)
        marks << QStringLiteral("?");
    QSqlQuery sql(db);
    EXPECT_TRUE(sql.prepare(QStringLiteral("INSERT INTO ") + table + u'(' + values.keys().join(u',') +
                            QStringLiteral(") VALUES (") + marks.join(u',') + u')'))
        << sql.lastError().text().toStdString();
    for (const QVariant& value : values)
        sql.addBindValue(value);
    EXPECT_TRUE(sql.exec()) << sql.lastError().text().toStdString();
    return sql.lastInsertId().toLongLong();
}

} // namespace

void TListFrameTest::SetUp() {
    TProgramFolderTest::SetUp();
    global = std::make_unique<TGlobal>();
    // Every helper below writes or reads rows of this account, so the ID must match the literal
    // "1001" they use.
    global->session.UID = QStringLiteral("1001");
    global->session.IsTry = false;
    dm = std::make_unique<TDM>(*global);
    ASSERT_TRUE(dm->OpenConnection()) << dm->LastError().toStdString();
}

void TListFrameTest::TearDown() {
    dm.reset();
    global.reset();
    TProgramFolderTest::TearDown();
}

qint64 TListFrameTest::addContact(const QString& name, const QString& phone, int group,
                                  const QVariantMap& extra, const QString& uid) {
    // The fixed columns are inserted after extra, so a same-named key in extra is replaced and
    // cannot change the account, group, name or phone.
    QVariantMap values = extra;
    values.insert(QStringLiteral("UID"), uid);
    values.insert(QStringLiteral("TID"), group);
    values.insert(QStringLiteral("PeopleName"), name);
    values.insert(QStringLiteral("Phone1"), phone);
    return Insert(db(), QStringLiteral("People"), values);
}

qint64 TListFrameTest::addGroup(const QString& name, int parent) {
    return Insert(db(), QStringLiteral("PeopleCat"),
                  {{QStringLiteral("UID"), QStringLiteral("1001")},
                   {QStringLiteral("CatName"), name},
                   {QStringLiteral("UPID"), parent},
                   {QStringLiteral("ImgIdx"), parent == 0 ? 0 : 1}});
}

qint64 TListFrameTest::addSms(int folder, const QString& phone, const QVariantMap& extra) {
    QVariantMap values = extra;
    values.insert(QStringLiteral("UID"), QStringLiteral("1001"));
    values.insert(QStringLiteral("TID"), folder);
    values.insert(QStringLiteral("PHONE1"), phone);
    // A SendTime passed by the caller is kept; only a missing one gets the fixed default.
    if (!values.contains(QStringLiteral("SendTime")))
        values.insert(QStringLiteral("SendTime"), QStringLiteral("2024-05-03 10:00:00"));
    return Insert(db(), QStringLiteral("SMS"), values);
}

QVariant TListFrameTest::stored(const QString& table, qint64 id, const QString& column) const {
    QSqlQuery sql(db());
    sql.prepare(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM ") + table +
                QStringLiteral(" WHERE ID=?"));
    sql.addBindValue(id);
    // An invalid QVariant means the statement failed or no row has that ID. Table and column are
    // joined into the text; only the ID is bound.
    if (!sql.exec() || !sql.next())
        return {};
    return sql.value(0);
}

int TListFrameTest::storedCount(const QString& statement, const QVariantList& values) const {
    QSqlQuery sql(db());
    sql.prepare(statement);
    for (const QVariant& value : values)
        sql.addBindValue(value);
    // -1 tells a failed statement apart from a real count of 0.
    if (!sql.exec() || !sql.next())
        return -1;
    return sql.value(0).toInt();
}

QList<qint64> TListFrameTest::tickedContacts() const {
    QList<qint64> ids;
    QSqlQuery sql(db());
    sql.exec(QStringLiteral("SELECT ID FROM People WHERE UID='1001' AND IsSelect<>0 ORDER BY ID"));
    while (sql.next())
        ids << sql.value(0).toLongLong();
    return ids;
}

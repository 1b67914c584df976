/*
 * Converts between rows of the People table and the editor's values, and holds the contact list's
 * other reads and writes. Three fixed column lists decide conversion: dates, ticks and numbers
 * each get their own form both ways. SaveContact writes only the columns present in the values, in
 * ContactColumns order, so the placeholders line up with the bound values. Custom-field rows
 * (xCust), the industry list (xSetting) and the download note (xFld) have their own readers. One
 * composer per message kind is kept in static slots.
 */
#include "contacts/contactrecord.h"

#include "common/text.h"
#include "db/dm.h"

#include <QCollator>
#include <QLocale>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace {

// Membership in these three lists picks the conversion in FromStored and ToStored. A column in
// none of them passes through as stored.
const QStringList& DateColumns() {
    static const QStringList names = {
        QStringLiteral("Born"),  QStringLiteral("sDate1"), QStringLiteral("sDate2"), QStringLiteral("sDate3"),
        QStringLiteral("Cust1"), QStringLiteral("Cust2"),  QStringLiteral("Cust3")};
    return names;
}

const QStringList& BooleanColumns() {
    static const QStringList names = {QStringLiteral("IsSelect"), QStringLiteral("isSendBorn"),
                                      QStringLiteral("isSend1"),  QStringLiteral("isSend2"),
                                      QStringLiteral("isSend3"),  QStringLiteral("Cust7"),
                                      QStringLiteral("Cust8"),    QStringLiteral("Cust9")};
    return names;
}

const QStringList& NumberColumns() {
    static const QStringList names = {QStringLiteral("Cust4"), QStringLiteral("Cust5"),
                                      QStringLiteral("Cust6")};
    return names;
}

QString DatabaseText(const QSqlError& error) {
    const QString text = error.text().trimmed();
    // Stands in for an empty driver message, so error texts never end in a bare colon.
    return text.isEmpty() ? QStringLiteral("数据库错误") : text;
}

// A stored value as the editor holds it: dates as QDate, ticks as bool,
// numbers as double; empty values are null.
QVariant FromStored(const QString& column, const QVariant& stored) {
    if (DateColumns().contains(column)) {
        const QDateTime at = FromDbDateTime(stored);
        // A date that FromDbDateTime cannot read becomes null in the editor.
        return at.isValid() ? QVariant(at.date()) : QVariant();
    }
    if (BooleanColumns().contains(column))
        return stored.toInt() != 0;
    if (NumberColumns().contains(column)) {
        bool ok = false;
        const double number = stored.toDouble(&ok);
        // Example: "12.5" gives 12.5; null or "abc" gives null.
        return stored.isNull() || !ok ? QVariant() : QVariant(number);
    }
    return stored;
}

// A value of the editor as the database stores it.
QVariant ToStored(const QString& column, const QVariant& value) {
    if (DateColumns().contains(column)) {
        const QDate date = value.toDate();
        // A null of string type binds as SQL NULL, so an empty date clears the column.
        return date.isValid() ? QVariant(ToDbDate(date)) : QVariant(QMetaType(QMetaType::QString));
    }
    if (BooleanColumns().contains(column))
        return value.toBool() ? 1 : 0;
    if (NumberColumns().contains(column))
        return value.isNull() ? QVariant(QMetaType(QMetaType::Double)) : QVariant(value.toDouble());
    if (column == QLatin1String("TID") || column == QLatin1String("SYSID"))
        return value.toLongLong();
    return value.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(value.toString());
}

TContactComposer& ComposerSlot(TComposerKind kind) {
    static TContactComposer sms;
    static TContactComposer mms;
    // Any kind other than Sms uses the second slot.
    return kind == TComposerKind::Sms ? sms : mms;
}

} // namespace

const QStringList& ContactColumns() {
    static const QStringList names = [] {
        // The order of this list is the column order SaveContact writes: 28 named columns, Cust1
        // to Cust20, then SYSID, 49 in all. ID is absent, so the key never appears among written
        // values.
        QStringList list = {
            QStringLiteral("UID"),        QStringLiteral("TID"),         QStringLiteral("IsSelect"),
            QStringLiteral("PeopleName"), QStringLiteral("Sex"),         QStringLiteral("PIDX"),
            QStringLiteral("Born"),       QStringLiteral("sDate1"),      QStringLiteral("sDate2"),
            QStringLiteral("sDate3"),     QStringLiteral("isSendBorn"),  QStringLiteral("isSend1"),
            QStringLiteral("isSend2"),    QStringLiteral("isSend3"),     QStringLiteral("Phone1"),
            QStringLiteral("Company"),    QStringLiteral("CompanyDept"), QStringLiteral("CompanyLevel"),
            QStringLiteral("CompanyTel"), QStringLiteral("CompanyFax"),  QStringLiteral("CompanyAddr"),
            QStringLiteral("CompanyCat"), QStringLiteral("HomeAddr"),    QStringLiteral("HomeTel"),
            QStringLiteral("QQ"),         QStringLiteral("MSN"),         QStringLiteral("Email"),
            QStringLiteral("sMemo")};
        for (int n = 1; n <= 20; ++n)
            list << QStringLiteral("Cust") + QString::number(n);
        list << QStringLiteral("SYSID");
        return list;
    }();
    return names;
}

TContactValues NewContactValues(const QString& uid, qint64 groupId) {
    TContactValues values;
    // Only the tick columns, TID, UID and SYSID get values. Every other column is left out of the
    // INSERT and takes the table's default.
    for (const QString& column : BooleanColumns())
        values.insert(column, false);
    values.insert(QStringLiteral("TID"), groupId);
    values.insert(QStringLiteral("UID"), uid);
    values.insert(QStringLiteral("SYSID"), 0);
    return values;
}

bool ReadContact(const QSqlDatabase& db, const QString& uid, qint64 id, TContactValues* values,
                 QString* errorText) {
    QSqlQuery query(db);
    // Filtering by UID makes another account's contact read as deleted. errorText must be
    // non-null, since every failure writes to it.
    query.prepare(QStringLiteral("SELECT * FROM People WHERE ID=? AND UID=?"));
    query.addBindValue(id);
    query.addBindValue(uid);
    if (!query.exec()) {
        *errorText = QStringLiteral("读取联系人失败:") + DatabaseText(query.lastError());
        return false;
    }
    if (!query.next()) {
        *errorText = QStringLiteral("联系人信息已经被删除");
        return false;
    }
    // The values are cleared only after a row is found, so a failed read leaves them untouched.
    values->clear();
    const QSqlRecord record = query.record();
    for (const QString& column : ContactColumns()) {
        const int at = record.indexOf(column);
        // Columns the table lacks are skipped instead of failing.
        if (at >= 0)
            values->insert(column, FromStored(column, query.value(at)));
    }
    return true;
}

bool CheckContact(const TContactValues& values, QString* errorText) {
    // Only the mobile number is checked: 11 digits starting with 1, or 9 to 12 digits starting
    // with 0.
    if (!IsPhoneNumber(values.value(QStringLiteral("Phone1")).toString())) {
        *errorText = QStringLiteral("手机号不正确");
        return false;
    }
    return true;
}

qint64 SaveContact(const QSqlDatabase& db, qint64 id, const TContactValues& values, QString* errorText) {
    if (!CheckContact(values, errorText))
        return -1;
    QStringList columns;
    QVariantList bound;
    for (const QString& column : ContactColumns()) {
        if (!values.contains(column))
            continue;
        columns << column;
        bound << ToStored(column, values.value(column));
    }
    // Copies of QSqlDatabase share one connection, so the transaction covers the query built on
    // it.
    QSqlDatabase connection = db;
    if (!connection.transaction()) {
        *errorText = QStringLiteral("保存失败:") + DatabaseText(connection.lastError());
        return -1;
    }
    QSqlQuery query(connection);
    bool ok = false;
    if (id < 0) {
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        ok = query.prepare(QStringLiteral("INSERT INTO People (") + columns.join(u',') +
                           QStringLiteral(") VALUES (") + marks.join(u',') + u')');
    } else {
        QStringList sets;
        for (const QString& column : columns)
            sets << column + QStringLiteral("=?");
        ok = query.prepare(QStringLiteral("UPDATE People SET ") + sets.join(u',') +
                           QStringLiteral(" WHERE ID=? AND UID=?"));
        // The key and account are appended after the SET values to match the WHERE placeholders;
        // this order must be kept.
        bound << id << values.value(QStringLiteral("UID"));
    }
    for (const QVariant& value : bound)
        query.addBindValue(value);
    // A failed prepare skips exec and is reported below with the query's error text.
    ok = ok && query.exec();
    qint64 saved = id;
    if (ok && id < 0)
        saved = query.lastInsertId().toLongLong();
    // No changed row means the contact was deleted or belongs to another account. The transaction
    // is rolled back and -1 is returned.
    if (ok && id >= 0 && query.numRowsAffected() == 0) {
        connection.rollback();
        *errorText = QStringLiteral("联系人信息已经被删除");
        return -1;
    }
    if (!ok) {
        *errorText = QStringLiteral("保存失败:") + DatabaseText(query.lastError());
        connection.rollback();
        return -1;
    }
    if (!connection.commit()) {
        *errorText = QStringLiteral("保存失败:") + DatabaseText(connection.lastError());
        connection.rollback();
        return -1;
    }
    return saved;
}

bool DeleteContact(const QSqlDatabase& db, const QString& uid, qint64 id, QString* errorText) {
    QSqlQuery query(db);
    // An ID that matches no row still counts as success.
    query.prepare(QStringLiteral("DELETE FROM People WHERE ID=? AND UID=?"));
    query.addBindValue(id);
    query.addBindValue(uid);
    if (!query.exec()) {
        *errorText = QStringLiteral("删除失败:") + DatabaseText(query.lastError());
        return false;
    }
    return true;
}

int CustomFieldNumber(const QString& field) {
    // Example: "Cust7" gives 7 and " cust20 " gives 20; "Cust21" or "Phone1" give 0.
    const QString name = field.trimmed();
    if (!name.startsWith(QLatin1String("cust"), Qt::CaseInsensitive))
        return 0;
    bool ok = false;
    const int number = name.mid(4).toInt(&ok);
    return ok && number >= 1 && number <= 20 ? number : 0;
}

bool ReadCustomFields(const QSqlDatabase& db, const QString& uid, const QString& kind,
                      std::vector<TCustomField>* fields, QString* errorText) {
    fields->clear();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT ID, FLD, Caption, sType, Visible, sList FROM xCust "
                                 "WHERE UID=? AND TID=? ORDER BY ID"));
    query.addBindValue(uid);
    bool number = false;
    const qlonglong kindId = kind.trimmed().toLongLong(&number);
    // A numeric kind is bound as a number, anything else as text.
    query.addBindValue(number ? QVariant(kindId) : QVariant(kind));
    if (!query.exec()) {
        *errorText = QStringLiteral("读取自定义属性失败:") + DatabaseText(query.lastError());
        return false;
    }
    while (query.next()) {
        TCustomField field;
        field.id = query.value(0).toLongLong();
        field.field = query.value(1).toString().trimmed();
        field.caption = query.value(2).toString();
        field.type = query.value(3).toString();
        field.visible = query.value(4).toInt() != 0;
        field.list = query.value(5).toString();
        fields->push_back(field);
    }
    // The stable sort orders by field number while equal keys keep ID order. Example: Cust10 and
    // Cust2 come out as Cust2, Cust10. Fields numbered 0 sort first.
    std::stable_sort(fields->begin(), fields->end(), [](const TCustomField& a, const TCustomField& b) {
        return CustomFieldNumber(a.field) < CustomFieldNumber(b.field);
    });
    return true;
}

bool SaveCustomFields(const QSqlDatabase& db, const QString& uid, const std::vector<TCustomField>& fields,
                      QString* errorText) {
    QSqlDatabase connection = db;
    if (!connection.transaction()) {
        *errorText = QStringLiteral("保存失败:") + DatabaseText(connection.lastError());
        return false;
    }
    QSqlQuery query(connection);
    bool ok =
        query.prepare(QStringLiteral("UPDATE xCust SET Visible=?, Caption=?, sList=? WHERE ID=? AND UID=?"));
    // Stops at the first failed row. An empty vector commits nothing and returns true.
    for (size_t at = 0; ok && at < fields.size(); ++at) {
        const TCustomField& field = fields[at];
        query.bindValue(0, field.visible ? 1 : 0);
        query.bindValue(1, field.caption);
        query.bindValue(2, field.list);
        query.bindValue(3, field.id);
        query.bindValue(4, uid);
        ok = query.exec();
    }
    if (!ok || !connection.commit()) {
        *errorText =
            QStringLiteral("保存失败:") + DatabaseText(ok ? connection.lastError() : query.lastError());
        connection.rollback();
        return false;
    }
    return true;
}

QStringList CustomListItems(const QString& list) {
    QStringList items;
    // Example: "a, ,b,," gives ["a","b"].
    for (const QString& item : list.split(u','))
        if (!item.trimmed().isEmpty())
            items << item.trimmed();
    return items;
}

QStringList IndustryList(const QSqlDatabase& db, const QString& uid, QString* errorText) {
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT sValue FROM xSetting WHERE UID=? AND TID=0 ORDER BY ID"));
    query.addBindValue(uid);
    if (!query.exec()) {
        *errorText = QStringLiteral("读取行业列表失败:") + DatabaseText(query.lastError());
        return {};
    }
    QStringList items;
    QSet<QString> seen;
    while (query.next()) {
        const QString item = query.value(0).toString().trimmed();
        // Duplicates are dropped after trimming; the first occurrence keeps its place until the
        // sort.
        if (!item.isEmpty() && !seen.contains(item)) {
            seen.insert(item);
            items << item;
        }
    }
    QCollator chinese(QLocale(QLocale::Chinese, QLocale::China));
    // Numeric mode sorts "行业2" before "行业10". The stable sort keeps equal entries in their read
    // order.
    chinese.setNumericMode(true);
    std::stable_sort(items.begin(), items.end(),
                     [&chinese](const QString& a, const QString& b) { return chinese.compare(a, b) < 0; });
    return items;
}

const QStringList& DownloadedContactColumns() {
    static const QStringList columns = {QStringLiteral("Phone1"),      QStringLiteral("PeopleName"),
                                        QStringLiteral("Sex"),         QStringLiteral("Born"),
                                        QStringLiteral("Company"),     QStringLiteral("CompanyTel"),
                                        QStringLiteral("CompanyAddr"), QStringLiteral("Email"),
                                        QStringLiteral("QQ"),          QStringLiteral("sMemo")};
    return columns;
}

QString DownloadOverwriteNote(const QSqlDatabase& db) {
    QStringList captions;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT Caption FROM xFld WHERE Fld=?"));
    for (const QString& column : DownloadedContactColumns()) {
        // The same prepared query is run once per column, in the column order above.
        query.addBindValue(column);
        const bool named = query.exec() && query.next() && !query.value(0).toString().isEmpty();
        // A column with no caption, or a failed lookup, shows its raw column name.
        captions << (named ? query.value(0).toString() : column);
    }
    return QStringLiteral("此联系人是从服务器地址簿下载的：再次从服务器下载时，") + captions.join(u'、') +
           QStringLiteral("会换成服务器上的内容，联系人也回到服务器上的分组；其余资料保留。");
}

bool IsServerGroup(const QSqlDatabase& db, const QString& uid, qint64 groupId) {
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT SYSID FROM PeopleCat WHERE ID=? AND UID=?"));
    query.addBindValue(groupId);
    query.addBindValue(uid);
    // A failed query or an unknown group counts as not from the server.
    return query.exec() && query.next() && query.value(0).toLongLong() != 0;
}

void SetContactComposer(TComposerKind kind, TContactComposer composer) {
    // The slot is a function-local static, so references from ContactComposer see the new
    // composer.
    ComposerSlot(kind) = std::move(composer);
}

const TContactComposer& ContactComposer(TComposerKind kind) {
    return ComposerSlot(kind);
}

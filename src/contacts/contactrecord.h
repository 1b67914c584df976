#pragma once
// One contact of the local address book as the contact editor holds it, and
// what the editor needs besides widgets: reading, checking and saving the
// record (in one transaction, bound values only), the custom-field
// definitions of table xCust, the industry list and whether a group belongs
// to the server address book.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <vector>

// The columns of People the editor reads and writes, by name (ID excluded).
const QStringList& ContactColumns();

// A contact's values by column name (as ContactColumns spells them).
using TContactValues = QVariantMap;

// A new contact of a group: every tick and date switch off, the group and
// the account filled in.
TContactValues NewContactValues(const QString& uid, qint64 groupId);

// Reads one contact of the account; false with "联系人信息已经被删除" when
// it is not there, or with the database's reason.
bool ReadContact(const QSqlDatabase& db, const QString& uid, qint64 id, TContactValues* values,
                 QString* errorText);

// The check before saving: the number must be a mobile or fixed-line number
// ("手机号不正确" otherwise).
bool CheckContact(const TContactValues& values, QString* errorText);

// Checks and saves the contact: a new one (id < 0) is inserted, an existing
// one updated, in one transaction. Returns the contact's id, or -1 with the
// reason in errorText and nothing written.
qint64 SaveContact(const QSqlDatabase& db, qint64 id, const TContactValues& values, QString* errorText);

// Deletes one contact of the account; false with the reason.
bool DeleteContact(const QSqlDatabase& db, const QString& uid, qint64 id, QString* errorText);

// One custom-field definition (a row of xCust).
struct TCustomField {
    qint64 id = 0;
    QString field; // "Cust1" … "Cust20"
    QString caption;
    QString type; // shown only; kListType marks a drop-down list
    bool visible = false;
    QString list; // drop-down items, comma-separated
};
inline const QString kListType = QStringLiteral("下拉列表");

// The number n of a custom field "Custn" (any case), 0 for another name.
int CustomFieldNumber(const QString& field);

// The account's definitions of a kind ("1" = contacts), in field order;
// false with the reason when they cannot be read.
bool ReadCustomFields(const QSqlDatabase& db, const QString& uid, const QString& kind,
                      std::vector<TCustomField>* fields, QString* errorText);
// Writes enabled, caption and list of every definition in one transaction;
// false with the reason and nothing written on failure.
bool SaveCustomFields(const QSqlDatabase& db, const QString& uid, const std::vector<TCustomField>& fields,
                      QString* errorText);

// The drop-down items of a definition's list text (trimmed, empty ones dropped).
QStringList CustomListItems(const QString& list);

// The account's industry list ("联系人-公司行业"), sorted as operators read
// Chinese (by pinyin), without repeats.
QStringList IndustryList(const QSqlDatabase& db, const QString& uid, QString* errorText);

// True when the group belongs to the server address book (its SYSID is not 0).
bool IsServerGroup(const QSqlDatabase& db, const QString& uid, qint64 groupId);

// The columns of People a download writes over in a contact it brought
// before, matched by SYSID (Sex and Born only when the server has a value);
// it also puts the contact back in its server group (TID).
const QStringList& DownloadedContactColumns();
// What the contact editor tells the operator about editing such a contact:
// which fields (by their captions) the next download writes over.
QString DownloadOverwriteNote(const QSqlDatabase& db);

// How a composer opens for one contact (modally, start mode 1 with its ID).
// The composers install theirs; until then the editor's send buttons stay off.
enum class TComposerKind { Sms, Mms };
using TContactComposer = std::function<void(qint64 contactId)>;
void SetContactComposer(TComposerKind kind, TContactComposer composer);
const TContactComposer& ContactComposer(TComposerKind kind);

/*
 * Turns an outgoing message into complete local rows and into the argument lists of the server's
 * two send procedures. An Append* call gathers a row's shared fields into the pending map of a
 * TSendRows, the matching Finish* adds the recipients, and post() inserts the row in one statement
 * and appends its new key to the id list the send loop later walks. TDraftWriting wraps such
 * inserts in one transaction on the opened connection. The helpers read the logged-in session for
 * the account, password and placeholder lists, and throw TTextError when there is no session or a
 * write fails.
 */
#include "sms/sendengine.h"

#include "common/crypto.h"
#include "common/errors.h"
#include "common/sqlexec.h"
#include "common/text.h"
#include "db/dm.h"
#include "rules/msgrules.h"
#include "session/global.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <utility>

namespace {

using SendState::kDraft;
using SendState::kFolderDraft;

// Every draft and argument list needs the logged-in account, so with no global session the call
// fails with a text error.
TGlobal& Session() {
    TGlobal* global = Global();
    if (!global)
        throw TTextError(QStringLiteral("没有登录"));
    return *global;
}

// A blank contact id stores 0, otherwise the trimmed text as an integer, e.g. " 42 " gives 42;
// text that is not a number also gives 0 from toLongLong.
qint64 ContactIdValue(const QString& contactId) {
    return contactId.trimmed().isEmpty() ? 0 : contactId.trimmed().toLongLong();
}

// A Finish* call must follow the Append* of the same table: it is refused when no row is being
// gathered or when the rows belong to another table, e.g. FinishSmsRow after AppendMmsRow.
void RequireOpen(TSendRows& rows, TSendTable table) {
    if (!rows.isOpen() || rows.table() != table)
        throw TTextError(QStringLiteral("没有待写入的记录"));
}

} // namespace

// If the driver refuses the transaction, the error is thrown before open_ is set, so the
// destructor does nothing.
TDraftWriting::TDraftWriting() {
    QSqlDatabase db = OpenedConnection();
    if (!db.transaction())
        throw TTextError(QStringLiteral("保存发送记录失败:") + db.lastError().text());
    open_ = true;
}

// Rolls back only while the transaction is still open; once commit() has run, whether it succeeded
// or rolled back itself, open_ is false and nothing happens here.
TDraftWriting::~TDraftWriting() {
    if (!open_)
        return;
    // Never throws: the drafts of an abandoned send are simply not kept.
    if (TDM* dm = DM(); dm && dm->IsOpen())
        dm->Conn().rollback();
}

// A second commit(), or one after nothing was opened, returns without touching the database.
void TDraftWriting::commit() {
    if (!open_)
        return;
    QSqlDatabase db = OpenedConnection();
    if (!db.commit()) {
        // The reason is read before rollback() so the rollback cannot replace it, and open_ is
        // cleared so the destructor does not roll back again.
        const QString why = db.lastError().text();
        db.rollback();
        open_ = false;
        throw TTextError(QStringLiteral("保存发送记录失败:") + why);
    }
    open_ = false;
}

TSendRows::TSendRows(TSendTable table) : table_(table) {}

TSendRows::TSendRows(TSendTable table, QList<qint64> ids) : table_(table), ids_(std::move(ids)) {}

// Modem rows fall through the switch and use the outbox table SMSW.
QString TSendRows::tableName() const {
    switch (table_) {
    case TSendTable::Sms:
        return QStringLiteral("SMS");
    case TSendTable::Mms:
        return QStringLiteral("MMS");
    case TSendTable::Modem:
        break;
    }
    return QStringLiteral("SMSW");
}

// Throws instead of indexing past the list once the walk has passed the last id, e.g. position 3
// of three ids.
qint64 TSendRows::currentId() const {
    if (eof())
        throw TTextError(QStringLiteral("没有当前发送记录"));
    return ids_.at(position_);
}

// Replaces any row still being gathered; nothing reaches the database until post().
void TSendRows::open(QVariantMap fields) {
    pending_ = std::move(fields);
    open_ = true;
}

QVariantMap& TSendRows::pending() {
    return pending_;
}

// Columns, placeholders and bound values all come from the same map in its key order, so each
// value lands in its column: fields {Content, UID} give "INSERT INTO SMS (Content,UID) VALUES
// (?,?)". If the insert throws, the gathered fields and the open flag are left as they were.
void TSendRows::post() {
    if (!open_)
        throw TTextError(QStringLiteral("没有待写入的记录"));
    QStringList columns;
    QStringList marks;
    for (auto field = pending_.cbegin(); field != pending_.cend(); ++field) {
        columns << field.key();
        marks << QStringLiteral("?");
    }
    QSqlQuery query(OpenedConnection());
    query.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(tableName(), columns.join(u','), marks.join(u',')));
    for (const QVariant& value : std::as_const(pending_))
        query.addBindValue(value);
    ExecOrThrow(query, QStringLiteral("保存发送记录失败"));
    // The new key joins the id list, so the rows written here are the batches the send loop walks.
    ids_.append(query.lastInsertId().toLongLong());
    pending_.clear();
    open_ = false;
}

namespace {

// The fields every SMS and MMS draft starts with.
QVariantMap DraftFields(const QVariant& content, const QString& extCode, const QString& delayTime) {
    // Each draft starts as 草稿 in the draft folder under the session's account; the timed-send
    // column is set only when a delay time is given, so an immediate send leaves it null.
    QVariantMap fields{{QStringLiteral("UID"), Session().session.UID},
                       {QStringLiteral("Content"), content},
                       {QStringLiteral("sFlag"), kDraft},
                       {QStringLiteral("TID"), kFolderDraft},
                       {QStringLiteral("ExtCode"), extCode}};
    if (!delayTime.isEmpty())
        fields.insert(QStringLiteral("SenddTime"), delayTime);
    return fields;
}

// Completes the open row with its recipients and writes it.
void PostWithRecipients(TSendRows& rows, int numberCount, const QString& numbers, const QString& contactId,
                        const QString& names) {
    QVariantMap& row = rows.pending();
    row.insert(QStringLiteral("LCNT"), numberCount);
    row.insert(QStringLiteral("PHONE1"), numbers);
    row.insert(QStringLiteral("PID"), ContactIdValue(contactId));
    row.insert(QStringLiteral("PeopleName"), CleanNameList(names));
    rows.post();
}

} // namespace

void AppendSmsRow(TSendRows& rows, const QString& content, const QString& delayTime, const QString& extCode) {
    rows.open(DraftFields(content, extCode, delayTime));
}

void FinishSmsRow(TSendRows& rows, int numberCount, int billedCount, const QString& contactId,
                  const QString& names, const QString& numbers) {
    // Only SMS rows carry the billed count.
    RequireOpen(rows, TSendTable::Sms);
    rows.pending().insert(QStringLiteral("SmsCnt"), billedCount);
    PostWithRecipients(rows, numberCount, numbers, contactId, names);
}

void AppendMmsRow(TSendRows& rows, const QByteArray& content, qint64 size, const QString& title,
                  const QString& extCode, const QString& delayTime) {
    // The MMS body is stored as bytes, with its size and title alongside.
    QVariantMap fields = DraftFields(content, extCode, delayTime);
    fields.insert(QStringLiteral("iLen"), size);
    fields.insert(QStringLiteral("Title"), title);
    rows.open(std::move(fields));
}

void FinishMmsRow(TSendRows& rows, int numberCount, const QString& numbers, const QString& contactId,
                  const QString& names) {
    RequireOpen(rows, TSendTable::Mms);
    PostWithRecipients(rows, numberCount, numbers, contactId, names);
}

// Outbox rows carry no folder or extension code and use their own columns for creation and delay
// time.
void AppendModemRow(TSendRows& rows, const QString& content, const QString& delayTime) {
    // The outbox lists its rows by the day they were queued.
    QVariantMap fields{{QStringLiteral("UID"), Session().session.UID},
                       {QStringLiteral("Content"), content},
                       {QStringLiteral("sFlag"), kDraft},
                       {QStringLiteral("CREATETIME"), ToDbDateTime(QDateTime::currentDateTime())}};
    if (!delayTime.isEmpty())
        fields.insert(QStringLiteral("DELAYTIME"), delayTime);
    rows.open(std::move(fields));
}

// An outbox row holds one number and one name, stored as given: no count, and the name is not
// passed through CleanNameList.
void FinishModemRow(TSendRows& rows, const QString& number, const QString& name, const QString& contactId) {
    RequireOpen(rows, TSendTable::Modem);
    QVariantMap& row = rows.pending();
    row.insert(QStringLiteral("PHONE1"), number);
    row.insert(QStringLiteral("PID"), ContactIdValue(contactId));
    row.insert(QStringLiteral("PeopleName"), name);
    rows.post();
}

QString CleanNameList(const QString& names) {
    QString cleaned = names;
    // Repeats because one pass can leave new pairs: "a,,,b," becomes "a,,b,", then "a,b,", and the
    // trailing comma then goes, giving "a,b". Leading commas stay.
    while (cleaned.contains(QStringLiteral(",,")))
        cleaned.replace(QStringLiteral(",,"), QStringLiteral(","));
    if (cleaned.endsWith(u','))
        cleaned.chop(1);
    return cleaned;
}

namespace {

// Both send procedures take the account, its password and a Null, then the
// message's own fields, then the time, the extension code, three fixed flags
// and the numbers.
QVariantList SendParams(const QVariantList& message, const QVariant& delayTime, const QString& extCode,
                        const QString& numbers) {
    const TGlobal& global = Session();
    // Account and password lead, then a null; the three fixed flags 0, 3, 0 go as unsigned bytes.
    QVariantList params{global.session.UID, global.session.PASS, QVariant()};
    params += message;
    params += QVariantList{delayTime,
                           extCode,
                           QVariant::fromValue<quint8>(0),
                           QVariant::fromValue<quint8>(3),
                           QVariant::fromValue<quint8>(0),
                           numbers};
    return params;
}

} // namespace

QVariantList SmsSendParams(const QString& content, const QVariant& delayTime, const QString& extCode,
                           const QString& numbers) {
    return SendParams({content}, delayTime, extCode, numbers);
}

QVariantList MmsSendParams(const QString& title, const QByteArray& content, qint64 size,
                           const QVariant& delayTime, const QString& extCode, const QString& numbers) {
    // The MMS fields are the title, the SHA-1 hex of the first size bytes of the content, the size
    // as a 32-bit integer and the whole content. A negative size hashes nothing; a size of 100 on
    // a 120-byte body hashes the first 100 bytes.
    return SendParams({title, Sha1Hex(content.left(static_cast<qsizetype>(qMax<qint64>(0, size)))),
                       QVariant::fromValue<qint32>(static_cast<qint32>(size)), content},
                      delayTime, extCode, numbers);
}

QString ReplacePersonalFields(const QString& text, const QString& number, const QString& contactId) {
    QString result = text;
    // The number goes in first and case-sensitively; the contact is read only when an id is given.
    result.replace(QStringLiteral("<%手机号码%>"), number, Qt::CaseSensitive);
    const TGlobal& global = Session();
    QSqlRecord contact;
    bool found = false;
    if (!contactId.isEmpty()) {
        QSqlQuery query(OpenedConnection());
        ExecOrThrow(query, QStringLiteral("SELECT * FROM vPeople WHERE ID=? LIMIT 1"), {contactId},
                    QStringLiteral("读取联系人失败"));
        found = query.next();
        if (found)
            contact = query.record();
    }
    const QStringList& placeholders = global.account.TSPeople;
    const QStringList& fields = global.account.TSPeopleF;
    // Placeholders and field names are parallel lists matched by index: placeholder i takes field
    // i of the contact, and an index with no field name, or no contact found, replaces the
    // placeholder with the empty string. "<%号码%>" and empty entries are left in the text.
    for (int i = 0; i < placeholders.size(); ++i) {
        const QString& placeholder = placeholders.at(i);
        if (placeholder == QStringLiteral("<%号码%>") || placeholder.isEmpty())
            continue;
        QString value;
        if (found && i < fields.size())
            value = contact.value(fields.at(i)).toString();
        result.replace(placeholder, value, Qt::CaseSensitive);
    }
    return result;
}

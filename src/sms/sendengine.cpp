#include "sms/sendengine.h"

#include "app/session/global.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/prompter.h"
#include "common/rules/msgrules.h"
#include "common/text.h"
#include "db/dm.h"
#include "remote/remotecall.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <utility>

namespace {

const QString kDraft = QStringLiteral("草稿");
const QString kSent = QStringLiteral("成功");
const QString kFailed = QStringLiteral("失败");
constexpr int kFolderDraft = 0;
constexpr int kFolderSent = 2;
constexpr int kFolderFailed = 3;

TGlobal& Session() {
    TGlobal* global = Global();
    if (!global)
        throw TTextError(QStringLiteral("没有登录"));
    return *global;
}

QSqlDatabase Connection() {
    TDM* dm = DM();
    if (!dm || !dm->IsOpen())
        throw TTextError(QStringLiteral("数据库没有打开"));
    return dm->Conn();
}

void Exec(QSqlQuery& query, const QString& what) {
    if (!query.exec())
        throw TTextError(what + u':' + query.lastError().text());
}

qint64 ContactIdValue(const QString& contactId) {
    return contactId.trimmed().isEmpty() ? 0 : contactId.trimmed().toLongLong();
}

void RequireOpen(TSendRows& rows, TSendTable table) {
    if (!rows.isOpen() || rows.table() != table)
        throw TTextError(QStringLiteral("没有待写入的记录"));
}

// The current row's fields, read by id.
QSqlRecord CurrentRow(const TSendRows& rows, const QString& columns) {
    QSqlQuery query(Connection());
    query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE ID=?").arg(columns, rows.tableName()));
    query.addBindValue(rows.currentId());
    Exec(query, QStringLiteral("读取发送记录失败"));
    if (!query.next())
        throw TTextError(QStringLiteral("发送记录已不存在"));
    return query.record();
}

// Null for immediate sending, else the timed-send date and time.
QVariant DelayValue(const QVariant& stored) {
    const QString text = stored.toString().trimmed();
    if (stored.isNull() || text.isEmpty())
        return QVariant();
    const QDateTime when = FromDbDateTime(stored);
    return when.isValid() ? QVariant(when) : QVariant(text);
}

// Records a row's outcome in one statement. sendTime null = the content rule refused it.
void RecordOutcome(const TSendRows& rows, bool ok, const QString& memo, int count, const QVariant& sendTime) {
    QSqlQuery query(Connection());
    query.prepare(
        QStringLiteral("UPDATE %1 SET TID=?, sFlag=?, sMemo=?, SCNT=?, FCNT=?, SendTime=? WHERE ID=?")
            .arg(rows.tableName()));
    query.addBindValue(ok ? kFolderSent : kFolderFailed);
    query.addBindValue(ok ? kSent : kFailed);
    query.addBindValue(ok ? QString() : memo);
    query.addBindValue(ok ? count : 0);
    query.addBindValue(ok ? 0 : count);
    query.addBindValue(sendTime);
    query.addBindValue(rows.currentId());
    Exec(query, QStringLiteral("保存发送结果失败"));
}

// The server's answer: a batch id means accepted; anything else is the reason.
bool Submit(const QString& procedure, const QVariantList& params, QString& answer) {
    RemoteExecProc(procedure, QVariant(params), answer, 0);
    if (IsValueOfKind(answer.trimmed(), TValueKind::Integer)) {
        answer = QStringLiteral("OK");
        return true;
    }
    return false;
}

using TRowSender = bool (*)(TSendRows&, int&, int&);

TSendTotals SendBatches(TSendRows& rows, const TSendProgressFactory& factory, TRowSender send) {
    TSendTotals totals;
    rows.first();
    const int count = rows.count();
    const auto report = [&] {
        ShowInfo(QStringLiteral("发送%1条记录,成功%2,失败%3")
                     .arg(totals.total)
                     .arg(totals.success)
                     .arg(totals.failure));
    };
    try {
        std::unique_ptr<TSendProgress> progress;
        const QString pattern = QStringLiteral("共[%1]批，已经发送[%2]批").arg(count);
        if (count >= 2 && factory) {
            progress = factory();
            if (progress)
                progress->start(count);
        }
        while (!rows.eof()) {
            QCoreApplication::processEvents();
            if (progress && progress->cancelled()) {
                totals.cancelled = true;
                break;
            }
            totals.total += CurrentRow(rows, QStringLiteral("LCNT")).value(0).toInt();
            send(rows, totals.success, totals.failure);
            if (progress && count > 1)
                progress->Process(rows.position() + 1, pattern.arg(rows.position() + 1));
            rows.next();
        }
    } catch (...) {
        report();
        throw;
    }
    report();
    return totals;
}

} // namespace

TDraftWriting::TDraftWriting() {
    QSqlDatabase db = Connection();
    if (!db.transaction())
        throw TTextError(QStringLiteral("保存发送记录失败:") + db.lastError().text());
    open_ = true;
}

TDraftWriting::~TDraftWriting() {
    if (!open_)
        return;
    // Never throws: the drafts of an abandoned send are simply not kept.
    if (TDM* dm = DM(); dm && dm->IsOpen())
        dm->Conn().rollback();
}

void TDraftWriting::commit() {
    if (!open_)
        return;
    QSqlDatabase db = Connection();
    if (!db.commit()) {
        const QString why = db.lastError().text();
        db.rollback();
        open_ = false;
        throw TTextError(QStringLiteral("保存发送记录失败:") + why);
    }
    open_ = false;
}

TSendRows::TSendRows(TSendTable table) : table_(table) {}

TSendRows::TSendRows(TSendTable table, QList<qint64> ids) : table_(table), ids_(std::move(ids)) {}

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

qint64 TSendRows::currentId() const {
    if (eof())
        throw TTextError(QStringLiteral("没有当前发送记录"));
    return ids_.at(position_);
}

void TSendRows::open(QVariantMap fields) {
    pending_ = std::move(fields);
    open_ = true;
}

QVariantMap& TSendRows::pending() {
    return pending_;
}

void TSendRows::post() {
    if (!open_)
        throw TTextError(QStringLiteral("没有待写入的记录"));
    QStringList columns;
    QStringList marks;
    for (auto field = pending_.cbegin(); field != pending_.cend(); ++field) {
        columns << field.key();
        marks << QStringLiteral("?");
    }
    QSqlQuery query(Connection());
    query.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(tableName(), columns.join(u','), marks.join(u',')));
    for (const QVariant& value : std::as_const(pending_))
        query.addBindValue(value);
    Exec(query, QStringLiteral("保存发送记录失败"));
    ids_.append(query.lastInsertId().toLongLong());
    pending_.clear();
    open_ = false;
}

namespace {

// The fields every SMS and MMS draft starts with.
QVariantMap DraftFields(const QVariant& content, const QString& extCode, const QString& delayTime) {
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
    RequireOpen(rows, TSendTable::Sms);
    rows.pending().insert(QStringLiteral("SmsCnt"), billedCount);
    PostWithRecipients(rows, numberCount, numbers, contactId, names);
}

void AppendMmsRow(TSendRows& rows, const QByteArray& content, qint64 size, const QString& title,
                  const QString& extCode, const QString& delayTime) {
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

void AppendModemRow(TSendRows& rows, const QString& content, const QString& delayTime) {
    QVariantMap fields{{QStringLiteral("UID"), Session().session.UID},
                       {QStringLiteral("Content"), content},
                       {QStringLiteral("sFlag"), kDraft}};
    if (!delayTime.isEmpty())
        fields.insert(QStringLiteral("DELAYTIME"), delayTime);
    rows.open(std::move(fields));
}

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
    while (cleaned.contains(QStringLiteral(",,")))
        cleaned.replace(QStringLiteral(",,"), QStringLiteral(","));
    if (cleaned.endsWith(u','))
        cleaned.chop(1);
    return cleaned;
}

QVariantList SmsSendParams(const QString& content, const QVariant& delayTime, const QString& extCode,
                           const QString& numbers) {
    const TGlobal& global = Session();
    return {global.session.UID,
            global.session.PASS,
            QVariant(),
            content,
            delayTime,
            extCode,
            QVariant::fromValue<quint8>(0),
            QVariant::fromValue<quint8>(3),
            QVariant::fromValue<quint8>(0),
            numbers};
}

QVariantList MmsSendParams(const QString& title, const QByteArray& content, qint64 size,
                           const QVariant& delayTime, const QString& extCode, const QString& numbers) {
    const TGlobal& global = Session();
    return {global.session.UID,
            global.session.PASS,
            QVariant(),
            title,
            Sha1Hex(content.left(static_cast<qsizetype>(qMax<qint64>(0, size)))),
            QVariant::fromValue<qint32>(static_cast<qint32>(size)),
            content,
            delayTime,
            extCode,
            QVariant::fromValue<quint8>(0),
            QVariant::fromValue<quint8>(3),
            QVariant::fromValue<quint8>(0),
            numbers};
}

bool SendSmsRow(TSendRows& rows, int& success, int& failure) {
    const QSqlRecord row = CurrentRow(rows, QStringLiteral("LCNT, Content, ExtCode, PHONE1, SenddTime"));
    const int count = row.value(0).toInt();
    QString content = row.value(1).toString();
    if (const QString error = CheckSmsContent(content); !error.isEmpty()) {
        failure += count;
        RecordOutcome(rows, false, error, count, QVariant());
        return false;
    }
    QString answer;
    const bool ok = Submit(
        QStringLiteral("PP_SMSSend"),
        SmsSendParams(content, DelayValue(row.value(4)), row.value(2).toString(), row.value(3).toString()),
        answer);
    (ok ? success : failure) += count;
    RecordOutcome(rows, ok, answer, count, ToDbDateTime(QDateTime::currentDateTime()));
    return true;
}

bool SendMmsRow(TSendRows& rows, int& success, int& failure) {
    const QSqlRecord row =
        CurrentRow(rows, QStringLiteral("LCNT, iLen, Title, Content, ExtCode, PHONE1, SenddTime"));
    const int count = row.value(0).toInt();
    const qint64 size = row.value(1).toLongLong();
    const QString title = row.value(2).toString();
    if (const QString error = CheckMmsContent(title, size); !error.isEmpty()) {
        failure += count;
        RecordOutcome(rows, false, error, count, QVariant());
        return false;
    }
    QString answer;
    const bool ok = Submit(QStringLiteral("PP_MMSSend"),
                           MmsSendParams(title, row.value(3).toByteArray(), size, DelayValue(row.value(6)),
                                         row.value(4).toString(), row.value(5).toString()),
                           answer);
    (ok ? success : failure) += count;
    RecordOutcome(rows, ok, answer, count, ToDbDateTime(QDateTime::currentDateTime()));
    return true;
}

TSendProgressFactory& SendProgressFactory() {
    static TSendProgressFactory factory;
    return factory;
}

TSendTotals SendSmsBatches(TSendRows& rows, const TSendProgressFactory& progress) {
    return SendBatches(rows, progress, &SendSmsRow);
}

TSendTotals SendMmsBatches(TSendRows& rows, const TSendProgressFactory& progress) {
    return SendBatches(rows, progress, &SendMmsRow);
}

QString ReplacePersonalFields(const QString& text, const QString& number, const QString& contactId) {
    QString result = text;
    result.replace(QStringLiteral("<%手机号码%>"), number, Qt::CaseSensitive);
    const TGlobal& global = Session();
    QSqlRecord contact;
    bool found = false;
    if (!contactId.isEmpty()) {
        QSqlQuery query(Connection());
        query.prepare(QStringLiteral("SELECT * FROM vPeople WHERE ID=? LIMIT 1"));
        query.addBindValue(contactId);
        Exec(query, QStringLiteral("读取联系人失败"));
        found = query.next();
        if (found)
            contact = query.record();
    }
    const QStringList& placeholders = global.account.TSPeople;
    const QStringList& fields = global.account.TSPeopleF;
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

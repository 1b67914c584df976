#pragma once
// The batch send engine: an outgoing message becomes local rows (SMS, MMS,
// or the modem outbox SMSW), and the SMS and MMS rows are submitted one
// call per row with PP_SMSSend / PP_MMSSend, each row updated in place with
// its outcome.
//
// A row reaches the database only complete: Append* gathers its fields and
// Finish* writes them in one statement; a send writes its outcome in one
// statement. Whenever the process stops, every row is a draft, sent or
// failed. Database failures throw TTextError.
//
// GUI thread only: the send loop lets the event loop run between rows.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

enum class TSendTable { Sms, Mms, Modem };

// The rows of one send: those appended here, or rows already in the table
// (a resend from a list). After the appends it is the batch list the send
// loop walks.
class TSendRows {
public:
    explicit TSendRows(TSendTable table);
    TSendRows(TSendTable table, QList<qint64> ids);

    TSendTable table() const { return table_; }
    QString tableName() const;
    const QList<qint64>& ids() const { return ids_; }
    int count() const { return static_cast<int>(ids_.size()); }

    void first() { position_ = 0; }
    void next() { ++position_; }
    bool eof() const { return position_ >= count(); }
    int position() const { return position_; }
    qint64 currentId() const;

    // Used by the Append/Finish pairs: the row being gathered.
    void open(QVariantMap fields);
    QVariantMap& pending();
    bool isOpen() const { return open_; }
    // Writes the gathered row in one statement and adds it to the list.
    void post();

private:
    TSendTable table_;
    QList<qint64> ids_;
    int position_ = 0;
    QVariantMap pending_;
    bool open_ = false;
};

// Writes the drafts of one send in one transaction: a send of many rows
// (a personalised message) commits them at once, and an error or a stop
// before commit() leaves none of them. Sending starts after commit().
class TDraftWriting {
public:
    TDraftWriting();
    ~TDraftWriting();
    TDraftWriting(const TDraftWriting&) = delete;
    TDraftWriting& operator=(const TDraftWriting&) = delete;
    void commit();

private:
    bool open_ = false;
};

void AppendSmsRow(TSendRows& rows, const QString& content, const QString& delayTime, const QString& extCode);
void FinishSmsRow(TSendRows& rows, int numberCount, int billedCount, const QString& contactId,
                  const QString& names, const QString& numbers);
void AppendMmsRow(TSendRows& rows, const QByteArray& content, qint64 size, const QString& title,
                  const QString& extCode, const QString& delayTime);
void FinishMmsRow(TSendRows& rows, int numberCount, const QString& numbers, const QString& contactId,
                  const QString& names);
void AppendModemRow(TSendRows& rows, const QString& content, const QString& delayTime);
void FinishModemRow(TSendRows& rows, const QString& number, const QString& name, const QString& contactId);

// Names as stored: runs of ",," become ",", one trailing "," goes.
QString CleanNameList(const QString& names);

// The argument arrays of the two procedures, in the server's order.
QVariantList SmsSendParams(const QString& content, const QVariant& delayTime, const QString& extCode,
                           const QString& numbers);
QVariantList MmsSendParams(const QString& title, const QByteArray& content, qint64 size,
                           const QVariant& delayTime, const QString& extCode, const QString& numbers);

// Validates and submits the current row and records the outcome. True when
// the row reached the server call, false when it failed the content rule.
bool SendSmsRow(TSendRows& rows, int& success, int& failure);
bool SendMmsRow(TSendRows& rows, int& success, int& failure);

// What the send loop shows while it runs and how the operator stops it.
class TSendProgress {
public:
    virtual ~TSendProgress() = default;
    // Shown once before the first row: the bar's maximum.
    virtual void start(int maximum) = 0;
    // After each row: the bar's position and the status text.
    virtual void Process(int position, const QString& text) = 0;
    // True once the operator asked to stop; the rows not yet sent stay drafts.
    virtual bool cancelled() const { return false; }
};
// Makes the progress shown for a send of two rows or more (null = none).
using TSendProgressFactory = std::function<std::unique_ptr<TSendProgress>()>;
// The factory the windows install; empty until then.
TSendProgressFactory& SendProgressFactory();

struct TSendTotals {
    int total = 0;
    int success = 0;
    int failure = 0;
    bool cancelled = false;
};
// Submits every row from the first, one after another, and shows
// "发送N条记录,成功S,失败F" at the end, also when an error ends the loop.
TSendTotals SendSmsBatches(TSendRows& rows, const TSendProgressFactory& progress = SendProgressFactory());
TSendTotals SendMmsBatches(TSendRows& rows, const TSendProgressFactory& progress = SendProgressFactory());

// The text for one recipient: "<%手机号码%>" becomes the number and every
// other placeholder of the session (except "<%号码%>") the field of the
// contact (empty without a contact).
QString ReplacePersonalFields(const QString& text, const QString& number, const QString& contactId);

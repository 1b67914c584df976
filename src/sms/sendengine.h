#pragma once
// The message rows of a send: an outgoing message becomes local rows (SMS,
// MMS, or the modem outbox SMSW) and the arguments of the server's two send
// procedures. The loop that submits them is the send service
// (sms/sendservice.h).
//
// A row reaches the database only complete: Append* gathers its fields and
// Finish* writes them in one statement. Database failures throw TTextError.
//
// GUI thread only.
#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QSqlQuery;

enum class TSendTable { Sms, Mms, Modem };

// The states of an SMS or MMS row (sFlag; TID is the folder):
//   草稿     TID 0  written, not sent
//   发送中   TID 0  marked (and committed) just before its server call
//   结果未知 TID 0  its call failed after the request went out, or the
//                   client stopped during it: the server may have the batch
//   成功     TID 2  the server answered with a batch id
//   失败     TID 3  the server refused it, or the content rule did
// A row in flight or unknown is never sent again by itself: it is checked
// against the server's send logs first (sms/reconcile.h).
namespace SendState {
inline const QString kDraft = QStringLiteral("草稿");
inline const QString kInFlight = QStringLiteral("发送中");
inline const QString kUnknown = QStringLiteral("结果未知");
inline const QString kSent = QStringLiteral("成功");
inline const QString kFailed = QStringLiteral("失败");
constexpr int kFolderDraft = 0;
constexpr int kFolderSent = 2;
constexpr int kFolderFailed = 3;
} // namespace SendState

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

// The text for one recipient: "<%手机号码%>" becomes the number and every
// other placeholder of the session (except "<%号码%>") the field of the
// contact (empty without a contact).
QString ReplacePersonalFields(const QString& text, const QString& number, const QString& contactId);

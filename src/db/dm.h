#pragma once
// The data module: the one connection to the local database mms.db, the
// shared queries several windows bind to, the two statement operations, and
// the seeding of a logged-in account's own rows.
//
// Thread affinity: GUI thread. Its connection belongs to the thread that
// opened it; a worker thread opens a connection of its own to the same file
// and never uses Conn() or the shared queries.
#include "db/datamodel.h"

#include <QDateTime>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

class TGlobal;

class TDM : public QObject {
    Q_OBJECT
public:
    // Prepares the connection to DatabaseFileName() without opening it, then
    // calls InitServer.
    explicit TDM(TGlobal& global, QObject* parent = nullptr);
    ~TDM() override;
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // Configures the remote channel from the settings object.
    void InitServer();

    // The local connection every query of the GUI thread uses.
    QSqlDatabase Conn() const;
    static QString ConnectionName();
    bool IsOpen() const;
    // Opens the database, creating it from the built-in script when the file
    // is missing. No rows are seeded. False with the reason in LastError().
    bool OpenConnection();
    // Closes the shared queries and the connection.
    void CloseConnection();
    QString LastError() const { return lastError_; }

    // Runs a statement without rows; the number of rows affected, or -99 on
    // an error (no message).
    int ExecSql(const QString& sql, const QVariantList& params = {});
    // The first column of the one row the query yields; null when it yields
    // no row, more than one row, or fails.
    QVariant GetValue(const QString& sql, const QVariantList& params = {});

    // After a login: reopens the database and makes sure the account of
    // Global()->session.UID has its own rows, then SetParam and SetQPeopleFld. On
    // failure tells the operator "连接数据库失败,…" and returns false.
    bool SetData();
    // Loads NoticeBackup, AutoRev and AutoRevTime of the account.
    void SetParam();
    // Rebuilds the personal-field lists TSPeople / TSPeopleF.
    void SetQPeopleFld();

    // Shared queries, open on the account's rows after SetData.
    TDataSetModel* QPeopleCat = nullptr; // PeopleCat of the account, by ID
    TDataSetModel* QxCust = nullptr;     // xCust of the account; record filter "TID=1" after SetQPeopleFld
    TDataSetModel* QLetterCat = nullptr; // LetterCat of the account and the shared ones ("-1"), by ID
    TDataSetModel* QxSetting = nullptr;  // xSetting of the account
    TDataSetModel* QFilterWord = nullptr;
    TDataSetModel* TblxFld = nullptr; // xFld, all rows

    // A connection of its own for another thread (the modem worker) on the
    // same file. Call from that thread; close it there before it ends.
    static QSqlDatabase OpenThreadConnection(const QString& name, QString* errorText = nullptr);
    static void CloseThreadConnection(const QString& name);

    // Says that rows of these tables were written ("SMS", "People", …); the
    // open lists that read one of them follow.
    void NoteTablesChanged(const QStringList& tables) { emit tablesChanged(tables); }

signals:
    void tablesChanged(const QStringList& tables);

private:
    bool CreateDatabase(const QString& file);
    void UpgradeDatabase();
    void SeedReportNodes();
    void SeedGroups(const QString& uid);
    void SeedLetterCat(const QString& uid);
    void Check(bool ok, const QString& what);
    QString Literal(const QVariant& value) const;

    TGlobal& global_;
    QString lastError_;
};

// The process-wide data module (null before it is created and after it is freed).
TDM* DM();
// The data module's open connection; throws TTextError "数据库没有打开" when
// there is no data module or its database is closed.
QSqlDatabase OpenedConnection();

// The automatic-receive interval (minutes) from its stored text: 10 when it
// is no whole number, otherwise clamped to 0 (off) … 1440 (once a day).
int AutoRevTimeFromText(const QString& text);
constexpr int kMaxAutoRevTime = 1440;

// Dates and times as the database stores them: "yyyy-MM-dd HH:mm:ss" and "yyyy-MM-dd".
QString ToDbDateTime(const QDateTime& value);
QString ToDbDate(const QDate& value);
// Reads a stored date or date and time ("T" or blank between them); invalid when empty.
QDateTime FromDbDateTime(const QVariant& value);

// The SQL script that creates an empty database with its delivered rows.
QString SchemaScript();
// Splits a script into statements at the semicolons outside quotes and comments.
QStringList SplitSqlScript(const QString& script);

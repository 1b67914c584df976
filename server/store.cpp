/*
 * Keeps the server's database: a pool of connections to a SQLite file or a PostgreSQL URL, the
 * schema they share, and the ids of queued batches. The TServerStore constructor opens the first
 * connection and builds the schema on it. Lock() then lends out idle connections or opens new ones
 * up to a limit, and the TLockedDb it returns hands its connection back through release() when
 * destroyed. TTransaction pairs a begin with a commit, or with a rollback when commit is not
 * reached, and CreateSchema does all its work inside one. Batch ids come from the two queue tables
 * in kBatchTables; LastBatchId reads their sequences and KeepBatchIdsAbove raises them.
 */
#include "server/store.h"

#include "server/postgres.h"
#include "server/sqlite.h"

#include <algorithm>

namespace {
// The queues of submitted batches. A batch's id is its row's, and SQLite
// hands out an id again once the highest row is gone unless the key says
// AUTOINCREMENT: then the highest id ever used is kept in sqlite_sequence.
struct TBatchTable {
    // Table name, used in SQL text and as the key for sqlite_sequence and pg_get_serial_sequence.
    const char* name;
    const char* sendTable; // where the batch's numbers go, under BatchID
    // Column list placed inside CREATE TABLE name(...), both for a new database and when an old
    // queue is rebuilt, so both get the same shape.
    const char* columns;
};
// The SMS queue and the MMS queue; every function here that handles batch ids or queue tables
// loops over both entries.
const TBatchTable kBatchTables[] = {
    {"PX_SMSTMP", "PX_SEND",
     "ID INTEGER PRIMARY KEY AUTOINCREMENT, CorpID TEXT NOT NULL COLLATE NOCASE, Phones TEXT NOT NULL,\n"
     "  sContent TEXT NOT NULL, Flag INTEGER NOT NULL DEFAULT 1, AFLAG INTEGER NOT NULL DEFAULT 0,\n"
     "  createdate DATETIME NOT NULL, DelayDate DATETIME, ExtCode TEXT NOT NULL DEFAULT '', Port INTEGER,\n"
     "  PhoneCount INTEGER NOT NULL, FeeEach INTEGER NOT NULL, SentCount INTEGER NOT NULL DEFAULT 0"},
    {"PX_MMSTMP", "PX_SENDMMS",
     "ID INTEGER PRIMARY KEY AUTOINCREMENT, CorpID TEXT NOT NULL COLLATE NOCASE, Phones TEXT NOT NULL,\n"
     "  sTitle TEXT NOT NULL, bContent BLOB, iLen INTEGER NOT NULL, Digest TEXT NOT NULL,\n"
     "  Flag INTEGER NOT NULL DEFAULT 1, AFLAG INTEGER NOT NULL DEFAULT 0, createdate DATETIME NOT NULL,\n"
     "  DelayDate DATETIME, ExtCode TEXT NOT NULL DEFAULT '', Port INTEGER, PhoneCount INTEGER NOT NULL,\n"
     "  SentCount INTEGER NOT NULL DEFAULT 0"},
};

// Raises the highest id a table with AUTOINCREMENT has handed out; one row
// is left for the table, whatever was there before.
void RaiseSequence(TServerDb& db, const QString& table, qint64 id) {
    // max() gives NULL when the table has no row yet, and toLongLong() turns that into 0; max also
    // copes with several rows for one name, since sqlite_sequence has no unique key.
    const qint64 seq =
        QueryValue(db, QStringLiteral("SELECT max(seq) FROM sqlite_sequence WHERE name=?1"), {table})
            .toLongLong();
    // Deleting and then inserting leaves exactly one row, and std::max never lowers it: with seq
    // 40 and id 25 the row stays 40, while with id 90 it becomes 90 and the next AUTOINCREMENT id
    // is at least 91.
    ExecSql(db, QStringLiteral("DELETE FROM sqlite_sequence WHERE name=?1"), {table});
    ExecSql(db, QStringLiteral("INSERT INTO sqlite_sequence(name,seq) VALUES(?1,?2)"),
            {table, std::max(seq, id)});
}

QStringList ColumnNames(TServerDb& db, const QString& table) {
    QStringList names;
    TSqlQuery columns(db, QStringLiteral("PRAGMA table_info(%1)").arg(table));
    while (columns.next())
        names << columns.textValue(1);
    return names;
}

// A queue made before its ids were kept is made anew with AUTOINCREMENT,
// its rows copied, and its sequence started above every id it handed out:
// the queued ones and those its sent numbers still carry.
void KeepBatchIds(TServerDb& db, const TBatchTable& table) {
    const QString name = QLatin1String(table.name);
    const QString sql =
        QueryValue(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name=?1"), {name})
            .toString();
    // The stored CREATE statement is the only record of whether the key was declared
    // AUTOINCREMENT; a table already rebuilt, or made by SchemaSql on a new database, stops here.
    if (sql.contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive))
        return;
    // The new table is made from the current column list, so it gets the AUTOINCREMENT key and any
    // columns the old one lacks.
    const QString fresh = name + QStringLiteral("_new");
    db.exec(QStringLiteral("CREATE TABLE %1(%2)").arg(fresh, QLatin1String(table.columns)));
    const QStringList wanted = ColumnNames(db, fresh);
    // Only columns present in both tables are copied, compared without case; old columns no longer
    // listed are dropped, and new ones take their defaults.
    QStringList copied;
    for (const QString& column : ColumnNames(db, name))
        if (wanted.contains(column, Qt::CaseInsensitive))
            copied << column;
    // Copy, drop and rename run together inside CreateSchema's transaction, so a failure rolls the
    // rebuild back along with the rest of the schema.
    db.exec(
        QStringLiteral("INSERT INTO %1(%2) SELECT %2 FROM %3; DROP TABLE %3; ALTER TABLE %1 RENAME TO %3;")
            .arg(fresh, copied.join(u','), name));
    // The sequence starts at the larger of the queue's highest ID and the highest BatchID in its
    // send table, because a sent batch's queue row may be gone; e.g. max(ID) 12 and max(BatchID)
    // 57 give 57, and coalesce makes an empty table count as 0.
    const qint64 last = QueryValue(db, QStringLiteral("SELECT max(coalesce((SELECT max(ID) FROM %1),0),"
                                                      "coalesce((SELECT max(BatchID) FROM %2),0))")
                                           .arg(name, QLatin1String(table.sendTable)))
                            .toLongLong();
    RaiseSequence(db, name, last);
}
} // namespace

// Returns the largest value over both queues of the sequence and max(ID); an empty queue with an
// unused sequence contributes 0, so a new database gives 0.
qint64 LastBatchId(TServerDb& db) {
    qint64 last = 0;
    const bool postgres = db.dialect() == TDbDialect::Postgres;
    for (const TBatchTable& table : kBatchTables) {
        const QString name = QLatin1String(table.name);
        // In PostgreSQL an insert with an explicit ID does not advance the sequence, and in SQLite
        // a table may have no sqlite_sequence row yet, so max(ID) is read as well.
        const QString handedOut =
            postgres
                ? QStringLiteral("SELECT pg_sequence_last_value(pg_get_serial_sequence(?1,'id')::regclass)")
                : QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name=?1");
        // Example: a sequence at 57 with rows up to 12 in one queue, and a sequence at 30 with
        // rows up to 31 in the other, gives 57.
        last = std::max({last, QueryValue(db, handedOut, {name}).toLongLong(),
                         QueryValue(db, QStringLiteral("SELECT max(ID) FROM %1").arg(name)).toLongLong()});
    }
    return last;
}

// Never lowers a sequence: each queue's sequence ends at the largest of id and what that queue
// already handed out.
void KeepBatchIdsAbove(TServerDb& db, qint64 id) {
    for (const TBatchTable& table : kBatchTables) {
        const QString name = QLatin1String(table.name);
        // greatest() keeps the value at least 1, the lowest a default sequence accepts, and no
        // lower than the last value; with id 500 and last value 57 it sets 500, so the next batch
        // gets 501. QueryValue runs it because setval is a SELECT, and its result is unused.
        if (db.dialect() == TDbDialect::Postgres)
            QueryValue(
                db,
                QStringLiteral("SELECT setval(pg_get_serial_sequence(?1,'id'), greatest(?2, 1, coalesce("
                               "pg_sequence_last_value(pg_get_serial_sequence(?1,'id')::regclass), 0)))"),
                {name, id});
        else
            RaiseSequence(db, name, id);
    }
}

namespace {
// Current rows (LogNo 0), the day's archive "日志" (1) and the old archive
// "日志2" (2) of one send table, as the views the client selects from.
QString LogViews(const QString& prefix, const QString& table, const QString& columns) {
    // Builds three CREATE VIEW statements named prefix, prefix_LOG and prefix_LOG2, filtering the
    // table on LogNo 0, 1 and 2 (the suffix's index); e.g. vPX_SENDA_LOG selects the columns from
    // PX_SEND WHERE LogNo=1.
    QString sql;
    const QStringList suffixes{QString(), QStringLiteral("_LOG"), QStringLiteral("_LOG2")};
    // .arg(i) is a separate call because the multi-argument arg() takes only strings; it fills %5,
    // the one placeholder left.
    for (int i = 0; i < suffixes.size(); ++i)
        sql += QStringLiteral("CREATE VIEW IF NOT EXISTS %1%2 AS SELECT %3 FROM %4 WHERE LogNo=%5;\n")
                   .arg(prefix, suffixes.at(i), columns, table)
                   .arg(i);
    return sql;
}
} // namespace

// A moved-from TLockedDb has a null db_, so only the last owner hands the connection back.
TLockedDb::~TLockedDb() {
    if (db_)
        store_->release(db_);
}

// SQLite gets a limit of one connection whatever connections says; PostgreSQL gets at least one,
// so connections 0 still allows one. limit_ can read dialect_ only because dialect_ is declared
// before it. A failed connect or schema step throws out of the constructor.
TServerStore::TServerStore(const QString& location, int connections)
    : location_(location), dialect_(IsPostgresUrl(location) ? TDbDialect::Postgres : TDbDialect::Sqlite),
      limit_(dialect_ == TDbDialect::Sqlite ? 1 : std::max(connections, 1)) {
    all_.push_back(ConnectDb(location_));
    idle_.push_back(all_.back().get());
    CreateSchema(*all_.back());
}

TServerStore::~TServerStore() = default;

// Chooses the backend by the location's form alone: anything IsPostgresUrl rejects is opened as a
// SQLite file.
std::unique_ptr<TServerDb> ConnectDb(const QString& location) {
    if (IsPostgresUrl(location))
        return std::make_unique<TPostgresDb>(location);
    return std::make_unique<TSqliteDb>(location);
}

TLockedDb TServerStore::Lock() {
    std::unique_lock<std::mutex> lock(mutex_);
    // opening_ counts connects in progress, so with limit 16, 15 open and one being opened, a
    // further caller waits instead of making a 17th.
    freed_.wait(lock, [this] { return !idle_.empty() || static_cast<int>(all_.size()) + opening_ < limit_; });
    if (!idle_.empty()) {
        // Idle connections are reused last in, first out.
        TServerDb* db = idle_.back();
        idle_.pop_back();
        return TLockedDb(*this, *db);
    }
    // A new connection is made outside the lock; the others stay usable.
    ++opening_;
    lock.unlock();
    std::unique_ptr<TServerDb> fresh;
    try {
        fresh = ConnectDb(location_);
    } catch (...) {
        // On a failed connect, the slot reserved by opening_ is given back and one waiter is
        // woken, since its wait condition may now hold; the error then reaches the caller.
        lock.lock();
        --opening_;
        freed_.notify_one();
        throw;
    }
    lock.lock();
    --opening_;
    // A new connection goes straight to the caller and joins idle_ only when released; all_ owns
    // every connection until the store is destroyed.
    all_.push_back(std::move(fresh));
    return TLockedDb(*this, *all_.back());
}

void TServerStore::release(TServerDb* db) {
    try {
        // settle() runs while this caller still owns the connection, before it is listed as idle,
        // so no other caller can get it mid-settle.
        db->settle();
    } catch (const TServerError&) {
        // A connection that cannot be settled is reset on its next use.
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(db);
    }
    // Notified after the mutex is released; one waiter is enough, since one connection was freed.
    freed_.notify_one();
}

TTransaction::TTransaction(TServerDb& db) : db_(db) {
    db_.begin();
}

// A failed ROLLBACK is swallowed so that the destructor never throws, even while another exception
// is unwinding.
TTransaction::~TTransaction() {
    if (!done_) {
        try {
            db_.exec(QStringLiteral("ROLLBACK"));
        } catch (const TServerError&) {
        }
    }
}

// done_ is set only after COMMIT returns, so a COMMIT that throws still gets the destructor's
// ROLLBACK.
void TTransaction::commit() {
    db_.exec(QStringLiteral("COMMIT"));
    done_ = true;
}

QString SchemaSql() {
    // Every statement is IF NOT EXISTS or ON CONFLICT DO NOTHING, so the script can run on every
    // start: existing tables keep their columns and data, and an existing MAXNO setting keeps its
    // value.
    QString sql = QStringLiteral(R"SQL(
CREATE TABLE IF NOT EXISTS Account(
  CorpID TEXT PRIMARY KEY COLLATE NOCASE,
  Cell TEXT NOT NULL DEFAULT '',
  PwdX TEXT NOT NULL,
  Balance INTEGER NOT NULL DEFAULT 0,
  MmsBalance INTEGER NOT NULL DEFAULT 0,
  SMSCount INTEGER NOT NULL DEFAULT 0,
  Mmscount INTEGER NOT NULL DEFAULT 0,
  SHCount INTEGER NOT NULL DEFAULT 0,
  MMSSHCount INTEGER NOT NULL DEFAULT 0,
  FeeCount INTEGER NOT NULL DEFAULT 70,
  FeeCountLong INTEGER NOT NULL DEFAULT 67,
  IsQM INTEGER NOT NULL DEFAULT 0,
  QM TEXT NOT NULL DEFAULT '',
  CanReport INTEGER NOT NULL DEFAULT 1,
  HidePhone INTEGER NOT NULL DEFAULT 0,
  Flag INTEGER NOT NULL DEFAULT 1,
  CorpNameReg TEXT NOT NULL DEFAULT '',
  LinkManReg TEXT NOT NULL DEFAULT '',
  TelReg TEXT NOT NULL DEFAULT '',
  MobileReg TEXT NOT NULL DEFAULT '',
  EmailReg TEXT NOT NULL DEFAULT '',
  MemoReg TEXT NOT NULL DEFAULT '',
  CreateDate DATETIME NOT NULL DEFAULT (datetime('now','localtime')));
CREATE INDEX IF NOT EXISTS Account_Cell ON Account(Cell);
CREATE TABLE IF NOT EXISTS xSetting(sName TEXT PRIMARY KEY COLLATE NOCASE, iValue INTEGER, sValue TEXT);
INSERT INTO xSetting(sName,iValue) VALUES('MAXNO',5000) ON CONFLICT DO NOTHING;
CREATE TABLE IF NOT EXISTS PX_keyword(ID INTEGER PRIMARY KEY, keyWord TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS PX_SMSGET(ID INTEGER PRIMARY KEY, CorpID TEXT NOT NULL COLLATE NOCASE,
  Flag INTEGER NOT NULL DEFAULT 0, Phone TEXT NOT NULL, sContent TEXT NOT NULL DEFAULT '',
  SendDate DATETIME, iDate DATETIME NOT NULL, FixCode TEXT, ExtCode TEXT);
CREATE INDEX IF NOT EXISTS PX_SMSGET_Corp ON PX_SMSGET(CorpID, Flag);
CREATE TABLE IF NOT EXISTS PX_MMSGET(ID INTEGER PRIMARY KEY, CorpID TEXT NOT NULL COLLATE NOCASE,
  Flag INTEGER NOT NULL DEFAULT 0, Phone TEXT NOT NULL, sTitle TEXT NOT NULL DEFAULT '', bContent BLOB,
  iLen INTEGER NOT NULL DEFAULT 0, SendDate DATETIME, iDate DATETIME NOT NULL, FixCode TEXT, ExtCode TEXT);
CREATE INDEX IF NOT EXISTS PX_MMSGET_Corp ON PX_MMSGET(CorpID, Flag);
CREATE TABLE IF NOT EXISTS PX_ContentType(ID INTEGER PRIMARY KEY, CorpID TEXT NOT NULL COLLATE NOCASE,
  sType TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS PX_Content(ID INTEGER PRIMARY KEY,
  TID INTEGER NOT NULL REFERENCES PX_ContentType(ID) ON DELETE CASCADE, Content TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS PX_Group(ID INTEGER PRIMARY KEY, CorpID TEXT NOT NULL COLLATE NOCASE,
  GroupName TEXT NOT NULL, FatherID INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS PX_Group_Corp ON PX_Group(CorpID);
CREATE TABLE IF NOT EXISTS PX_PHONE(ID INTEGER PRIMARY KEY, CorpID TEXT NOT NULL COLLATE NOCASE,
  GroupID INTEGER NOT NULL, Phone TEXT NOT NULL, PhoneName TEXT NOT NULL DEFAULT '', sex TEXT NOT NULL DEFAULT '',
  birthday TEXT NOT NULL DEFAULT '', workPhone TEXT NOT NULL DEFAULT '', comPany TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '', qq TEXT NOT NULL DEFAULT '',
  Remarks TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS PX_PHONE_Corp ON PX_PHONE(CorpID, GroupID);
CREATE VIEW IF NOT EXISTS vPX_PHONE AS
  SELECT ID,CorpID,GroupID,Phone,PhoneName,sex,birthday,workPhone,comPany,address,email,qq,Remarks FROM PX_PHONE;
CREATE TABLE IF NOT EXISTS PX_SEND(ID INTEGER PRIMARY KEY, BatchID INTEGER NOT NULL,
  CorpID TEXT NOT NULL COLLATE NOCASE, Phone TEXT NOT NULL, sContent TEXT NOT NULL, Flag INTEGER NOT NULL,
  Status TEXT NOT NULL DEFAULT '', AFLAG INTEGER NOT NULL DEFAULT 0, createdate DATETIME NOT NULL,
  sendDate DATETIME, DelayDate DATETIME, ReportFlag INTEGER NOT NULL DEFAULT 0, Report TEXT NOT NULL DEFAULT '',
  ReportDate DATETIME, Fee INTEGER NOT NULL DEFAULT 0, ExtCode TEXT NOT NULL DEFAULT '',
  LogNo INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS PX_SEND_Corp ON PX_SEND(CorpID, LogNo);
CREATE INDEX IF NOT EXISTS PX_SEND_Report ON PX_SEND(ReportFlag, Flag);
-- The rows waiting for their delivery report, in key order.
CREATE INDEX IF NOT EXISTS PX_SEND_Due ON PX_SEND(ID) WHERE ReportFlag=0;
CREATE INDEX IF NOT EXISTS PX_SEND_Age ON PX_SEND(LogNo, createdate);
CREATE TABLE IF NOT EXISTS PX_SENDMMS(ID INTEGER PRIMARY KEY, BatchID INTEGER NOT NULL,
  CorpID TEXT NOT NULL COLLATE NOCASE, Phone TEXT NOT NULL, sTitle TEXT NOT NULL, iLen INTEGER NOT NULL,
  Flag INTEGER NOT NULL, Status TEXT NOT NULL DEFAULT '', AFLAG INTEGER NOT NULL DEFAULT 0,
  createdate DATETIME NOT NULL, sendDate DATETIME, DelayDate DATETIME, ReportFlag INTEGER NOT NULL DEFAULT 0,
  Report TEXT NOT NULL DEFAULT '', ReportDate DATETIME, Fee INTEGER NOT NULL DEFAULT 0,
  ExtCode TEXT NOT NULL DEFAULT '', LogNo INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS PX_SENDMMS_Corp ON PX_SENDMMS(CorpID, LogNo);
CREATE INDEX IF NOT EXISTS PX_SENDMMS_Report ON PX_SENDMMS(ReportFlag, Flag);
CREATE INDEX IF NOT EXISTS PX_SENDMMS_Due ON PX_SENDMMS(ID) WHERE ReportFlag=0;
CREATE INDEX IF NOT EXISTS PX_SENDMMS_Age ON PX_SENDMMS(LogNo, createdate);
CREATE TABLE IF NOT EXISTS PX_BOOKS(ID INTEGER PRIMARY KEY, CorpID TEXT NOT NULL COLLATE NOCASE,
  Flag INTEGER NOT NULL, iDate DATETIME NOT NULL, SMS INTEGER NOT NULL DEFAULT 0, NowSms INTEGER NOT NULL DEFAULT 0,
  MMS INTEGER NOT NULL DEFAULT 0, NowMms INTEGER NOT NULL DEFAULT 0, Memo TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS PX_BOOKS_Corp ON PX_BOOKS(CorpID);
CREATE TABLE IF NOT EXISTS PX_SUM(ID INTEGER PRIMARY KEY, CorpID TEXT NOT NULL COLLATE NOCASE,
  iDate DATE NOT NULL, SmsBatch INTEGER NOT NULL DEFAULT 0, SmsOne INTEGER NOT NULL DEFAULT 0,
  MmsOne INTEGER NOT NULL DEFAULT 0, MmsBatch INTEGER NOT NULL DEFAULT 0, NowSms INTEGER NOT NULL DEFAULT 0,
  NowMms INTEGER NOT NULL DEFAULT 0, UNIQUE(CorpID, iDate));
CREATE TABLE IF NOT EXISTS PX_CARD(CardNo TEXT PRIMARY KEY, PwdX TEXT NOT NULL, Amount INTEGER NOT NULL,
  UsedBy TEXT, UsedDate DATETIME, UsedKind INTEGER);
CREATE TABLE IF NOT EXISTS WnSession(Token TEXT PRIMARY KEY, CorpID TEXT NOT NULL COLLATE NOCASE,
  LastUse INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS WnSession_Corp ON WnSession(CorpID, LastUse);
CREATE INDEX IF NOT EXISTS WnSession_Use ON WnSession(LastUse);
CREATE TABLE IF NOT EXISTS WnAttempt(Name TEXT PRIMARY KEY, Failures INTEGER NOT NULL,
  LockedUntil INTEGER NOT NULL DEFAULT 0, LastFailure INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS WnAttempt_Last ON WnAttempt(LastFailure);
)SQL");
    // The A views carry the sending columns (Flag, Status, ExtCode) and the B views the report
    // columns (Report, ReportFlag, ReportDate); each prefix gives three views, twelve in all.
    sql += LogViews(QStringLiteral("vPX_SENDA"), QStringLiteral("PX_SEND"),
                    QStringLiteral("ID,BatchID,CorpID,Phone,sContent,Flag,Status,AFLAG,createdate,sendDate,"
                                   "DelayDate,ExtCode"));
    sql += LogViews(QStringLiteral("vPX_SENDB"), QStringLiteral("PX_SEND"),
                    QStringLiteral("ID,BatchID,CorpID,Phone,sContent,AFLAG,createdate,sendDate,ReportDate,"
                                   "DelayDate,Report,ReportFlag"));
    sql +=
        LogViews(QStringLiteral("vPX_SENDMMSA"), QStringLiteral("PX_SENDMMS"),
                 QStringLiteral("ID,BatchID,CorpID,Phone,sTitle,iLen,Flag,Status,AFLAG,createdate,sendDate,"
                                "DelayDate,ExtCode"));
    sql += LogViews(QStringLiteral("vPX_SENDMMSB"), QStringLiteral("PX_SENDMMS"),
                    QStringLiteral("ID,BatchID,CorpID,Phone,sTitle,iLen,AFLAG,createdate,sendDate,ReportDate,"
                                   "DelayDate,Report,ReportFlag"));
    // The queues come last, from kBatchTables, so a new database already has the AUTOINCREMENT
    // keys that KeepBatchIds looks for and leaves alone.
    for (const TBatchTable& table : kBatchTables)
        sql += QStringLiteral("CREATE TABLE IF NOT EXISTS %1(%2);\n")
                   .arg(QLatin1String(table.name), QLatin1String(table.columns));
    return sql;
}

// Runs the whole schema in one transaction, along with the queue rebuilds on SQLite, so a failure
// leaves the database as it was.
void CreateSchema(TServerDb& db) {
    TTransaction transaction(db);
    // The transaction-scoped advisory lock below is held until commit or rollback.
    if (db.dialect() == TDbDialect::Postgres) {
        // Instances that start together make the schema one after the other.
        db.exec(QStringLiteral("SELECT pg_advisory_xact_lock(2026121401)"));
        // PostgresSchema translates the SQLite script; the queue rebuild is not run here, as the
        // ids come from sequences.
        db.exec(PostgresSchema(SchemaSql()));
    } else {
        db.exec(SchemaSql());
        // Runs after the script, so both queue tables exist when KeepBatchIds reads their CREATE
        // statements.
        for (const TBatchTable& table : kBatchTables)
            KeepBatchIds(db, table);
    }
    transaction.commit();
}

#include "server/store.h"

namespace {
// Current rows (LogNo 0), the day's archive "日志" (1) and the old archive
// "日志2" (2) of one send table, as the views the client selects from.
QString LogViews(const QString& prefix, const QString& table, const QString& columns) {
    QString sql;
    const QStringList suffixes{QString(), QStringLiteral("_LOG"), QStringLiteral("_LOG2")};
    for (int i = 0; i < suffixes.size(); ++i)
        sql += QStringLiteral("CREATE VIEW IF NOT EXISTS %1%2 AS SELECT %3 FROM %4 WHERE LogNo=%5;\n")
                   .arg(prefix, suffixes.at(i), columns, table)
                   .arg(i);
    return sql;
}
} // namespace

TServerStore::TServerStore(const QString& fileName) : db_(fileName) {
    CreateSchema(db_);
}

TTransaction::TTransaction(TSqliteDb& db) : db_(db) {
    db_.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

TTransaction::~TTransaction() {
    if (!done_) {
        try {
            db_.exec(QStringLiteral("ROLLBACK"));
        } catch (const TServerError&) {
        }
    }
}

void TTransaction::commit() {
    db_.exec(QStringLiteral("COMMIT"));
    done_ = true;
}

void CreateSchema(TSqliteDb& db) {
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
INSERT OR IGNORE INTO xSetting(sName,iValue) VALUES('MAXNO',5000);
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
CREATE TABLE IF NOT EXISTS PX_SMSTMP(ID INTEGER PRIMARY KEY, CorpID TEXT NOT NULL COLLATE NOCASE,
  Phones TEXT NOT NULL, sContent TEXT NOT NULL, Flag INTEGER NOT NULL DEFAULT 1, AFLAG INTEGER NOT NULL DEFAULT 0,
  createdate DATETIME NOT NULL, DelayDate DATETIME, ExtCode TEXT NOT NULL DEFAULT '', Port INTEGER,
  PhoneCount INTEGER NOT NULL, FeeEach INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS PX_MMSTMP(ID INTEGER PRIMARY KEY, CorpID TEXT NOT NULL COLLATE NOCASE,
  Phones TEXT NOT NULL, sTitle TEXT NOT NULL, bContent BLOB, iLen INTEGER NOT NULL, Digest TEXT NOT NULL,
  Flag INTEGER NOT NULL DEFAULT 1, AFLAG INTEGER NOT NULL DEFAULT 0, createdate DATETIME NOT NULL,
  DelayDate DATETIME, ExtCode TEXT NOT NULL DEFAULT '', Port INTEGER, PhoneCount INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS PX_SEND(ID INTEGER PRIMARY KEY, BatchID INTEGER NOT NULL,
  CorpID TEXT NOT NULL COLLATE NOCASE, Phone TEXT NOT NULL, sContent TEXT NOT NULL, Flag INTEGER NOT NULL,
  Status TEXT NOT NULL DEFAULT '', AFLAG INTEGER NOT NULL DEFAULT 0, createdate DATETIME NOT NULL,
  sendDate DATETIME, DelayDate DATETIME, ReportFlag INTEGER NOT NULL DEFAULT 0, Report TEXT NOT NULL DEFAULT '',
  ReportDate DATETIME, Fee INTEGER NOT NULL DEFAULT 0, ExtCode TEXT NOT NULL DEFAULT '',
  LogNo INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS PX_SEND_Corp ON PX_SEND(CorpID, LogNo);
CREATE INDEX IF NOT EXISTS PX_SEND_Report ON PX_SEND(ReportFlag, Flag);
CREATE INDEX IF NOT EXISTS PX_SEND_Age ON PX_SEND(LogNo, createdate);
CREATE TABLE IF NOT EXISTS PX_SENDMMS(ID INTEGER PRIMARY KEY, BatchID INTEGER NOT NULL,
  CorpID TEXT NOT NULL COLLATE NOCASE, Phone TEXT NOT NULL, sTitle TEXT NOT NULL, iLen INTEGER NOT NULL,
  Flag INTEGER NOT NULL, Status TEXT NOT NULL DEFAULT '', AFLAG INTEGER NOT NULL DEFAULT 0,
  createdate DATETIME NOT NULL, sendDate DATETIME, DelayDate DATETIME, ReportFlag INTEGER NOT NULL DEFAULT 0,
  Report TEXT NOT NULL DEFAULT '', ReportDate DATETIME, Fee INTEGER NOT NULL DEFAULT 0,
  ExtCode TEXT NOT NULL DEFAULT '', LogNo INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS PX_SENDMMS_Corp ON PX_SENDMMS(CorpID, LogNo);
CREATE INDEX IF NOT EXISTS PX_SENDMMS_Report ON PX_SENDMMS(ReportFlag, Flag);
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
)SQL");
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
    TTransaction transaction(db);
    db.exec(sql);
    // Databases made before big batches went out in slices lack the column
    // that keeps a batch's place.
    for (const char* table : {"PX_SMSTMP", "PX_MMSTMP"}) {
        bool present = false;
        TSqlQuery columns(db, QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table)));
        while (columns.next())
            present = present || columns.textValue(1) == QLatin1String("SentCount");
        if (!present)
            db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN SentCount INTEGER NOT NULL DEFAULT 0")
                        .arg(QLatin1String(table)));
    }
    transaction.commit();
}

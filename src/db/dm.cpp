/*
 * Owns the client's main SQLite connection, the six account-scoped table models bound to it, and
 * the single instance that DM() returns. SetData is the entry point once the session's UID is
 * known. It opens or creates the file, upgrades its schema, seeds the account's defaults, opens
 * each model filtered to the account, and loads account settings into the global state. Worker
 * threads get separate connections through OpenThreadConnection. These also get WAL, the busy
 * timeout and the search trigger, which lets them write while the GUI reads. Free functions
 * convert dates to and from the database's text form and split the schema script into statements.
 */
#include "db/dm.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/prompter.h"
#include "common/sqlfunctions.h"
#include "common/text.h"
#include "db/maintenance.h"
#include "db/searchindex.h"
#include "remote/remotecall.h"
#include "session/global.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Set at the end of the constructor, and cleared by the destructor only if it still points at that
// object.
TDM* instance = nullptr;

const QString kMainConnection = QStringLiteral("wren-mms");

// Milliseconds a statement waits for a lock held by the other thread's connection.
constexpr int kBusyTimeoutMs = 5000;

struct TDbError : TTextError {
    using TTextError::TTextError;
};

// Only registers the connection; it is opened later. The busy timeout makes a statement wait for
// another connection's lock instead of failing at once.
QSqlDatabase AddConnection(const QString& name, const QString& file) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    return db;
}

// Write-ahead logging lets the modem worker write while the GUI reads a long
// list; backups and compaction copy with VACUUM INTO, which sees a consistent state.
// Each connection also gets the client's SQL functions and, with them, its
// own trigger that keeps the contact search index on every write of a contact.
bool PrepareConnection(QSqlDatabase& db, QString* errorText) {
    if (!RegisterSqlFunctions(db, errorText))
        return false;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !query.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(kBusyTimeoutMs))) {
        if (errorText)
            *errorText = query.lastError().text();
        return false;
    }
    return KeepContactSearch(db, errorText);
}

// Parameters bind by position, in list order, to the statement's ? marks. Returns false on a
// prepare or execute failure.
bool BindAndExec(QSqlQuery& query, const QString& sql, const QVariantList& params) {
    if (!query.prepare(sql))
        return false;
    for (const QVariant& param : params)
        query.addBindValue(param);
    return query.exec();
}

} // namespace

TDM* DM() {
    return instance;
}

// Throws instead of handing out a closed connection.
QSqlDatabase OpenedConnection() {
    if (!instance || !instance->IsOpen())
        throw TTextError(QStringLiteral("数据库没有打开"));
    return instance->Conn();
}

TDM::TDM(TGlobal& global, QObject* parent) : QObject(parent), global_(global) {
    // Any earlier registration under the main name is dropped, so the connection is made afresh
    // for the current database file.
    CloseConnection();
    if (QSqlDatabase::contains(kMainConnection))
        QSqlDatabase::removeDatabase(kMainConnection);
    AddConnection(kMainConnection, DatabaseFileName());
    const QSqlDatabase db = Conn();
    QPeopleCat = new TDataSetModel(this, db);
    QxCust = new TDataSetModel(this, db);
    QLetterCat = new TDataSetModel(this, db);
    QxSetting = new TDataSetModel(this, db);
    QFilterWord = new TDataSetModel(this, db);
    TblxFld = new TDataSetModel(this, db);
    instance = this;
    // InitServer runs after instance is set.
    InitServer();
}

TDM::~TDM() {
    // The connection is closed before the models are deleted. removeDatabase comes last, once no
    // model holds a copy of the connection.
    CloseConnection();
    delete QPeopleCat;
    delete QxCust;
    delete QLetterCat;
    delete QxSetting;
    delete QFilterWord;
    delete TblxFld;
    QPeopleCat = QxCust = QLetterCat = QxSetting = QFilterWord = TblxFld = nullptr;
    QSqlDatabase::removeDatabase(kMainConnection);
    if (instance == this)
        instance = nullptr;
}

void TDM::InitServer() {
    ::InitServer(global_);
}

QString TDM::ConnectionName() {
    return kMainConnection;
}

QSqlDatabase TDM::Conn() const {
    // false: looking the connection up never opens it; only OpenConnection does.
    return QSqlDatabase::database(kMainConnection, false);
}

bool TDM::IsOpen() const {
    return Conn().isOpen();
}

bool TDM::OpenConnection() {
    CloseConnection();
    lastError_.clear();
    const QString file = DatabaseFileName();
    // The file name is read again on each open, and a missing file is created from the schema
    // before it is opened.
    CleanCompactionLeftovers(file);
    if (!QFileInfo::exists(file) && !CreateDatabase(file))
        return false;
    QSqlDatabase db = Conn();
    db.setDatabaseName(file);
    if (!db.open()) {
        lastError_ = db.lastError().text();
        return false;
    }
    // If preparation fails, the file is closed again so IsOpen stays false and no half-set-up
    // connection is used.
    if (!PrepareConnection(db, &lastError_)) {
        db.close();
        return false;
    }
    return true;
}

void TDM::CloseConnection() {
    // The models let go of their queries before the connection closes under them.
    for (TDataSetModel* model : {QPeopleCat, QxCust, QLetterCat, QxSetting, QFilterWord, TblxFld})
        if (model)
            model->Close();
    if (QSqlDatabase::contains(kMainConnection)) {
        QSqlDatabase db = Conn();
        if (db.isOpen())
            db.close();
    }
}

// Builds the new database beside the target and moves it into place only
// when the whole script ran, so a failure never leaves a half-made mms.db.
bool TDM::CreateDatabase(const QString& file) {
    const QString part = file + QStringLiteral(".new");
    QFile::remove(part);
    // A unique connection name keeps this temporary connection apart from the main one and from
    // any other creation.
    const QString name = QStringLiteral("wren-create-") + QUuid::createUuid().toString(QUuid::Id128);
    bool ok = false;
    {
        QSqlDatabase db = AddConnection(name, part);
        if (db.open()) {
            QSqlQuery query(db);
            ok = RegisterSqlFunctions(db, &lastError_) && db.transaction();
            // Statements run in one transaction and stop at the first failure, whose text goes to
            // lastError_.
            for (const QString& statement : SplitSqlScript(SchemaScript())) {
                if (!ok)
                    break;
                ok = query.exec(statement);
                if (!ok)
                    lastError_ = query.lastError().text();
            }
            if (ok) {
                try {
                    CreateContactSearch(db);
                } catch (const std::exception& error) {
                    lastError_ = ErrorText(error);
                    ok = false;
                }
            }
            ok = ok && db.commit();
            if (!ok && lastError_.isEmpty())
                lastError_ = db.lastError().text();
            // The query is finished and the connection closed inside the block, so removeDatabase
            // below finds no handle still in use.
            query.finish();
            db.close();
        } else {
            lastError_ = db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    QString reason;
    // The new file is restricted to its owner first. Then the target's old log files are removed,
    // and the file is moved over the target. The log files go first so they cannot be paired with
    // the new file.
    if (ok && !(RestrictToOwner(part, &reason) && RemoveDatabaseLogFiles(file, &reason) &&
                ReplaceFile(part, file, &reason))) {
        lastError_ = QStringLiteral("无法创建数据库文件 ") + file + QStringLiteral("：") + reason;
        ok = false;
    }
    if (!ok)
        QFile::remove(part);
    return ok;
}

// Returns the affected row count, or -99 when the statement could not be prepared or run.
int TDM::ExecSql(const QString& sql, const QVariantList& params) {
    QSqlQuery query(Conn());
    if (!BindAndExec(query, sql, params))
        return -99;
    return query.numRowsAffected();
}

// Returns the first column of exactly one row. No row, a second row or a failure all give an
// invalid QVariant.
QVariant TDM::GetValue(const QString& sql, const QVariantList& params) {
    QSqlQuery query(Conn());
    query.setForwardOnly(true);
    if (!BindAndExec(query, sql, params) || !query.next())
        return {};
    const QVariant value = query.value(0);
    if (query.next())
        return {};
    return value;
}

// Throws with the connection's last error, or with what when that text is blank, so every failure
// carries some reason.
void TDM::Check(bool ok, const QString& what) {
    if (ok)
        return;
    QString reason = Conn().lastError().text();
    if (reason.trimmed().isEmpty())
        reason = what;
    throw TDbError(reason);
}

QString TDM::Literal(const QVariant& value) const {
    return SqlLiteral(Conn(), value);
}

bool TDM::SetData() {
    const QString uid = global_.session.UID;
    try {
        if (!OpenConnection())
            throw TDbError(lastError_);
        QSqlDatabase db = Conn();
        // The account id as a quoted literal, because the models' conditions take no bound
        // parameters.
        const QString u = Literal(uid);

        // The schema is upgraded before any model opens, so the models see the current columns and
        // indexes.
        UpgradeDatabase();
        // Contacts other tools wrote since the client last looked are searchable again.
        CatchUpContactSearch(db);
        SeedReportNodes();

        Check(QFilterWord->Open(QStringLiteral("FilterWord"), QStringLiteral("UID=") + u),
              QStringLiteral("FilterWord"));

        Check(QPeopleCat->Open(QStringLiteral("PeopleCat"), QStringLiteral("UID=") + u, QStringLiteral("ID")),
              QStringLiteral("PeopleCat"));
        // An account with no groups is new: its groups are seeded and the model re-read.
        if (QPeopleCat->rowCount() == 0) {
            SeedGroups(uid);
            Check(QPeopleCat->Requery(), QStringLiteral("PeopleCat"));
        }

        Check(QxCust->Open(QStringLiteral("xCust"), QStringLiteral("UID=") + u), QStringLiteral("xCust"));
        // A new account's custom fields are copied from the template rows of UID '0'.
        if (QxCust->rowCount() == 0) {
            QSqlQuery copy(db);
            Check(
                BindAndExec(copy,
                            QStringLiteral(
                                "INSERT INTO xCust(TID,FLD,Caption,sType,UID) SELECT TID,FLD,Caption,sType,? "
                                "FROM xCust WHERE UID=? ORDER BY ID"),
                            {uid, QStringLiteral("0")}),
                QStringLiteral("xCust"));
            Check(QxCust->Requery(), QStringLiteral("xCust"));
        }

        Check(QxSetting->Open(QStringLiteral("xSetting"), QStringLiteral("UID=") + u),
              QStringLiteral("xSetting"));

        // SetParam runs after the settings model is open, and reads the account's xSet names and
        // values.
        SetParam();

        // The custom-phrase category is seeded before LetterCat opens, so the model picks it up.
        // The model also shows the shared rows of UID '-1'.
        SeedLetterCat(uid);
        Check(QLetterCat->Open(QStringLiteral("LetterCat"),
                               QStringLiteral("UID=%1 OR UID=%2").arg(u, Literal(QStringLiteral("-1"))),
                               QStringLiteral("ID")),
              QStringLiteral("LetterCat"));

        // xFld is opened with no condition, because its captions are not per account.
        Check(TblxFld->Open(QStringLiteral("xFld"), QString()), QStringLiteral("xFld"));

        // Runs last, because it needs both QxCust and TblxFld to be open.
        SetQPeopleFld();
        return true;
    } catch (const std::exception& error) {
        lastError_ = ErrorText(error);
        // After any failure the connection is closed, so a failed SetData leaves nothing half
        // open.
        CloseConnection();
        ShowInfo(QStringLiteral("连接数据库失败,") + lastError_ + QStringLiteral("\n") +
                 QStringLiteral("可能权限不足，请在安装目录设置足够的权限，如Everyone--完全控制"));
        return false;
    }
}

namespace {

// The message-list captions of the schema script, for files made before them.
const std::vector<std::pair<QString, QString>>& MessageCaptions() {
    // One list serves both to check for the captions and to insert them, so the two cannot drift
    // apart.
    static const std::vector<std::pair<QString, QString>> captions = {
        {QStringLiteral("sFlag"), QStringLiteral("分类")},
        {QStringLiteral("Title"), QStringLiteral("标题")},
        {QStringLiteral("Content"), QStringLiteral("内容")},
        {QStringLiteral("SmsCnt"), QStringLiteral("计费条数")},
        {QStringLiteral("SendTime"), QStringLiteral("发送时间")},
        {QStringLiteral("SenddTime"), QStringLiteral("发送定时")},
        {QStringLiteral("RevTime"), QStringLiteral("接收时间")},
        {QStringLiteral("IsRead"), QStringLiteral("已读")},
        {QStringLiteral("ExtCode"), QStringLiteral("扩展号")},
        {QStringLiteral("LCNT"), QStringLiteral("号码个数")},
        {QStringLiteral("SCNT"), QStringLiteral("发送成功")},
        {QStringLiteral("FCNT"), QStringLiteral("发送失败")},
        {QStringLiteral("sErr"), QStringLiteral("错误信息")},
        {QStringLiteral("iLen"), QStringLiteral("大小")},
    };
    return captions;
}

} // namespace

// Brings a database made by an earlier version up to the current script, in
// one transaction; each step does nothing on a current database.
void TDM::UpgradeDatabase() {
    QSqlDatabase db = Conn();
    QSqlQuery query(db);
    // Each condition is first probed read-only. A current database answers all of them and returns
    // without opening a transaction.
    Check(query.exec(QStringLiteral(
              "SELECT 1 FROM sqlite_master WHERE type='index' AND name='UX_LetterCat_UID_ID'")),
          QStringLiteral("sqlite_master"));
    const bool letterCatUnique = query.next();
    query.finish();
    Check(BindAndExec(query,
                      QStringLiteral("SELECT 1 FROM xCust WHERE UID='0' AND FLD='Cust10' COLLATE NOCASE AND "
                                     "sType=? AND Caption=? AND IFNULL(sList,'')=''"),
                      {QStringLiteral("下拉列表"), QStringLiteral("自定义列表1")}),
          QStringLiteral("xCust"));
    const bool cust10AsList = query.next();
    query.finish();
    Check(query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND "
                                    "name IN ('UX_SMS_UID_SYSID','UX_MMS_UID_SYSID')")),
          QStringLiteral("sqlite_master"));
    // Both SMS and MMS need their unique index; one alone still counts as out of date.
    const bool receivedUnique = query.next() && query.value(0).toInt() == 2;
    query.finish();
    Check(query.exec(QStringLiteral(
              "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name IN "
              "('IX_SMS_UID_TID_ID','IX_SMS_UID_ID','IX_SMS_UID_TID_Ticked','IX_MMS_UID_TID_ID',"
              "'IX_MMS_UID_ID','IX_MMS_UID_TID_Ticked')")),
          QStringLiteral("sqlite_master"));
    const bool messageWindows = query.next() && query.value(0).toInt() == 6;
    query.finish();
    QStringList captionMarks;
    QVariantList captionFields;
    for (const auto& [field, caption] : MessageCaptions()) {
        captionMarks << QStringLiteral("?");
        captionFields << field;
    }
    Check(BindAndExec(query,
                      QStringLiteral("SELECT COUNT(*) FROM xFld WHERE Fld IN (") + captionMarks.join(u',') +
                          u')',
                      captionFields),
          QStringLiteral("xFld"));
    // Holds only when every listed field already has a row (fourteen of them).
    const bool messageCaptions = query.next() && query.value(0).toInt() == captionFields.size();
    query.finish();
    const TContactSearchState contactSearch = ContactSearchState(db);
    // Rows being sent carry a key (SendKey); the modem outbox lists its rows
    // by the day they were queued, which older versions did not write.
    bool sendKeys = true;
    for (const char* table : {"SMS", "MMS"}) {
        Check(query.exec(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('%1') WHERE name='SendKey'")
                             .arg(QLatin1String(table))),
              QLatin1String(table));
        // Every message table must have the column; missing it in either one triggers the step.
        sendKeys = sendKeys && query.next() && query.value(0).toInt() == 1;
        query.finish();
    }
    Check(query.exec(QStringLiteral("SELECT 1 FROM SMSW WHERE CREATETIME IS NULL LIMIT 1")),
          QStringLiteral("SMSW"));
    // Current only when no queued SMSW row lacks its time.
    const bool outboxTimes = !query.next();
    query.finish();
    if (letterCatUnique && !cust10AsList && receivedUnique && messageCaptions && messageWindows &&
        contactSearch == TContactSearchState::Current && sendKeys && outboxTimes)
        return;
    Check(db.transaction(), QStringLiteral("transaction"));
    try {
        if (!letterCatUnique) {
            // A category a second time under the same account and id is a copy:
            // its phrases stay, since they name the category by its id.
            Check(query.exec(QStringLiteral(
                      "DELETE FROM LetterCat WHERE ID IS NOT NULL AND rowid NOT IN "
                      "(SELECT MIN(rowid) FROM LetterCat WHERE ID IS NOT NULL GROUP BY UID, ID)")),
                  QStringLiteral("LetterCat"));
            Check(query.exec(QStringLiteral("DROP INDEX IF EXISTS IX_LetterCat_UID_ID")),
                  QStringLiteral("LetterCat"));
            Check(
                query.exec(QStringLiteral("CREATE UNIQUE INDEX UX_LetterCat_UID_ID ON LetterCat (UID, ID)")),
                QStringLiteral("LetterCat"));
        }
        // Only the untouched template row changes. A Cust10 that already has a list or another
        // caption is left as it is.
        if (cust10AsList)
            Check(BindAndExec(query,
                              QStringLiteral("UPDATE xCust SET sType=?, Caption=? WHERE UID='0' AND "
                                             "FLD='Cust10' COLLATE NOCASE AND sType=? AND Caption=?"),
                              {QStringLiteral("文本"), QStringLiteral("自定义文本"),
                               QStringLiteral("下拉列表"), QStringLiteral("自定义列表1")}),
                  QStringLiteral("xCust"));
        if (!receivedUnique) {
            // Earlier versions could store a reply twice when its marking on
            // the server failed; the copies carry the same server id, and the
            // first one stays.
            for (const char* table : {"SMS", "MMS"}) {
                Check(
                    query.exec(QStringLiteral("DELETE FROM %1 WHERE SYSID > 0 AND ID NOT IN "
                                              "(SELECT MIN(ID) FROM %1 WHERE SYSID > 0 GROUP BY UID, SYSID)")
                                   .arg(QLatin1String(table))),
                    QLatin1String(table));
                Check(query.exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS UX_%1_UID_SYSID ON %1 "
                                                "(UID, SYSID) WHERE SYSID > 0")
                                     .arg(QLatin1String(table))),
                      QLatin1String(table));
            }
        }
        if (!messageWindows)
            // The message lists read a window at a time in key order and
            // count their ticked rows by an index of those alone.
            for (const char* table : {"SMS", "MMS"}) {
                Check(query.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS IX_%1_UID_TID_Ticked ON %1 "
                                                "(UID, TID, SendTime, IsSelect) WHERE IsSelect<>0")
                                     .arg(QLatin1String(table))),
                      QLatin1String(table));
                Check(query.exec(
                          QStringLiteral("CREATE INDEX IF NOT EXISTS IX_%1_UID_TID_ID ON %1 (UID, TID, ID)")
                              .arg(QLatin1String(table))),
                      QLatin1String(table));
                Check(query.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS IX_%1_UID_ID ON %1 (UID, ID)")
                                     .arg(QLatin1String(table))),
                      QLatin1String(table));
            }
        if (!messageCaptions)
            for (const auto& [field, caption] : MessageCaptions())
                Check(BindAndExec(query,
                                  QStringLiteral("INSERT OR IGNORE INTO xFld (Fld, Caption) VALUES (?, ?)"),
                                  {field, caption}),
                      QStringLiteral("xFld"));
        if (!sendKeys)
            for (const char* table : {"SMS", "MMS"}) {
                // Checked again per table, since only one of the two may be missing the column.
                Check(query.exec(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('%1') WHERE "
                                                "name='SendKey'")
                                     .arg(QLatin1String(table))),
                      QLatin1String(table));
                const bool present = query.next() && query.value(0).toInt() == 1;
                query.finish();
                if (!present)
                    Check(query.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN SendKey TEXT")
                                         .arg(QLatin1String(table))),
                          QLatin1String(table));
            }
        if (!outboxTimes)
            // A row queued without its time is shown as queued when found.
            Check(query.exec(QStringLiteral("UPDATE SMSW SET CREATETIME=strftime('%Y-%m-%d %H:%M:%S', 'now', "
                                            "'localtime') WHERE CREATETIME IS NULL")),
                  QStringLiteral("SMSW"));
        // Files made before the quick search had its index: every contact
        // is indexed once (a minute or so for a million contacts). Files
        // whose triggers called the client's functions get triggers that
        // other tools can run.
        if (contactSearch == TContactSearchState::Missing)
            CreateContactSearch(db);
        else if (contactSearch == TContactSearchState::Old)
            UpgradeContactSearch(db);
        Check(db.commit(), QStringLiteral("commit"));
    } catch (...) {
        // Any failure rolls back every step, so the file stays as it was. The error then goes on
        // to SetData.
        db.rollback();
        throw;
    }
    QString reason;
    // After the index was made or changed, the connection's own search trigger is set up again.
    if (contactSearch != TContactSearchState::Current && !KeepContactSearch(db, &reason))
        throw TDbError(reason);
}

// Adds the two report nodes to LeftPanel, each looked up by caption, so a run on a file that
// already has them changes nothing.
void TDM::SeedReportNodes() {
    struct TNode {
        int id;
        const char16_t* caption;
        const char16_t* tplName;
        int imgIdx;
    };
    static const TNode nodes[] = {{40, u"短信报告", u"TFrameSMSLOG2", 23},
                                  {41, u"彩信报告", u"TFrameMMSLOG2", 24}};
    for (const TNode& node : nodes) {
        const QString caption = QString::fromUtf16(node.caption);
        QSqlQuery query(Conn());
        Check(BindAndExec(query, QStringLiteral("SELECT ID FROM LeftPanel WHERE Caption=?"), {caption}),
              QStringLiteral("LeftPanel"));
        if (query.next())
            continue;
        query.finish();
        // A row that already uses the id keeps it: the node is then simply absent.
        Check(BindAndExec(
                  query,
                  QStringLiteral("INSERT OR IGNORE INTO LeftPanel(ID,Caption,TplName,ImgIdx,UPID,Tag,OID) "
                                 "VALUES(?,?,?,?,34,'-1',?)"),
                  {node.id, caption, QString::fromUtf16(node.tplName), node.imgIdx, node.id}),
              QStringLiteral("LeftPanel"));
    }
}

// The default groups of a new account: 本地地址簿 with 同事 and 朋友, and 服务器地址簿;
// with them, in the same transaction, the template's drop-down lists (the
// industries of 公司行业) unless it has lists of its own. An account that
// has groups is not new: a list the operator emptied stays empty.
void TDM::SeedGroups(const QString& uid) {
    QSqlDatabase db = Conn();
    Check(db.transaction(), QStringLiteral("transaction"));
    try {
        QSqlQuery query(db);
        const QString insert =
            QStringLiteral("INSERT INTO PeopleCat(CatName,UPID,UID,ImgIdx,SYSID) VALUES(?,?,?,?,?)");
        Check(BindAndExec(query, insert, {QStringLiteral("本地地址簿"), 0, uid, 0, 0}),
              QStringLiteral("PeopleCat"));
        // The children are inserted under the id SQLite gave the root, whatever that id is.
        const qlonglong root = query.lastInsertId().toLongLong();
        Check(BindAndExec(query, insert, {QStringLiteral("同事"), root, uid, 1, 0}),
              QStringLiteral("PeopleCat"));
        Check(BindAndExec(query, insert, {QStringLiteral("朋友"), root, uid, 1, 0}),
              QStringLiteral("PeopleCat"));
        // The server book's root is the one group marked with SYSID -1; the others get 0.
        Check(BindAndExec(query, insert, {QStringLiteral("服务器地址簿"), 0, uid, 0, -1}),
              QStringLiteral("PeopleCat"));
        // The template account '0' gets no copy of its own settings. Any other account copies the
        // template's xSetting rows only if it has none yet.
        if (uid != QLatin1String("0"))
            Check(BindAndExec(query,
                              QStringLiteral("INSERT INTO xSetting(UID,TID,sValue) SELECT ?,TID,sValue FROM "
                                             "xSetting WHERE UID='0' AND NOT EXISTS (SELECT 1 FROM xSetting "
                                             "WHERE UID=?) ORDER BY ID"),
                              {uid, uid}),
                  QStringLiteral("xSetting"));
        Check(db.commit(), QStringLiteral("commit"));
    } catch (...) {
        db.rollback();
        throw;
    }
}

// Inserts the account's 自定义短语 category with ID -1, unless the account or the shared UID '-1'
// already has one.
void TDM::SeedLetterCat(const QString& uid) {
    QSqlQuery query(Conn());
    Check(BindAndExec(query, QStringLiteral("SELECT 1 FROM LetterCat WHERE (UID=? OR UID=?) AND ID=-1"),
                      {uid, QStringLiteral("-1")}),
          QStringLiteral("LetterCat"));
    if (query.next())
        return;
    query.finish();
    Check(BindAndExec(query,
                      QStringLiteral("INSERT INTO LetterCat(CatName,UPID,ID,IsSys,UID) VALUES(?,0,-1,0,?)"),
                      {QStringLiteral("自定义短语"), uid}),
          QStringLiteral("LetterCat"));
}

void TDM::SetParam() {
    const QString uid = global_.session.UID;
    // Reads the account's name/value pairs in row order. A failed query counts as no rows.
    auto read = [&]() {
        QList<QPair<QString, QString>> rows;
        QSqlQuery query(Conn());
        if (BindAndExec(query, QStringLiteral("SELECT sName,sValue FROM xSet WHERE UID=? ORDER BY ID"),
                        {uid}))
            while (query.next())
                rows.append({query.value(0).toString(), query.value(1).toString()});
        return rows;
    };
    auto rows = read();
    if (rows.isEmpty()) {
        // Only the names are copied: a new account's values start empty.
        ExecSql(
            QStringLiteral("INSERT INTO xSet(UID,sName) SELECT ?,sName FROM xSet WHERE UID=? ORDER BY ID"),
            {uid, QStringLiteral("0")});
        rows = read();
    }
    // Names match without case. A missing name gives an empty string, which the flags below treat
    // as off.
    auto find = [&](const QString& name) -> QString {
        for (const auto& row : rows)
            if (row.first.compare(name, Qt::CaseInsensitive) == 0)
                return row.second;
        return {};
    };
    // A flag is on only for the text "1" after trimming.
    global_.account.NoticeBackup = find(QStringLiteral("NoticeBackup")).trimmed() == QStringLiteral("1");
    const QString autoRevTime = find(QStringLiteral("AutoRevTime"));
    global_.account.AutoRevTime = AutoRevTimeFromText(autoRevTime);
    global_.account.AutoRev = find(QStringLiteral("AutoRev")).trimmed() == QStringLiteral("1");
}

void TDM::SetQPeopleFld() {
    global_.account.TSPeople.clear();
    global_.account.TSPeopleF.clear();
    QSqlQuery query(Conn());
    // If the view cannot be read, both lists stay empty.
    if (!query.exec(QStringLiteral("SELECT * FROM vPeople LIMIT 1")))
        return;
    // The record holds the view's column names even when the view has no rows.
    const QSqlRecord columns = query.record();
    query.finish();
    // The custom-field lookups are limited to TID=1, and that filter stays on QxCust after this
    // method returns.
    QxCust->SetRecordFilter(QStringLiteral("TID=1"));
    for (int i = 0; i < columns.count(); ++i) {
        const QString name = columns.fieldName(i).toUpper();
        if (name == QStringLiteral("ISSELECT"))
            continue;
        // CUST columns take their caption from xCust and skip hidden ones; the others take it from
        // xFld. A column with no caption row is left out.
        TDataSetModel* source = name.startsWith(QStringLiteral("CUST")) ? QxCust : TblxFld;
        const int row =
            source->FindRow(source == QxCust ? QStringLiteral("FLD") : QStringLiteral("Fld"), name);
        if (row < 0)
            continue;
        if (source == QxCust && source->Value(row, QStringLiteral("Visible")).toInt() == 0)
            continue;
        // TSPeople and TSPeopleF grow together, so the same index gives a column's "<%Caption%>"
        // mark and its upper-case name.
        global_.account.TSPeople << QStringLiteral("<%") +
                                        source->Value(row, QStringLiteral("Caption")).toString() +
                                        QStringLiteral("%>");
        global_.account.TSPeopleF << name;
    }
}

// A Qt connection may only be used in the thread that created it, so each worker asks for its own
// name. An open connection under that name is reused, and a closed one is registered again.
QSqlDatabase TDM::OpenThreadConnection(const QString& name, QString* errorText) {
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase existing = QSqlDatabase::database(name, false);
        if (existing.isOpen())
            return existing;
        QSqlDatabase::removeDatabase(name);
    }
    QSqlDatabase db = AddConnection(name, DatabaseFileName());
    if (!db.open()) {
        if (errorText)
            *errorText = db.lastError().text();
        // When the open fails, the closed connection comes back and errorText holds the reason.
        return db;
    }
    PrepareConnection(db, errorText);
    return db;
}

void TDM::CloseThreadConnection(const QString& name) {
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Examples: " 15 " gives 15, and "-3" gives 0. Text that is not a whole number, including an empty
// string, gives 10. Digits too long for a 64-bit integer give kMaxAutoRevTime, or 0 when negative.
int AutoRevTimeFromText(const QString& text) {
    const QString value = text.trimmed();
    bool ok = false;
    const qlonglong minutes = value.toLongLong(&ok);
    if (!ok) {
        // Digits beyond any integer are still a (very long) interval.
        static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
        if (!digits.match(value).hasMatch())
            return 10;
        return value.startsWith(u'-') ? 0 : kMaxAutoRevTime;
    }
    return static_cast<int>(std::clamp<qlonglong>(minutes, 0, kMaxAutoRevTime));
}

QString ToDbDateTime(const QDateTime& value) {
    // An invalid value is stored as an empty string.
    return value.isValid() ? value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QString ToDbDate(const QDate& value) {
    return value.isValid() ? value.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

// Typed date values are used directly. Text is tried as ISO, then as "yyyy-MM-dd HH:mm:ss", and
// last as a date alone. A date alone counts only when the text is exactly 10 characters, and then
// it means the start of that day; anything else gives an invalid QDateTime.
QDateTime FromDbDateTime(const QVariant& value) {
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate().startOfDay();
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return {};
    QDateTime result = QDateTime::fromString(text, Qt::ISODate);
    if (!result.isValid())
        result = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!result.isValid()) {
        const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
        if (date.isValid() && text.size() == 10)
            result = date.startOfDay();
    }
    return result;
}

QString SchemaScript() {
    QFile file(QStringLiteral(":/db/schema.sql"));
    // An unreadable resource gives an empty script.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Splits at semicolons outside single quotes. A doubled quote '' toggles twice, so quoting stays
// right. A "--" comment outside quotes is dropped up to its newline. Example: "A 'x;y'; B -- c;\n"
// gives "A 'x;y'" and "B". Empty statements are skipped.
QStringList SplitSqlScript(const QString& script) {
    QStringList statements;
    QString current;
    bool inQuote = false;
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QChar ch = script[i];
        if (!inQuote && ch == u'-' && i + 1 < script.size() && script[i + 1] == u'-') {
            while (i < script.size() && script[i] != u'\n')
                ++i;
            // The newline is kept so the words before and after the comment do not run together.
            current += u'\n';
            continue;
        }
        if (ch == u'\'')
            inQuote = !inQuote;
        if (!inQuote && ch == u';') {
            if (!current.trimmed().isEmpty())
                statements << current.trimmed();
            current.clear();
            continue;
        }
        current += ch;
    }
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();
    return statements;
}

/*
 * Copies one account's custom-field settings, its groups and the contacts filed under them, and
 * every SMS row, from an old database into the data module's database. ImportOldDatabase opens a
 * transaction and runs TImport::Run. Run first reads the old groups, the old people, the account's
 * current numbers and its current groups into memory. It then rebuilds the old group tree by
 * matching names in the new PeopleCat, inserts each group's contacts, and finally inserts the SMS
 * rows. Any failing step throws, the caller rolls back, and the counts are handed out only after a
 * commit.
 */
#include "db/importold.h"

#include "common/errors.h"
#include "db/dm.h"
#include "db/olddb.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// Carries the error text of the failing read or statement out of TImport::Run.
struct TImportError : TTextError {
    using TTextError::TTextError;
};

// ImportPeople binds these after TID and UID in this order, so this list is also the order of the
// placeholders.
const QStringList kPeopleColumns = {
    QStringLiteral("IsSelect"),     QStringLiteral("PeopleName"),  QStringLiteral("Sex"),
    QStringLiteral("PIDX"),         QStringLiteral("Born"),        QStringLiteral("sDate1"),
    QStringLiteral("sDate2"),       QStringLiteral("sDate3"),      QStringLiteral("Phone1"),
    QStringLiteral("isSendBorn"),   QStringLiteral("isSend1"),     QStringLiteral("isSend2"),
    QStringLiteral("isSend3"),      QStringLiteral("Company"),     QStringLiteral("CompanyDept"),
    QStringLiteral("CompanyLevel"), QStringLiteral("CompanyCat"),  QStringLiteral("CompanyTel"),
    QStringLiteral("CompanyFax"),   QStringLiteral("CompanyAddr"), QStringLiteral("HomeAddr"),
    QStringLiteral("HomeTel"),      QStringLiteral("QQ"),          QStringLiteral("MSN"),
    QStringLiteral("Email"),        QStringLiteral("sMemo"),       QStringLiteral("Cust1"),
    QStringLiteral("Cust2"),        QStringLiteral("Cust3"),       QStringLiteral("Cust4"),
    QStringLiteral("Cust5"),        QStringLiteral("Cust6"),       QStringLiteral("Cust7"),
    QStringLiteral("Cust8"),        QStringLiteral("Cust9"),       QStringLiteral("cust10"),
    QStringLiteral("Cust11"),       QStringLiteral("Cust12"),      QStringLiteral("Cust13"),
    QStringLiteral("Cust14"),       QStringLiteral("Cust15"),      QStringLiteral("Cust16"),
    QStringLiteral("Cust17"),       QStringLiteral("Cust18"),      QStringLiteral("Cust19"),
    QStringLiteral("cust20")};

// Copied into SMS in this order; TID is also read as the old folder number that sets the counters.
const QStringList kSmsColumns = {
    QStringLiteral("TID"),       QStringLiteral("UID"),        QStringLiteral("IsSelect"),
    QStringLiteral("sFlag"),     QStringLiteral("PeopleName"), QStringLiteral("PHONE1"),
    QStringLiteral("Content"),   QStringLiteral("SmsCnt"),     QStringLiteral("SendTime"),
    QStringLiteral("SenddTime"), QStringLiteral("RevTime"),    QStringLiteral("IsAuto"),
    QStringLiteral("IsRead"),    QStringLiteral("sMemo"),      QStringLiteral("sErr"),
    QStringLiteral("ExtCode")};

// Upper-case because Convert upper-cases the column before looking it up; these always become 0 or
// 1, even when the old value is null.
const QSet<QString> kYesNoColumns = {
    QStringLiteral("ISSELECT"), QStringLiteral("ISSENDBORN"), QStringLiteral("ISSEND1"),
    QStringLiteral("ISSEND2"),  QStringLiteral("ISSEND3"),    QStringLiteral("CUST7"),
    QStringLiteral("CUST8"),    QStringLiteral("CUST9"),      QStringLiteral("ISAUTO"),
    QStringLiteral("ISREAD"),   QStringLiteral("VISIBLE")};

// Upper-case like kYesNoColumns; a value here is rewritten in the new date-time format when
// FromDbDateTime can parse it.
const QSet<QString> kDateColumns = {QStringLiteral("BORN"),      QStringLiteral("SDATE1"),
                                    QStringLiteral("SDATE2"),    QStringLiteral("SDATE3"),
                                    QStringLiteral("CUST1"),     QStringLiteral("CUST2"),
                                    QStringLiteral("CUST3"),     QStringLiteral("SENDTIME"),
                                    QStringLiteral("SENDDTIME"), QStringLiteral("REVTIME")};

// A null value is no. A string is yes only when, trimmed and lower-cased, it is one of the four
// spellings below, so " Yes" gives 1 and "2" gives 0. Any other type is yes when its number is not
// zero, so an integer -1 gives 1.
int YesNo(const QVariant& value) {
    if (value.isNull())
        return 0;
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        return (text == QStringLiteral("true") || text == QStringLiteral("yes") ||
                text == QStringLiteral("-1") || text == QStringLiteral("1"))
                   ? 1
                   : 0;
    }
    return value.toDouble() != 0 ? 1 : 0;
}

// Old values as the new database stores them.
QVariant Convert(const QString& column, const QVariant& value) {
    const QString upper = column.toUpper();
    // The yes/no test comes before the null test, so a null switch is stored as 0, not as null.
    if (kYesNoColumns.contains(upper))
        return YesNo(value);
    if (value.isNull())
        return {};
    if (kDateColumns.contains(upper)) {
        const QDateTime moment = FromDbDateTime(value);
        // A date that does not parse is kept as it came rather than dropped.
        return moment.isValid() ? QVariant(ToDbDateTime(moment)) : value;
    }
    return value;
}

QString Text(const QVariant& value) {
    return value.toString();
}

// One row of the old PeopleCat; parent 0 marks a top-level group.
struct TOldGroup {
    qlonglong id = 0;
    QString name;
    qlonglong parent = 0;
};

// Run's order matters: the read steps fill the caches that ImportGroup and ImportPeople rely on.
class TImport {
public:
    TImport(TOldDatabase& old, TDM& dm, const QString& uid, TImportOldResult& result)
        : old_(old), dm_(dm), uid_(uid), result_(result), query_(dm.Conn()) {}

    void Run() {
        ImportCustomFields();
        // Throws when the account has no top-level group; the custom-field updates already made
        // are then undone by the caller's rollback.
        const qlonglong first = FirstTopGroup();
        ReadOldGroups();
        ReadOldPeople();
        // Read before any contact is inserted and never extended, so only numbers the account
        // already had cause a skip; two old contacts sharing a number are both imported.
        ReadExistingNumbers();
        const std::optional<qlonglong> oldRoot = OldRoot();
        ReadNewGroups();
        // accountGroups_ is in ascending old ID order, so a parent with a lower ID than its child
        // is created first and can then be found by name.
        for (const TOldGroup& group : accountGroups_)
            ImportGroup(group, first, oldRoot);
        ImportSms();
    }

private:
    void Read(const QString& table, const std::function<void(const TOldRow&)>& onRow) {
        if (!old_.ReadRows(table, onRow))
            throw TImportError(old_.LastError());
    }

    // Every statement goes through the one query_, so lastInsertId after an INSERT here belongs to
    // that insert; values bind positionally in the order given.
    void Exec(const QString& sql, const QVariantList& params) {
        if (!query_.prepare(sql))
            throw TImportError(query_.lastError().text());
        for (const QVariant& param : params)
            query_.addBindValue(param);
        if (!query_.exec())
            throw TImportError(query_.lastError().text());
    }

    bool IsAccount(const TOldRow& row) const { return Text(row.Value(QStringLiteral("UID"))) == uid_; }

    // Captions, switches, types and lists of the custom fields.
    void ImportCustomFields() {
        std::vector<TOldRow> rows;
        Read(QStringLiteral("xCust"), [&](const TOldRow& row) {
            if (IsAccount(row))
                rows.push_back(row);
        });
        // Rows are gathered first and updated afterwards, so no statement runs while the old table
        // is being read.
        for (const TOldRow& row : rows) {
            QStringList sets;
            QVariantList params;
            for (const QString& column : {QStringLiteral("Caption"), QStringLiteral("Visible"),
                                          QStringLiteral("sType"), QStringLiteral("sList")}) {
                // Only columns the old row has are set; a column it lacks keeps its value in the
                // new database.
                if (!row.Has(column))
                    continue;
                sets << column + QStringLiteral("=?");
                params << Convert(column, row.Value(column));
            }
            // A row with none of the four columns changes nothing.
            if (sets.isEmpty())
                continue;
            params << uid_ << Text(row.Value(QStringLiteral("FLD")));
            // Updates only an existing xCust row whose FLD matches case-insensitively; nothing is
            // inserted. For example, a row with Caption and Visible gives SET Caption=?,Visible=?
            // and binds the caption, 0 or 1, the UID and FLD.
            Exec(QStringLiteral("UPDATE xCust SET ") + sets.join(u',') +
                     QStringLiteral(" WHERE UID=? AND FLD=? COLLATE NOCASE"),
                 params);
        }
    }

    // The account's top-level group with the lowest ID: it receives the old root's contacts, and
    // groups without a known parent hang under it.
    qlonglong FirstTopGroup() {
        const QVariant id = dm_.GetValue(
            QStringLiteral("SELECT ID FROM PeopleCat WHERE UPID=0 AND UID=? ORDER BY ID LIMIT 1"), {uid_});
        if (id.isNull())
            throw TImportError(QStringLiteral("当前账号没有联系人分组"));
        return id.toLongLong();
    }

    void ReadOldGroups() {
        Read(QStringLiteral("PeopleCat"), [&](const TOldRow& row) {
            TOldGroup group{row.Value(QStringLiteral("ID")).toLongLong(),
                            Text(row.Value(QStringLiteral("CatName"))),
                            row.Value(QStringLiteral("UPID")).toLongLong()};
            // Names of every old group, of any account, keyed by ID, so a parent's name can be
            // looked up by its ID.
            oldNames_.insert(group.id, group.name);
            if (IsAccount(row))
                accountGroups_.push_back(group);
        });
        std::sort(accountGroups_.begin(), accountGroups_.end(),
                  [](const TOldGroup& a, const TOldGroup& b) { return a.id < b.id; });
    }

    void ReadOldPeople() {
        Read(QStringLiteral("People"), [&](const TOldRow& row) {
            // Contacts of every account, grouped by the old group ID held in TID; only those under
            // the account's groups are imported later.
            oldPeople_[row.Value(QStringLiteral("TID")).toLongLong()].push_back(row);
        });
    }

    // Numbers the account had before the import: the old copies of them stay out.
    void ReadExistingNumbers() {
        QSqlQuery query(dm_.Conn());
        query.prepare(QStringLiteral("SELECT DISTINCT Phone1 FROM People WHERE UID=?"));
        query.addBindValue(uid_);
        if (!query.exec())
            throw TImportError(query.lastError().text());
        while (query.next())
            existingNumbers_.insert(query.value(0).toString().trimmed());
    }

    // The old top-level group "联系人" when there is exactly one, else the first top-level group.
    std::optional<qlonglong> OldRoot() const {
        std::vector<qlonglong> named;
        std::optional<qlonglong> firstTop;
        for (const TOldGroup& group : accountGroups_) {
            if (group.parent != 0)
                continue;
            if (!firstTop)
                firstTop = group.id;
            if (group.name == QStringLiteral("联系人"))
                named.push_back(group.id);
        }
        // For example, with top-level groups 2, 3 and 7 where 3 and 7 are named 联系人, there are two
        // matches and the result is 2; with no top-level group the result is empty.
        return named.size() == 1 ? std::optional<qlonglong>(named.front()) : firstTop;
    }

    void ReadNewGroups() {
        QSqlQuery query(dm_.Conn());
        query.prepare(QStringLiteral("SELECT ID,CatName FROM PeopleCat WHERE UID=? ORDER BY ID"));
        query.addBindValue(uid_);
        if (!query.exec())
            throw TImportError(query.lastError().text());
        while (query.next()) {
            // Names are compared lower-cased, and the first row in ID order wins, so a duplicated
            // name maps to its lowest ID.
            const QString key = query.value(1).toString().toLower();
            if (!newGroups_.contains(key))
                newGroups_.insert(key, query.value(0).toLongLong());
        }
    }

    // Finds or creates the new group matching an old group by lower-cased name at any level, then
    // files the group's contacts under it.
    void ImportGroup(const TOldGroup& group, qlonglong first, const std::optional<qlonglong>& oldRoot) {
        qlonglong target = first;
        // A top-level 联系人 gets no group of its own: its contacts go straight into first.
        const bool isOldRoot = group.name == QStringLiteral("联系人") && group.parent == 0;
        if (!isOldRoot) {
            const QString key = group.name.toLower();
            if (!newGroups_.contains(key)) {
                qlonglong parent = first;
                // Children of the old root hang under first. Other groups hang under the lowest-ID
                // new group named like their old parent, or under first when there is none. This
                // name match is exact, unlike the lower-cased one above.
                if (!(oldRoot && group.parent == *oldRoot)) {
                    const QVariant found = dm_.GetValue(
                        QStringLiteral(
                            "SELECT ID FROM PeopleCat WHERE CatName=? AND UID=? ORDER BY ID LIMIT 1"),
                        {oldNames_.value(group.parent), uid_});
                    if (!found.isNull())
                        parent = found.toLongLong();
                }
                Exec(QStringLiteral("INSERT INTO PeopleCat(UID,CatName,ImgIdx,UPID) VALUES(?,?,1,?)"),
                     {uid_, group.name, parent});
                // Recorded so that a later old group with the same name, in any letter case,
                // reuses this group instead of creating another.
                newGroups_.insert(key, query_.lastInsertId().toLongLong());
                ++result_.groupsAdded;
            }
            target = newGroups_.value(key);
        }
        ImportPeople(group.id, target);
    }

    void ImportPeople(qlonglong oldGroup, qlonglong target) {
        const auto it = oldPeople_.constFind(oldGroup);
        if (it == oldPeople_.cend())
            return;
        // Two placeholders for TID and UID, then one for each column of kPeopleColumns.
        const QString sql = QStringLiteral("INSERT INTO People (TID,UID,") + kPeopleColumns.join(u',') +
                            QStringLiteral(") VALUES (?,?") +
                            QStringLiteral(",?").repeated(kPeopleColumns.size()) + QStringLiteral(")");
        for (const TOldRow& row : *it) {
            const QString number = Text(row.Value(QStringLiteral("Phone1"))).trimmed();
            // Numbers are compared trimmed on both sides; a contact with no number is never
            // skipped.
            if (!number.isEmpty() && existingNumbers_.contains(number)) {
                ++result_.contactsSkipped;
                continue;
            }
            // TID becomes the new group; UID is copied from the old row.
            QVariantList params{target, row.Value(QStringLiteral("UID"))};
            for (const QString& column : kPeopleColumns)
                params << Convert(column, row.Value(column));
            Exec(sql, params);
            ++result_.contactsAdded;
        }
    }

    // Every old SMS row: one number each, counted as sent, failed or neither by its folder.
    void ImportSms() {
        // PID is the literal 0; the placeholders cover kSmsColumns and then the three counters
        // LCNT, SCNT and FCNT.
        const QString sql = QStringLiteral("INSERT INTO SMS (PID,") + kSmsColumns.join(u',') +
                            QStringLiteral(",LCNT,SCNT,FCNT) VALUES (0") +
                            QStringLiteral(",?").repeated(kSmsColumns.size() + 3) + QStringLiteral(")");
        std::vector<TOldRow> rows;
        // Rows of every account are read without a UID filter; each keeps the UID it had.
        Read(QStringLiteral("SMS"), [&](const TOldRow& row) { rows.push_back(row); });
        for (const TOldRow& row : rows) {
            QVariantList params;
            for (const QString& column : kSmsColumns)
                params << Convert(column, row.Value(column));
            const qlonglong folder = row.Value(QStringLiteral("TID")).toLongLong();
            // LCNT is always 1; folder 2 sets SCNT and folder 3 sets FCNT. A row in folder 2 gives
            // 1,1,0, and one in folder 1 gives 1,0,0.
            params << 1 << (folder == 2 ? 1 : 0) << (folder == 3 ? 1 : 0);
            Exec(sql, params);
            ++result_.smsAdded;
        }
    }

    TOldDatabase& old_;
    TDM& dm_;
    QString uid_;
    TImportOldResult& result_;
    QSqlQuery query_;
    std::vector<TOldGroup> accountGroups_;
    QHash<qlonglong, QString> oldNames_;
    QHash<qlonglong, std::vector<TOldRow>> oldPeople_;
    QSet<QString> existingNumbers_;
    // Lower-cased group name to new PeopleCat ID, filled by ReadNewGroups and extended by each
    // group ImportGroup creates.
    QHash<QString, qlonglong> newGroups_;
};

} // namespace

// counts stays local and is copied to *result only after a commit. On any failure, a failed commit
// included, the transaction is rolled back and result is left untouched.
bool ImportOldDatabase(TOldDatabase& old, TDM& dm, const QString& uid, TImportOldResult* result,
                       QString* errorText) {
    TImportOldResult counts;
    QSqlDatabase db = dm.Conn();
    if (!db.transaction()) {
        if (errorText)
            *errorText = db.lastError().text();
        return false;
    }
    try {
        TImport(old, dm, uid, counts).Run();
        if (!db.commit())
            throw TImportError(db.lastError().text());
    } catch (const std::exception& error) {
        db.rollback();
        if (errorText)
            *errorText = ErrorText(error);
        return false;
    }
    if (result)
        *result = counts;
    return true;
}

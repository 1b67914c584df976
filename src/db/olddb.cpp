/*
 * Opens an old installation's database by looking at the file's first bytes, and serves a SQLite
 * file through TOldDatabase. OpenOldDatabase reads a 32-byte header and hands the file to the
 * SQLite or the Access opener. Each opener builds its object, which records any failure in
 * lastError_ rather than throwing, and turns that failure into a null result with the reason
 * copied out. TSqliteOldDatabase resolves the caller's table name through FindTable before listing
 * columns or streaming rows. All rows of one read share a single column map keyed in upper case,
 * so TOldRow lookups ignore case.
 */
#include "db/olddb.h"

#include "common/scratchdb.h"
#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

class TSqliteOldDatabase final : public TOldDatabase {
public:
    explicit TSqliteOldDatabase(const QString& file) : connection_(file) {
        QSqlDatabase db = connection_.database();
        // A successful open does not prove the file is a SQLite database, so the probe query on
        // sqlite_master must also succeed; if it fails, lastError_ is set and
        // OpenSqliteOldDatabase returns null.
        if (!db.open())
            lastError_ = db.lastError().text();
        else if (!QSqlQuery(db).exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")))
            lastError_ = QStringLiteral("无法读取数据库文件 ") + file;
    }

    // QSql::Tables lists user tables only, leaving out system tables and views; this is the list
    // FindTable matches against.
    QStringList Tables() override { return db().tables(QSql::Tables); }

    QStringList Columns(const QString& table) override {
        const QString stored = FindTable(table);
        QStringList names;
        if (stored.isEmpty())
            return names;
        // record() needs the stored spelling, so the name is resolved first; an unknown table
        // gives an empty list, not an error.
        const QSqlRecord record = db().record(stored);
        for (int i = 0; i < record.count(); ++i)
            names << record.fieldName(i);
        return names;
    }

    bool ReadRows(const QString& table, const std::function<void(const TOldRow&)>& onRow) override {
        const QString stored = FindTable(table);
        if (stored.isEmpty()) {
            lastError_ = QStringLiteral("旧数据库中没有表 ") + table;
            return false;
        }
        QSqlDatabase connection = db();
        QSqlQuery query(connection);
        // Forward-only lets the driver skip caching rows already read, since the table is read
        // once from start to end.
        query.setForwardOnly(true);
        // The name comes from the file's own table list and is quoted as an identifier.
        if (!query.exec(QStringLiteral("SELECT * FROM ") +
                        connection.driver()->escapeIdentifier(stored, QSqlDriver::TableName))) {
            lastError_ = query.lastError().text();
            return false;
        }
        const QSqlRecord record = query.record();
        // Names are upper-cased to match TOldRow's lookups, so "phone1" and "Phone1" find the same
        // column; if two names differ only in case, the later index wins.
        auto columns = std::make_shared<QHash<QString, int>>();
        for (int i = 0; i < record.count(); ++i)
            columns->insert(record.fieldName(i).toUpper(), i);
        while (query.next()) {
            QVariantList values;
            values.reserve(record.count());
            for (int i = 0; i < record.count(); ++i) {
                const QVariant value = query.value(i);
                // Empty text and SQL NULL both become an invalid QVariant, so a row reads as empty
                // the same way whichever kind of file it came from.
                const bool empty = value.isNull() || (value.metaType().id() == QMetaType::QString &&
                                                      value.toString().isEmpty());
                values << (empty ? QVariant() : value);
            }
            onRow(TOldRow(columns, std::move(values)));
        }
        // next() returns false both at the end of the table and on a read error; lastError tells
        // the two apart, so rows already passed to onRow may still be followed by a false return.
        if (query.lastError().isValid()) {
            lastError_ = query.lastError().text();
            return false;
        }
        return true;
    }

private:
    QSqlDatabase db() const { return connection_.database(); }
    TScratchConnection connection_;
};

} // namespace

std::unique_ptr<TOldDatabase> OpenSqliteOldDatabase(const QString& file, QString* errorText) {
    auto old = std::make_unique<TSqliteOldDatabase>(file);
    if (!old->LastError().isEmpty()) {
        if (errorText)
            *errorText = old->LastError();
        return nullptr;
    }
    return old;
}

std::unique_ptr<TOldDatabase> OpenOldDatabase(const QString& file, QString* errorText) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        if (errorText)
            *errorText = in.errorString();
        return nullptr;
    }
    // 32 bytes cover both signatures; a shorter file yields fewer bytes and falls through to the
    // unrecognized-file reason.
    const QByteArray head = in.read(32);
    if (head.startsWith(QByteArrayLiteral("SQLite format 3")))
        return OpenSqliteOldDatabase(file, errorText);
    // Access files name their engine at byte 4: "Standard Jet DB" or "Standard ACE DB".
    if (head.mid(4, 9) == QByteArrayLiteral("Standard "))
        return OpenAccessOldDatabase(file, errorText);
    if (errorText)
        *errorText = QStringLiteral("无法识别的数据库文件 ") + file;
    return nullptr;
}

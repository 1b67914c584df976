#include "server/sqlite.h"

#include <QDateTime>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString LastError(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// The file holds password digests and every account's messages: it is
// created readable by its owner only, and a file others could read is
// closed to them. SQLite gives its journal files the same mode.
void KeepPrivate(const QString& fileName) {
    const QByteArray path = fileName.toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return; // sqlite3_open_v2 reports what is wrong with the path
    struct stat status {};
    const bool open = fstat(fd, &status) == 0 && (status.st_mode & 077) != 0;
    const bool closed = !open || fchmod(fd, status.st_mode & 0700) == 0;
    ::close(fd);
    if (!closed)
        throw TServerError(QStringLiteral("cannot make %1 private to its owner").arg(fileName));
}
} // namespace

TSqliteDb::TSqliteDb(const QString& fileName) {
    KeepPrivate(fileName);
    const int rc =
        sqlite3_open_v2(fileName.toUtf8().constData(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db_ ? LastError(db_) : QStringLiteral("out of memory");
        sqlite3_close(db_);
        db_ = nullptr;
        throw TServerError(QStringLiteral("cannot open %1: %2").arg(fileName, message));
    }
    // The serving process and the command-line tools share the file.
    sqlite3_busy_timeout(db_, 10000);
    exec(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL;"));
}

TSqliteDb::~TSqliteDb() {
    sqlite3_close(db_);
}

void TSqliteDb::exec(const QString& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : LastError(db_);
        sqlite3_free(message);
        throw TServerError(text);
    }
}

qint64 TSqliteDb::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

TSqlQuery::TSqlQuery(TSqliteDb& db, const QString& sql) : db_(db) {
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db_.handle(), text.constData(), static_cast<int>(text.size()), &stmt_, nullptr) !=
        SQLITE_OK)
        throw TServerError(LastError(db_.handle()));
}

TSqlQuery::~TSqlQuery() {
    sqlite3_finalize(stmt_);
}

void TSqlQuery::bind(int index, const QVariant& value) {
    int rc = SQLITE_OK;
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(stmt_, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::SChar:
        case QMetaType::Char:
            rc = sqlite3_bind_int64(stmt_, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt_, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            rc = sqlite3_bind_blob64(stmt_, index, bytes.constData(),
                                     static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QDateTime:
            rc = sqlite3_bind_text(stmt_, index, DbDateTime(value.toDateTime()).toUtf8().constData(), -1,
                                   SQLITE_TRANSIENT);
            break;
        case QMetaType::QDate:
            rc = sqlite3_bind_text(stmt_, index, value.toDate().toString(Qt::ISODate).toUtf8().constData(),
                                   -1, SQLITE_TRANSIENT);
            break;
        default: {
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text(stmt_, index, text.constData(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT);
        }
        }
    }
    if (rc != SQLITE_OK)
        throw TServerError(LastError(db_.handle()));
}

void TSqlQuery::bind(const char* name, const QVariant& value) {
    const int index = sqlite3_bind_parameter_index(stmt_, name);
    if (index > 0)
        bind(index, value);
}

bool TSqlQuery::hasParameter(const char* name) const {
    return sqlite3_bind_parameter_index(stmt_, name) > 0;
}

bool TSqlQuery::next() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw TServerError(LastError(db_.handle()));
}

int TSqlQuery::run() {
    while (next()) {
    }
    return sqlite3_changes(db_.handle());
}

int TSqlQuery::columnCount() const {
    return sqlite3_column_count(stmt_);
}

QString TSqlQuery::columnName(int column) const {
    return QString::fromUtf8(sqlite3_column_name(stmt_, column));
}

QString TSqlQuery::declaredType(int column) const {
    const char* type = sqlite3_column_decltype(stmt_, column);
    return type ? QString::fromUtf8(type) : QString();
}

int TSqlQuery::valueKind(int column) const {
    return sqlite3_column_type(stmt_, column);
}

QVariant TSqlQuery::value(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qint64>(sqlite3_column_int64(stmt_, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt_, column);
    case SQLITE_BLOB: {
        const void* data = sqlite3_column_blob(stmt_, column);
        return QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(stmt_, column));
    }
    case SQLITE_NULL:
        return {};
    default:
        return textValue(column);
    }
}

qint64 TSqlQuery::intValue(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

QString TSqlQuery::textValue(int column) const {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt_, column))
                : QString();
}

QVariant QueryValue(TSqliteDb& db, const QString& sql, const QVariantList& values) {
    TSqlQuery query(db, sql);
    for (int i = 0; i < values.size(); ++i)
        query.bind(i + 1, values.at(i));
    return query.next() ? query.value(0) : QVariant();
}

int ExecSql(TSqliteDb& db, const QString& sql, const QVariantList& values) {
    TSqlQuery query(db, sql);
    for (int i = 0; i < values.size(); ++i)
        query.bind(i + 1, values.at(i));
    return query.run();
}

QString DbDateTime(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString DbNow() {
    return DbDateTime(QDateTime::currentDateTime());
}

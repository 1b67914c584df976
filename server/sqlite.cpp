/*
 * Opens a SQLite file as the server's database and turns its prepared statements into cursors. The
 * constructor makes the file owner-only before SQLite opens it, then sets a busy timeout and WAL
 * journaling. exec runs whole scripts, begin takes the write lock at once, and settle rolls back
 * whatever transaction was left open. Each cursor binds QVariants by their type, steps through
 * rows and maps column values back to QVariants. Every failing call throws TServerError with
 * SQLite's message.
 */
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
    // A missing file is created here with mode 0600 before SQLite touches it; an existing file
    // keeps its mode and is checked below.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return; // sqlite3_open_v2 reports what is wrong with the path
    struct stat status {};
    // Mask 077 picks the group and other bits: a 0644 file becomes 0644 & 0700 = 0600, while a
    // file already private skips fchmod and counts as closed.
    const bool open = fstat(fd, &status) == 0 && (status.st_mode & 077) != 0;
    const bool closed = !open || fchmod(fd, status.st_mode & 0700) == 0;
    ::close(fd);
    if (!closed)
        throw TServerError(QStringLiteral("cannot make %1 private to its owner").arg(fileName));
}
} // namespace

TSqliteDb::TSqliteDb(const QString& fileName) {
    KeepPrivate(fileName);
    // FULLMUTEX serializes use of the one connection across threads.
    const int rc =
        sqlite3_open_v2(fileName.toUtf8().constData(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // The handle can be null when SQLite could not allocate one, and sqlite3_close accepts a
        // null handle.
        const QString message = db_ ? LastError(db_) : QStringLiteral("out of memory");
        sqlite3_close(db_);
        db_ = nullptr;
        throw TServerError(QStringLiteral("cannot open %1: %2").arg(fileName, message));
    }
    // The serving process and the command-line tools share the file.
    sqlite3_busy_timeout(db_, 10000);
    // WAL journaling lets readers go on while one writer writes, and NORMAL synchronous is the
    // usual pairing with it.
    exec(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL;"));
}

TSqliteDb::~TSqliteDb() {
    sqlite3_close(db_);
}

void TSqliteDb::exec(const QString& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        // The message can come back null, so the connection's own message stands in; it is freed
        // before throwing.
        const QString text = message ? QString::fromUtf8(message) : LastError(db_);
        sqlite3_free(message);
        throw TServerError(text);
    }
}

void TSqliteDb::begin() {
    // IMMEDIATE takes the write lock at the start, so a competing writer waits out the busy
    // timeout here rather than failing partway through a transaction.
    exec(QStringLiteral("BEGIN IMMEDIATE"));
}

void TSqliteDb::settle() {
    // Autocommit is off only while a transaction is open, for example after a throw between begin
    // and commit; rolling back restores autocommit.
    if (!sqlite3_get_autocommit(db_))
        exec(QStringLiteral("ROLLBACK"));
}

namespace {
class TSqliteCursor : public TDbCursor {
public:
    TSqliteCursor(sqlite3* db, const QString& sql) : db_(db) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db_, text.constData(), static_cast<int>(text.size()), &stmt_, nullptr) !=
            SQLITE_OK)
            throw TServerError(LastError(db_));
    }
    ~TSqliteCursor() override { sqlite3_finalize(stmt_); }

    void bind(int index, const QVariant& value) override;
    int parameterIndex(const char* name) const override { return sqlite3_bind_parameter_index(stmt_, name); }
    bool next() override {
        const int rc = sqlite3_step(stmt_);
        // Anything other than a row or done is an error.
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw TServerError(LastError(db_));
    }
    int run() override {
        // run steps to the end and answers the rows changed by the connection's most recent
        // statement.
        while (next()) {
        }
        return sqlite3_changes(db_);
    }
    int columnCount() const override { return sqlite3_column_count(stmt_); }
    QString columnName(int column) const override {
        return QString::fromUtf8(sqlite3_column_name(stmt_, column));
    }
    QString declaredType(int column) const override {
        const char* type = sqlite3_column_decltype(stmt_, column);
        return type ? QString::fromUtf8(type) : QString();
    }
    QVariant value(int column) const override;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

void TSqliteCursor::bind(int index, const QVariant& value) {
    int rc = SQLITE_OK;
    // IsIntegerValue is checked before the type switch, so every integer type binds as a 64-bit
    // integer.
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(stmt_, index);
    } else if (IsIntegerValue(value)) {
        rc = sqlite3_bind_int64(stmt_, index, value.toLongLong());
    } else {
        switch (value.typeId()) {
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
        default: {
            // Any other type is bound as its DbText in UTF-8.
            const QByteArray text = DbText(value).toUtf8();
            rc = sqlite3_bind_text(stmt_, index, text.constData(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT);
        }
        }
    }
    if (rc != SQLITE_OK)
        throw TServerError(LastError(db_));
}

QVariant TSqliteCursor::value(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
        // Integers come back as qint64 whatever their size.
        return QVariant::fromValue<qint64>(sqlite3_column_int64(stmt_, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt_, column);
    case SQLITE_BLOB: {
        const void* data = sqlite3_column_blob(stmt_, column);
        return QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(stmt_, column));
    }
    case SQLITE_NULL:
        return {};
    // This branch covers text; its length comes from sqlite3_column_bytes, so embedded NULs are
    // kept.
    default: {
        const unsigned char* text = sqlite3_column_text(stmt_, column);
        return QString::fromUtf8(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt_, column));
    }
    }
}
} // namespace

std::unique_ptr<TDbCursor> TSqliteDb::prepare(const QString& sql) {
    return std::make_unique<TSqliteCursor>(db_, sql);
}

// Access files of older installations, read with mdbtools. The library
// ignores the Jet database password, so protected files read as well.
#include "db/olddb.h"

#include <QDateTime>
#include <QFile>

#ifdef WREN_HAVE_MDB
#include <mdbtools.h>

#include <vector>

namespace {

// Big enough for the memo columns of the old tables (texts of messages).
constexpr size_t kBindSize = 64 * 1024;

// Serves an Access file through mdbtools. The constructor opens the handle and reads the table
// catalog once, and Tables walks that catalog. Columns and ReadRows each read a table definition
// afresh through OpenTable and free it before returning, so nothing is cached between calls.
class TAccessOldDatabase final : public TOldDatabase {
public:
    explicit TAccessOldDatabase(const QString& file) {
        const QByteArray path = QFile::encodeName(file);
        mdb_ = mdb_open(path.constData(), MDB_NOFLAGS);
        if (!mdb_) {
            lastError_ = QStringLiteral("无法打开Access数据库 ") + file;
            return;
        }
        // These formats make mdbtools render values as text that Convert can parse: dates in the
        // same "yyyy-MM-dd HH:mm:ss" form Convert checks, and booleans as digits.
        mdb_set_date_fmt(mdb_, "%Y-%m-%d %H:%M:%S");
        mdb_set_boolean_fmt_numbers(mdb_);
        // The bind size caps the bytes of one value copied into a column buffer; ReadRows sizes
        // each buffer one byte larger.
        mdb_set_bind_size(mdb_, kBindSize);
        // Tables reads only this catalog, so without it the file offers no tables, and the open is
        // treated as failed.
        if (!mdb_read_catalog(mdb_, MDB_TABLE))
            lastError_ = QStringLiteral("无法读取Access数据库的表 ") + file;
    }
    ~TAccessOldDatabase() override {
        if (mdb_)
            mdb_close(mdb_);
    }
    // A copy would hold the same handle, and both destructors would close it.
    TAccessOldDatabase(const TAccessOldDatabase&) = delete;
    TAccessOldDatabase& operator=(const TAccessOldDatabase&) = delete;

    QStringList Tables() override {
        QStringList names;
        if (!mdb_ || !mdb_->catalog)
            return names;
        for (unsigned int i = 0; i < mdb_->num_catalog; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(mdb_->catalog->pdata[i]);
            // The catalog also holds objects that are not tables; only user tables are kept,
            // matching what the SQLite reader lists.
            if (entry->object_type == MDB_TABLE && !mdb_is_system_table(entry))
                names << QString::fromUtf8(entry->object_name);
        }
        return names;
    }

    QStringList Columns(const QString& table) override {
        QStringList names;
        MdbTableDef* def = OpenTable(table);
        if (!def)
            return names;
        for (unsigned int i = 0; i < def->num_cols; ++i)
            names << QString::fromUtf8(static_cast<MdbColumn*>(def->columns->pdata[i])->name);
        mdb_free_tabledef(def);
        return names;
    }

    bool ReadRows(const QString& table, const std::function<void(const TOldRow&)>& onRow) override {
        MdbTableDef* def = OpenTable(table);
        if (!def) {
            lastError_ = QStringLiteral("旧数据库中没有表 ") + table;
            return false;
        }
        const unsigned int count = def->num_cols;
        auto columns = std::make_shared<QHash<QString, int>>();
        // There is one buffer and one length per column. Each fetch overwrites them in place.
        std::vector<std::vector<char>> buffers(count, std::vector<char>(kBindSize + 1));
        std::vector<int> lengths(count, 0);
        std::vector<int> types(count, 0);
        for (unsigned int i = 0; i < count; ++i) {
            auto* column = static_cast<MdbColumn*>(def->columns->pdata[i]);
            columns->insert(QString::fromUtf8(column->name).toUpper(), static_cast<int>(i));
            types[i] = column->col_type;
            // mdbtools numbers columns from 1, hence i + 1. After each mdb_fetch_row, the value's
            // text sits in buffers[i] and its length in lengths[i].
            mdb_bind_column(def, static_cast<int>(i) + 1, buffers[i].data(), &lengths[i]);
        }
        // The read starts from the table's first row.
        mdb_rewind_table(def);
        while (mdb_fetch_row(def)) {
            QVariantList values;
            values.reserve(static_cast<int>(count));
            for (unsigned int i = 0; i < count; ++i)
                values << Convert(types[i], buffers[i].data(), lengths[i]);
            onRow(TOldRow(columns, std::move(values)));
        }
        // Once the table is found, the result is true; the loop ends when mdb_fetch_row returns
        // false.
        mdb_free_tabledef(def);
        return true;
    }

private:
    // Returns null when the table is unknown or its columns cannot be read; a half-read definition
    // is freed here, so callers free only what they get back.
    MdbTableDef* OpenTable(const QString& table) {
        const QString stored = FindTable(table);
        if (stored.isEmpty())
            return nullptr;
        QByteArray name = stored.toUtf8();
        MdbTableDef* def = mdb_read_table_by_name(mdb_, name.data(), MDB_TABLE);
        if (def && !mdb_read_columns(def)) {
            mdb_free_tabledef(def);
            return nullptr;
        }
        return def;
    }

    // A length of zero or less is taken as null. An empty text field therefore reads as null, as
    // in the SQLite reader.
    static QVariant Convert(int type, const char* data, int length) {
        if (length <= 0)
            return {};
        const QString text = QString::fromUtf8(data, length);
        switch (type) {
        case MDB_BOOL:
            // "0" gives 0, and any other text, for example "1", gives 1.
            return text.trimmed() == QStringLiteral("0") ? 0 : 1;
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT:
            // toLongLong gives 0 for text it cannot parse.
            return text.trimmed().toLongLong();
        case MDB_FLOAT:
        case MDB_DOUBLE:
        case MDB_MONEY:
        case MDB_NUMERIC:
            return text.trimmed().toDouble();
        case MDB_DATETIME: {
            // Dates outside what the library can express come back as day 0 of a month.
            const bool readable =
                QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid();
            // A date the format rejects, such as one with day 0, becomes null instead of being
            // passed on as unusable text.
            return readable ? QVariant(text.trimmed()) : QVariant();
        }
        case MDB_OLE:
        case MDB_BINARY:
            // OLE and binary values stay raw bytes, not decoded as UTF-8.
            return QByteArray(data, length);
        default:
            return text;
        }
    }

    MdbHandle* mdb_ = nullptr;
};

} // namespace

std::unique_ptr<TOldDatabase> OpenAccessOldDatabase(const QString& file, QString* errorText) {
    auto old = std::make_unique<TAccessOldDatabase>(file);
    if (!old->LastError().isEmpty()) {
        if (errorText)
            *errorText = old->LastError();
        return nullptr;
    }
    return old;
}

#else

// Without mdbtools, Access files are refused with a reason, so callers still get a null result and
// a message to show.
std::unique_ptr<TOldDatabase> OpenAccessOldDatabase(const QString& file, QString* errorText) {
    if (errorText)
        *errorText = QStringLiteral("此版本不能读取Access数据库 ") + file;
    return nullptr;
}

#endif

#pragma once
// Read-only access to the database of an older installation: an Access file
// (sms.mdb, read with mdbtools) or a SQLite database of this client. Table
// and column names are matched without case, as the old databases do.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>

// One row: values by column name. Dates come as text "yyyy-MM-dd HH:mm:ss"
// (or as the file stores them), yes/no as 0/1, numbers as numbers, empty as null.
class TOldRow {
public:
    TOldRow(std::shared_ptr<const QHash<QString, int>> columns, QVariantList values)
        : columns_(std::move(columns)), values_(std::move(values)) {}
    bool Has(const QString& column) const { return columns_->contains(column.toUpper()); }
    // Null when the column is missing.
    QVariant Value(const QString& column) const {
        const auto it = columns_->constFind(column.toUpper());
        return it == columns_->cend() ? QVariant() : values_.value(*it);
    }

private:
    std::shared_ptr<const QHash<QString, int>> columns_;
    QVariantList values_;
};

class TOldDatabase {
public:
    virtual ~TOldDatabase() = default;
    // User tables, system tables left out.
    virtual QStringList Tables() = 0;
    // Column names in table order; empty when there is no such table.
    virtual QStringList Columns(const QString& table) = 0;
    // Calls onRow for every row of the table; false with LastError() when the
    // table is missing or cannot be read.
    virtual bool ReadRows(const QString& table, const std::function<void(const TOldRow&)>& onRow) = 0;
    QString LastError() const { return lastError_; }

protected:
    // The stored spelling of a table name, or empty.
    QString FindTable(const QString& table) {
        for (const QString& name : Tables())
            if (name.compare(table, Qt::CaseInsensitive) == 0)
                return name;
        return {};
    }
    QString lastError_;
};

// Opens the file by its kind (SQLite or Access); null with the reason when it cannot.
std::unique_ptr<TOldDatabase> OpenOldDatabase(const QString& file, QString* errorText);
std::unique_ptr<TOldDatabase> OpenSqliteOldDatabase(const QString& file, QString* errorText);
std::unique_ptr<TOldDatabase> OpenAccessOldDatabase(const QString& file, QString* errorText);

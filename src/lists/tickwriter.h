#pragma once
// Writing a list's fields through to its table with bound parameters: one
// field of one row (an edit, a tick), or the ticks of many rows in one
// transaction; the values the list holds follow, and so does its ticked
// count. Reading the ticks of the rows held again is here too. A list
// whose ticks are kept in memory only (a picker that writes its result
// itself) changes them without touching the database.
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

class TListColumns;
struct TListQuery;

class TTickWriter {
public:
    // Works on the list's connection and rows (both outlive the writer).
    TTickWriter(const QSqlDatabase& db, TListColumns& columns) : db_(db), columns_(columns) {}

    void setTicksCached(bool cached) { ticksCached_ = cached; }
    bool ticksCached() const { return ticksCached_; }

    // Writes one field of one row to the table and the row; throws
    // TListError on failure (the row keeps its old value).
    void write(const QString& table, int row, int field, const QVariant& value);
    // Ticks or unticks the rows in one transaction, skipping rows whose
    // tick already has the value; breathe runs between chunks of rows.
    // Returns the rows changed. On failure every tick goes back as it was
    // and TListError is thrown.
    std::vector<int> tick(const QString& table, const std::vector<int>& rows, const std::vector<bool>& ticks,
                          const std::function<void()>& breathe);
    // Reads the ticks again from a query yielding (ID, IsSelect) for
    // exactly the rows shown (partial: for the keys up to the last row
    // shown, the rest being read later); false (nothing changed) when the
    // rows differ.
    bool reload(const TListQuery& ticks, bool partial);

private:
    const QSqlDatabase& db_;
    TListColumns& columns_;
    bool ticksCached_ = false;
};

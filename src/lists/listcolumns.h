#pragma once
// The rows of a list held in memory, column by column: the fields of the
// statement that read them, the values of the rows read so far (a window
// of a large list), the rows found by key, and the counts of the whole
// list kept between readings. Rows are stored first and shown (counted)
// once the list announces them. Fields are found by name without regard
// to case; their labels, visibility and editing outlive a reading.
#include "lists/listerror.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class QSqlQuery;
class QSqlRecord;

enum class TFieldKind { Integer, Float, Text, Boolean, Blob, Other };

// Counts of the whole list kept between readings (-1: not known): a tick
// set by hand moves the ticked count by one instead of counting a large
// list again. Every change a count under way may have passed already
// moves `changes`, so that count starts again.
struct TListCounts {
    int total = -1;
    int ticked = -1;
    QHash<int, double> sums;
    quint64 changes = 0;

    void forget() {
        total = ticked = -1;
        sums.clear();
        ++changes;
    }
    // A row's tick changed from before to after.
    void tick(bool before, bool after) {
        if (before == after)
            return;
        if (ticked >= 0)
            ticked += after ? 1 : -1;
        ++changes;
    }
};

class TListColumns {
public:
    TListColumns();
    ~TListColumns();
    TListColumns(const TListColumns&) = delete;
    TListColumns& operator=(const TListColumns&) = delete;

    // New fields, replacing the rows: those of a statement's result (kinds
    // from the declared types; these names are yes/no fields; bytes are a
    // Blob, read when asked for, where blobs can be fetched, else kept as
    // they came) or these names and kinds.
    void setFields(const QSqlRecord& record, const QStringList& booleanFields, bool blobsFetched);
    void setFields(const QStringList& names, const std::vector<TFieldKind>& kinds);

    int fieldCount() const { return static_cast<int>(fields_.size()); }
    int fieldIndex(const QString& name) const { return fieldByName_.value(name.toUpper(), -1); }
    QString fieldName(int field) const;
    // The name upper-cased: the key of the field's settings.
    QString fieldKey(int field) const;
    TFieldKind fieldKind(int field) const;
    QString fieldLabel(int field) const;
    // False when the field has no such label to change.
    bool setFieldLabel(int field, const QString& label);
    bool fieldVisible(int field) const;
    void setFieldVisible(int field, bool visible);
    bool fieldEditable(int field) const;
    void setFieldEditable(int field, bool editable);
    int idField() const { return idField_; }
    int selectField() const { return selectField_; }

    // Rows shown, and rows stored (shown or not yet).
    int count() const { return count_; }
    int stored() const { return stored_; }
    // Stores a row after the rows stored: the current row of the query,
    // or values in field order (missing ones null).
    void append(const QSqlQuery& sql);
    void append(const QVariantList& values);
    // Forgets the stored rows from this one on (a window that failed to read).
    void truncate(int rows);
    // Shows this many more of the rows stored; rows read in ascending key
    // order are found by a binary search on their keys, others by a hash.
    void show(int rows);
    // Whether rows are found by their ascending keys (set before reading).
    void setKeyOrdered(bool ordered) { keyOrdered_ = ordered; }
    bool keyOrdered() const { return keyOrdered_; }

    // A value of a row shown (none for a Blob: the list reads it when asked for).
    QVariant value(int row, int field) const;
    // The row has a value in the field (a Blob included).
    bool hasValue(int row, int field) const;
    // The key of a row stored (shown or not yet).
    qint64 id(int row) const;
    // Row of a key, -1 when not shown.
    int rowOfId(qint64 key) const;
    bool isSelected(int row) const;
    // Stores a value written through to the database (row < stored()).
    void set(int row, int field, const QVariant& value);
    // Stores a value read again from the database (its kind may differ).
    void replace(int row, int field, const QVariant& value);

    // Forgets the rows; with the fields too, the fields' settings go with
    // them, else they stay for the next fields of the same names.
    void forgetRows();
    void clear();
    // The counts of the whole list; every reading forgets them.
    TListCounts& counts() const { return counts_; }

private:
    struct TColumn;
    void takeFields(std::vector<std::unique_ptr<TColumn>> fields);
    void put(TColumn& column, QVariant&& value);
    // Every row shown has an integer key (read in ascending order).
    bool keysAscend() const;
    void indexRows(int first);

    std::vector<std::unique_ptr<TColumn>> fields_;
    QHash<QString, int> fieldByName_;
    int idField_ = -1;
    int selectField_ = -1;
    int count_ = 0;
    int stored_ = 0;
    bool keyOrdered_ = false;
    QHash<qint64, int> rowById_;
    mutable TListCounts counts_;
};

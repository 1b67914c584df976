/*
 * Holds a list's rows column by column. Each TColumn keeps one field's values in blocks of its
 * kind beside a presence flag per row, and allocates them only when the field's first non-null
 * value arrives. setFields builds new columns from a query record or from names and kinds;
 * takeFields carries labels, visibility and editing over from columns of the same upper-cased name
 * and drops all rows. append puts one value into every column and raises stored_. show then raises
 * count_ toward stored_ and indexes the new keys, which rowOfId finds by binary search over
 * ascending integer keys or through the rowById_ hash.
 */
#include "lists/listcolumns.h"

#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <deque>

// One field's values, stored by kind. A field gets storage only when its
// first non-null value arrives, so the many empty columns of a large
// address book cost nothing. Values are kept in blocks that never move:
// a column that grows past a million rows is not copied to a new array
// (a stall of a third of a second while scrolling).
template <typename T> using TBlocks = std::deque<T>;

struct TListColumns::TColumn {
    QString name;
    QString upper;
    QString label;
    TFieldKind kind = TFieldKind::Text;
    bool visible = true;
    bool editable = false;

    // Until allocated, every row reads as null and no block holds anything. Once allocated,
    // present has one entry per stored row and the block of the current kind has as many (a Blob
    // has none), so any block is indexed directly by row.
    bool allocated = false;
    TBlocks<char> present;
    TBlocks<qint64> ints;
    TBlocks<double> reals;
    TBlocks<QString> texts;
    TBlocks<QVariant> others;
    // Maps each pooled text to itself so equal texts of this field share one stored copy; see
    // shared.
    QHash<QString, QString> seen;

    // Catches up with the rows stored before the first value: for a field null in its first 5
    // rows, present and the kind's block get 5 null entries, and the value then pushed becomes row
    // 5.
    void allocate(int rows) {
        allocated = true;
        present.assign(static_cast<size_t>(rows), 0);
        switch (kind) {
        case TFieldKind::Integer:
        case TFieldKind::Boolean:
            ints.assign(static_cast<size_t>(rows), 0);
            break;
        case TFieldKind::Float:
            reals.assign(static_cast<size_t>(rows), 0.0);
            break;
        case TFieldKind::Text:
            texts.assign(static_cast<size_t>(rows), QString());
            break;
        case TFieldKind::Other:
            others.assign(static_cast<size_t>(rows), QVariant());
            break;
        case TFieldKind::Blob:
            break;
        }
    }

    // Keeps a placeholder in the kind's block as well, so the block stays exactly as long as
    // present.
    void pushNull() {
        present.push_back(0);
        switch (kind) {
        case TFieldKind::Integer:
        case TFieldKind::Boolean:
            ints.push_back(0);
            break;
        case TFieldKind::Float:
            reals.push_back(0.0);
            break;
        case TFieldKind::Text:
            texts.emplace_back();
            break;
        case TFieldKind::Other:
            others.emplace_back();
            break;
        case TFieldKind::Blob:
            break;
        }
    }

    // Keeps every value as it came when one does not fit the field's kind
    // (SQLite columns may hold values of any type).
    void becomeOther() {
        // Values are read through get while kind is still the old one, so each present row
        // converts from its typed block; absent rows stay invalid QVariants.
        TBlocks<QVariant> values(present.size());
        for (size_t row = 0; row < present.size(); ++row)
            if (present[row])
                values[row] = get(row);
        ints.clear();
        reals.clear();
        texts.clear();
        others = std::move(values);
        kind = TFieldKind::Other;
    }

    // A value that does not fit the kind leaves the switch, and the whole column turns into Other
    // before it is stored. Example: an Integer column of 3 rows is given the text "abc";
    // toLongLong fails, becomeOther turns the 3 integers into QVariants, and "abc" becomes row 3.
    // A text such as "12" converts and is kept as the integer 12.
    void push(QVariant&& value) {
        const int type = value.typeId();
        switch (kind) {
        case TFieldKind::Integer:
        case TFieldKind::Boolean: {
            bool ok = false;
            const qint64 number = value.toLongLong(&ok);
            if (ok || type == QMetaType::Bool) {
                present.push_back(1);
                ints.push_back(type == QMetaType::Bool ? (value.toBool() ? 1 : 0) : number);
                return;
            }
            break;
        }
        case TFieldKind::Float: {
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (ok) {
                present.push_back(1);
                reals.push_back(number);
                return;
            }
            break;
        }
        case TFieldKind::Text:
            // Only byte arrays leave a Text column; any other value is stored as its string form.
            if (type != QMetaType::QByteArray) {
                present.push_back(1);
                texts.push_back(shared(value.toString()));
                return;
            }
            break;
        case TFieldKind::Blob:
            present.push_back(1);
            return;
        case TFieldKind::Other:
            present.push_back(1);
            others.push_back(std::move(value));
            return;
        }
        becomeOther();
        present.push_back(1);
        others.push_back(std::move(value));
    }

    // A text seen before in this field, shared instead of held once per
    // row: an account, a group name or a company repeats down a million rows.
    QString shared(QString text) {
        // Texts over 64 characters are never pooled, and the pool stops growing at 65536 entries,
        // so a field of mostly distinct values does not hold a second copy of them all in seen;
        // texts pooled before the limit are still shared.
        constexpr qsizetype kLongest = 64;
        constexpr qsizetype kMostTexts = 65536;
        if (text.size() > kLongest)
            return text;
        const auto found = seen.constFind(text);
        if (found != seen.constEnd())
            return *found;
        if (seen.size() < kMostTexts)
            seen.insert(text, text);
        return text;
    }

    // Gives an invalid QVariant for an unallocated column, a row past those stored, an absent
    // value and every Blob row.
    QVariant get(size_t row) const {
        if (!allocated || row >= present.size() || !present[row])
            return {};
        switch (kind) {
        case TFieldKind::Integer:
            return QVariant(static_cast<qlonglong>(ints[row]));
        case TFieldKind::Boolean:
            return QVariant(ints[row] != 0);
        case TFieldKind::Float:
            return QVariant(reals[row]);
        case TFieldKind::Text:
            return QVariant(texts[row]);
        case TFieldKind::Other:
            return others[row];
        case TFieldKind::Blob:
            return {};
        }
        return {};
    }

    // Forgets the rows from the given one on (a window that failed to read).
    void truncate(size_t rows) {
        if (!allocated || present.size() <= rows)
            return;
        present.resize(rows);
        if (ints.size() > rows)
            ints.resize(rows);
        if (reals.size() > rows)
            reals.resize(rows);
        if (texts.size() > rows)
            texts.resize(rows);
        if (others.size() > rows)
            others.resize(rows);
    }

    // Whether push would keep the value in the field's kind.
    bool fits(const QVariant& value) const {
        bool ok = false;
        switch (kind) {
        case TFieldKind::Integer:
        case TFieldKind::Boolean:
            value.toLongLong(&ok);
            return ok || value.typeId() == QMetaType::Bool;
        case TFieldKind::Float:
            value.toDouble(&ok);
            return ok;
        case TFieldKind::Text:
            return value.typeId() != QMetaType::QByteArray;
        case TFieldKind::Blob:
        case TFieldKind::Other:
            return true;
        }
        return true;
    }

    // Stores a value read again from the database.
    void replace(size_t row, const QVariant& value, size_t rows) {
        // A null never changes the kind; a value that does not fit converts the column to Other
        // first, so set stores it as it came.
        if (!value.isNull() && !fits(value))
            becomeOther();
        set(row, value, rows);
    }

    // Stores a value written through to the database.
    void set(size_t row, const QVariant& value, size_t rows) {
        // In a column never allocated every row already reads as null, so clearing needs nothing.
        if (value.isNull()) {
            if (allocated)
                present[row] = 0;
            return;
        }
        // The first value allocates all the rows given at once, which requires row to be below
        // rows.
        if (!allocated)
            allocate(static_cast<int>(rows));
        present[row] = 1;
        switch (kind) {
        case TFieldKind::Integer:
            ints[row] = value.toLongLong();
            break;
        case TFieldKind::Boolean:
            ints[row] = value.toBool() ? 1 : 0;
            break;
        case TFieldKind::Float:
            reals[row] = value.toDouble();
            break;
        case TFieldKind::Text:
            texts[row] = value.toString();
            break;
        case TFieldKind::Other:
            others[row] = value;
            break;
        case TFieldKind::Blob:
            break;
        }
    }
};

TListColumns::TListColumns() = default;
TListColumns::~TListColumns() = default;

// Kinds come from each field's declared type: a name in booleanFields (in any case) or a bool type
// gives Boolean, the four integer types give Integer, Double gives Float and QString gives Text.
// Byte arrays give Blob when blobsFetched and Other otherwise, and any other type gives Other.
void TListColumns::setFields(const QSqlRecord& record, const QStringList& booleanFields, bool blobsFetched) {
    std::vector<std::unique_ptr<TColumn>> fields;
    for (int i = 0; i < record.count(); ++i) {
        auto field = std::make_unique<TColumn>();
        field->name = record.fieldName(i);
        const int type = record.field(i).metaType().id();
        if (booleanFields.contains(field->name, Qt::CaseInsensitive) || type == QMetaType::Bool)
            field->kind = TFieldKind::Boolean;
        else if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
                 type == QMetaType::ULongLong)
            field->kind = TFieldKind::Integer;
        else if (type == QMetaType::Double)
            field->kind = TFieldKind::Float;
        else if (type == QMetaType::QByteArray)
            field->kind = blobsFetched ? TFieldKind::Blob : TFieldKind::Other;
        else if (type == QMetaType::QString)
            field->kind = TFieldKind::Text;
        else
            field->kind = TFieldKind::Other;
        fields.push_back(std::move(field));
    }
    takeFields(std::move(fields));
}

void TListColumns::setFields(const QStringList& names, const std::vector<TFieldKind>& kinds) {
    std::vector<std::unique_ptr<TColumn>> fields;
    for (int i = 0; i < names.size(); ++i) {
        auto field = std::make_unique<TColumn>();
        field->name = names.at(i);
        // Kinds match names by position; names past the end of kinds get Other.
        const TFieldKind kind =
            static_cast<size_t>(i) < kinds.size() ? kinds[static_cast<size_t>(i)] : TFieldKind::Other;
        // Without a table to fetch from, bytes are kept as they came.
        field->kind = kind == TFieldKind::Blob ? TFieldKind::Other : kind;
        fields.push_back(std::move(field));
    }
    takeFields(std::move(fields));
}

void TListColumns::takeFields(std::vector<std::unique_ptr<TColumn>> fields) {
    // Labels, visibility and editing belong to the field names, not to one
    // reading of the rows.
    for (auto& field : fields) {
        field->upper = field->name.toUpper();
        field->label = field->name;
        // The first earlier field with the same upper-cased name lends its settings, so "Phone"
        // and "PHONE" share a label.
        for (const auto& previous : fields_)
            if (previous->upper == field->upper) {
                field->label = previous->label;
                field->visible = previous->visible;
                field->editable = previous->editable;
                break;
            }
    }
    // The rows go with the fields they were read for.
    count_ = stored_ = 0;
    rowById_.clear();
    fields_ = std::move(fields);
    fieldByName_.clear();
    for (int i = 0; i < fieldCount(); ++i)
        if (!fieldByName_.contains(fields_[static_cast<size_t>(i)]->upper))
            fieldByName_.insert(fields_[static_cast<size_t>(i)]->upper, i);
    idField_ = fieldIndex(QStringLiteral("ID"));
    selectField_ = fieldIndex(QStringLiteral("IsSelect"));
    // A Blob column stores no values, so an ID read as bytes becomes Other, which keeps id() and
    // rowOfId able to read keys.
    if (idField_ >= 0 && fields_[static_cast<size_t>(idField_)]->kind == TFieldKind::Blob)
        fields_[static_cast<size_t>(idField_)]->kind = TFieldKind::Other;
}

QString TListColumns::fieldName(int field) const {
    return field >= 0 && field < fieldCount() ? fields_[static_cast<size_t>(field)]->name : QString();
}

QString TListColumns::fieldKey(int field) const {
    return field >= 0 && field < fieldCount() ? fields_[static_cast<size_t>(field)]->upper : QString();
}

TFieldKind TListColumns::fieldKind(int field) const {
    return field >= 0 && field < fieldCount() ? fields_[static_cast<size_t>(field)]->kind : TFieldKind::Other;
}

QString TListColumns::fieldLabel(int field) const {
    return field >= 0 && field < fieldCount() ? fields_[static_cast<size_t>(field)]->label : QString();
}

// False for an unknown field or an unchanged label, so the caller announces a header change only
// when something changed.
bool TListColumns::setFieldLabel(int field, const QString& label) {
    if (field < 0 || field >= fieldCount() || fields_[static_cast<size_t>(field)]->label == label)
        return false;
    fields_[static_cast<size_t>(field)]->label = label;
    return true;
}

bool TListColumns::fieldVisible(int field) const {
    return field >= 0 && field < fieldCount() && fields_[static_cast<size_t>(field)]->visible;
}

void TListColumns::setFieldVisible(int field, bool visible) {
    if (field >= 0 && field < fieldCount())
        fields_[static_cast<size_t>(field)]->visible = visible;
}

bool TListColumns::fieldEditable(int field) const {
    return field >= 0 && field < fieldCount() && fields_[static_cast<size_t>(field)]->editable;
}

void TListColumns::setFieldEditable(int field, bool editable) {
    if (field >= 0 && field < fieldCount())
        fields_[static_cast<size_t>(field)]->editable = editable;
}

// A null in an unallocated column records nothing; the column catches up through allocate(stored_)
// when its first value comes. Example: with 1000 rows stored and a field null so far, the first
// value allocates 1000 null rows and is pushed as row 1000.
void TListColumns::put(TColumn& column, QVariant&& value) {
    if (value.isNull()) {
        if (column.allocated)
            column.pushNull();
        return;
    }
    if (!column.allocated)
        column.allocate(stored_);
    column.push(std::move(value));
}

void TListColumns::append(const QSqlQuery& sql) {
    const int columns = fieldCount();
    // Every column gets its value before stored_ rises, which keeps allocate(stored_) in step with
    // each column's length.
    for (int i = 0; i < columns; ++i)
        put(*fields_[static_cast<size_t>(i)], sql.value(i));
    ++stored_;
}

void TListColumns::append(const QVariantList& values) {
    const int columns = fieldCount();
    for (int i = 0; i < columns; ++i)
        put(*fields_[static_cast<size_t>(i)], i < values.size() ? QVariant(values.at(i)) : QVariant());
    ++stored_;
}

void TListColumns::truncate(int rows) {
    // A negative count or one not below stored_ changes nothing; count_ is cut as well, so no
    // shown row lies past the rows kept.
    if (rows < 0 || rows >= stored_)
        return;
    for (auto& field : fields_)
        field->truncate(static_cast<size_t>(rows));
    stored_ = rows;
    count_ = std::min(count_, rows);
}

bool TListColumns::keysAscend() const {
    if (idField_ < 0)
        return false;
    const TColumn& ids = *fields_[static_cast<size_t>(idField_)];
    // Checks what the binary search in rowOfId needs: an allocated Integer ID column holding every
    // shown row, with no null key among them. The ascending order itself is not checked here.
    return ids.kind == TFieldKind::Integer && ids.allocated &&
           ids.ints.size() >= static_cast<size_t>(count_) &&
           std::find(ids.present.begin(), ids.present.begin() + count_, 0) == ids.present.begin() + count_;
}

void TListColumns::show(int rows) {
    const int first = count_;
    // Clamped to the rows stored: with 300 shown, 600 stored and 500 asked, count_ becomes 600. A
    // negative count shows nothing more.
    count_ = std::min(count_ + std::max(rows, 0), stored_);
    // Once the keys no longer suit the binary search, the hash is built over every shown row, not
    // only the new ones.
    if (keyOrdered_ && !keysAscend()) {
        // A key of another kind: found by the hash from now on.
        keyOrdered_ = false;
        rowById_.clear();
        indexRows(0);
        return;
    }
    indexRows(first);
}

void TListColumns::indexRows(int first) {
    if (idField_ < 0 || keyOrdered_)
        return;
    const TColumn& ids = *fields_[static_cast<size_t>(idField_)];
    // (Only at the start: reserving again moves every entry.)
    if (first == 0)
        rowById_.reserve(count_);
    for (int row = first; row < count_; ++row) {
        const QVariant key = ids.get(static_cast<size_t>(row));
        if (key.isValid())
            rowById_.insert(key.toLongLong(), row);
    }
}

// Only shown rows are read; a stored row past count_ reads as invalid.
QVariant TListColumns::value(int row, int field) const {
    if (row < 0 || row >= count_ || field < 0 || field >= fieldCount())
        return {};
    return fields_[static_cast<size_t>(field)]->get(static_cast<size_t>(row));
}

bool TListColumns::hasValue(int row, int field) const {
    if (row < 0 || row >= count_ || field < 0 || field >= fieldCount())
        return false;
    const TColumn& column = *fields_[static_cast<size_t>(field)];
    return column.allocated && column.present[static_cast<size_t>(row)];
}

// Reads any stored row, shown or not; a null key or no ID field gives 0.
qint64 TListColumns::id(int row) const {
    if (row < 0 || row >= stored_ || idField_ < 0)
        return 0;
    return fields_[static_cast<size_t>(idField_)]->get(static_cast<size_t>(row)).toLongLong();
}

int TListColumns::rowOfId(qint64 key) const {
    if (keyOrdered_) {
        // The ID block holds one entry per row, so the distance from its start is the row.
        // Example: with shown keys 3, 7 and 9, key 7 gives row 1; key 8 finds 9, which differs, so
        // the result is -1.
        const TBlocks<qint64>& ids = fields_[static_cast<size_t>(idField_)]->ints;
        const auto end = ids.begin() + count_;
        const auto found = std::lower_bound(ids.begin(), end, key);
        return found != end && *found == key ? static_cast<int>(found - ids.begin()) : -1;
    }
    return rowById_.value(key, -1);
}

bool TListColumns::isSelected(int row) const {
    if (selectField_ < 0 || row < 0 || row >= count_)
        return false;
    const TColumn& column = *fields_[static_cast<size_t>(selectField_)];
    if (!column.allocated || !column.present[static_cast<size_t>(row)])
        return false;
    // Integer and Boolean ticks are read from ints directly; other kinds convert through toBool.
    if (column.kind == TFieldKind::Boolean || column.kind == TFieldKind::Integer)
        return column.ints[static_cast<size_t>(row)] != 0;
    return column.get(static_cast<size_t>(row)).toBool();
}

void TListColumns::set(int row, int field, const QVariant& value) {
    // Row and field are not checked; a first value allocates the column for all stored rows.
    fields_[static_cast<size_t>(field)]->set(static_cast<size_t>(row), value, static_cast<size_t>(stored_));
}

void TListColumns::replace(int row, int field, const QVariant& value) {
    fields_[static_cast<size_t>(field)]->replace(static_cast<size_t>(row), value,
                                                 static_cast<size_t>(stored_));
}

// Fields and their settings stay. Forgetting the counts also moves counts_.changes, so a count
// under way starts again.
void TListColumns::forgetRows() {
    count_ = stored_ = 0;
    rowById_.clear();
    keyOrdered_ = false;
    counts_.forget();
}

void TListColumns::clear() {
    forgetRows();
    // With fields_ empty, the next takeFields finds no earlier field, so labels, visibility and
    // editing start from their defaults.
    fields_.clear();
    fieldByName_.clear();
    idField_ = selectField_ = -1;
}

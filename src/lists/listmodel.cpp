/*
 * A Qt table model over a list read from the database or given in memory, with its values held in
 * a TListColumns. open and requery reset the model around load, which reads either the whole
 * statement or, for a list read in windows, a first window bounded by keys, scanning a range of
 * keys at a time when the search needs it; openRows fills the model from given values. Cells are
 * read through value and displayText, with blob bytes fetched from the write table by key. Edits
 * go through setValue, insertRow and setSelected, and refreshRow reads one row again by its key.
 * busy_ and announcing_ hold off reads and resets while ticks are written or a change is
 * announced.
 */
#include "lists/listmodel.h"

#include "common/text.h"
#include "lists/listsql.h"

#include <QElapsedTimer>
#include <QFont>
#include <QScopedValueRollback>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <limits>

namespace {

// Read as Boolean whatever their declared type; setFields matches them in any case.
const QStringList& DefaultBooleanFields() {
    static const QStringList names = {
        QStringLiteral("IsSelect"), QStringLiteral("isSendBorn"), QStringLiteral("isSend1"),
        QStringLiteral("isSend2"),  QStringLiteral("isSend3"),    QStringLiteral("Cust7"),
        QStringLiteral("Cust8"),    QStringLiteral("Cust9"),      QStringLiteral("IsAuto"),
        QStringLiteral("IsRead"),   QStringLiteral("IsSys"),      QStringLiteral("Visible")};
    return names;
}

} // namespace

// Uses the default connection.
TListModel::TListModel(QObject* parent) : TListModel(QSqlDatabase::database(), parent) {}

TListModel::TListModel(const QSqlDatabase& db, QObject* parent)
    : QAbstractTableModel(parent), db_(db), booleanFields_(DefaultBooleanFields()) {}

TListModel::~TListModel() = default;

void TListModel::setBooleanFields(const QStringList& names) {
    booleanFields_ = names;
}

QString TListModel::writeTable() const {
    return writeTable_.isEmpty() ? query_.table : writeTable_;
}

void TListModel::open(const TListQuery& query) {
    // Refused while setSelected writes ticks, because the rows must stay in place while it runs.
    if (busy_)
        throw ListBusyError();
    beginResetModel();
    // A failed load still ends the reset, so views are never left inside one; the error is then
    // passed on.
    try {
        load(query);
    } catch (...) {
        finishReset();
        throw;
    }
    finishReset();
}

void TListModel::finishReset() {
    // Receivers of the reset (views, testers) may ask for more rows while it
    // is announced; they get them once it is over.
    const QScopedValueRollback<bool> announcing(announcing_, true);
    endResetModel();
}

void TListModel::requery() {
    open(query_);
}

void TListModel::clearRows(bool fields) {
    // Stops any scan or count under way along with the rows; without fields, the columns keep
    // their settings for the next reading.
    open_ = false;
    atEnd_ = true;
    fetchFailed_ = false;
    if (fields)
        columns_.clear();
    else
        columns_.forgetRows();
    sqlFilter_.clear();
    scanning_ = false;
    scanWanted_ = 0;
    scan_.stop();
    tallying_ = false;
    tally_.stop();
}

void TListModel::close() {
    if (busy_)
        throw ListBusyError();
    beginResetModel();
    // Unlike requery, drops the fields and the search keys too, so settings keyed by field name go
    // with them.
    clearRows(true);
    nameKeys_.clear();
    phoneKeys_.clear();
    pinyinKeys_.clear();
    passes_.clear();
    finishReset();
}

void TListModel::load(const TListQuery& query) {
    // The fields stay for their labels, visibility and editing: they belong
    // to the field names, not to one reading of the rows.
    clearRows(false);
    query_ = query;

    // A list read in windows searches in the database; any other keeps its
    // quick search in memory over every row.
    const bool windowed = fetchWindow_ > 0 && !ticksCached() && !query.pending;
    sqlFilter_ = windowed ? filterText_ : QString();
    keysInMemory_ = !windowed;
    // A pending list reads no rows anyway; an order or a column filter kept
    // over a new reading looks at the whole list, as does a search in memory.
    // A search's first window need only fill the screen: a keystroke then
    // reads a few hundred rows, and scrolling reads whole windows.
    constexpr int kFirstSearchWindow = 200;
    // Example: with fetchWindow_ at 1000, a search reads 200 rows first and a list with no search
    // reads 1000; a list not read in windows, or one with wholeListWanted_, uses 0, which reads
    // every row.
    const int limit = !windowed || wholeListWanted_ ? 0
                      : sqlFilter_.isEmpty()        ? fetchWindow_
                                                    : std::min(fetchWindow_, kFirstSearchWindow);
    // Set before reading so that show can fall back to the hash when the keys turn out not to
    // ascend.
    columns_.setKeyOrdered(windowed);
    // A search the index cannot answer looks at the rows a range of keys
    // at a time: what a keystroke costs does not grow with the list. With
    // no keys to walk one statement reads the window.
    scanning_ = windowed && limit > 0 && scan_.span() > 0 && !sqlFilter_.isEmpty() &&
                searchScans(sqlFilter_) && scan_.start(db_, walkedTable());
    if (!windowed) {
        readStatement(TListStatement{query.sql(), query.values}, limit);
        return;
    }
    QElapsedTimer spent;
    spent.start();
    // The first window begins below every key.
    const qint64 first = std::numeric_limits<qint64>::min();
    const qint64 bound = scanBound(first, limit);
    readStatement(windowStatement(first, limit > 0 ? limit : -1, bound), limit);
    if (!scanning_)
        return;
    noteScan(0, count(), limit, bound);
    // The keystroke itself takes a third of a step; the event loop reads on.
    while (!atEnd_ && count() < limit && spent.elapsed() < scan_.stepMs() / 3)
        columns_.show(readSlice(limit - count()));
    // A window still short of the limit is left to continueScan.
    if (!atEnd_ && count() < limit)
        continueScan(limit);
}

void TListModel::readStatement(const TListStatement& statement, int limit) {
    QSqlQuery sql(db_);
    sql.setForwardOnly(true);
    try {
        RunListStatement(sql, statement);
        // Bytes become Blob only when a write table exists to fetch them from. Setting the fields
        // also drops the rows of the previous reading.
        columns_.setFields(sql.record(), booleanFields_, !writeTable().isEmpty());
        int rows = 0;
        // A limit of 0 or less reads every row.
        while ((limit <= 0 || rows < limit) && sql.next()) {
            columns_.append(sql);
            ++rows;
        }
        if (sql.lastError().isValid())
            throw TListError(ReadFailedText() + sql.lastError().text());
        columns_.show(rows);
        // Fewer rows than the limit means the end was reached: 150 rows read for a limit of 200
        // sets atEnd_.
        atEnd_ = limit <= 0 || rows < limit;
    } catch (const TListError&) {
        // A failed read leaves neither rows nor fields behind.
        clearRows(true);
        throw;
    }
    buildSearchKeys();
    open_ = true;
}

// Rows given in memory have no query and no write table and are searched in memory; all of them
// are shown at once, and atEnd_ stays true from clearRows.
void TListModel::openRows(const QStringList& names, const std::vector<TFieldKind>& kinds,
                          const QVector<QVariantList>& rows) {
    if (busy_)
        throw ListBusyError();
    beginResetModel();
    clearRows(false);
    query_ = TListQuery();
    writeTable_.clear();
    keysInMemory_ = true;
    columns_.setFields(names, kinds);
    for (const QVariantList& values : rows)
        columns_.append(values);
    columns_.show(columns_.stored());
    buildSearchKeys();
    open_ = true;
    finishReset();
}

QVariantMap TListModel::record(int row) const {
    QVariantMap values;
    // Blob fields are left out, so building a record never fetches bytes.
    for (int field = 0; field < fieldCount(); ++field)
        if (fieldKind(field) != TFieldKind::Blob)
            values.insert(fieldName(field), value(row, field));
    return values;
}

int TListModel::fieldIndex(const QString& name) const {
    return columns_.fieldIndex(name);
}

QString TListModel::fieldName(int field) const {
    return columns_.fieldName(field);
}

TFieldKind TListModel::fieldKind(int field) const {
    return columns_.fieldKind(field);
}

bool TListModel::isNumericField(int field) const {
    const TFieldKind kind = fieldKind(field);
    return kind == TFieldKind::Integer || kind == TFieldKind::Float;
}

QString TListModel::fieldLabel(int field) const {
    return columns_.fieldLabel(field);
}

void TListModel::setFieldLabel(int field, const QString& label) {
    // Views hear of a label only when it actually changed.
    if (columns_.setFieldLabel(field, label))
        emit headerDataChanged(Qt::Horizontal, field, field);
}

bool TListModel::fieldVisible(int field) const {
    return columns_.fieldVisible(field);
}

void TListModel::setFieldVisible(int field, bool visible) {
    columns_.setFieldVisible(field, visible);
}

bool TListModel::fieldEditable(int field) const {
    return columns_.fieldEditable(field);
}

void TListModel::setFieldEditable(int field, bool editable) {
    columns_.setFieldEditable(field, editable);
}

QVariant TListModel::value(int row, int field) const {
    // Blob bytes are fetched on each call, and only for rows that have a value.
    if (columns_.fieldKind(field) == TFieldKind::Blob)
        return columns_.hasValue(row, field) ? fetchBlob(row, field) : QVariant();
    return columns_.value(row, field);
}

QVariant TListModel::value(int row, const QString& field) const {
    return value(row, fieldIndex(field));
}

void TListModel::setDisplayFormat(const QString& field, TDisplayFormat format) {
    // Formats are keyed by upper-cased name, so they outlive readings and apply to whichever field
    // has that name; an empty format removes one.
    if (format)
        displayFormats_.insert(field.toUpper(), std::move(format));
    else
        displayFormats_.remove(field.toUpper());
    if (count() > 0 && fieldIndex(field) >= 0)
        emit dataChanged(index(0, fieldIndex(field)), index(count() - 1, fieldIndex(field)));
}

bool TListModel::hasDisplayFormat(int field) const {
    // Looked up by the upper-cased name, the same key setDisplayFormat stores under.
    return field >= 0 && field < fieldCount() && displayFormats_.contains(columns_.fieldKey(field));
}

QString TListModel::displayText(int row, int field) const {
    const TFieldKind kind = fieldKind(field);
    // A display format takes precedence, Blob fields included, and gets the fetched value; nulls
    // show as empty.
    if (field >= 0 && field < fieldCount() && !displayFormats_.isEmpty()) {
        const auto format = displayFormats_.constFind(columns_.fieldKey(field));
        if (format != displayFormats_.constEnd()) {
            const QVariant data = value(row, field);
            return data.isValid() && !data.isNull() ? (*format)(data) : QString();
        }
    }
    if (kind == TFieldKind::Blob)
        return columns_.hasValue(row, field) ? QStringLiteral("(BLOB)") : QString();
    const QVariant data = value(row, field);
    if (!data.isValid())
        return {};
    if (kind == TFieldKind::Boolean)
        return data.toBool() ? QStringLiteral("是") : QStringLiteral("否");
    // Floats show up to 15 significant digits.
    if (kind == TFieldKind::Float)
        return QString::number(data.toDouble(), 'g', 15);
    if (data.typeId() == QMetaType::QDateTime)
        return data.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (data.typeId() == QMetaType::QDate)
        return data.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    return data.toString();
}

QVariant TListModel::fetchBlob(int row, int field) const {
    QSqlQuery sql(db_);
    sql.prepare(QStringLiteral("SELECT ") + QuotedSqlName(fieldName(field)) + QStringLiteral(" FROM ") +
                QuotedSqlName(writeTable()) + QStringLiteral(" WHERE ") +
                QuotedSqlName(fieldName(idField())) + QStringLiteral("=?"));
    sql.addBindValue(id(row));
    // A failed statement or a missing row reads as null rather than throwing.
    if (!sql.exec() || !sql.next())
        return {};
    return sql.value(0);
}

qint64 TListModel::id(int row) const {
    // Only shown rows give a key here; TListColumns::id also reads rows that are stored but not
    // shown.
    return columns_.value(row, idField()).toLongLong();
}

int TListModel::rowOfId(qint64 key) const {
    return columns_.rowOfId(key);
}

bool TListModel::isSelected(int row) const {
    return columns_.isSelected(row);
}

void TListModel::setValue(int row, int field, const QVariant& data) {
    if (row < 0 || row >= count() || field < 0 || field >= fieldCount())
        throw TListError(QStringLiteral("没有这一行或这一列"));
    // The check sees the whole row as it would be after the change; tick changes skip it.
    if (postCheck_ && field != selectField()) {
        QVariantMap changed = record(row);
        changed.insert(fieldName(field), data);
        const QString refusal = postCheck_(changed);
        if (!refusal.isEmpty())
            throw TListError(refusal);
    }
    // The value is written through ticks_ to the write table before search keys and views are
    // updated.
    ticks_.write(writeTable(), row, field, data);
    const QString name = fieldName(field);
    // When no search fields are set, PeopleName and Phone1 are the fields searched.
    const bool searched = searchFields_.isEmpty() ? (field == fieldIndex(QStringLiteral("PeopleName")) ||
                                                     field == fieldIndex(QStringLiteral("Phone1")))
                                                  : searchFields_.contains(name, Qt::CaseInsensitive);
    if (searched)
        updateSearchKeys(row, false);
    // A styled row may look different as a whole after any of its fields changed.
    if (rowStyler_)
        emit dataChanged(index(row, 0), index(row, fieldCount() - 1));
    else
        emit dataChanged(index(row, field), index(row, field));
    emit posted();
}

qint64 TListModel::insertRow(const QVariantMap& values) {
    const QString table = writeTable();
    if (table.isEmpty() || idField() < 0)
        throw TListError(QStringLiteral("此列表不能修改"));
    if (busy_)
        throw ListBusyError();
    if (postCheck_) {
        const QString refusal = postCheck_(values);
        if (!refusal.isEmpty())
            throw TListError(refusal);
    }
    QStringList names;
    QStringList marks;
    TListStatement statement;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        names << QuotedSqlName(it.key());
        marks << QStringLiteral("?");
        // A valid value for a Boolean field is written as 1 or 0.
        const bool tick = fieldKind(fieldIndex(it.key())) == TFieldKind::Boolean && it.value().isValid();
        statement.values << (tick ? QVariant(it.value().toBool() ? 1 : 0) : it.value());
    }
    // An empty map inserts a row of defaults.
    statement.sql =
        names.isEmpty()
            ? QStringLiteral("INSERT INTO ") + QuotedSqlName(table) + QStringLiteral(" DEFAULT VALUES")
            : QStringLiteral("INSERT INTO ") + QuotedSqlName(table) + QStringLiteral("(") + names.join(u',') +
                  QStringLiteral(") VALUES(") + marks.join(u',') + u')';
    QSqlQuery sql(db_);
    RunListStatement(sql, statement, QStringLiteral("保存新记录失败:"));
    const qint64 key = sql.lastInsertId().toLongLong();
    // The list is read again, so the new row takes whatever place the query gives it; the key
    // returned is the one the database reports.
    requery();
    emit posted();
    return key;
}

bool TListModel::refreshRow(qint64 key) {
    if (!open_ || busy_ || announcing_ || idField() < 0 || query_.isEmpty() || query_.pending)
        return false;
    // Forgotten first, since the row may have joined or left the list or changed its tick.
    columns_.counts().forget();
    // The row as the list reads it: its query and the search it reads in SQL.
    const TListQuery shown = shownQuery();
    // The list's own condition is applied, so a row that no longer belongs to the list reads
    // nothing.
    TListStatement statement{QStringLiteral("SELECT ") + shown.columns + QStringLiteral(" FROM ") +
                                 shown.from + QStringLiteral(" WHERE "),
                             shown.values};
    if (!shown.condition.isEmpty())
        statement.sql += u'(' + shown.condition + QStringLiteral(") AND ");
    statement.sql += QuotedSqlName(fieldName(idField())) + QStringLiteral("=?");
    statement.values << key;
    QSqlQuery sql(db_);
    sql.setForwardOnly(true);
    RunListStatement(sql, statement);
    const int row = rowOfId(key);
    if (!sql.next())
        return row < 0; // not of the list, before or after
    // A record of another width means the fields changed, so the row cannot be mapped.
    if (sql.record().count() != fieldCount())
        return false;
    if (row >= 0) {
        for (int field = 0; field < fieldCount(); ++field)
            if (!ticksCached() || field != selectField()) // ticks kept in memory stay
                columns_.replace(row, field, sql.value(field));
        // Search keys are rebuilt for the row read again.
        updateSearchKeys(row, true);
        emit dataChanged(index(row, 0), index(row, fieldCount() - 1));
        return true;
    }
    // A new row: behind every row read, where a list read in key order has it.
    const bool behind = count() == 0 || key > id(count() - 1);
    // A list still being read in key order gets a key past its last row with a later window; any
    // other list not read to its end cannot place the row.
    if (!atEnd_)
        return columns_.keyOrdered() && behind; // a later window reads it
    if (!behind)
        return false;
    // Requests for more rows during the insert's signals wait, as they do during a reset.
    const QScopedValueRollback<bool> announcing(announcing_, true);
    beginInsertRows({}, count(), count());
    columns_.append(sql);
    columns_.show(1);
    rowsJoined(count() - 1);
    endInsertRows();
    return true;
}

void TListModel::setRowStyler(TRowStyler styler) {
    rowStyler_ = std::move(styler);
    // Only the colour and font roles are announced, the only ones a style touches.
    if (count() > 0 && fieldCount() > 0)
        emit dataChanged(index(0, 0), index(count() - 1, fieldCount() - 1),
                         {Qt::ForegroundRole, Qt::FontRole});
}

TRowStyle TListModel::rowStyle(int row) const {
    // No styler, or a row outside those shown, gives the default style.
    if (!rowStyler_ || row < 0 || row >= count())
        return {};
    return rowStyler_(*this, row);
}

void TListModel::setSelected(const std::vector<int>& rows, const std::vector<bool>& ticks,
                             const std::function<void()>& breathe) {
    std::vector<int> changed;
    {
        // The rows stay while the GUI breathes.
        const QScopedValueRollback<bool> busy(busy_, true);
        changed = ticks_.tick(writeTable(), rows, ticks, breathe);
    }
    if (changed.empty())
        return;
    // Only the rows ticks_ reports as changed are announced, as one span from the lowest to the
    // highest.
    const auto [first, last] = std::minmax_element(changed.begin(), changed.end());
    emit dataChanged(index(*first, selectField()), index(*last, selectField()));
    emit posted();
}

bool TListModel::reloadTicks(const TListQuery& ticks) {
    // False when the list cannot take ticks or ticks_ refuses to reload; otherwise the whole tick
    // column is redrawn.
    if (!open_ || selectField() < 0 || idField() < 0 || busy_)
        return false;
    // Of a list read in windows only the rows read so far (the rest are
    // read with their ticks later).
    if (!ticks_.reload(ticks, !atEnd_ && count() > 0))
        return false;
    if (count() > 0)
        emit dataChanged(index(0, selectField()), index(count() - 1, selectField()));
    return true;
}

int TListModel::exec(const QString& statement, const QVariantList& values) {
    // Any statement may change which rows the list has or which are ticked.
    columns_.counts().forget();
    QSqlQuery sql(db_);
    RunListStatement(sql, {statement, values}, QStringLiteral("执行语句失败:"));
    // Returns the number of affected rows the driver reports.
    return sql.numRowsAffected();
}

int TListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int TListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : fieldCount();
}

QVariant TListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    const int field = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // The tick column shows no text, only a check state.
        return field == selectField() ? QVariant() : QVariant(displayText(row, field));
    case Qt::EditRole:
        return value(row, field);
    case Qt::CheckStateRole:
        if (field == selectField())
            return isSelected(row) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        // Numbers align right unless a display format may have turned them into other text.
        if (isNumericField(field) && !hasDisplayFormat(field))
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (field == selectField())
            return QVariant(Qt::AlignCenter);
        return {};
    case Qt::ForegroundRole:
        if (rowStyler_) {
            const QColor colour = rowStyle(row).foreground;
            if (colour.isValid())
                return colour;
        }
        return {};
    case Qt::FontRole:
        if (rowStyler_ && rowStyle(row).bold) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    default:
        return {};
    }
}

bool TListModel::setData(const QModelIndex& index, const QVariant& data, int role) {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    const int field = index.column();
    QVariant stored;
    // A check arrives as a check state and is stored as true or false.
    if (role == Qt::CheckStateRole && field == selectField())
        stored = data.toInt() == Qt::Checked;
    else if (role == Qt::EditRole && (fieldEditable(field) || field == selectField()))
        stored = data;
    else
        return false;
    try {
        setValue(index.row(), field, stored);
    } catch (const TListError& error) {
        emit editFailed(error.text());
        return false;
    }
    return true;
}

Qt::ItemFlags TListModel::flags(const QModelIndex& index) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const int field = index.column();
    // ID and Blob fields are never editable in a view, even when they are marked editable.
    if (field == selectField())
        result |= Qt::ItemIsUserCheckable;
    else if (fieldEditable(field) && field != idField() && fieldKind(field) != TFieldKind::Blob)
        result |= Qt::ItemIsEditable;
    return result;
}

QVariant TListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    // Rows are numbered from 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    return fieldLabel(section);
}

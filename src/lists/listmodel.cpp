#include "lists/listmodel.h"

#include "common/sqlfunctions.h"
#include "common/text.h"
#include "lists/listsql.h"

#include <QElapsedTimer>
#include <QFont>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <limits>

// One field's values, stored by kind. A field gets storage only when its
// first non-null value arrives, so the many empty columns of a large
// address book cost nothing. Values are kept in blocks that never move:
// a column that grows past a million rows is not copied to a new array
// (a stall of a third of a second while scrolling).
template <typename T> using TColumn = std::deque<T>;

struct TListModel::TField {
    QString name;
    QString upper;
    QString label;
    TFieldKind kind = TFieldKind::Text;
    bool visible = true;
    bool editable = false;

    bool allocated = false;
    TColumn<char> present;
    TColumn<qint64> ints;
    TColumn<double> reals;
    TColumn<QString> texts;
    TColumn<QVariant> others;
    QHash<QString, QString> seen;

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
        TColumn<QVariant> values(present.size());
        for (size_t row = 0; row < present.size(); ++row)
            if (present[row])
                values[row] = get(row);
        ints.clear();
        reals.clear();
        texts.clear();
        others = std::move(values);
        kind = TFieldKind::Other;
    }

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
        if (!value.isNull() && !fits(value))
            becomeOther();
        set(row, value, rows);
    }

    // Stores a value written through to the database.
    void set(size_t row, const QVariant& value, size_t rows) {
        if (value.isNull()) {
            if (allocated)
                present[row] = 0;
            return;
        }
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

namespace {

const QStringList& DefaultBooleanFields() {
    static const QStringList names = {
        QStringLiteral("IsSelect"), QStringLiteral("isSendBorn"), QStringLiteral("isSend1"),
        QStringLiteral("isSend2"),  QStringLiteral("isSend3"),    QStringLiteral("Cust7"),
        QStringLiteral("Cust8"),    QStringLiteral("Cust9"),      QStringLiteral("IsAuto"),
        QStringLiteral("IsRead"),   QStringLiteral("IsSys"),      QStringLiteral("Visible")};
    return names;
}

} // namespace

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
    if (busy_)
        throw TListError(QStringLiteral("列表正忙,请稍后再试"));
    beginResetModel();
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
    announcing_ = true;
    struct TDone {
        bool& flag;
        ~TDone() { flag = false; }
    } done{announcing_};
    endResetModel();
}

void TListModel::requery() {
    open(query_);
}

void TListModel::clearRows() {
    open_ = false;
    atEnd_ = true;
    fetchFailed_ = false;
    rowCount_ = 0;
    fields_.clear();
    fieldByName_.clear();
    rowById_.clear();
    idField_ = selectField_ = -1;
    sqlFilter_.clear();
    keyOrdered_ = false;
    scanning_ = false;
    scanWanted_ = 0;
    if (scanTimer_)
        scanTimer_->stop();
    tallying_ = false;
    if (tallyTimer_)
        tallyTimer_->stop();
    forgetCounts();
}

void TListModel::close() {
    if (busy_)
        throw TListError(QStringLiteral("列表正忙,请稍后再试"));
    beginResetModel();
    clearRows();
    nameKeys_.clear();
    phoneKeys_.clear();
    pinyinKeys_.clear();
    passes_.clear();
    finishReset();
}

void TListModel::keepFieldSettings(TField& field) const {
    for (const auto& previous : fields_)
        if (previous->upper == field.upper) {
            field.label = previous->label;
            field.visible = previous->visible;
            field.editable = previous->editable;
            return;
        }
}

void TListModel::indexFields() {
    for (int i = 0; i < fieldCount(); ++i)
        if (!fieldByName_.contains(fields_[static_cast<size_t>(i)]->upper))
            fieldByName_.insert(fields_[static_cast<size_t>(i)]->upper, i);
    idField_ = fieldIndex(QStringLiteral("ID"));
    selectField_ = fieldIndex(QStringLiteral("IsSelect"));
    if (idField_ >= 0 && fields_[static_cast<size_t>(idField_)]->kind == TFieldKind::Blob)
        fields_[static_cast<size_t>(idField_)]->kind = TFieldKind::Other;
}

bool TListModel::keysAscend() const {
    if (idField_ < 0)
        return false;
    const TField& ids = *fields_[static_cast<size_t>(idField_)];
    return ids.kind == TFieldKind::Integer && ids.allocated &&
           ids.ints.size() >= static_cast<size_t>(rowCount_) &&
           std::find(ids.present.begin(), ids.present.begin() + rowCount_, 0) ==
               ids.present.begin() + rowCount_;
}

void TListModel::indexRows() {
    // Rows read in key order are found by a binary search on their keys.
    if (keyOrdered_ && !keysAscend())
        keyOrdered_ = false;
    if (idField_ >= 0 && !keyOrdered_) {
        rowById_.reserve(rowCount_);
        const TField& idColumn = *fields_[static_cast<size_t>(idField_)];
        for (int row = 0; row < rowCount_; ++row) {
            const QVariant key = idColumn.get(static_cast<size_t>(row));
            if (key.isValid())
                rowById_.insert(key.toLongLong(), row);
        }
    }
    buildSearchKeys();
    open_ = true;
}

void TListModel::load(const TListQuery& query) {
    // Labels, visibility and editing belong to the field names, not to one
    // reading of the rows.
    std::vector<std::unique_ptr<TField>> previous = std::move(fields_);
    clearRows();
    fields_ = std::move(previous);
    query_ = query;

    // A list read in windows searches in the database; any other keeps its
    // quick search in memory over every row.
    const bool windowed = fetchWindow_ > 0 && !ticksCached_ && !query.pending;
    sqlFilter_ = windowed ? filterText_ : QString();
    keysInMemory_ = !windowed;
    // A pending list reads no rows anyway; an order or a column filter kept
    // over a new reading looks at the whole list, as does a search in memory.
    // A search's first window need only fill the screen: a keystroke then
    // reads a few hundred rows, and scrolling reads whole windows.
    constexpr int kFirstSearchWindow = 200;
    const int limit = !windowed || wholeListWanted_ ? 0
                      : sqlFilter_.isEmpty()        ? fetchWindow_
                                                    : std::min(fetchWindow_, kFirstSearchWindow);
    keyOrdered_ = windowed;
    // A search the index cannot answer looks at the rows a range of keys
    // at a time: what a keystroke costs does not grow with the list.
    scanning_ = windowed && limit > 0 && scanSpan_ > 0 && !sqlFilter_.isEmpty() && searchScans(sqlFilter_);
    if (scanning_)
        startScan();
    if (!windowed) {
        readStatement(TStatement{query.sql(), query.values}, limit);
        return;
    }
    QElapsedTimer spent;
    spent.start();
    const qint64 first = std::numeric_limits<qint64>::min();
    readStatement(windowStatement(first, limit > 0 ? limit : -1, scanBound(first, limit)), limit);
    if (!scanning_)
        return;
    noteScan(0, rowCount_, limit);
    // The keystroke itself takes a third of a step; the event loop reads on.
    while (!atEnd_ && rowCount_ < limit && spent.elapsed() < scanStepMs_ / 3) {
        const int rows = readSlice(rowCount_, limit - rowCount_);
        rowCount_ += rows;
    }
    indexRows();
    if (!atEnd_ && rowCount_ < limit)
        continueScan(limit);
}

void TListModel::readStatement(const TStatement& statement, int limit) {
    QSqlQuery sql(db_);
    sql.setForwardOnly(true);
    auto fail = [this](const QString& reason) {
        clearRows();
        return TListError(QStringLiteral("读取列表失败:") + reason);
    };
    if (!sql.prepare(statement.sql))
        throw fail(sql.lastError().text());
    for (const QVariant& value : statement.values)
        sql.addBindValue(value);
    if (!sql.exec())
        throw fail(sql.lastError().text());

    const QSqlRecord record = sql.record();
    const bool canFetchBlobs = !writeTable().isEmpty();
    std::vector<std::unique_ptr<TField>> fields;
    for (int i = 0; i < record.count(); ++i) {
        auto field = std::make_unique<TField>();
        field->name = record.fieldName(i);
        field->upper = field->name.toUpper();
        field->label = field->name;
        const int type = record.field(i).metaType().id();
        if (booleanFields_.contains(field->name, Qt::CaseInsensitive) || type == QMetaType::Bool)
            field->kind = TFieldKind::Boolean;
        else if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
                 type == QMetaType::ULongLong)
            field->kind = TFieldKind::Integer;
        else if (type == QMetaType::Double)
            field->kind = TFieldKind::Float;
        else if (type == QMetaType::QByteArray)
            field->kind = canFetchBlobs ? TFieldKind::Blob : TFieldKind::Other;
        else if (type == QMetaType::QString)
            field->kind = TFieldKind::Text;
        else
            field->kind = TFieldKind::Other;
        keepFieldSettings(*field);
        fields.push_back(std::move(field));
    }
    fields_ = std::move(fields);
    indexFields();

    int rows = 0;
    while ((limit <= 0 || rows < limit) && sql.next()) {
        appendRow(sql, rows);
        ++rows;
    }
    if (sql.lastError().isValid())
        throw fail(sql.lastError().text());
    rowCount_ = rows;
    atEnd_ = limit <= 0 || rows < limit;
    indexRows();
}

void TListModel::appendRow(const QSqlQuery& sql, int row) {
    const int columns = static_cast<int>(fields_.size());
    for (int i = 0; i < columns; ++i) {
        TField& field = *fields_[static_cast<size_t>(i)];
        QVariant value = sql.value(i);
        if (value.isNull()) {
            if (field.allocated)
                field.pushNull();
            continue;
        }
        if (!field.allocated)
            field.allocate(row);
        field.push(std::move(value));
    }
}

bool TListModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && open_ && !atEnd_ && !busy_ && !fetchFailed_ && !announcing_;
}

void TListModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    try {
        readWindow(fetchWindow_);
    } catch (const TListError& error) {
        // A view asked while scrolling: the rows read so far stay, and the
        // view does not ask again (and again) until the list is read anew.
        fetchFailed_ = true;
        emit editFailed(error.text());
    }
}

void TListModel::fetchAll() {
    if (announcing_)
        throw TListError(QStringLiteral("列表正忙,请稍后再试"));
    if (open_ && !atEnd_ && !busy_)
        readWindow(0);
}

void TListModel::visitUnreadRows(int batch, const std::function<void(const TListModel&)>& visit) const {
    if (!open_ || atEnd_ || busy_ || batch <= 0)
        return;
    qint64 after = rowCount_ > 0 ? id(rowCount_ - 1) : std::numeric_limits<qint64>::min();
    for (;;) {
        // A list of its own per batch, read as this one reads its windows.
        TListModel rows(db_);
        rows.booleanFields_ = booleanFields_;
        rows.displayFormats_ = displayFormats_;
        rows.searchFields_ = searchFields_;
        rows.writeTable_ = writeTable_;
        rows.query_ = query_;
        // The batch is of the search already: every row of it passes.
        rows.keysInMemory_ = false;
        rows.readStatement(windowStatement(after, batch, std::numeric_limits<qint64>::max()), batch);
        if (rows.count() == 0)
            return;
        visit(rows);
        if (rows.count() < batch)
            return;
        after = rows.id(rows.count() - 1);
    }
}

int TListModel::readSlice(int first, int limit) {
    QSqlQuery sql(db_);
    sql.setForwardOnly(true);
    qint64 after = first > 0 ? id(first - 1) : std::numeric_limits<qint64>::min();
    if (scanning_)
        after = std::max(after, scannedTo_);
    const qint64 bound = scanBound(after, limit);
    const TStatement statement = windowStatement(after, limit > 0 ? limit : -1, bound);
    QElapsedTimer took;
    took.start();
    if (!sql.prepare(statement.sql))
        throw TListError(QStringLiteral("读取列表失败:") + sql.lastError().text());
    for (const QVariant& value : statement.values)
        sql.addBindValue(value);
    if (!sql.exec())
        throw TListError(QStringLiteral("读取列表失败:") + sql.lastError().text());
    int rows = 0;
    while (sql.next()) {
        appendRow(sql, first + rows);
        ++rows;
    }
    if (sql.lastError().isValid()) {
        for (auto& field : fields_)
            field->truncate(static_cast<size_t>(first));
        throw TListError(QStringLiteral("读取列表失败:") + sql.lastError().text());
    }
    if (scanning_) {
        noteScan(first, rows, limit);
        // Only a statement that looked at its whole range says what a range costs.
        if (limit <= 0 || rows < limit)
            scanKeys_ = AdaptedSpan(scanKeys_, scanSpan_, took.nsecsElapsed(), scanStepMs_);
    } else {
        atEnd_ = limit <= 0 || rows < limit;
    }
    return rows;
}

void TListModel::readWindow(int limit) {
    if (announcing_)
        throw TListError(QStringLiteral("列表正忙,请稍后再试"));
    // The rows are stored past the end first; the model shows them only
    // once the insertion is announced. A scan reads ranges of keys until
    // the window is full or its time is up; the rest follows from the
    // event loop.
    QElapsedTimer spent;
    spent.start();
    int rows = 0;
    do
        rows += readSlice(rowCount_ + rows, limit > 0 ? limit - rows : 0);
    while (scanning_ && limit > 0 && rows < limit && !atEnd_ && spent.elapsed() < scanStepMs_);
    if (scanning_ && limit > 0 && rows < limit && !atEnd_)
        continueScan(rowCount_ + limit);
    if (rows == 0)
        return;
    const int first = rowCount_;
    // Receivers of the new rows read no further rows while they are told.
    announcing_ = true;
    struct TDone {
        bool& flag;
        ~TDone() { flag = false; }
    } done{announcing_};
    beginInsertRows({}, first, first + rows - 1);
    rowCount_ += rows;
    if (keyOrdered_ && !keysAscend()) {
        // A key of another kind: found by the hash from now on.
        keyOrdered_ = false;
        rowCount_ = first;
        indexRowsByHash();
        rowCount_ += rows;
    }
    if (idField_ >= 0 && !keyOrdered_) {
        const TField& idColumn = *fields_[static_cast<size_t>(idField_)];
        for (int row = first; row < rowCount_; ++row) {
            const QVariant key = idColumn.get(static_cast<size_t>(row));
            if (key.isValid())
                rowById_.insert(key.toLongLong(), row);
        }
    }
    if (keysInMemory_) {
        const size_t total = static_cast<size_t>(rowCount_);
        nameKeys_.resize(total);
        phoneKeys_.resize(total);
        pinyinKeys_.resize(total);
        passes_.resize(total, 1);
        for (int row = first; row < rowCount_; ++row) {
            updateSearchKeys(row);
            if (!filterText_.isEmpty())
                passes_[static_cast<size_t>(row)] = matchQuickFilter(filterText_, row) ? 1 : 0;
        }
    }
    endInsertRows();
}

QVariant TListModel::wholeListValue(const QString& expression, const QString& extraCondition) const {
    QSqlQuery sql(db_);
    const TListQuery shown = shownQuery();
    QString text = QStringLiteral("SELECT ") + expression + QStringLiteral(" FROM (") + shown.sql() +
                   QStringLiteral(")");
    if (!extraCondition.isEmpty())
        text += QStringLiteral(" WHERE ") + extraCondition;
    if (!sql.prepare(text))
        throw TListError(QStringLiteral("读取列表失败:") + sql.lastError().text());
    for (const QVariant& value : shown.values)
        sql.addBindValue(value);
    if (!sql.exec() || !sql.next())
        throw TListError(QStringLiteral("读取列表失败:") + sql.lastError().text());
    return sql.value(0);
}

int TListModel::totalCount() const {
    if (atEnd_ || !open_)
        return rowCount_;
    if (totalCache_ < 0)
        totalCache_ = wholeListValue(QStringLiteral("COUNT(*)"), {}).toInt();
    return totalCache_;
}

int TListModel::selectedTotal() const {
    if (atEnd_ || !open_ || ticksCached_ || selectField_ < 0) {
        int ticked = 0;
        for (int row = 0; row < rowCount_; ++row)
            ticked += isSelected(row) ? 1 : 0;
        return ticked;
    }
    if (selectedCache_ < 0)
        selectedCache_ = wholeListValue(QStringLiteral("COUNT(*)"),
                                        QuotedSqlName(fieldName(selectField_)) + QStringLiteral("<>0"))
                             .toInt();
    return selectedCache_;
}

double TListModel::sumOfField(int field) const {
    if (field < 0 || field >= fieldCount())
        return 0;
    if (!atEnd_ && open_ && sumCache_.contains(field))
        return sumCache_.value(field);
    if (atEnd_ || !open_) {
        double sum = 0;
        for (int row = 0; row < rowCount_; ++row)
            sum += value(row, field).toDouble();
        return sum;
    }
    return wholeListValue(QStringLiteral("TOTAL(") + QuotedSqlName(fieldName(field)) + u')', {}).toDouble();
}

void TListModel::openRows(const QStringList& names, const std::vector<TFieldKind>& kinds,
                          const QVector<QVariantList>& rows) {
    if (busy_)
        throw TListError(QStringLiteral("列表正忙,请稍后再试"));
    beginResetModel();
    std::vector<std::unique_ptr<TField>> previous = std::move(fields_);
    clearRows();
    fields_ = std::move(previous);
    query_ = TListQuery();
    writeTable_.clear();
    keysInMemory_ = true;
    std::vector<std::unique_ptr<TField>> fields;
    for (int i = 0; i < names.size(); ++i) {
        auto field = std::make_unique<TField>();
        field->name = names.at(i);
        field->upper = field->name.toUpper();
        field->label = field->name;
        const TFieldKind kind =
            static_cast<size_t>(i) < kinds.size() ? kinds[static_cast<size_t>(i)] : TFieldKind::Other;
        // Without a table to fetch from, bytes are kept as they came.
        field->kind = kind == TFieldKind::Blob ? TFieldKind::Other : kind;
        keepFieldSettings(*field);
        fields.push_back(std::move(field));
    }
    fields_ = std::move(fields);
    indexFields();
    int count = 0;
    for (const QVariantList& values : rows) {
        for (int i = 0; i < fieldCount(); ++i) {
            TField& field = *fields_[static_cast<size_t>(i)];
            QVariant value = i < values.size() ? values.at(i) : QVariant();
            if (value.isNull()) {
                if (field.allocated)
                    field.pushNull();
                continue;
            }
            if (!field.allocated)
                field.allocate(count);
            field.push(std::move(value));
        }
        ++count;
    }
    rowCount_ = count;
    indexRows();
    finishReset();
}

void TListModel::buildSearchKeys() {
    if (!keysInMemory_) {
        nameKeys_.clear();
        phoneKeys_.clear();
        pinyinKeys_.clear();
        passes_.clear();
        return;
    }
    const size_t rows = static_cast<size_t>(rowCount_);
    nameKeys_.assign(rows, QString());
    phoneKeys_.assign(rows, QString());
    pinyinKeys_.assign(rows, QString());
    if (!searchFields_.isEmpty()) {
        for (size_t row = 0; row < rows; ++row)
            updateSearchKeys(static_cast<int>(row));
    } else {
        const int nameField = fieldIndex(QStringLiteral("PeopleName"));
        const int phoneField = fieldIndex(QStringLiteral("Phone1"));
        TPinyinCache pinyin;
        for (size_t row = 0; row < rows; ++row) {
            if (nameField >= 0) {
                const QString name = fields_[static_cast<size_t>(nameField)]->get(row).toString();
                if (!name.isEmpty()) {
                    nameKeys_[row] = name.toLower();
                    pinyinKeys_[row] = pinyin.initials(name).toLower();
                }
            }
            if (phoneField >= 0)
                phoneKeys_[row] = fields_[static_cast<size_t>(phoneField)]->get(row).toString().toLower();
        }
    }
    const QString text = filterText_;
    filterText_.clear();
    passes_.assign(rows, 1);
    if (!text.isEmpty()) {
        filterText_ = text;
        for (size_t row = 0; row < rows; ++row)
            passes_[row] = matchQuickFilter(text, static_cast<int>(row)) ? 1 : 0;
    }
}

TListModel::TSearchKeys TListModel::searchKeysOf(int row) const {
    TSearchKeys keys;
    if (!searchFields_.isEmpty()) {
        // The fields' texts one per line: a search text never spans two.
        QStringList texts;
        for (const QString& field : searchFields_)
            texts << value(row, field).toString().toLower();
        keys.name = texts.join(u'\n');
        return keys;
    }
    const QString name = value(row, QStringLiteral("PeopleName")).toString();
    keys.name = name.toLower();
    keys.pinyin = PinyinInitials(name).toLower();
    keys.phone = value(row, QStringLiteral("Phone1")).toString().toLower();
    return keys;
}

void TListModel::updateSearchKeys(int row) {
    const size_t at = static_cast<size_t>(row);
    if (at >= nameKeys_.size())
        return;
    TSearchKeys keys = searchKeysOf(row);
    nameKeys_[at] = std::move(keys.name);
    pinyinKeys_[at] = std::move(keys.pinyin);
    phoneKeys_[at] = std::move(keys.phone);
}

QVariantMap TListModel::record(int row) const {
    QVariantMap values;
    for (int field = 0; field < fieldCount(); ++field)
        if (fieldKind(field) != TFieldKind::Blob)
            values.insert(fieldName(field), value(row, field));
    return values;
}

int TListModel::fieldIndex(const QString& name) const {
    return fieldByName_.value(name.toUpper(), -1);
}

QString TListModel::fieldName(int field) const {
    return field >= 0 && field < fieldCount() ? fields_[static_cast<size_t>(field)]->name : QString();
}

TFieldKind TListModel::fieldKind(int field) const {
    return field >= 0 && field < fieldCount() ? fields_[static_cast<size_t>(field)]->kind : TFieldKind::Other;
}

bool TListModel::isNumericField(int field) const {
    const TFieldKind kind = fieldKind(field);
    return kind == TFieldKind::Integer || kind == TFieldKind::Float;
}

QString TListModel::fieldLabel(int field) const {
    return field >= 0 && field < fieldCount() ? fields_[static_cast<size_t>(field)]->label : QString();
}

void TListModel::setFieldLabel(int field, const QString& label) {
    if (field < 0 || field >= fieldCount() || fields_[static_cast<size_t>(field)]->label == label)
        return;
    fields_[static_cast<size_t>(field)]->label = label;
    emit headerDataChanged(Qt::Horizontal, field, field);
}

bool TListModel::fieldVisible(int field) const {
    return field >= 0 && field < fieldCount() && fields_[static_cast<size_t>(field)]->visible;
}

void TListModel::setFieldVisible(int field, bool visible) {
    if (field >= 0 && field < fieldCount())
        fields_[static_cast<size_t>(field)]->visible = visible;
}

bool TListModel::fieldEditable(int field) const {
    return field >= 0 && field < fieldCount() && fields_[static_cast<size_t>(field)]->editable;
}

void TListModel::setFieldEditable(int field, bool editable) {
    if (field >= 0 && field < fieldCount())
        fields_[static_cast<size_t>(field)]->editable = editable;
}

QVariant TListModel::value(int row, int field) const {
    if (row < 0 || row >= rowCount_ || field < 0 || field >= fieldCount())
        return {};
    const TField& column = *fields_[static_cast<size_t>(field)];
    if (column.kind == TFieldKind::Blob)
        return column.allocated && column.present[static_cast<size_t>(row)] ? fetchBlob(row, field)
                                                                            : QVariant();
    return column.get(static_cast<size_t>(row));
}

QVariant TListModel::value(int row, const QString& field) const {
    return value(row, fieldIndex(field));
}

void TListModel::setDisplayFormat(const QString& field, TDisplayFormat format) {
    if (format)
        displayFormats_.insert(field.toUpper(), std::move(format));
    else
        displayFormats_.remove(field.toUpper());
    if (rowCount_ > 0 && fieldIndex(field) >= 0)
        emit dataChanged(index(0, fieldIndex(field)), index(rowCount_ - 1, fieldIndex(field)));
}

bool TListModel::hasDisplayFormat(int field) const {
    return field >= 0 && field < fieldCount() &&
           displayFormats_.contains(fields_[static_cast<size_t>(field)]->upper);
}

QString TListModel::displayText(int row, int field) const {
    const TFieldKind kind = fieldKind(field);
    if (field >= 0 && field < fieldCount() && !displayFormats_.isEmpty()) {
        const auto format = displayFormats_.constFind(fields_[static_cast<size_t>(field)]->upper);
        if (format != displayFormats_.constEnd()) {
            const QVariant data = value(row, field);
            return data.isValid() && !data.isNull() ? (*format)(data) : QString();
        }
    }
    if (kind == TFieldKind::Blob) {
        const TField& column = *fields_[static_cast<size_t>(field)];
        return column.allocated && column.present[static_cast<size_t>(row)] ? QStringLiteral("(BLOB)")
                                                                            : QString();
    }
    const QVariant data = value(row, field);
    if (!data.isValid())
        return {};
    if (kind == TFieldKind::Boolean)
        return data.toBool() ? QStringLiteral("是") : QStringLiteral("否");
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
                QuotedSqlName(writeTable()) + QStringLiteral(" WHERE ") + QuotedSqlName(fieldName(idField_)) +
                QStringLiteral("=?"));
    sql.addBindValue(id(row));
    if (!sql.exec() || !sql.next())
        return {};
    return sql.value(0);
}

qint64 TListModel::id(int row) const {
    return value(row, idField_).toLongLong();
}

int TListModel::rowOfId(qint64 key) const {
    if (keyOrdered_) {
        const TColumn<qint64>& ids = fields_[static_cast<size_t>(idField_)]->ints;
        const auto end = ids.begin() + rowCount_;
        const auto found = std::lower_bound(ids.begin(), end, key);
        return found != end && *found == key ? static_cast<int>(found - ids.begin()) : -1;
    }
    return rowById_.value(key, -1);
}

void TListModel::indexRowsByHash() {
    rowById_.clear();
    if (idField_ < 0)
        return;
    const TField& idColumn = *fields_[static_cast<size_t>(idField_)];
    for (int row = 0; row < rowCount_; ++row) {
        const QVariant key = idColumn.get(static_cast<size_t>(row));
        if (key.isValid())
            rowById_.insert(key.toLongLong(), row);
    }
}

bool TListModel::isSelected(int row) const {
    if (selectField_ < 0 || row < 0 || row >= rowCount_)
        return false;
    const TField& column = *fields_[static_cast<size_t>(selectField_)];
    if (!column.allocated || !column.present[static_cast<size_t>(row)])
        return false;
    if (column.kind == TFieldKind::Boolean || column.kind == TFieldKind::Integer)
        return column.ints[static_cast<size_t>(row)] != 0;
    return column.get(static_cast<size_t>(row)).toBool();
}

void TListModel::writeField(int row, int field, const QVariant& data) {
    if (ticksCached_ && field == selectField_) {
        fields_[static_cast<size_t>(field)]->set(static_cast<size_t>(row), QVariant(data.toBool()),
                                                 static_cast<size_t>(rowCount_));
        return;
    }
    const QString table = writeTable();
    if (table.isEmpty() || idField_ < 0)
        throw TListError(QStringLiteral("此列表不能修改"));
    QSqlQuery sql(db_);
    if (!sql.prepare(QStringLiteral("UPDATE ") + QuotedSqlName(table) + QStringLiteral(" SET ") +
                     QuotedSqlName(fieldName(field)) + QStringLiteral("=? WHERE ") +
                     QuotedSqlName(fieldName(idField_)) + QStringLiteral("=?")))
        throw TListError(QStringLiteral("保存修改失败:") + sql.lastError().text());
    QVariant stored = data;
    if (fieldKind(field) == TFieldKind::Boolean && stored.isValid())
        stored = stored.toBool() ? 1 : 0;
    sql.addBindValue(stored);
    sql.addBindValue(id(row));
    if (!sql.exec())
        throw TListError(QStringLiteral("保存修改失败:") + sql.lastError().text());
    if (field == selectField_)
        countTick(isSelected(row), data.toBool());
    else
        forgetCounts();
    fields_[static_cast<size_t>(field)]->set(static_cast<size_t>(row), data, static_cast<size_t>(rowCount_));
}

void TListModel::countTick(bool before, bool after) const {
    if (selectedCache_ >= 0 && before != after)
        selectedCache_ += after ? 1 : -1;
    // A count under way may have passed the row already.
    if (tallying_ && before != after)
        tallyStale_ = true;
}

void TListModel::setValue(int row, int field, const QVariant& data) {
    if (row < 0 || row >= rowCount_ || field < 0 || field >= fieldCount())
        throw TListError(QStringLiteral("没有这一行或这一列"));
    if (postCheck_ && field != selectField_) {
        QVariantMap changed = record(row);
        changed.insert(fieldName(field), data);
        const QString refusal = postCheck_(changed);
        if (!refusal.isEmpty())
            throw TListError(refusal);
    }
    writeField(row, field, data);
    const QString name = fieldName(field);
    const bool searched = searchFields_.isEmpty() ? (field == fieldIndex(QStringLiteral("PeopleName")) ||
                                                     field == fieldIndex(QStringLiteral("Phone1")))
                                                  : searchFields_.contains(name, Qt::CaseInsensitive);
    if (searched)
        updateSearchKeys(row);
    // A styled row may look different as a whole after any of its fields changed.
    if (rowStyler_)
        emit dataChanged(index(row, 0), index(row, fieldCount() - 1));
    else
        emit dataChanged(index(row, field), index(row, field));
    emit posted();
}

qint64 TListModel::insertRow(const QVariantMap& values) {
    const QString table = writeTable();
    if (table.isEmpty() || idField_ < 0)
        throw TListError(QStringLiteral("此列表不能修改"));
    if (busy_)
        throw TListError(QStringLiteral("列表正忙,请稍后再试"));
    if (postCheck_) {
        const QString refusal = postCheck_(values);
        if (!refusal.isEmpty())
            throw TListError(refusal);
    }
    QStringList names;
    QStringList marks;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        names << QuotedSqlName(it.key());
        marks << QStringLiteral("?");
    }
    QSqlQuery sql(db_);
    const QString statement =
        names.isEmpty()
            ? QStringLiteral("INSERT INTO ") + QuotedSqlName(table) + QStringLiteral(" DEFAULT VALUES")
            : QStringLiteral("INSERT INTO ") + QuotedSqlName(table) + QStringLiteral("(") + names.join(u',') +
                  QStringLiteral(") VALUES(") + marks.join(u',') + u')';
    if (!sql.prepare(statement))
        throw TListError(QStringLiteral("保存新记录失败:") + sql.lastError().text());
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const int field = fieldIndex(it.key());
        const QVariant stored = fieldKind(field) == TFieldKind::Boolean && it.value().isValid()
                                    ? QVariant(it.value().toBool() ? 1 : 0)
                                    : it.value();
        sql.addBindValue(stored);
    }
    if (!sql.exec())
        throw TListError(QStringLiteral("保存新记录失败:") + sql.lastError().text());
    const qint64 key = sql.lastInsertId().toLongLong();
    requery();
    emit posted();
    return key;
}

bool TListModel::refreshRow(qint64 key) {
    if (!open_ || busy_ || announcing_ || idField_ < 0 || query_.isEmpty() || query_.pending)
        return false;
    forgetCounts();
    // The row as the list reads it: its query and the search it reads in SQL.
    const TListQuery shown = shownQuery();
    QString statement = QStringLiteral("SELECT ") + shown.columns + QStringLiteral(" FROM ") + shown.from +
                        QStringLiteral(" WHERE ");
    if (!shown.condition.isEmpty())
        statement += u'(' + shown.condition + QStringLiteral(") AND ");
    statement += QuotedSqlName(fieldName(idField_)) + QStringLiteral("=?");
    QSqlQuery sql(db_);
    sql.setForwardOnly(true);
    bool ok = sql.prepare(statement);
    for (const QVariant& value : shown.values)
        sql.addBindValue(value);
    sql.addBindValue(key);
    ok = ok && sql.exec();
    if (!ok)
        throw TListError(QStringLiteral("读取列表失败:") + sql.lastError().text());
    const int row = rowOfId(key);
    if (!sql.next())
        return row < 0; // not of the list, before or after
    if (sql.record().count() != fieldCount())
        return false;
    if (row >= 0) {
        for (int field = 0; field < fieldCount(); ++field)
            if (!ticksCached_ || field != selectField_) // ticks kept in memory stay
                fields_[static_cast<size_t>(field)]->replace(static_cast<size_t>(row), sql.value(field),
                                                             static_cast<size_t>(rowCount_));
        if (keysInMemory_) {
            updateSearchKeys(row);
            if (!filterText_.isEmpty())
                passes_[static_cast<size_t>(row)] = matchQuickFilter(filterText_, row) ? 1 : 0;
        }
        emit dataChanged(index(row, 0), index(row, fieldCount() - 1));
        return true;
    }
    // A new row: behind every row read, where a list read in key order has it.
    const bool behind = rowCount_ == 0 || key > id(rowCount_ - 1);
    if (!atEnd_)
        return keyOrdered_ && behind; // a later window reads it
    if (!behind)
        return false;
    announcing_ = true;
    struct TDone {
        bool& flag;
        ~TDone() { flag = false; }
    } done{announcing_};
    beginInsertRows({}, rowCount_, rowCount_);
    appendRow(sql, rowCount_);
    ++rowCount_;
    if (!keyOrdered_)
        rowById_.insert(key, rowCount_ - 1);
    if (keysInMemory_) {
        const size_t total = static_cast<size_t>(rowCount_);
        nameKeys_.resize(total);
        phoneKeys_.resize(total);
        pinyinKeys_.resize(total);
        passes_.resize(total, 1);
        updateSearchKeys(rowCount_ - 1);
        if (!filterText_.isEmpty())
            passes_.back() = matchQuickFilter(filterText_, rowCount_ - 1) ? 1 : 0;
    }
    endInsertRows();
    return true;
}

void TListModel::setRowStyler(TRowStyler styler) {
    rowStyler_ = std::move(styler);
    if (rowCount_ > 0 && fieldCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount_ - 1, fieldCount() - 1),
                         {Qt::ForegroundRole, Qt::FontRole});
}

TRowStyle TListModel::rowStyle(int row) const {
    if (!rowStyler_ || row < 0 || row >= rowCount_)
        return {};
    return rowStyler_(*this, row);
}

void TListModel::setSelected(const std::vector<int>& rows, const std::vector<bool>& ticks,
                             const std::function<void()>& breathe) {
    if (selectField_ < 0)
        throw TListError(QStringLiteral("此列表没有选择列"));
    if (ticksCached_) {
        TField& column = *fields_[static_cast<size_t>(selectField_)];
        std::vector<int> changed;
        for (size_t i = 0; i < rows.size() && i < ticks.size(); ++i) {
            const int row = rows[i];
            if (row < 0 || row >= rowCount_ || isSelected(row) == ticks[i])
                continue;
            column.set(static_cast<size_t>(row), QVariant(static_cast<bool>(ticks[i])),
                       static_cast<size_t>(rowCount_));
            changed.push_back(row);
        }
        if (!changed.empty()) {
            const auto [first, last] = std::minmax_element(changed.begin(), changed.end());
            emit dataChanged(index(*first, selectField_), index(*last, selectField_));
            emit posted();
        }
        return;
    }
    const QString table = writeTable();
    if (table.isEmpty() || idField_ < 0)
        throw TListError(QStringLiteral("此列表不能修改"));
    busy_ = true;
    const bool inTransaction = db_.transaction();
    std::vector<int> changed;
    try {
        QSqlQuery sql(db_);
        if (!sql.prepare(QStringLiteral("UPDATE ") + QuotedSqlName(table) + QStringLiteral(" SET ") +
                         QuotedSqlName(fieldName(selectField_)) + QStringLiteral("=? WHERE ") +
                         QuotedSqlName(fieldName(idField_)) + QStringLiteral("=?")))
            throw TListError(QStringLiteral("保存选择失败:") + sql.lastError().text());
        TField& column = *fields_[static_cast<size_t>(selectField_)];
        constexpr size_t kChunk = 2000;
        for (size_t i = 0; i < rows.size() && i < ticks.size(); ++i) {
            const int row = rows[i];
            if (row < 0 || row >= rowCount_ || isSelected(row) == ticks[i])
                continue;
            sql.bindValue(0, ticks[i] ? 1 : 0);
            sql.bindValue(1, id(row));
            if (!sql.exec())
                throw TListError(QStringLiteral("保存选择失败:") + sql.lastError().text());
            countTick(isSelected(row), ticks[i]);
            column.set(static_cast<size_t>(row), QVariant(static_cast<bool>(ticks[i])),
                       static_cast<size_t>(rowCount_));
            changed.push_back(row);
            if (breathe && (i + 1) % kChunk == 0)
                breathe();
        }
        if (inTransaction && !db_.commit())
            throw TListError(QStringLiteral("保存选择失败:") + db_.lastError().text());
    } catch (...) {
        if (inTransaction)
            db_.rollback();
        forgetCounts();
        TField& column = *fields_[static_cast<size_t>(selectField_)];
        for (int row : changed)
            column.set(static_cast<size_t>(row), QVariant(!isSelected(row)), static_cast<size_t>(rowCount_));
        busy_ = false;
        throw;
    }
    busy_ = false;
    if (!changed.empty()) {
        const auto [first, last] = std::minmax_element(changed.begin(), changed.end());
        emit dataChanged(index(*first, selectField_), index(*last, selectField_));
        emit posted();
    }
}

bool TListModel::reloadTicks(const TListQuery& ticks) {
    if (!open_ || selectField_ < 0 || idField_ < 0 || busy_)
        return false;
    forgetCounts();
    QSqlQuery sql(db_);
    sql.setForwardOnly(true);
    // Of a list read in windows only the rows read so far (the rest are
    // read with their ticks later).
    const bool partial = !atEnd_ && rowCount_ > 0;
    QString text = ticks.sql();
    if (partial)
        text = QStringLiteral("SELECT ") + ticks.columns + QStringLiteral(" FROM ") + ticks.from +
               QStringLiteral(" WHERE ") +
               (ticks.condition.isEmpty() ? QString() : u'(' + ticks.condition + QStringLiteral(") AND ")) +
               QStringLiteral("ID<=?");
    if (!sql.prepare(text))
        return false;
    for (const QVariant& value : ticks.values)
        sql.addBindValue(value);
    if (partial)
        sql.addBindValue(id(rowCount_ - 1));
    if (!sql.exec())
        return false;
    std::vector<std::pair<int, bool>> found;
    found.reserve(static_cast<size_t>(rowCount_));
    std::vector<char> seen(static_cast<size_t>(rowCount_), 0);
    while (sql.next()) {
        const int row = rowOfId(sql.value(0).toLongLong());
        if (row < 0 || seen[static_cast<size_t>(row)])
            return false;
        seen[static_cast<size_t>(row)] = 1;
        found.emplace_back(row, sql.value(1).toBool());
    }
    if (sql.lastError().isValid() || found.size() != static_cast<size_t>(rowCount_))
        return false;
    TField& column = *fields_[static_cast<size_t>(selectField_)];
    for (const auto& [row, tick] : found)
        column.set(static_cast<size_t>(row), QVariant(tick), static_cast<size_t>(rowCount_));
    if (rowCount_ > 0)
        emit dataChanged(index(0, selectField_), index(rowCount_ - 1, selectField_));
    return true;
}

int TListModel::exec(const QString& statement, const QVariantList& values) {
    // Any statement may change which rows the list has or which are ticked.
    forgetCounts();
    QSqlQuery sql(db_);
    if (!sql.prepare(statement))
        throw TListError(QStringLiteral("执行语句失败:") + sql.lastError().text());
    for (const QVariant& value : values)
        sql.addBindValue(value);
    if (!sql.exec())
        throw TListError(QStringLiteral("执行语句失败:") + sql.lastError().text());
    return sql.numRowsAffected();
}

void TListModel::setQuickFilter(const QString& text) {
    const QString search = text.trimmed().toLower();
    if (search == filterText_)
        return;
    if (open_ && fetchWindow_ > 0 && !ticksCached_ && !query_.pending && !query_.isEmpty()) {
        // Read again with the search in the database: the first window of
        // matches shows at once, the rest as the view scrolls.
        const QString previous = filterText_;
        filterText_ = search;
        try {
            open(query_);
        } catch (...) {
            filterText_ = previous;
            throw;
        }
        emit quickFilterChanged();
        return;
    }
    // The search looks at the whole list.
    if (!search.isEmpty())
        fetchAll();
    if (!keysInMemory_) {
        keysInMemory_ = true;
        buildSearchKeys();
    }
    const size_t rows = static_cast<size_t>(rowCount_);
    passes_.resize(rows, 1);
    if (search.isEmpty()) {
        std::fill(passes_.begin(), passes_.end(), 1);
    } else {
        // A longer text can only drop rows: look again only at those that passed.
        const bool narrowing = !filterText_.isEmpty() && search.startsWith(filterText_);
        for (size_t row = 0; row < rows; ++row)
            if (!narrowing || passes_[row])
                passes_[row] = matchQuickFilter(search, static_cast<int>(row)) ? 1 : 0;
    }
    filterText_ = search;
    emit quickFilterChanged();
}

bool TListModel::passesQuickFilter(int row) const {
    if (!keysInMemory_)
        return row >= 0 && row < rowCount_;
    return row >= 0 && static_cast<size_t>(row) < passes_.size() && passes_[static_cast<size_t>(row)];
}

bool TListModel::matchQuickFilter(const QString& text, int row) const {
    const QString search = text.trimmed().toLower();
    if (search.isEmpty())
        return true;
    if (row < 0 || row >= rowCount_)
        return false;
    const size_t at = static_cast<size_t>(row);
    const TSearchKeys keys = at < nameKeys_.size()
                                 ? TSearchKeys{nameKeys_[at], phoneKeys_[at], pinyinKeys_[at]}
                                 : searchKeysOf(row);
    if (!searchFields_.isEmpty())
        return keys.name.contains(search);
    return keys.name.contains(search) || keys.phone.contains(search) ||
           (LooksForInitials(search) && keys.pinyin.startsWith(search));
}

int TListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rowCount_;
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
        return field == selectField_ ? QVariant() : QVariant(displayText(row, field));
    case Qt::EditRole:
        return value(row, field);
    case Qt::CheckStateRole:
        if (field == selectField_)
            return isSelected(row) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        if (isNumericField(field) && !hasDisplayFormat(field))
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (field == selectField_)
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
    if (role == Qt::CheckStateRole && field == selectField_)
        stored = data.toInt() == Qt::Checked;
    else if (role == Qt::EditRole && (fieldEditable(field) || field == selectField_))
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
    if (field == selectField_)
        result |= Qt::ItemIsUserCheckable;
    else if (fieldEditable(field) && field != idField_ && fieldKind(field) != TFieldKind::Blob)
        result |= Qt::ItemIsEditable;
    return result;
}

QVariant TListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return fieldLabel(section);
}

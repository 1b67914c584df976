/*
 * Holds the client row set: TClientDataSet keeps the loaded columns and every row in rows_, plus
 * visible_, the source-row indexes the record filter lets through. Navigation, Value, the model
 * interface and edits all address a row by its position in visible_ and map it to a source row.
 * TField converts one stored variant to the type a caller asks for, and TRecord lets a filter read
 * a source row while visible_ is rebuilt. While controls are disabled, structural changes collapse
 * into one model reset that the last EnableControls ends.
 */
#include "remote/clientdataset.h"

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Locate's comparison. Null only matches null. If either side is text, both are compared as
// AsString text, by prefix under PartialKey. A stored 64-bit integer, double or bool is compared
// as a number, so LongLong 5 matches Double 5.0 and Bool true matches 1. Any other type needs
// QVariant equality.
bool Matches(const QVariant& have, const QVariant& want, TLocateOptions options) {
    const bool haveNull = !have.isValid() || have.isNull();
    const bool wantNull = !want.isValid() || want.isNull();
    if (haveNull || wantNull)
        return haveNull && wantNull;
    const int haveType = have.metaType().id();
    const bool textual = haveType == QMetaType::QString || want.metaType().id() == QMetaType::QString;
    if (textual) {
        const Qt::CaseSensitivity sensitivity =
            options.testFlag(TLocateOption::CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        const QString haveText = TField(QString(), have).AsString();
        const QString wantText = TField(QString(), want).AsString();
        return options.testFlag(TLocateOption::PartialKey) ? haveText.startsWith(wantText, sensitivity)
                                                           : haveText.compare(wantText, sensitivity) == 0;
    }
    if (haveType == QMetaType::LongLong || haveType == QMetaType::Double || haveType == QMetaType::Bool)
        return have.toDouble() == want.toDouble();
    return have == want;
}

} // namespace

// Dates use kDateFormat, bools read "True" or "False", and bytes are taken as Latin-1, one
// character per byte.
QString TField::AsString() const {
    if (IsNull())
        return {};
    switch (value_.metaType().id()) {
    case QMetaType::QDateTime:
        return value_.toDateTime().toString(kDateFormat);
    case QMetaType::Bool:
        return value_.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray:
        return QString::fromLatin1(value_.toByteArray());
    default:
        return value_.toString();
    }
}

int TField::AsInteger() const {
    return static_cast<int>(AsLargeInt());
}

qlonglong TField::AsLargeInt() const {
    if (IsNull())
        return 0;
    if (value_.metaType().id() == QMetaType::QString)
        return value_.toString().trimmed().toLongLong();
    if (value_.metaType().id() == QMetaType::Double)
        return qRound64(value_.toDouble());
    return value_.toLongLong();
}

double TField::AsFloat() const {
    return IsNull() ? 0.0 : value_.toDouble();
}

bool TField::AsBoolean() const {
    if (IsNull())
        return false;
    // "TRUE" and "2" read as true; "yes" and "0" read as false.
    if (value_.metaType().id() == QMetaType::QString)
        return value_.toString().compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 ||
               value_.toString().toLongLong() != 0;
    return value_.toBool();
}

QDateTime TField::AsDateTime() const {
    if (IsNull())
        return {};
    // Text must be ISO 8601, optionally with milliseconds; anything else gives an invalid date.
    if (value_.metaType().id() == QMetaType::QString)
        return QDateTime::fromString(value_.toString(), Qt::ISODateWithMs);
    return value_.toDateTime();
}

QByteArray TField::AsBytes() const {
    if (IsNull())
        return {};
    if (value_.metaType().id() == QMetaType::QString)
        return value_.toString().toUtf8();
    return value_.toByteArray();
}

TFieldNotFound::TFieldNotFound(const QString& name)
    : TTextError(QStringLiteral("字段 %1 不存在").arg(name)) {}

// row_ is a source row, so a filter can read rows whether or not they are visible now. An unknown
// field gives FindField -1, which SourceValue turns into a null.
QVariant TRecord::Value(const QString& field) const {
    return dataSet_.SourceValue(row_, dataSet_.FindField(field));
}

TField TRecord::FieldByName(const QString& field) const {
    const int column = dataSet_.FindField(field);
    if (column < 0)
        throw TFieldNotFound(field);
    return TField(dataSet_.FieldName(column), dataSet_.SourceValue(row_, column));
}

TClientDataSet::TClientDataSet(QObject* parent) : QAbstractTableModel(parent) {}

void TClientDataSet::LoadPacket(const TDataPacket& packet) {
    // Under DisableControls, EndReset below leaves this reset open until the last EnableControls.
    BeginReset();
    fields_ = packet.columns;
    rows_ = packet.rows;
    // Short rows are padded with nulls so every column below FieldCount exists in every row;
    // longer rows are kept as they came.
    for (QVariantList& row : rows_) {
        while (row.size() < fields_.size())
            row.append(QVariant());
    }
    active_ = true;
    // A filter set earlier stays in force and is applied to the new rows.
    Rebuild();
    current_ = visible_.isEmpty() ? -1 : 0;
    eof_ = bof_ = visible_.isEmpty();
    EndReset();
    // AfterOpen is emitted even while record events are suspended; only the scroll follows the
    // suspension.
    emit AfterOpen();
    if (EventsOn())
        emit AfterScroll();
}

bool TClientDataSet::SetData(const QVariant& packet) {
    if (packet.metaType() != QMetaType::fromType<TDataPacket>())
        return false;
    LoadPacket(packet.value<TDataPacket>());
    return true;
}

TDataPacket TClientDataSet::Packet() const {
    return TDataPacket{fields_, rows_};
}

void TClientDataSet::Close() {
    if (!active_ && fields_.isEmpty())
        return;
    BeginReset();
    fields_.clear();
    // The filter is not cleared, so it applies again to the next packet loaded.
    rows_.clear();
    visible_.clear();
    active_ = false;
    current_ = -1;
    eof_ = bof_ = true;
    EndReset();
    emit AfterClose();
}

QString TClientDataSet::FieldName(int column) const {
    return column >= 0 && column < fields_.size() ? fields_.at(column).name : QString();
}

TFieldType TClientDataSet::FieldType(int column) const {
    return column >= 0 && column < fields_.size() ? fields_.at(column).type : TFieldType::Text;
}

int TClientDataSet::FindField(const QString& name) const {
    for (int i = 0; i < fields_.size(); ++i) {
        if (fields_.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

TField TClientDataSet::FieldByName(const QString& name) const {
    const int column = FindField(name);
    if (column < 0)
        throw TFieldNotFound(name);
    // With no current row (current_ -1), Value returns null, so the field reads as null rather
    // than throwing.
    return TField(fields_.at(column).name, Value(current_, column));
}

QVariant TClientDataSet::Value(int row, const QString& field) const {
    return Value(row, FindField(field));
}

QVariant TClientDataSet::Value(int row, int column) const {
    if (row < 0 || row >= visible_.size())
        return {};
    return SourceValue(visible_.at(row), column);
}

QVariant TClientDataSet::SourceValue(int sourceRow, int column) const {
    if (sourceRow < 0 || sourceRow >= rows_.size() || column < 0 || column >= fields_.size())
        return {};
    return rows_.at(sourceRow).value(column);
}

// Moving to the row that is already current emits no scroll signals. BeforeScroll fires while
// current_ still names the old row.
void TClientDataSet::MoveTo(int row) {
    if (row == current_)
        return;
    if (EventsOn())
        emit BeforeScroll();
    current_ = row;
    if (EventsOn())
        emit AfterScroll();
}

void TClientDataSet::SetCurrentRow(int row) {
    if (row < 0 || row >= visible_.size())
        return;
    eof_ = bof_ = false;
    MoveTo(row);
}

void TClientDataSet::First() {
    eof_ = bof_ = visible_.isEmpty();
    if (!visible_.isEmpty())
        MoveTo(0);
}

void TClientDataSet::Last() {
    eof_ = bof_ = visible_.isEmpty();
    if (!visible_.isEmpty())
        MoveTo(static_cast<int>(visible_.size()) - 1);
}

void TClientDataSet::Next() {
    bof_ = false;
    // At the last row current_ stays put and only Eof is raised. With 3 rows and current 2, Next
    // sets Eof and CurrentRow stays 2, so a First/while-not-Eof/Next loop visits each row once.
    if (current_ + 1 < visible_.size())
        MoveTo(current_ + 1);
    else
        eof_ = true;
}

void TClientDataSet::Prior() {
    eof_ = false;
    if (current_ > 0)
        MoveTo(current_ - 1);
    else
        bof_ = true;
}

bool TClientDataSet::Locate(const QString& field, const QVariant& value, TLocateOptions options) {
    const int column = FindField(field);
    if (column < 0)
        throw TFieldNotFound(field);
    // The search starts at the first visible row, not at the current one; a miss leaves the
    // current row unchanged.
    for (int row = 0; row < visible_.size(); ++row) {
        if (Matches(Value(row, column), value, options)) {
            SetCurrentRow(row);
            return true;
        }
    }
    return false;
}

void TClientDataSet::SetFilter(TRecordFilter filter) {
    BeginReset();
    filter_ = std::move(filter);
    Rebuild();
    // The current row is not kept: it goes back to the first visible row. AfterScroll follows
    // without a BeforeScroll, even when the index is unchanged.
    current_ = visible_.isEmpty() ? -1 : 0;
    eof_ = bof_ = visible_.isEmpty();
    EndReset();
    if (EventsOn())
        emit AfterScroll();
}

void TClientDataSet::ClearFilter() {
    SetFilter(nullptr);
}

void TClientDataSet::Rebuild() {
    visible_.clear();
    visible_.reserve(rows_.size());
    for (int row = 0; row < rows_.size(); ++row) {
        if (!filter_ || filter_(TRecord(*this, row)))
            visible_.append(row);
    }
}

void TClientDataSet::Append(const QVariantList& values) {
    // Values beyond the column count are dropped, and missing ones become null.
    QVariantList row = values.mid(0, fields_.size());
    while (row.size() < fields_.size())
        row.append(QVariant());
    const int position = static_cast<int>(visible_.size());
    // With controls disabled the change joins the pending reset; otherwise views get Qt's insert
    // bracket around the append.
    if (disabled_ > 0)
        BeginReset();
    else
        beginInsertRows(QModelIndex(), position, position);
    rows_.append(row);
    // The new row is listed as visible at the end without passing through the filter.
    visible_.append(static_cast<int>(rows_.size()) - 1);
    active_ = true;
    if (disabled_ == 0)
        endInsertRows();
    eof_ = bof_ = false;
    MoveTo(position);
    // NewRecord can be kept while the other record events are suspended; AfterInsert and AfterPost
    // cannot.
    if (EventsOn() || newRecordKept_)
        emit NewRecord(position);
    if (EventsOn()) {
        emit AfterInsert(position);
        emit AfterPost(position);
    }
}

bool TClientDataSet::SetFieldValue(int row, const QString& field, const QVariant& value) {
    const int column = FindField(field);
    if (row < 0 || row >= visible_.size() || column < 0)
        return false;
    QVariant typed;
    // The value is first converted to the column's type; when that fails, nothing is stored and
    // false is returned.
    if (!CoerceValue(value, fields_.at(column).type, &typed))
        return false;
    // Under DisableControls the edit is folded into the pending reset instead of a dataChanged for
    // the one cell.
    if (disabled_ > 0)
        BeginReset();
    rows_[visible_.at(row)][column] = typed;
    if (disabled_ == 0)
        emit dataChanged(index(row, column), index(row, column));
    if (EventsOn())
        emit AfterPost(row);
    return true;
}

bool TClientDataSet::Delete(int row) {
    if (row < 0 || row >= visible_.size())
        return false;
    const int source = visible_.at(row);
    if (disabled_ > 0)
        BeginReset();
    else
        beginRemoveRows(QModelIndex(), row, row);
    rows_.removeAt(source);
    visible_.removeAt(row);
    // Removing a stored row shifts every later source row down by one, so the indexes above it are
    // decremented: visible_ [0,2,5] losing position 1 (source 2) becomes [0,4].
    for (int& other : visible_) {
        if (other > source)
            --other;
    }
    if (disabled_ == 0)
        endRemoveRows();
    // current_ is only clamped: with 3 rows and current 2, deleting row 2 leaves current 1. No
    // scroll signals are sent.
    if (current_ >= visible_.size())
        current_ = static_cast<int>(visible_.size()) - 1;
    eof_ = bof_ = visible_.isEmpty();
    if (EventsOn())
        emit AfterDelete();
    return true;
}

void TClientDataSet::BeginReset() {
    // resetPending_ keeps nested resets to one beginResetModel, so each begin meets exactly one
    // endResetModel.
    if (resetPending_)
        return;
    resetPending_ = true;
    beginResetModel();
}

void TClientDataSet::EndReset() {
    if (disabled_ > 0 || !resetPending_)
        return;
    resetPending_ = false;
    endResetModel();
}

void TClientDataSet::DisableControls() {
    ++disabled_;
}

void TClientDataSet::EnableControls() {
    if (disabled_ == 0)
        return;
    --disabled_;
    EndReset();
}

void TClientDataSet::SuspendEvents(bool keepNewRecord) {
    // Not counted: one ResumeEvents undoes any number of SuspendEvents calls.
    eventsSuspended_ = true;
    newRecordKept_ = keepNewRecord;
}

void TClientDataSet::ResumeEvents() {
    eventsSuspended_ = false;
    newRecordKept_ = false;
}

int TClientDataSet::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(visible_.size());
}

int TClientDataSet::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(fields_.size());
}

QVariant TClientDataSet::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const QVariant value = Value(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole:
        // Byte columns show nothing; other values show their AsString text, while EditRole returns
        // the raw variant.
        if (value.metaType().id() == QMetaType::QByteArray)
            return {};
        return value.isNull() ? QVariant() : QVariant(TField(QString(), value).AsString());
    case Qt::EditRole:
        return value;
    default:
        return {};
    }
}

QVariant TClientDataSet::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < fields_.size())
        return fields_.at(section).name;
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool TClientDataSet::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    // The column is turned into its name and goes through SetFieldValue, so the value is coerced
    // and AfterPost follows.
    return SetFieldValue(index.row(), FieldName(index.column()), value);
}

Qt::ItemFlags TClientDataSet::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

#pragma once
// The client's in-memory row set: what a remote query answers, held as a
// table model that grids and trees bind to, with a current row, navigation,
// record filter and a way to keep bound views quiet while it is refilled.
#include "common/errors.h"
#include "remote/remotevalue.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QDateTime>

#include <functional>
#include <stdexcept>

class TClientDataSet;

// One value of the current (or a given) row, read the way callers need it.
class TField {
public:
    TField(QString name, QVariant value) : name_(std::move(name)), value_(std::move(value)) {}
    const QString& FieldName() const { return name_; }
    const QVariant& Value() const { return value_; }
    bool IsNull() const { return !value_.isValid() || value_.isNull(); }
    // Null reads as "", 0, false, an invalid date or empty bytes.
    QString AsString() const;
    int AsInteger() const;
    qlonglong AsLargeInt() const;
    double AsFloat() const;
    bool AsBoolean() const;
    QDateTime AsDateTime() const;
    QByteArray AsBytes() const;

private:
    QString name_;
    QVariant value_;
};

// Raised when a caller names a field the row set does not have.
class TFieldNotFound : public TTextError {
public:
    explicit TFieldNotFound(const QString& name);
};

// Read access to one record for a record filter.
class TRecord {
public:
    TRecord(const TClientDataSet& dataSet, int sourceRow) : dataSet_(dataSet), row_(sourceRow) {}
    QVariant Value(const QString& field) const;
    TField FieldByName(const QString& field) const;

private:
    const TClientDataSet& dataSet_;
    int row_;
};

enum class TLocateOption { CaseInsensitive = 1, PartialKey = 2 };
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

class TClientDataSet : public QAbstractTableModel {
    Q_OBJECT
public:
    using TRecordFilter = std::function<bool(const TRecord&)>;

    explicit TClientDataSet(QObject* parent = nullptr);

    // Open state: a row set is loaded (possibly with no rows).
    bool Active() const { return active_; }
    // Opens the data set with the packet's columns and rows; the first row is current.
    void LoadPacket(const TDataPacket& packet);
    // Loads a packet held in a variant (the Ret of a row-set query); false,
    // and the data set stays as it was, when the variant holds none.
    bool SetData(const QVariant& packet);
    // Every row, filtered or not, as a packet.
    TDataPacket Packet() const;
    void Close();

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    QString FieldName(int column) const;
    TFieldType FieldType(int column) const;
    // Column of a field, compared without case; -1 when there is none.
    int FindField(const QString& name) const;
    // The field of the current row; throws TFieldNotFound for an unknown name.
    TField FieldByName(const QString& name) const;
    // Value by visible row; null outside the rows or for an unknown field.
    QVariant Value(int row, const QString& field) const;
    QVariant Value(int row, int column) const;

    // Navigation over the visible (filtered) rows.
    int RecordCount() const { return static_cast<int>(visible_.size()); }
    bool IsEmpty() const { return visible_.isEmpty(); }
    // Current visible row, -1 when there is none.
    int CurrentRow() const { return current_; }
    void SetCurrentRow(int row);
    void First();
    void Last();
    void Next();
    void Prior();
    // True after moving past the last row (or when there are none).
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    // Makes the first visible row whose field matches the value current.
    bool Locate(const QString& field, const QVariant& value, TLocateOptions options = {});

    // Record filter: only rows the filter accepts are visible.
    void SetFilter(TRecordFilter filter);
    void ClearFilter();
    bool Filtered() const { return static_cast<bool>(filter_); }

    // Adds a row (missing values are null) and makes it current.
    void Append(const QVariantList& values);
    bool SetFieldValue(int row, const QString& field, const QVariant& value);
    bool Delete(int row);

    // While controls are disabled bound views hear nothing but one reset,
    // which ends when the last EnableControls comes.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disabled_ > 0; }
    // Detaches the record events (scroll, insert, post, delete and, unless
    // kept, NewRecord) until they are given back.
    void SuspendEvents(bool keepNewRecord);
    void ResumeEvents();
    bool EventsSuspended() const { return eventsSuspended_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void AfterOpen();
    void AfterClose();
    void BeforeScroll();
    void AfterScroll();
    void NewRecord(int row);
    void AfterInsert(int row);
    void AfterPost(int row);
    void AfterDelete();

private:
    friend class TRecord;
    QVariant SourceValue(int sourceRow, int column) const;
    void Rebuild();
    void BeginReset();
    void EndReset();
    void MoveTo(int row);
    bool EventsOn() const { return !eventsSuspended_; }

    QVector<TDataField> fields_;
    QVector<QVariantList> rows_;
    QVector<int> visible_;
    TRecordFilter filter_;
    bool active_ = false;
    int current_ = -1;
    bool eof_ = true;
    bool bof_ = true;
    int disabled_ = 0;
    bool resetPending_ = false;
    bool eventsSuspended_ = false;
    bool newRecordKept_ = false;
};

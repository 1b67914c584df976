#pragma once
// A table of the local database seen through one account: the rows a shared
// query of the data module holds, for trees, lists and pickers to bind to.
#include <QSqlTableModel>
#include <QString>
#include <QVariant>

class TDataSetModel : public QSqlTableModel {
    Q_OBJECT
public:
    TDataSetModel(QObject* parent, const QSqlDatabase& db);

    // Opens the table with its base condition (SQL text whose values are
    // literals made by SqlLiteral) and an optional order column; fetches all rows.
    bool Open(const QString& table, const QString& baseCondition, const QString& orderField = {});
    // Re-reads the rows with the current conditions.
    bool Requery();
    // Drops the rows and the query (before the connection closes).
    void Close();
    bool IsOpen() const { return open_; }

    // An extra condition written by the program (e.g. "UPID=0"), ANDed with
    // the base condition; empty removes it. Re-reads the rows.
    bool SetRecordFilter(const QString& condition);
    QString RecordFilter() const { return recordFilter_; }

    // Every select, also the one after submitAll, reads all rows: lookups
    // and trees need the whole set, not the first batch.
    bool select() override;

    // First row whose field equals the value (text compared without case), or -1.
    int FindRow(const QString& field, const QVariant& value) const;
    QVariant Value(int row, const QString& field) const;

private:
    void ApplyFilter();
    bool SelectAll();

    QString baseCondition_;
    QString recordFilter_;
    bool open_ = false;
};

// A value as an SQL literal of the connection's driver (quotes doubled), for
// the conditions of table models, which take no bound parameters.
QString SqlLiteral(const QSqlDatabase& db, const QVariant& value);

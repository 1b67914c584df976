#pragma once
// Names of the contacts behind comma-separated numbers, looked up by Phone1.
#include <QHash>
#include <QSqlDatabase>
#include <QString>

// Names joined with ","; for a single known number without the trailing
// comma and with the contact's ID as id (else id "0"); unknown numbers add
// " [n未知]".
struct TNumberNames {
    QString names;
    QString id;
};

// The contacts by number, built once for resolving many number lists. The
// first contact added for a number wins, as a lookup in list order finds it.
class TNumberIndex {
public:
    void add(const QString& phone, const QString& name, qint64 id);
    TNumberNames Resolve(const QString& numbers) const;

private:
    struct TEntry {
        QString name;
        qint64 id = 0;
    };
    QHash<QString, TEntry> byPhone_;
};

// Reads the account's contacts (People of uid) into an index. Returns false
// with the reason in errorText when the query fails.
bool LoadNumberIndex(QSqlDatabase db, const QString& uid, TNumberIndex* index, QString* errorText);

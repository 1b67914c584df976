// A process that dies by SIGKILL where the compaction tests want it:
//   wren_compact_victim fill DB N     commits N rows to SMS with automatic
//                                     checkpoints off, so they are in the
//                                     log only, then is killed
//   wren_compact_victim compact DB S  compacts DB and is killed just before
//                                     step S (TCompactStep), or finishes
//                                     when S is past the last step
#include "db/maintenance.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <csignal>
#include <cstdio>

namespace {

[[noreturn]] void Die() {
    std::fflush(stdout);
    std::raise(SIGKILL);
    std::abort();
}

int Fill(const QString& file, int rows) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("victim"));
    db.setDatabaseName(file);
    if (!db.open())
        return 2;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !query.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0")) || !db.transaction())
        return 3;
    query.prepare(QStringLiteral("INSERT INTO SMS(UID,Content) VALUES('me',?)"));
    for (int i = 0; i < rows; ++i) {
        query.addBindValue(QStringLiteral("已提交的短信%1").arg(i));
        if (!query.exec())
            return 4;
    }
    if (!db.commit())
        return 5;
    std::printf("committed %d\n", rows);
    Die(); // before any checkpoint: the rows stay in the log
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4)
        return 1;
    const QString file = args[2];
    const int number = args[3].toInt();
    if (args[1] == QLatin1String("fill"))
        return Fill(file, number);
    QString error;
    const bool ok = CompactDatabaseFile(file, &error, [number](TCompactStep step) {
        if (static_cast<int>(step) == number)
            Die();
        return true;
    });
    std::printf("%s\n", ok ? "compacted" : qUtf8Printable(error));
    return ok ? 0 : 6;
}

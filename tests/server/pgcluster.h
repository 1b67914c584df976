#pragma once
// A PostgreSQL server of its own for a test or benchmark program: initdb
// into a temporary folder, started on a free loopback port with its Unix
// socket in that folder, stopped when the program ends (and killed with it
// if the program dies first). PostgreSQL refuses to run as root: then the
// server runs as the "postgres" user the Debian package makes (or "nobody"),
// which owns the folder.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class TPgCluster {
public:
    // The program's one cluster, started at first use; nullptr when no
    // PostgreSQL programs are installed or it would not start (*why says).
    static TPgCluster* shared(QString* why);
    // Stops the shared cluster, when one was started.
    static void stopShared();

    ~TPgCluster();
    TPgCluster(const TPgCluster&) = delete;
    TPgCluster& operator=(const TPgCluster&) = delete;

    // The URL of a new, empty database for the server.
    QString freshDatabase();
    QString url(const QString& database) const;

private:
    TPgCluster() = default;
    bool start(QString* why);
    // Runs a PostgreSQL program as the user the server runs as.
    bool runAsServerUser(const QString& program, const QStringList& arguments, QString* output);

    QTemporaryDir folder_;
    QString bin_;
    QString user_;
    int port_ = 0;
    QProcess server_;
    int databases_ = 0;
    bool databaseMade_ = false;
};

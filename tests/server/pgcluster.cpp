/*
 * Runs one throwaway PostgreSQL server for the whole test run and hands out isolated databases on
 * it. shared() builds the cluster on first call and keeps a failure reason so later calls return
 * null without retrying; stopShared() destroys it. start() finds the binaries, hands a temporary
 * folder to a non-root user when running as root, runs initdb, launches postgres on a free port,
 * and waits until it accepts connections. freshDatabase() returns a URL for a new schema inside
 * one database, and the destructor saves the log and stops the server.
 */
#include "pgcluster.h"

#include "server/store.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <memory>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {
// A function-local static owns the cluster; stopShared() resets it, and shared() may build it
// again only if no failure was recorded.
std::unique_ptr<TPgCluster>& Shared() {
    static std::unique_ptr<TPgCluster> cluster;
    return cluster;
}

// The folder of initdb, postgres and pg_ctl: on the PATH, or Debian's
// versioned folder (the newest there).
QString FindBinaries() {
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    if (!onPath.isEmpty())
        return QFileInfo(onPath).absolutePath();
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList names = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Sorted numerically from highest to lowest so that "16" comes before "9"; names that are not
    // numbers convert to 0 and sort last.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& name : names) {
        const QString bin = versions.filePath(name + QStringLiteral("/bin"));
        if (QFileInfo::exists(bin + QStringLiteral("/initdb")) &&
            QFileInfo::exists(bin + QStringLiteral("/postgres")))
            return bin;
    }
    return {};
}

// Port 0 lets the system pick an unused port; the probe closes when it goes out of scope, freeing
// the port for postgres. Returns 0 if listening fails.
int FreePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}
} // namespace

TPgCluster* TPgCluster::shared(QString* why) {
    static QString failure;
    // Once a start has failed, failure is non-empty and no further attempt is made, so every later
    // caller gets null and the same reason.
    if (!Shared() && failure.isEmpty()) {
        std::unique_ptr<TPgCluster> cluster(new TPgCluster);
        // The cluster is kept only on success; otherwise the unique_ptr destroys it, which runs
        // the destructor and stops any server it had started.
        if (cluster->start(&failure))
            Shared() = std::move(cluster);
    }
    if (why)
        *why = failure;
    return Shared().get();
}

void TPgCluster::stopShared() {
    Shared().reset();
}

TPgCluster::~TPgCluster() {
    QFile::copy(folder_.filePath(QStringLiteral("server.log")), QStringLiteral("/tmp/pgserver.log"));
    QFile::copy(folder_.filePath(QStringLiteral("server.log")), QStringLiteral("/tmp/pgserver.log"));
    if (server_.state() != QProcess::NotRunning) {
        // Fast shutdown: ends the sessions and stops cleanly.
        ::kill(static_cast<pid_t>(server_.processId()), SIGINT);
        // Allows 10 s for the fast shutdown, then kills the process and waits up to 5 s more.
        if (!server_.waitForFinished(10000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }
}

// As root the programs run as the server user through setpriv; either way
// they die with this program (the parent-death signal), so a killed test
// leaves no server behind.
bool TPgCluster::runAsServerUser(const QString& program, const QStringList& arguments, QString* output) {
    // With user_ empty (not root), setpriv changes no identity and only adds the parent-death
    // signal.
    QStringList wrapped{QStringLiteral("--pdeathsig=KILL")};
    if (!user_.isEmpty())
        wrapped << QStringLiteral("--reuid=") + user_ << QStringLiteral("--regid=") + user_
                << QStringLiteral("--init-groups");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(folder_.path());
    process.start(QStringLiteral("setpriv"),
                  wrapped + QStringList{QStringLiteral("--"), bin_ + u'/' + program} + arguments);
    // Succeeds only if the program finishes within 120 s, exits normally and returns code 0; the
    // merged output is read either way, for the failure message.
    const bool ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return ok;
}

bool TPgCluster::start(QString* why) {
    bin_ = FindBinaries();
    if (bin_.isEmpty()) {
        *why = QStringLiteral("no PostgreSQL programs (initdb, postgres) are installed; "
                              "scripts/bootstrap installs them");
        return false;
    }
    if (!folder_.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    // The server user is chosen and given the folder before initdb, because initdb and postgres
    // then run as that user and must be able to write there.
    if (geteuid() == 0) {
        const passwd* account = getpwnam("postgres");
        if (!account)
            account = getpwnam("nobody");
        if (!account) {
            *why =
                QStringLiteral("running as root and there is no postgres or nobody user to run the server");
            return false;
        }
        user_ = QString::fromLocal8Bit(account->pw_name);
        if (chown(folder_.path().toLocal8Bit().constData(), account->pw_uid, account->pw_gid) != 0) {
            *why = QStringLiteral("cannot hand the temporary folder to %1").arg(user_);
            return false;
        }
    }
    const QString data = folder_.filePath(QStringLiteral("data"));
    QString output;
    // Superuser wren with trust authentication, so the URLs from url() need no password.
    if (!runAsServerUser(QStringLiteral("initdb"),
                         {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("wren"),
                          QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
                          QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
                         &output)) {
        *why = QStringLiteral("initdb failed: ") + output;
        return false;
    }
    port_ = FreePort();
    // Same wrapping as runAsServerUser, but postgres runs long, so it is kept in server_ instead
    // of being waited on.
    QStringList wrapped{QStringLiteral("--pdeathsig=KILL")};
    if (!user_.isEmpty())
        wrapped << QStringLiteral("--reuid=") + user_ << QStringLiteral("--regid=") + user_
                << QStringLiteral("--init-groups");
    // A throw-away server: nothing needs to survive a crash of the machine.
    server_.setProcessChannelMode(QProcess::MergedChannels);
    // The log file is read into the reason if startup fails and copied out by the destructor.
    server_.setStandardOutputFile(folder_.filePath(QStringLiteral("server.log")));
    // The socket goes in the temporary folder, TCP listens on loopback only, 200 connections allow
    // many parallel clients, and statements taking 30 ms or more are logged.
    server_.start(QStringLiteral("setpriv"),
                  wrapped + QStringList{QStringLiteral("--"), bin_ + QStringLiteral("/postgres"),
                                        QStringLiteral("-D"), data, QStringLiteral("-p"),
                                        QString::number(port_), QStringLiteral("-k"), folder_.path(),
                                        QStringLiteral("-c"), QStringLiteral("listen_addresses=127.0.0.1"),
                                        QStringLiteral("-c"), QStringLiteral("fsync=off"),
                                        QStringLiteral("-c"), QStringLiteral("full_page_writes=off"),
                                        QStringLiteral("-c"), QStringLiteral("max_connections=200"),
                                        QStringLiteral("-c"),
                                        QStringLiteral("log_min_duration_statement=30")});
    if (!server_.waitForStarted(10000)) {
        *why = QStringLiteral("postgres did not start");
        return false;
    }
    // ConnectDb throws TServerError until the server accepts connections; retries every 100 ms for
    // up to 30 s, and stops early if postgres has exited.
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        try {
            ConnectDb(url(QStringLiteral("postgres")));
            return true;
        } catch (const TServerError&) {
            if (server_.state() == QProcess::NotRunning)
                break;
            QThread::msleep(100);
        }
    }
    QFile log(folder_.filePath(QStringLiteral("server.log")));
    log.open(QIODevice::ReadOnly);
    *why = QStringLiteral("postgres did not take connections: ") + QString::fromLocal8Bit(log.readAll());
    return false;
}

QString TPgCluster::url(const QString& database) const {
    return QStringLiteral("postgresql://wren@127.0.0.1:%1/%2").arg(port_).arg(database);
}

// Each one is a schema of its own in one database: quicker to make than a
// database, and just as separate for the server, whose SQL names no schema.
QString TPgCluster::freshDatabase() {
    // The wren database is created on the first call only; every later call just adds a schema.
    if (!databaseMade_) {
        ConnectDb(url(QStringLiteral("postgres")))->exec(QStringLiteral("CREATE DATABASE wren"));
        databaseMade_ = true;
    }
    // The counter is incremented before use, so each call names a new schema: with the counter at
    // 2, this call creates wren_3.
    const QString schema = QStringLiteral("wren_%1").arg(++databases_);
    ConnectDb(url(QStringLiteral("wren")))->exec(QStringLiteral("CREATE SCHEMA %1").arg(schema));
    // %3D is the URL encoding of "=", so each connection starts with search_path=wren_3 and
    // unqualified table names resolve in that schema.
    return url(QStringLiteral("wren?options=-csearch_path%3D") + schema);
}

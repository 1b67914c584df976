/*
 * Drives the wnserver executable from the built program folder as a child process. run starts it
 * for one command against database() and waits up to 30 s, and addAccount is one such run judged
 * only by its exit code. start launches the long-running serve command on a port the system picks,
 * and reads its merged output until the line with the RPC address gives url(). stop ends the serve
 * process and keeps its remaining output in output(); start and the destructor also call it.
 */
#include "wnserverprocess.h"

#include "testsupport.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

TWnServerProcess::TWnServerProcess() = default;

TWnServerProcess::~TWnServerProcess() {
    stop();
}

QString TWnServerProcess::executable() {
    return BuiltProgramFolder() + QStringLiteral("/wnserver");
}

QString TWnServerProcess::run(const QStringList& arguments, int* exitCode) const {
    QProcess process;
    // --db is appended after the caller's arguments, so every command runs on this object's
    // database.
    process.start(executable(), arguments + QStringList{QStringLiteral("--db"), database()});
    const bool finished = process.waitForFinished(30000);
    if (exitCode)
        *exitCode = finished ? process.exitCode() : -1;
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool TWnServerProcess::addAccount(const QString& corpId, const QString& cell, const QString& password,
                                  const QStringList& extra) const {
    int code = -1;
    run(QStringList{QStringLiteral("account"), QStringLiteral("add"), QStringLiteral("--corp"), corpId,
                    QStringLiteral("--cell"), cell, QStringLiteral("--password"), password} +
            extra,
        &code);
    // Only the exit code decides the result; the command's output is not used.
    return code == 0;
}

bool TWnServerProcess::start(const QStringList& extra) {
    // Stopping first lets start be called again, replacing a server that is already running.
    stop();
    // Merged channels let the address line be found whichever stream the server prints it on, and
    // keep both streams in output().
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(executable(), QStringList{QStringLiteral("serve"), QStringLiteral("--db"), database(),
                                             QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} +
                                     extra);
    if (!process_.waitForStarted(10000))
        return false;
    // The first line printed names the address: "… http(s)://127.0.0.1:PORT/rpc".
    static const QRegularExpression address(QStringLiteral("(https?://127\\.0\\.0\\.1:\\d+/rpc)"));
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        // Each wait uses what is left of the 15 s overall deadline, so a server that prints no
        // address line ends the loop and start returns false.
        if (!process_.canReadLine() && !process_.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        while (process_.canReadLine()) {
            const QString line = QString::fromUtf8(process_.readLine());
            output_ += line;
            const QRegularExpressionMatch match = address.match(line);
            if (match.hasMatch()) {
                url_ = match.captured(1);
                return true;
            }
        }
    }
    return false;
}

void TWnServerProcess::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // Output printed after the address line is appended here, so output() holds everything the
    // server wrote.
    output_ += QString::fromUtf8(process_.readAll());
}

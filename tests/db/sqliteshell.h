#pragma once
// Debian's sqlite3 shell (scripts/bootstrap installs it) writing to the
// client's database as an administrator would, beside the client.
#include <QProcess>
#include <QString>

// Runs the statements in the shell on the file; what the shell reported as
// wrong, empty when every statement ran.
inline QString RunSqliteShell(const QString& file, const QString& statements) {
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), file});
    if (!shell.waitForStarted(10000))
        return QStringLiteral("sqlite3 did not start (scripts/bootstrap installs it): ") +
               shell.errorString();
    shell.write((QStringLiteral(".timeout 5000\n") + statements + u'\n').toUtf8());
    shell.closeWriteChannel();
    if (!shell.waitForFinished(20000)) {
        shell.kill();
        shell.waitForFinished();
        return QStringLiteral("sqlite3 did not finish");
    }
    const QString errors = QString::fromUtf8(shell.readAllStandardError()).trimmed();
    if (!errors.isEmpty())
        return errors;
    if (shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0)
        return QStringLiteral("sqlite3 ended with %1").arg(shell.exitCode());
    return {};
}

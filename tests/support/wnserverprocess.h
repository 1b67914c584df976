#pragma once
// A real wnserver for integration tests: started on a free loopback port
// with its own database file, stopped when the object goes.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TWnServerProcess {
public:
    TWnServerProcess();
    ~TWnServerProcess();
    TWnServerProcess(const TWnServerProcess&) = delete;
    TWnServerProcess& operator=(const TWnServerProcess&) = delete;

    // Serves another database than the file in folder(), e.g. a
    // "postgresql://" URL.
    void useDatabase(const QString& location) { database_ = location; }
    QString database() const { return database_.isEmpty() ? databaseFile() : database_; }

    // Runs "wnserver <arguments> --db <database()>" to completion (account add,
    // demo, inject-sms, …); returns its standard output, empty on failure.
    QString run(const QStringList& arguments, int* exitCode = nullptr) const;
    // Adds an account: wnserver account add --corp --cell --password [extra].
    bool addAccount(const QString& corpId, const QString& cell, const QString& password,
                    const QStringList& extra = {}) const;
    // Starts "wnserver serve" on 127.0.0.1:0 (plus extra arguments, e.g.
    // --cert/--key) and waits for the line that names its address.
    bool start(const QStringList& extra = {});
    void stop();

    // The endpoint for Setting.ini's URL, e.g. "http://127.0.0.1:40123/rpc".
    QString url() const { return url_; }
    QString databaseFile() const { return folder_.filePath(QStringLiteral("server.db")); }
    QString folder() const { return folder_.path(); }
    QString output() const { return output_; }
    qint64 processId() const { return process_.processId(); }

    static QString executable();

private:
    QTemporaryDir folder_;
    QString database_;
    QProcess process_;
    QString url_;
    QString output_;
};

/*
 * Applies an update package that has passed its signature check. It closes this folder's client
 * and plans every file change as a list of journal steps. The package's database statements run on
 * a staged copy of the database. Each step's target is checked for writing before the plan is
 * written to a journal and run, and the programs the script names are started or registered last.
 * Script paths go through PathInside, which refuses absolute paths, ".." and symbolic links.
 * status and wait report to optional callbacks, and skipped_ collects script lines that could not
 * be applied.
 */
#include "updater/applyupdate.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/inifile.h"
#include "common/settingkeys.h"
#include "common/sqlfunctions.h"
#include "common/system.h"
#include "common/text.h"
#include "common/textdecode.h"
#include "updater/stageddatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <cerrno>

namespace {

const QString kScriptName = QStringLiteral("update.sql");
const QString kLibraryName = QStringLiteral("unrar.dll");

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Starts a program or opens a document; false when nothing could be started.
bool StartDetached(const QString& file, const QString& folder) {
#ifdef Q_OS_UNIX
    // On Unix, a file without execute permission is handed to xdg-open to be opened as a document.
    if (!QFileInfo(file).isExecutable())
        return QProcess::startDetached(QStringLiteral("xdg-open"), {file}, folder);
#endif
    return QProcess::startDetached(file, {}, folder);
}

// Whether file is a file, and where its links lead stays inside folder
// (checked again when it is started: the update has placed it by then).
bool IsFileInside(const QString& file, const QString& folder) {
    // Canonical paths resolve links. A file that does not exist has an empty canonical path and
    // fails the prefix test. The added slash keeps "/opt/app2" from passing as inside "/opt/app".
    const QString target = QFileInfo(file).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    return QFileInfo(file).isFile() && !root.isEmpty() && target.startsWith(root + u'/');
}

// The folder itself, or the nearest one above it that exists (a folder a
// dirx line creates earlier in the list does not exist yet).
QString ExistingFolderOf(QString folder) {
    // Climbs to parent folders until one exists. At the filesystem root the parent equals the
    // folder, which ends the loop.
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    return folder;
}

} // namespace

TScriptLine ParseScriptLine(const QString& line) {
    // The whole line is lowercased, argument included. The command is the first five characters,
    // trimmed, so "DirX Data\Img" gives "dirx" and "data\img".
    const QString text = line.toLower().trimmed();
    return {text.left(5).trimmed(), text.mid(5).trimmed()};
}

QString PathInside(const QString& base, const QString& relative) {
    QString path = relative;
    path.replace(u'\\', u'/');
    // An absolute path, a drive letter as in "c:x", or any ".." part is refused with an empty
    // result.
    if (path.startsWith(u'/') || (path.size() >= 2 && path[1] == u':'))
        return {};
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : parts)
        if (part == QStringLiteral(".."))
            return {};
    const QString root = QDir::cleanPath(base);
    QString full = root;
    // Each part is checked for a link as the path is built. For example, base "/app" and
    // "data\x.db" give "/app/data/x.db" unless /app/data is a symbolic link. An empty relative
    // path returns the cleaned base.
    for (const QString& part : parts) {
        if (part == QStringLiteral("."))
            continue;
        full += u'/' + part;
        // A link on the way could lead anywhere.
        if (QFileInfo(full).isSymLink())
            return {};
    }
    return full;
}

TApplyUpdate::TApplyUpdate(TUpdateSettings settings) : settings_(std::move(settings)) {}

void TApplyUpdate::status(const QString& text) {
    status_ = text;
    if (onStatus)
        onStatus(text);
}

void TApplyUpdate::wait(int milliseconds) {
    if (onWait)
        onWait(milliseconds);
}

TApplyUpdate::TResult TApplyUpdate::run(const TVerifiedPackage& package) {
    status(QStringLiteral("解压完成,正在更新...."));
    wait(1000);
    // Only the client of this program folder: another installation's keeps running.
    if (!KillProcessByName(settings_.pgName + ExecutableSuffix(), settings_.appPath)) {
        status(QStringLiteral("关闭程序错误,更新未进行.."));
        return TResult::NotStarted;
    }
    wait(1000);
    // restartClient_ is set once the client has been closed, before any outcome is known.
    restartClient_ = true;
    try {
        return install(package);
    } catch (const std::exception& error) {
        // The journal has run with a database step, so the live database may already be replaced,
        // and the message points to the backup in tmp/.
        if (databaseTouched_) {
            const QString text = QStringLiteral("更新失败..,请重安装并恢复数据库") +
                                 QDir::toNativeSeparators(QStringLiteral("tmp/") + settings_.dbName);
            errorText_ = text + QStringLiteral("\r\n") + ErrorText(error);
            status(text);
        } else {
            errorText_ = QStringLiteral("更新失败..") + ErrorText(error);
            status(QStringLiteral("更新失败.."));
        }
        return TResult::Failed;
    }
}

TApplyUpdate::TResult TApplyUpdate::install(const TVerifiedPackage& package) {
    if (!package.valid())
        throw TTextError(QStringLiteral("更新包未通过签名验证"));
    const QString app = settings_.appPath;
    const QString work = settings_.workFolder();
    const QString extract = settings_.extractDir();
    const QString stage = work + QStringLiteral(".wrenupdate-stage/");
    // What an earlier run left unfinished is finished before anything else.
    QString error;
    if (!RunFileJournal(JournalFile(settings_), &error))
        throw TTextError(error);
    // The stage folder is emptied and recreated so that no file from an earlier attempt is moved
    // in.
    QDir(stage).removeRecursively();
    if (!QDir().mkpath(stage))
        throw TTextError(QStringLiteral("无法创建文件夹 %1").arg(stage));

    // The backup of the live database, and the copy the script works on.
    const QString liveDatabase = settings_.dbName.isEmpty() ? QString() : PathInside(app, settings_.dbName);
    if (!settings_.dbName.isEmpty()) {
        const QString backup = PathInside(work, settings_.dbName);
        // A backup path that leaves the work folder, a folder that cannot be made, or a failed
        // copy stops the update before anything is changed.
        if (liveDatabase.isEmpty() || backup.isEmpty() || !QDir().mkpath(QFileInfo(backup).absolutePath()) ||
            !CopyDatabaseFile(liveDatabase, backup, nullptr, &error)) {
            status(QStringLiteral("备份数据库到tmp目录失败,更新未进行.."));
            return TResult::StoppedSafely;
        }
    }
    const QString stagedDatabase = stage + QStringLiteral("database");
    // An empty dbName also ends the update here, because liveDatabase is then empty. The script's
    // statements work on this staged copy, not on the live file.
    if (liveDatabase.isEmpty() || !CopyDatabaseFile(liveDatabase, stagedDatabase, nullptr, &error)) {
        status(QStringLiteral("打开数据库失败,更新未进行.."));
        return TResult::StoppedSafely;
    }
    TStagedDatabase database(stagedDatabase);
    if (!database.isOpen()) {
        status(QStringLiteral("打开数据库失败,更新未进行.."));
        return TResult::StoppedSafely;
    }
    status(QStringLiteral("备份数据库到tmp目录,开始更新.."));

    // Every change is planned first; nothing of the program is touched
    // until the whole plan is written down.
    std::vector<TFileStep> steps;
    const QString dbFileName = QFileInfo(settings_.dbName).fileName();
    const QFileInfoList entries = QDir(extract).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // Loose files in the package root are planned in name order. Folders, links, the archive, the
    // script and the database file are left out.
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (entry.isDir() || entry.isSymLink() ||
            SameName(name, settings_.projectName + QStringLiteral(".rar")) || SameName(name, kScriptName) ||
            SameName(name, dbFileName))
            continue;
        // Left in tmp/ under the names the client looks for at its next start.
        if (SameName(name, UpdaterFileName()))
            steps.push_back({TFileStep::TKind::Move, entry.filePath(), work + UpdaterFileName()});
        else if (SameName(name, kLibraryName))
            steps.push_back({TFileStep::TKind::Move, entry.filePath(), work + kLibraryName});
        else
            steps.push_back({TFileStep::TKind::Move, entry.filePath(), app + name});
    }

    struct TStart {
        QString file;
        bool registerServer;
    };
    // Programs to start or register are collected while parsing and run only after every file step
    // has succeeded.
    std::vector<TStart> starts;
    bool dbexRan = false;
    const QString scriptFile = extract + u'/' + kScriptName;
    if (QFileInfo::exists(scriptFile)) {
        QFile file(scriptFile);
        if (!file.open(QIODevice::ReadOnly))
            throw TTextError(QStringLiteral("无法读取 %1").arg(kScriptName));
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw TTextError(QStringLiteral("无法读取 %1").arg(kScriptName));
        QSet<QString> madeFolders;
        // A folder counts when it exists now or when an earlier dirx line will create it, so "dirx
        // a" followed by "dirx a\b" is accepted in that order.
        auto folderWillExist = [&madeFolders](const QString& folder) {
            return QFileInfo(folder).isDir() || madeFolders.contains(QDir::cleanPath(folder));
        };
        auto inside = [](const QString& base, const QString& argument, const QString& line) {
            const QString path = PathInside(base, argument);
            if (path.isEmpty())
                throw TTextError(QStringLiteral("脚本命令超出程序目录,拒绝更新: %1").arg(line.trimmed()));
            return path;
        };
        for (QString line : DecodeTextFile(bytes).split(u'\n')) {
            line.remove(u'\r');
            const TScriptLine command = ParseScriptLine(line);
            if (command.command == QStringLiteral("dirx")) {
                const QString folder = inside(app, command.argument, line);
                // Only one level is created per line. A dirx whose parent will not exist is
                // skipped and recorded.
                if (!folderWillExist(QFileInfo(folder).absolutePath())) {
                    skipped_ << line.trimmed();
                    continue;
                }
                madeFolders.insert(QDir::cleanPath(folder));
                steps.push_back({TFileStep::TKind::MakeFolder, {}, folder});
            } else if (command.command == QStringLiteral("copy")) {
                const QString from = inside(extract, command.argument, line);
                const QString to = inside(app, command.argument, line);
                // copy uses the same relative path in the package and in the program folder. A
                // missing source, a target folder that will not exist, or a target that is a
                // folder skips the line.
                if (!QFileInfo(from).isFile() || !folderWillExist(QFileInfo(to).absolutePath()) ||
                    QFileInfo(to).isDir()) {
                    skipped_ << line.trimmed();
                    continue;
                }
                steps.push_back({TFileStep::TKind::Move, from, to});
            } else if (command.command == QStringLiteral("delx")) {
                const QString target = inside(app, command.argument, line);
                // Folders are never removed; such a line is skipped and recorded.
                if (QFileInfo(target).isDir()) {
                    skipped_ << line.trimmed();
                    continue;
                }
                steps.push_back({TFileStep::TKind::Remove, {}, target});
            } else if (command.command == QStringLiteral("regx")) {
                starts.push_back({inside(app, command.argument, line), true});
            } else if (command.command == QStringLiteral("exec")) {
                // Only a program or document of the program folder.
                starts.push_back({inside(app, command.argument, line), false});
            } else if (command.command == QStringLiteral("dbex")) {
                // The statement runs on the staged copy; one that reaches
                // outside it refuses the update before anything is changed.
                QString sqlError;
                switch (database.exec(command.argument, &sqlError)) {
                case TStagedDatabase::TOutcome::Done:
                    break;
                // A failing statement is only logged and the script continues. Refused throws, and
                // run turns that into Failed before any file is touched.
                case TStagedDatabase::TOutcome::Failed:
                    qWarning("update.sql: %s: %s", qUtf8Printable(command.argument),
                             qUtf8Printable(sqlError));
                    break;
                case TStagedDatabase::TOutcome::Refused:
                    throw TTextError(QStringLiteral("脚本中的数据库命令涉及数据库以外的文件,拒绝更新: %1")
                                         .arg(line.trimmed()));
                }
                // dbexRan is set for failed statements too, so the staged copy still replaces the
                // live database.
                dbexRan = true;
            }
        }
    }
    // The staged database is closed before its file is planned as a move.
    database.close();
    if (dbexRan)
        steps.push_back({TFileStep::TKind::MoveDatabase, stagedDatabase, liveDatabase});

    // The version is recorded by the last step.
    const QString stagedIni = stage + QStringLiteral("Setting.ini");
    QFile::remove(stagedIni);
    if (QFileInfo::exists(settings_.iniFile()) && !QFile::copy(settings_.iniFile(), stagedIni))
        throw TTextError(QStringLiteral("无法写入文件 %1").arg(stagedIni));
    TIniFile ini(stagedIni);
    WriteIniKey(ini, TIniKey::ver, VersionText(package.manifest().version));
    if (!ini.save())
        throw TTextError(QStringLiteral("无法写入文件 %1").arg(stagedIni));
    steps.push_back({TFileStep::TKind::Move, stagedIni, settings_.iniFile()});

    // A step that cannot succeed stops the update here, while nothing is
    // changed, rather than half-way through the list.
    for (const TFileStep& step : steps) {
        // MakeFolder steps need no check. For other steps, a non-remove step onto a folder gives
        // EISDIR, and an unwritable nearest existing folder gives EACCES. For example, a copy into
        // a folder a dirx will create is judged by the folder above it.
        if (step.kind == TFileStep::TKind::MakeFolder)
            continue;
        const QFileInfo target(step.to);
        int code = 0;
        if (step.kind != TFileStep::TKind::Remove && target.isDir())
            code = EISDIR;
        else if (!QFileInfo(ExistingFolderOf(target.absolutePath())).isWritable())
            code = EACCES;
        if (code != 0) {
            status(QStringLiteral("覆盖文件") + target.fileName() + QStringLiteral("失败:") +
                   QString::number(code));
            return TResult::StoppedSafely;
        }
    }

    const QString journal = JournalFile(settings_);
    if (!WriteFileJournal(journal, steps, &error))
        throw TTextError(error);
    // Set just before the journal runs, because from here a failure may have replaced the live
    // database.
    databaseTouched_ = dbexRan;
    int failedStep = -1;
    int errorCode = 0;
    if (!RunFileJournal(journal, &error, &failedStep, &errorCode, afterFileStep)) {
        // A failedStep below 0 means the journal failed outside any single step, and that error is
        // thrown. Otherwise the failed step's target names the file in the status.
        if (failedStep < 0)
            throw TTextError(error);
        const QString name = QFileInfo(steps[size_t(failedStep)].to).fileName();
        status(QStringLiteral("覆盖文件") + name + QStringLiteral("失败:") + QString::number(errorCode));
        return TResult::Failed;
    }

    for (const TStart& start : starts) {
        if (start.registerServer) {
#ifdef Q_OS_WIN
            // regx registers through regsvr32 only on Windows. Elsewhere, or when regsvr32 cannot
            // start, the line is recorded as skipped.
            if (QProcess::startDetached(QStringLiteral("regsvr32"),
                                        {QStringLiteral("/s"), QDir::toNativeSeparators(start.file)}))
                continue;
#endif
            qWarning("update.sql: regx %s skipped", qUtf8Printable(start.file));
            skipped_ << QStringLiteral("regx ") + start.file;
        } else if (!IsFileInside(start.file, app) || !StartDetached(start.file, app)) {
            qWarning("update.sql: exec %s could not be started", qUtf8Printable(start.file));
            skipped_ << QStringLiteral("exec ") + start.file;
        }
    }
    // The stage folder is removed only on success; after a failed step it stays in place.
    QDir(stage).removeRecursively();
    status(QStringLiteral("更新完成"));
    return TResult::Done;
}

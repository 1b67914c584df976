#pragma once
// Program folder, paths, temporary files and database file maintenance.
#include "common/errors.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// The program folder with a trailing "/": WRENMMS_HOME when set (tests and the
// demo use it), else the folder of the running executable.
QString ProgramFolder();

// Trims the path; with add a missing final separator is appended, without it
// a final separator is removed. An empty path stays empty.
QString PathSlash(const QString& path, bool add);

// Shell folder ids the client asks for.
enum TSpecialFolder {
    sfDesktop = 0x0000,
    sfPersonal = 0x0005,
    sfAppData = 0x001a,
    sfLocalAppData = 0x001c,
    sfTemp = 0x7fff
};
// The folder with a final separator, or empty when the desktop has none.
QString SpecialFolderPath(int folderId);

// A fresh name in the temporary folder beginning with "~SM"; the file itself
// does not exist when the name is returned.
QString TempFileName();

// Writes bytes as the whole of file, the one way the programs write a file
// whole: they go to file + ".part", which is synced and put in place of file
// (ReplaceFile), so that after a crash file is the old or the new one, whole.
// An existing file's permissions stay; ownerOnly makes the file readable by
// its owner only from its creation on. False with the reason (the system's
// text, or ReplaceFile's) in errorText; file is then unchanged.
bool WriteWholeFile(const QString& file, const QByteArray& bytes, QString* errorText = nullptr,
                    bool ownerOnly = false);
// Reads a whole text file someone else wrote, decoded as DecodeTextFile
// guesses (textdecode.h). False with the system's reason in errorText.
bool ReadTextFile(const QString& file, QString* text, QString* errorText = nullptr);

// Creates or overwrites the file with the bytes (WriteWholeFile); throws
// TFileError on failure.
void SaveBufferToFile(const QByteArray& bytes, const QString& fileName);

struct TFileError : TTextError {
    using TTextError::TTextError;
};

// File name of the local database in the program folder.
QString DatabaseFileName();

// Flushes a written file to the disk. False with the reason in errorText.
bool SyncFile(const QString& file, QString* errorText = nullptr);

// Puts the complete file from in place of to in one step: from is synced to
// the disk with its folder, renamed over to (an existing to is replaced, never
// removed first) and the folder synced again. After a crash to is either the
// old or the new file, whole. False with the reason in errorText; to is then
// unchanged and from is left for the caller to remove.
bool ReplaceFile(const QString& from, const QString& to, QString* errorText = nullptr);

// Makes the file readable and writable by its owner only (local data holds
// the operator's contacts and messages).
bool RestrictToOwner(const QString& file, QString* errorText = nullptr);

// Removes the log files (-wal, -shm) a database under this name left
// behind; they must never be replayed into another file put in its place.
bool RemoveDatabaseLogFiles(const QString& databaseFile, QString* errorText = nullptr);

// Whether the two names lead to one and the same file (another spelling of
// the path, a symbolic or a hard link). False when either does not exist.
bool IsSameFile(const QString& first, const QString& second);

// Copies the live database to Backup/mms_Y_M_D.db (overwriting that day's
// copy). Shows "备份失败…" on failure, and where announce is set the target
// on success. Returns whether the copy was made.
bool BackupDatabase(bool announce);

// Writes a consistent copy of a SQLite database to target, readable by the
// owner only, and replaces target with it (ReplaceFile). Log files of an
// earlier database left beside target (-wal, -shm) are removed first so they
// can never be replayed into the copy. On failure returns false and sets
// errorCode/errorText; target is then unchanged.
bool CopyDatabaseFile(const QString& source, const QString& target, int* errorCode = nullptr,
                      QString* errorText = nullptr);

// A list of file steps that must all happen, done so that an interruption at
// any point can be finished later: the whole list is written and synced
// before the first step, every step is safe to repeat, the number of steps
// done is recorded after each one, and the list goes after the last one.
struct TFileStep {
    enum class TKind {
        MakeFolder,   // create to (one level) when missing
        Move,         // from replaces to (ReplaceFile); a missing from counts as done
        MoveDatabase, // as Move, after removing to's -wal/-shm
        Remove        // delete the file to when present
    };
    TKind kind = TKind::Move;
    QString from;
    QString to;
};
// Writes the list to journal in one step; nothing is changed yet.
bool WriteFileJournal(const QString& journal, const std::vector<TFileStep>& steps,
                      QString* errorText = nullptr);
// Runs the steps of journal not yet done and removes it. True at once when
// there is no journal. On failure the journal stays for the next run;
// failedStep gets the index of the step and errorCode the system's number.
// afterStep (may be empty) is called with each step's index once it is done.
bool RunFileJournal(const QString& journal, QString* errorText = nullptr, int* failedStep = nullptr,
                    int* errorCode = nullptr, const std::function<void(int)>& afterStep = {});

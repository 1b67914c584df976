#pragma once
// Program folder, paths, temporary files and database file maintenance.
#include <QByteArray>
#include <QString>

#include <stdexcept>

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

// Creates or overwrites the file with the bytes; throws TFileError on failure.
void SaveBufferToFile(const QByteArray& bytes, const QString& fileName);

struct TFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// File name of the local database in the program folder.
QString DatabaseFileName();

// Copies the live database to Backup/mms_Y_M_D.db (overwriting that day's
// copy). Shows "备份失败…" on failure, and where announce is set the target
// on success. Returns whether the copy was made.
bool BackupDatabase(bool announce);

// Compacts a closed SQLite database file: writes a compact copy, checks its
// integrity and only then replaces the file. The original is untouched on
// any failure.
bool CompactDatabase(const QString& databaseFile);

// Writes a consistent copy of a SQLite database to target (replacing it
// atomically). On failure returns false and sets errorCode/errorText.
bool CopyDatabaseFile(const QString& source, const QString& target, int* errorCode = nullptr,
                      QString* errorText = nullptr);

#pragma once
// Commands that look after the local database as a whole. Each works on the
// data module's connection (DM()) and closes and reopens it as it needs.
// Connections of other threads must be closed before they run.
#include <QString>

#include <functional>

// "还原数据库": puts a consistent copy of the chosen file in place of mms.db,
// keeping the previous database as mms.db.bak. The chosen file must be a
// sound database of this client. On failure returns false with the reason;
// mms.db is then unchanged. An open data module is reopened afterwards. Log
// files a crashed client left beside mms.db go into mms.db.bak and are never
// replayed into the restored file.
bool RestoreDatabase(const QString& file, QString* errorText);

// "压缩修复数据库": compacts mms.db, shows "压缩成功" or "压缩失败", and
// reopens the database (SetData) in every case; afterReopen then runs (the
// main window recreates its list frame there). Returns whether it compacted.
bool RepairDatabase(const std::function<void()>& afterReopen = {});

// The steps of a compaction, in the order they run.
enum class TCompactStep {
    Checkpoint, // every committed row from the log into the file; the log emptied
    WriteCopy,  // a compact, checked, synced copy beside the file (FILE.compact)
    CheckLog,   // nobody wrote since the checkpoint
    PutInPlace, // the copy renamed over the file, the folder synced
    RemoveLogs  // the old file's (empty) log files removed
};
// Called before each step; false stops the compaction there as a failure
// would (tests inject failures and kills with it).
using TCompactHook = std::function<bool(TCompactStep)>;

// Compacts a closed database file. The file holds every committed row at
// every moment: the log is checkpointed into it first and no log is removed
// before the compact copy is synced and renamed over it. False with the
// reason in errorText; the file is then as it was, and the copy removed.
// Fails when another connection keeps the log from being checkpointed.
bool CompactDatabaseFile(const QString& databaseFile, QString* errorText = nullptr,
                         const TCompactHook& beforeStep = {});

// What an interrupted compaction left beside the database, cleaned before
// the database is opened: a half-written copy is removed; a whole, sound
// copy is moved into the Backup folder beside the database (an older
// version removed the log before the copy was in place, so such a copy may
// hold rows the file lost) and an unsound one removed. Returns the file the
// copy was kept as, or empty.
QString CleanCompactionLeftovers(const QString& databaseFile);

// "删除所有记录": after the operator confirms, deletes the account's own
// phrases, MMS, MMS library, SMS, contacts and every group but the top-level
// local one, in one transaction that stops and rolls back at the first failed
// statement; then SetData, afterReload (navigation and list refresh) and
// "操作成功", or the failure. Returns false when the operator declined.
bool DeleteAllRecords(const std::function<void()>& afterReload = {});

// What the client does when the database cannot be opened again after one of
// these commands (the data module has told the operator why): by default it
// ends, leaving its event loop so the windows and the data module are freed
// after it, as after a failed opening at login. The handler runs at most once
// per failure; the command's follow-up (afterReopen, afterReload) is skipped.
std::function<void()>& ReopenFailedHandler();

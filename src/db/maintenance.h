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

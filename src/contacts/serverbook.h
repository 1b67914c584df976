#pragma once
// The account's address book on the provider's server: the statements that
// keep its groups, the upload of ticked contacts into one of its groups,
// and the download of the whole book into the local root "服务器地址簿".
// No widgets; GUI thread (it uses the remote channel).
#include "lists/listmodel.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// Server statements for the group dialog; the account id and the names go
// through SqlStr, ids are numbers.
QString ServerGroupsSql(const QString& uid);
QString ServerNumbersSql(const QString& uid);
// father 0 makes a top-level group.
QString ServerGroupAddSql(const QString& uid, const QString& name, qint64 father);
QString ServerGroupRenameSql(const QString& uid, qint64 id, const QString& name);
QString ServerGroupDeleteSql(const QString& uid, qint64 id);
QString ServerGroupHasNumbersSql(qint64 id);

// What the server says about deleting a group.
enum class TGroupDeleteCheck {
    Empty,      // "REC0": no number in it
    HasNumbers, // "本分组存在明细，不能删除"
    Failed,     // no answer: "查询失败，请重试"
};
TGroupDeleteCheck CheckServerGroupEmpty(qint64 id);

// The 14 values PP_PeopleUP takes for one contact (its fields by name,
// without regard to case): keepExisting sends 0 ("如果服务器号码已存在不更新").
QVariantList PeopleUpValues(bool keepExisting, qint64 group, const QString& uid, const QVariantMap& contact);

struct TBookUpload {
    int listed = 0; // rows of the list the quick search lets through
    int sent = 0;   // contacts the server took
    bool failed = false;
    QString answer; // the server's answer when it refused one
};
// Sends the ticked rows among those the quick search lets through, in list
// order, one call each; stops at the first answer that is not a record id.
// The local rows are not changed.
TBookUpload UploadTickedContacts(const TListModel& list, qint64 group, bool keepExisting, const QString& uid,
                                 const std::function<void()>& breathe = {});

enum class TBookDownloadOutcome {
    Done,
    ConnectionFailed, // a server read returned no row set: nothing local changed
    Failed,           // writing locally failed: nothing local changed
};
struct TBookDownload {
    TBookDownloadOutcome outcome = TBookDownloadOutcome::Done;
    QString error;
    int groups = 0;
    int added = 0;
    int updated = 0;
};
// Reads the server's groups and numbers, then mirrors them under the
// account's root "服务器地址簿" in one transaction: groups and contacts are
// matched by SYSID and updated in place; the account's downloaded groups
// that the server no longer has are removed and their contacts go to the
// root, as do numbers whose server group has no local row. Local contacts
// are never deleted; other accounts' rows are not touched.
TBookDownload DownloadServerBook(const QSqlDatabase& db, const QString& uid,
                                 const std::function<void()>& breathe = {});

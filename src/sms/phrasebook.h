#pragma once
// The phrase library's download from the server: the provider's public
// groups and phrases replace the local copies, the company's own phrases
// land in the custom group -1 and are updated in place by their server id.
// No widgets; GUI thread (it uses the remote channel).
#include <QSqlDatabase>
#include <QString>

// The custom group "自定义短语" of every account.
constexpr int kOwnPhraseGroup = -1;

enum class TPhraseDownloadOutcome {
    Done,
    // A server read returned no rows set: nothing local was changed.
    ConnectionFailed,
    // Writing the local rows failed: they were left as they were.
    Failed,
};

struct TPhraseDownload {
    TPhraseDownloadOutcome outcome = TPhraseDownloadOutcome::Done;
    QString error;
    int publicGroups = 0;
    int publicPhrases = 0;
    int ownAdded = 0;
    int ownUpdated = 0;
};

// Reads the public groups, the public phrases and the account's own phrases
// from the server, then writes them locally in one transaction: the old
// public groups and phrases (UID "-1", IsSys) are replaced, the account's
// phrases are matched by SYSID. Every server read happens before the first
// local change, so a failed call leaves the library as it was.
TPhraseDownload DownloadPhrases(const QSqlDatabase& db, const QString& uid);

// Why a phrase cannot be saved ("必须输入内容" for empty content), or empty.
QString PhrasePostCheck(const QString& content);

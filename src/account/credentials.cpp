/*
 * Keeps the login and proxy passwords, choosing at run time between the desktop credential store
 * and, for the login password only, an enciphered owner-only file. CredentialStore() returns an
 * installed replacement when one is set, otherwise a single static desktop store: QtKeychain when
 * built with WREN_HAVE_KEYCHAIN, else a store that keeps nothing. The keychain store probes
 * availability once and caches the result, and runs each job to completion with a timeout. Loading
 * tries the store, then the file, then the legacy registry value; saving always empties that
 * registry value and records in SavePass whether the password was kept.
 */
#include "account/credentials.h"

#include "common/crypto.h"
#include "common/files.h"
#include "common/registry.h"
#include "session/global.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef WREN_HAVE_KEYCHAIN
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>
#endif

namespace {

const QString kService = QStringLiteral("WrenMMS");
const QString kSettingKey = QStringLiteral("Setting");

#ifdef WREN_HAVE_KEYCHAIN
// QtKeychain's jobs are asynchronous; the dialogs need the answer at once.
// A store that does not answer within a few seconds counts as absent.
// Returns whether the job finished; its error() tells how.
template <typename Job> bool FinishJob(Job& job) {
    // The job is a stack object, so it must not delete itself once it finishes.
    job.setAutoDelete(false);
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    // The timer quits the same loop. A store that never answers therefore ends the wait with
    // finished still false.
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    job.start();
    // When finished was already set during start(), the loop is skipped; otherwise it waits and
    // ignores user input meanwhile.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}

template <typename Job> bool RunJob(Job& job) {
    return FinishJob(job) && job.error() == QKeychain::NoError;
}

class TKeychainStore final : public TCredentialStore {
public:
    // The probe reads a key that is normally absent, so EntryNotFound proves the store answered
    // and counts as available, just like success. A timeout leaves the store marked unavailable
    // for the rest of its lifetime.
    bool available() override {
        if (!probed_) {
            QKeychain::ReadPasswordJob job(kService);
            job.setKey(QStringLiteral("availability-probe"));
            available_ = FinishJob(job) &&
                         (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound);
            probed_ = true;
        }
        return available_;
    }
    std::optional<QString> read(const QString& key) override {
        if (!available())
            return std::nullopt;
        QKeychain::ReadPasswordJob job(kService);
        job.setKey(key);
        if (!RunJob(job))
            return std::nullopt;
        return job.textData();
    }
    bool write(const QString& key, const QString& secret) override {
        if (!available())
            return false;
        QKeychain::WritePasswordJob job(kService);
        job.setKey(key);
        job.setTextData(secret);
        return RunJob(job);
    }
    bool remove(const QString& key) override {
        if (!available())
            return false;
        QKeychain::DeletePasswordJob job(kService);
        job.setKey(key);
        // Deleting an entry that is already absent counts as success, so forgetting twice still
        // succeeds.
        return FinishJob(job) &&
               (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound);
    }

private:
    bool probed_ = false;
    bool available_ = false;
};
using TDesktopStore = TKeychainStore;
#else
using TDesktopStore = TNoCredentialStore;
#endif

// Non-owning: whoever installs a store must keep it alive until it is replaced or reset to
// nullptr.
TCredentialStore* installedStore = nullptr;

// Cipher key for the file and the legacy registry value: the session's sKey when the global
// exists, otherwise the built-in key. A value written with one key deciphers only with that same
// key.
QString KeyText() {
    return Global() ? Global()->settings.sKey : kBuiltinPassKey;
}

} // namespace

TCredentialStore& CredentialStore() {
    // Built on first use; an installed store takes its place without destroying it.
    static TDesktopStore desktop;
    return installedStore ? *installedStore : desktop;
}

TCredentialStore* SetCredentialStore(TCredentialStore* store) {
    TCredentialStore* previous = installedStore;
    installedStore = store;
    return previous;
}

QString PasswordFileName() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/WrenMMS/login-password");
}

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QString ReadPasswordFile() {
    const QString name = PasswordFileName();
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Whoever widened it, it is the operator's alone again.
    if (file.permissions() & ~(kOwnerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser))
        RestrictToOwner(name);
    // At most 4096 bytes are read and then trimmed. An empty file reads as no password, and the
    // decipher is not called for it.
    const QString stored = QString::fromUtf8(file.read(4096)).trimmed();
    return stored.isEmpty() ? QString() : DesCryptStr(stored, KeyText(), false);
}

bool WritePasswordFile(const QString& password, QString* errorText) {
    const QString name = PasswordFileName();
    const auto fail = [&](const QString& reason) {
        if (errorText)
            *errorText = reason;
        return false;
    };
    // The configuration folder may not exist yet for a fresh account.
    if (!QDir().mkpath(QFileInfo(name).absolutePath()))
        return fail(QStringLiteral("无法创建文件夹 %1").arg(QFileInfo(name).absolutePath()));
    // Owner-only from its creation: the password is never in a file anyone
    // else could read, not even for a moment.
    QString reason;
    if (!WriteWholeFile(name, DesCryptStr(password, KeyText(), true).toUtf8(), &reason, true))
        return fail(QStringLiteral("无法写入文件 %1: %2").arg(name, reason));
    return true;
}

void RemovePasswordFile() {
    QFile::remove(PasswordFileName());
}

} // namespace

// Nothing is returned unless SavePass is "1", even if the store or the file still holds a
// password. An empty store entry falls through to the file.
QString LoadLoginPassword() {
    if (ReadUserReg(kSettingKey, QStringLiteral("SavePass")) != QStringLiteral("1"))
        return {};
    TCredentialStore& store = CredentialStore();
    if (store.available())
        if (const auto secret = store.read(kLoginPasswordKey); secret && !secret->isEmpty())
            return *secret;
    if (const QString kept = ReadPasswordFile(); !kept.isEmpty())
        return kept;
    // An older installation: the enciphered registry value.
    const QString stored = ReadUserReg(kSettingKey, QStringLiteral("Pass"));
    return stored.isEmpty() ? QString() : DesCryptStr(stored, KeyText(), false);
}

bool SaveLoginPassword(const QString& password, bool savePassword, QString* errorText) {
    TCredentialStore& store = CredentialStore();
    // Never again in the registry, whose file others may read.
    WriteUserReg(QString(), kSettingKey, QStringLiteral("Pass"));
    bool kept = false;
    // Forgetting removes both the store entry and the file, so no copy outlives the operator's
    // choice.
    if (!savePassword) {
        if (store.available())
            store.remove(kLoginPasswordKey);
        RemovePasswordFile();
    } else if (store.available()) {
        kept = store.write(kLoginPasswordKey, password);
        if (kept)
            RemovePasswordFile();
        else if (errorText)
            *errorText = QStringLiteral("无法把密码存入本机的密码库");
    } else {
        kept = WritePasswordFile(password, errorText);
    }
    // SavePass reflects what was actually kept, so a failed save reads back as not ticked at the
    // next login.
    WriteUserReg(kept ? QStringLiteral("1") : QStringLiteral("0"), kSettingKey, QStringLiteral("SavePass"));
    // False only when saving was requested and failed; forgetting always reports success.
    return kept || !savePassword;
}

// fromSettings is used whenever the store is missing, fails or holds an empty entry.
QString LoadProxyPassword(const QString& fromSettings) {
    TCredentialStore& store = CredentialStore();
    if (store.available())
        if (const auto secret = store.read(kProxyPasswordKey); secret && !secret->isEmpty())
            return *secret;
    return fromSettings;
}

bool SaveProxyPassword(const QString& password) {
    TCredentialStore& store = CredentialStore();
    if (!store.available())
        return false;
    // An empty password removes the entry instead of storing an empty secret.
    return password.isEmpty() ? store.remove(kProxyPasswordKey) : store.write(kProxyPasswordKey, password);
}

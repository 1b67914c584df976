#include "account/credentials.h"

#include "app/session/global.h"
#include "common/crypto.h"
#include "common/registry.h"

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
    job.setAutoDelete(false);
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}

template <typename Job> bool RunJob(Job& job) {
    return FinishJob(job) && job.error() == QKeychain::NoError;
}

class TKeychainStore final : public TCredentialStore {
public:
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

TCredentialStore* installedStore = nullptr;

QString KeyText() {
    return Global() ? Global()->settings.sKey : kBuiltinPassKey;
}

} // namespace

TCredentialStore& CredentialStore() {
    static TDesktopStore desktop;
    return installedStore ? *installedStore : desktop;
}

TCredentialStore* SetCredentialStore(TCredentialStore* store) {
    TCredentialStore* previous = installedStore;
    installedStore = store;
    return previous;
}

QString LoadLoginPassword() {
    if (ReadUserReg(kSettingKey, QStringLiteral("SavePass")) != QStringLiteral("1"))
        return {};
    TCredentialStore& store = CredentialStore();
    if (store.available())
        if (const auto secret = store.read(kLoginPasswordKey); secret && !secret->isEmpty())
            return *secret;
    // Without a store (or from an earlier installation): the enciphered registry value.
    const QString stored = ReadUserReg(kSettingKey, QStringLiteral("Pass"));
    return stored.isEmpty() ? QString() : DesCryptStr(stored, KeyText(), false);
}

void SaveLoginPassword(const QString& password, bool savePassword) {
    TCredentialStore& store = CredentialStore();
    WriteUserReg(savePassword ? QStringLiteral("1") : QStringLiteral("0"), kSettingKey,
                 QStringLiteral("SavePass"));
    if (savePassword && store.available() && store.write(kLoginPasswordKey, password)) {
        WriteUserReg(QString(), kSettingKey, QStringLiteral("Pass"));
        return;
    }
    if (!savePassword && store.available())
        store.remove(kLoginPasswordKey);
    WriteUserReg(savePassword ? DesCryptStr(password, KeyText(), true) : QString(), kSettingKey,
                 QStringLiteral("Pass"));
}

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
    return password.isEmpty() ? store.remove(kProxyPasswordKey) : store.write(kProxyPasswordKey, password);
}

#pragma once
// Remembered secrets: the login password and the proxy password go to the
// desktop's credential store. Where there is none, the login password is
// kept (when the operator agrees) in a file of its own that only the
// operator's account can read, and the proxy password is not kept. An older
// installation kept the login password enciphered in the registry, in a
// file anyone could read: that value is still read, and goes at the next
// save.
#include <QString>

#include <optional>

class TCredentialStore {
public:
    virtual ~TCredentialStore() = default;
    // False when the desktop offers no store (no secret service, headless).
    virtual bool available() = 0;
    // The secret, or nullopt when there is none or the store failed.
    virtual std::optional<QString> read(const QString& key) = 0;
    virtual bool write(const QString& key, const QString& secret) = 0;
    virtual bool remove(const QString& key) = 0;
};

// A desktop without a store: nothing is kept.
class TNoCredentialStore final : public TCredentialStore {
public:
    bool available() override { return false; }
    std::optional<QString> read(const QString&) override { return std::nullopt; }
    bool write(const QString&, const QString&) override { return false; }
    bool remove(const QString&) override { return false; }
};

// The process-wide store: the desktop's (QtKeychain) unless a test installs another.
TCredentialStore& CredentialStore();
// Installs a store (nullptr restores the desktop's); returns the previous one.
TCredentialStore* SetCredentialStore(TCredentialStore* store);

// Keys of the two secrets.
inline const QString kLoginPasswordKey = QStringLiteral("login-password");
inline const QString kProxyPasswordKey = QStringLiteral("proxy-password");

// Where the login password is kept without a store: the user's
// configuration folder + "WrenMMS/login-password", mode 0600, holding the
// password enciphered as the registry value was (which only masks it: the
// file's mode is what protects it).
QString PasswordFileName();

// The remembered login password ("保存密码" ticked at the last login), or
// empty: from the store, else the password file, else the registry value of
// an older installation.
QString LoadLoginPassword();
// Remembers (savePassword) or forgets the login password and writes
// SavePass; the registry value Pass is emptied either way. With a store the
// password goes there; without one into the password file, made owner-only
// before a byte is written. False with the reason when it could not be kept
// (SavePass is then "0").
bool SaveLoginPassword(const QString& password, bool savePassword, QString* errorText = nullptr);

// The proxy password from the store, else the one an older Setting.ini held.
QString LoadProxyPassword(const QString& fromSettings);
// Keeps the proxy password in the store; false when there is no store (then
// it is not remembered: it is never written in clear text).
bool SaveProxyPassword(const QString& password);

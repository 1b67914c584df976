#pragma once
// The current user's registry: QSettings in native format (the registry on
// Windows, an INI file under the user's configuration folder elsewhere),
// with the same key paths under the client's root key.
#include <QString>

class QSettings;

class TRegistry {
public:
    TRegistry();
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Key paths use "\" as written in the client ("Software\\X\\USER0\\Setting").
    QString readString(const QString& keyPath, const QString& valueName) const;
    bool hasValue(const QString& keyPath, const QString& valueName) const;
    void writeString(const QString& keyPath, const QString& valueName, const QString& value);
    void sync();

private:
    static QString settingsKey(const QString& keyPath, const QString& valueName);
    QSettings* settings_;
};

// Root key of every per-installation value ("Software\<title>\USER0\");
// set once by the settings object.
void SetUserRegRoot(TRegistry* registry, const QString& rootKey);

// One value under root + subkey: trimmed text, empty when missing.
QString ReadUserReg(const QString& subkey, const QString& valueName);
// The same as an integer, -1 when it is not one.
int ReadUserRegInt(const QString& subkey, const QString& valueName);
void WriteUserReg(const QString& value, const QString& subkey, const QString& valueName);

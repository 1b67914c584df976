/*
 * Wraps one QSettings in native format and turns backslash key paths into QSettings' slash keys.
 * The free helpers prepend a root key and use a registry pointer that SetUserRegRoot stores
 * without taking ownership. Until it is called, reads give empty text and writes are dropped.
 */
#include "common/registry.h"

#include <QSettings>

namespace {

TRegistry* userRegistry = nullptr;
QString userRoot;

} // namespace

TRegistry::TRegistry()
#ifdef Q_OS_WIN
    : settings_(new QSettings(QStringLiteral("HKEY_CURRENT_USER"), QSettings::NativeFormat))
#else
    : settings_(new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("WrenMMS"),
                              QStringLiteral("registry")))
#endif
{
}

TRegistry::~TRegistry() {
    // Pending writes are flushed before the QSettings object is deleted.
    settings_->sync();
    delete settings_;
}

QString TRegistry::settingsKey(const QString& keyPath, const QString& valueName) {
    QString key = keyPath;
    // "Software\\X\\USER0\\" with "Setting" becomes "Software/X/USER0/Setting"; trailing slashes
    // are chopped so no empty segment appears.
    key.replace(u'\\', u'/');
    while (key.endsWith(u'/'))
        key.chop(1);
    return key + u'/' + valueName;
}

QString TRegistry::readString(const QString& keyPath, const QString& valueName) const {
    return settings_->value(settingsKey(keyPath, valueName)).toString();
}

bool TRegistry::hasValue(const QString& keyPath, const QString& valueName) const {
    return settings_->contains(settingsKey(keyPath, valueName));
}

void TRegistry::writeString(const QString& keyPath, const QString& valueName, const QString& value) {
    settings_->setValue(settingsKey(keyPath, valueName), value);
}

void TRegistry::sync() {
    settings_->sync();
}

void SetUserRegRoot(TRegistry* registry, const QString& rootKey) {
    userRegistry = registry;
    userRoot = rootKey;
}

QString ReadUserReg(const QString& subkey, const QString& valueName) {
    if (!userRegistry)
        return {};
    return userRegistry->readString(userRoot + subkey, valueName).trimmed();
}

int ReadUserRegInt(const QString& subkey, const QString& valueName) {
    bool ok = false;
    const int value = ReadUserReg(subkey, valueName).toInt(&ok);
    // -1 covers both a missing value and non-numeric text, so a stored "-1" cannot be told apart
    // from either.
    return ok ? value : -1;
}

void WriteUserReg(const QString& value, const QString& subkey, const QString& valueName) {
    if (userRegistry)
        userRegistry->writeString(userRoot + subkey, valueName, value);
}

#pragma once
// The keys of Setting.ini (section "Setting") that the client and the
// updater read and write. Each key's name and default is spelled only in the
// table of settingkeys.cpp; nothing else spells a key.
#include <QString>

class TIniFile;

enum class TIniKey {
    // The client's.
    ProjectName,
    URL,
    Proxy,
    ProxyLogin,
    ProxyPass,
    RecNo,
    WavePort,
    WaveBound,
    WaveNo,
    ForceQM,
    PassKey,
    CAFile,
    ProxyHost,
    // The updater's (with ProjectName).
    PGNAME,
    dbName,
    ftpserver,
    ftpport,
    ftpuser,
    ftppass,
    ftppath,
    ver,
    UpdateKey,
};

// The key's name as written in Setting.ini.
QString IniKeyName(TIniKey key);
// The value read when Setting.ini lacks the key.
QString IniKeyDefault(TIniKey key);

// The key's value in the file, or its default.
QString ReadIniKey(const TIniFile& ini, TIniKey key);
bool HasIniKey(const TIniFile& ini, TIniKey key);
void WriteIniKey(TIniFile& ini, TIniKey key, const QString& value);

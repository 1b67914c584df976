#pragma once
// Unpacks an update package (RAR, zip, 7z, tar) into a folder with
// libarchive, never writing outside that folder.
#include <QString>

#include <cstdint>
#include <vector>

// A file entry of a RAR 4 archive as its header describes it.
struct TRarEntry {
    QString name;
    uint32_t crc = 0;
    bool folder = false;
};
// Reads the headers of a RAR 4 archive (each header's own check included).
// False with the reason in errorText when the bytes are not a sound RAR 4 archive.
bool ReadRarEntries(const QByteArray& archive, std::vector<TRarEntry>* entries, QString* errorText);

// Whether an entry name stays inside the folder it is unpacked into: not
// absolute, no drive, no ".." part.
bool IsSafeEntryName(const QString& name);

// Unpacks every entry of archiveFile into folder, overwriting files. The
// whole package is refused, before anything is written, when an entry would
// land outside folder (absolute name, "..", a link); the data of every RAR
// entry is checked against the CRC in its header. False with the reason in
// errorText.
bool UnpackPackage(const QString& archiveFile, const QString& folder, QString* errorText);

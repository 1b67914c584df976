#pragma once
// Unpacks an update package (RAR, zip, 7z, tar) into a folder with
// libarchive, never writing outside that folder.
#include <QString>
#include <QStringList>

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

// Bounds of what a package may unpack to.
struct TUnpackLimits {
    qint64 maxBytes = 0;   // data of all entries together
    qint64 maxEntries = 0; // entries, folders included
};

// What a package holds, as MeasurePackage reads it.
struct TPackageMeasure {
    qint64 bytes = 0;     // data of all entries together
    qint64 entries = 0;   // entries, folders included
    QStringList topNames; // the first part of every entry's name, once each
};

// Reads every entry of archiveFile to the end without writing anything,
// with the checks UnpackPackage makes. False with the reason in errorText.
bool MeasurePackage(const QString& archiveFile, const TUnpackLimits& limits, TPackageMeasure* measure,
                    QString* errorText);

// Unpacks every entry of archiveFile into folder, overwriting files. The
// whole package is refused, before anything is written, when an entry would
// land outside folder (absolute name, "..", a link), is sparse, or when the
// entries or their stated sizes exceed limits; while unpacking, data beyond
// limits.maxBytes stops it. The data of every RAR entry is checked against
// the CRC in its header. False with the reason in errorText; what was
// written by then stays in folder for the caller to remove.
bool UnpackPackage(const QString& archiveFile, const QString& folder, const TUnpackLimits& limits,
                   QString* errorText);

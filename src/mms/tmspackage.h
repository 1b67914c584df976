#pragma once
// The .tms package: the SMIL document and the media files it names, as
// entries of name (ANSI code page bytes), a zero byte, a 32-bit
// little-endian length and the data. No header, count, checksum or end mark.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// One entry as read back.
struct TTmsEntry {
    QString name; // decoded from the ANSI code page
    QByteArray data;
};

struct TTmsPackage {
    std::vector<TTmsEntry> entries;
    // The first entry of that name (ignoring case), or nullptr.
    const TTmsEntry* find(const QString& name) const;
};

// Largest data of one entry: the length field holds 32 bits.
constexpr qint64 kTmsMaxEntrySize = 0xFFFFFFFFLL;
// What a reader accepts at most: a package file this large, this many
// entries, names this long (bytes). Anything beyond is refused as damaged.
constexpr qint64 kTmsMaxPackageSize = 256LL * 1024 * 1024;
constexpr int kTmsMaxEntries = 1000;
constexpr int kTmsMaxNameBytes = 255;

// Appends one entry. Throws TTextError when the name is empty or holds a
// zero byte, or the data does not fit the length field.
void AppendTmsEntry(QByteArray& package, const QString& name, const QByteArray& data);

// The largest media file taken into a presentation or a package (a picture,
// sound, video or text file): no MMS carries more than 100K, and a larger
// file would only be read whole into memory to be refused later.
constexpr qint64 kMaxMediaFileSize = 10LL * 1024 * 1024;
// The largest package the editor opens again.
constexpr qint64 kMaxEditorPackageSize = 4 * kMaxMediaFileSize;
// What the server takes at most: the message rules refuse a larger MMS.
constexpr qint64 kMmsServerLimit = 100 * 1024;

// Throws TFileError (with the operator's text) when the file is larger than
// kMaxMediaFileSize; nothing is read.
void CheckMediaFileSize(const QString& path);

// A media file's bytes for a package. Throws TFileError when the file is
// missing, unreadable or larger than kMaxMediaFileSize.
QByteArray ReadPackageFile(const QString& path);

// The builder's list order: full paths sorted ignoring case.
QStringList SortedPackagePaths(QStringList paths);

// The builder's package: one entry per path in the order given, named by the
// path's file name part. Throws TFileError "文件:" + path + "不存在" for a
// path where no file exists, and TFileError for an unreadable one.
QByteArray BuildTmsFromFiles(const QStringList& paths);

// Splits a package. False with a Chinese reason in errorText for an empty,
// damaged or hostile package: a name or length running past the end, a
// length past the end, too many entries, an empty or overlong name, a name
// that is not a plain file name (a folder part, "..", a drive letter, a
// control character). *package is filled only on success.
bool ReadTmsPackage(const QByteArray& bytes, TTmsPackage* package, QString* errorText);
// The same on a file, refusing a file larger than maxSize.
bool ReadTmsFile(const QString& path, TTmsPackage* package, QString* errorText,
                 qint64 maxSize = kTmsMaxPackageSize);

// Whether a name may be used as a file name inside one folder.
bool IsPlainFileName(const QString& name);

// "彩信大小:" + ceil(length / 1024) + "K".
QString PackageSizeText(qint64 length);

/*
 * Writes and reads the .tms package. AppendTmsEntry lays down one entry as ANSI name bytes, a zero
 * byte, four little-endian length bytes and the data. BuildTmsFromFiles repeats that for each
 * path, using bytes from ReadPackageFile. ReadTmsPackage walks a byte array entry by entry against
 * the header's limits, and ReadTmsFile caps the file size before handing its bytes over. Writers
 * throw on trouble, while readers return false with a reason through Fail.
 */
#include "mms/tmspackage.h"

#include "common/files.h"
#include "common/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Assembles the four length bytes low byte first, so hex 10 27 00 00 gives 0x2710, 10000. Reading
// through unsigned char keeps a byte of 0x80 or more from spreading sign bits into the higher
// ones.
quint32 ReadLength(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
}

// "12.5MB", "0.2MB".
QString MegabyteText(qint64 bytes) {
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral("MB");
}

// Stores the reason only when the caller passed a place for it, and returns false so a check can
// end with return Fail(...).
bool Fail(QString* errorText, const QString& text) {
    if (errorText)
        *errorText = text;
    return false;
}

} // namespace

// A linear scan, so of two entries with names equal ignoring case, the earlier one wins.
const TTmsEntry* TTmsPackage::find(const QString& name) const {
    for (const TTmsEntry& entry : entries)
        if (entry.name.compare(name, Qt::CaseInsensitive) == 0)
            return &entry;
    return nullptr;
}

void AppendTmsEntry(QByteArray& package, const QString& name, const QByteArray& data) {
    const QByteArray ansiName = ToAnsi(name);
    // The reader ends each name at the first zero byte, so an empty name or one holding a zero
    // would misalign every later entry.
    if (ansiName.isEmpty() || ansiName.contains('\0'))
        throw TTextError(QStringLiteral("彩信文件名无效:%1").arg(name));
    if (data.size() > kTmsMaxEntrySize)
        throw TTextError(QStringLiteral("文件太大,无法放入彩信:%1").arg(name));
    const auto length = static_cast<quint32>(data.size());
    package.append(ansiName);
    package.append('\0');
    const char lengthBytes[4] = {char(length & 0xFF), char((length >> 8) & 0xFF), char((length >> 16) & 0xFF),
                                 char((length >> 24) & 0xFF)};
    package.append(lengthBytes, 4);
    package.append(data);
}

void CheckMediaFileSize(const QString& path) {
    const qint64 size = QFileInfo(path).size();
    if (size > kMaxMediaFileSize)
        throw TFileError(
            QStringLiteral("文件 %1 太大(%2),彩信使用的文件不能大于%3")
                .arg(QDir::toNativeSeparators(path), MegabyteText(size), MegabyteText(kMaxMediaFileSize)));
}

QByteArray ReadPackageFile(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile())
        throw TFileError(QStringLiteral("文件:%1不存在").arg(path));
    // Checked before opening, so an oversized file is refused without reading any of it.
    CheckMediaFileSize(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TFileError(QStringLiteral("无法读取文件 %1: %2").arg(path, file.errorString()));
    // Read no further than the cap even when the file grew meanwhile.
    QByteArray data = file.read(kMaxMediaFileSize + 1);
    if (data.size() > kMaxMediaFileSize)
        CheckMediaFileSize(path);
    if (file.error() != QFileDevice::NoError)
        throw TFileError(QStringLiteral("无法读取文件 %1: %2").arg(path, file.errorString()));
    return data;
}

QStringList SortedPackagePaths(QStringList paths) {
    // Ties under case-insensitive order fall back to plain QString order, so "A.png" sorts before
    // "a.png"; stable_sort keeps exact duplicates as given.
    std::stable_sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        const int order = a.compare(b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
    return paths;
}

QByteArray BuildTmsFromFiles(const QStringList& paths) {
    QByteArray package;
    for (const QString& path : paths) {
        if (!QFileInfo(path).isFile())
            throw TFileError(QStringLiteral("文件:") + path + QStringLiteral("不存在"));
        // Only the file name part names the entry, so equal file names in different folders give
        // two entries of one name.
        AppendTmsEntry(package, QFileInfo(path).fileName(), ReadPackageFile(path));
    }
    return package;
}

// Refuses ".", "..", separators, a drive colon, control characters and DEL, so the name joined to
// one folder cannot point outside it.
bool IsPlainFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

bool ReadTmsPackage(const QByteArray& bytes, TTmsPackage* package, QString* errorText) {
    static const QString damaged = QStringLiteral("彩信文件已损坏:");
    if (bytes.isEmpty())
        return Fail(errorText, QStringLiteral("彩信文件是空的"));
    if (bytes.size() > kTmsMaxPackageSize)
        return Fail(errorText, QStringLiteral("彩信文件太大,无法打开"));
    // Entries collect in a local package so *package stays untouched when a later entry fails; a
    // null package only validates.
    TTmsPackage result;
    qsizetype at = 0;
    const qsizetype size = bytes.size();
    // Each pass consumes exactly one entry, so the walk must land on size itself; leftover bytes
    // too short for a whole entry fail a check below.
    while (at < size) {
        const int number = static_cast<int>(result.entries.size()) + 1;
        if (number > kTmsMaxEntries)
            return Fail(errorText, damaged + QStringLiteral("文件个数超过%1个").arg(kTmsMaxEntries));
        const qsizetype zero = bytes.indexOf('\0', at);
        if (zero < 0)
            return Fail(errorText, damaged + QStringLiteral("第%1个文件的名称没有结束").arg(number));
        const QByteArray ansiName = bytes.mid(at, zero - at);
        if (ansiName.isEmpty())
            return Fail(errorText, damaged + QStringLiteral("第%1个文件没有名称").arg(number));
        if (ansiName.size() > kTmsMaxNameBytes)
            return Fail(errorText, damaged + QStringLiteral("第%1个文件的名称太长").arg(number));
        const QString name = FromAnsi(ansiName);
        if (!IsPlainFileName(name))
            return Fail(errorText, damaged + QStringLiteral("文件名\"%1\"不是单纯的文件名").arg(name));
        if (size - (zero + 1) < 4)
            return Fail(errorText, damaged + QStringLiteral("文件\"%1\"的长度不完整").arg(name));
        const quint32 length = ReadLength(bytes.constData() + zero + 1);
        const qsizetype dataStart = zero + 5;
        // Compared in 64 bits so a length near 4G cannot wrap. With size 20 and name "a" at 0 with
        // its zero at 1, data starts at 6: a length of 14 passes and ends the walk at 20, while 15
        // fails.
        if (static_cast<qint64>(length) > size - dataStart)
            return Fail(errorText,
                        damaged + QStringLiteral("文件\"%1\"的长度%2超出彩信末尾").arg(name).arg(length));
        result.entries.push_back({name, bytes.mid(dataStart, length)});
        at = dataStart + length;
    }
    if (package)
        *package = std::move(result);
    return true;
}

bool ReadTmsFile(const QString& path, TTmsPackage* package, QString* errorText, qint64 maxSize) {
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return Fail(errorText, QStringLiteral("文件:%1不存在").arg(path));
    // A caller can lower the cap but never raise it past kTmsMaxPackageSize.
    maxSize = std::min(maxSize, kTmsMaxPackageSize);
    if (file.size() > maxSize)
        return Fail(errorText, QStringLiteral("彩信文件太大(%1),无法打开:最大%2")
                                   .arg(MegabyteText(file.size()), MegabyteText(maxSize)));
    if (!file.open(QIODevice::ReadOnly))
        return Fail(errorText, QStringLiteral("无法读取文件 %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.read(maxSize + 1);
    if (bytes.size() > maxSize)
        return Fail(errorText, QStringLiteral("彩信文件太大,无法打开"));
    if (file.error() != QFileDevice::NoError)
        return Fail(errorText, QStringLiteral("无法读取文件 %1: %2").arg(path, file.errorString()));
    return ReadTmsPackage(bytes, package, errorText);
}

QString PackageSizeText(qint64 length) {
    // Rounds up to whole kilobytes: 0 gives 0K, 1 and 1024 give 1K, 1025 gives 2K.
    return QStringLiteral("彩信大小:%1K").arg((length + 1023) / 1024);
}

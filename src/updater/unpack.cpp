/*
 * Reads update packages with libarchive and writes them under a folder only after checking them.
 * WalkCheckedEntries is the shared header pass: each entry's name must stay inside the target, be
 * a plain file or folder and not be sparse, and the count must stay within the limits before a
 * callback measures it or sums its sizes. UnpackPackage runs that pass, then reads the archive
 * again and writes each entry, counting written bytes against the limit. For RAR packages it also
 * parses the raw headers with ReadRarEntries and matches each file's CRC-32 by entry order. Every
 * failure returns false with a message in errorText.
 */
#include "updater/unpack.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

namespace {

bool Fail(QString* errorText, const QString& text) {
    if (errorText)
        *errorText = text;
    return false;
}

// Little-endian reads; callers must already know at + 1 (at + 3 for ReadU32) lies inside bytes.
// Example: bytes 0x34 0x12 give 0x1234.
uint32_t ReadU16(const QByteArray& bytes, qsizetype at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8;
}
uint32_t ReadU32(const QByteArray& bytes, qsizetype at) {
    return ReadU16(bytes, at) | ReadU16(bytes, at + 2) << 16;
}

// Tries UTF-8 first; if the decoder reports any error, the same bytes are decoded again as
// GB18030.
QString EntryNameText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder gb(QStringLiteral("GB18030").toLatin1().constData());
    return gb.decode(bytes);
}

struct TReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct TWriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
using TReader = std::unique_ptr<archive, TReadFree>;
using TWriter = std::unique_ptr<archive, TWriteFree>;

// Every format and filter is enabled, and the archive is read in 64 KiB blocks. An empty reader
// means failure, with libarchive's message in errorText.
TReader OpenReader(const QString& archiveFile, QString* errorText) {
    TReader reader(archive_read_new());
    archive_read_support_format_all(reader.get());
    archive_read_support_filter_all(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archiveFile).constData(), 64 * 1024) !=
        ARCHIVE_OK) {
        Fail(errorText, QStringLiteral("无法打开更新包: %1")
                            .arg(QString::fromLocal8Bit(archive_error_string(reader.get()))));
        return {};
    }
    return reader;
}

// Prefers libarchive's UTF-8 name; without one the raw bytes go through EntryNameText.
QString PathName(archive_entry* entry) {
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    const char* raw = archive_entry_pathname(entry);
    return raw ? EntryNameText(QByteArray(raw)) : QString();
}

// Masks off the format variant, so any RAR flavour libarchive reports counts as RAR.
bool IsRar(archive* reader) {
    return (archive_format(reader) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAR;
}

} // namespace

// Walks the raw header chain after the fixed leading bytes. Each header holds a 16-bit CRC, a type
// byte, 16-bit flags and a 16-bit header size, and the low 16 bits of zlib's CRC-32 over the
// header from its type byte must match. Type 0x74 headers yield a TRarEntry with name, stored CRC
// and folder flag. Those headers, and any with flag 0x8000, are followed by dataSize bytes that
// are skipped. Type 0x7B ends the walk with success, and so does reaching the end exactly.
bool ReadRarEntries(const QByteArray& bytes, std::vector<TRarEntry>* entries, QString* errorText) {
    static const QByteArray marker = QByteArray::fromHex("526172211a0700");
    if (!bytes.startsWith(marker))
        return Fail(errorText, QStringLiteral("更新包不是 RAR 4 文件"));
    const QString damaged = QStringLiteral("更新包已损坏");
    qsizetype at = marker.size();
    while (at < bytes.size()) {
        // Seven bytes is the smallest header, so a shorter remainder is damage, not an end.
        if (at + 7 > bytes.size())
            return Fail(errorText, damaged);
        const uint32_t headerCrc = ReadU16(bytes, at);
        const int type = uint8_t(bytes[at + 2]);
        const uint32_t flags = ReadU16(bytes, at + 3);
        const qsizetype headerSize = ReadU16(bytes, at + 5);
        if (headerSize < 7 || at + headerSize > bytes.size())
            return Fail(errorText, damaged);
        // Example: a 13-byte header at offset 7 is checked over bytes 9 to 19 (11 bytes), leaving
        // out the CRC field itself.
        const uint32_t crc = uint32_t(
            crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData() + at + 2), uInt(headerSize - 2)));
        if ((crc & 0xFFFF) != headerCrc)
            return Fail(errorText, damaged);
        qint64 dataSize = 0;
        if (type == 0x74) {
            // File headers are read up to offset 32: packed size at 7, CRC at 16, name size at 26,
            // name at 32 (40 with the large-file halves).
            if (headerSize < 32)
                return Fail(errorText, damaged);
            dataSize = ReadU32(bytes, at + 7);
            qsizetype nameAt = at + 32;
            if (flags & 0x100) { // large file: high halves of the sizes
                dataSize |= qint64(ReadU32(bytes, at + 32)) << 32;
                nameAt += 8;
            }
            const qsizetype nameSize = ReadU16(bytes, at + 26);
            if (nameAt + nameSize > at + headerSize)
                return Fail(errorText, damaged);
            QByteArray name = bytes.mid(nameAt, nameSize);
            if (flags & 0x200) // Unicode names: the plain name ends at the first zero
                name = name.left(name.indexOf('\0') < 0 ? name.size() : name.indexOf('\0'));
            TRarEntry entry;
            entry.name = EntryNameText(name).replace(u'\\', u'/');
            entry.crc = ReadU32(bytes, at + 16);
            // An entry counts as a folder only when all bits of 0x00E0 are set in its flags.
            entry.folder = (flags & 0x00E0) == 0x00E0;
            entries->push_back(entry);
        } else if (flags & 0x8000) {
            if (headerSize < 11)
                return Fail(errorText, damaged);
            dataSize = ReadU32(bytes, at + 7);
        }
        // 0x7B ends the chain before its size is used, so bytes after it are never examined.
        if (type == 0x7B)
            return true;
        // With the large-file flag dataSize can reach 64 bits; a negative value or one running
        // past the buffer is damage. Example: a 40-byte header at 7 with dataSize 100 needs at
        // least 147 bytes.
        if (dataSize < 0 || at + headerSize + dataSize > bytes.size())
            return Fail(errorText, damaged);
        at += headerSize + qsizetype(dataSize);
    }
    return true;
}

// Refuses empty names, names starting with a slash once backslashes become slashes, names whose
// second character is a colon such as "C:x", and any ".." component. "a/../b" is refused even
// though it stays inside, while "a/./b" and "a//b" pass.
bool IsSafeEntryName(const QString& name) {
    QString path = name;
    path.replace(u'\\', u'/');
    if (path.isEmpty() || path.startsWith(u'/') || (path.size() >= 2 && path[1] == u':'))
        return false;
    for (const QString& part : path.split(u'/'))
        if (part == QStringLiteral(".."))
            return false;
    return true;
}

namespace {

QString ArchiveError(archive* a) {
    return QString::fromLocal8Bit(archive_error_string(a));
}

QString TooManyEntries() {
    return QStringLiteral("更新包中的文件数超过更新清单所列,拒绝更新");
}

QString TooLarge() {
    return QStringLiteral("更新包解压后的大小超过更新清单所列,拒绝更新");
}

// The checks of one entry's header: where it lands, what it is.
bool CheckEntry(archive_entry* entry, const QString& name, QString* errorText) {
    const auto type = archive_entry_filetype(entry);
    if (!IsSafeEntryName(name))
        return Fail(errorText, QStringLiteral("更新包中的文件 %1 位于解压目录之外,拒绝更新").arg(name));
    // Links are refused whatever type the entry reports; only regular files and folders pass.
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) ||
        (type != AE_IFREG && type != AE_IFDIR))
        return Fail(errorText, QStringLiteral("更新包中的 %1 不是普通文件,拒绝更新").arg(name));
    // A sparse entry states a size its few bytes of data never fill.
    if (archive_entry_sparse_count(entry) > 0)
        return Fail(errorText, QStringLiteral("更新包中的 %1 是稀疏文件,拒绝更新").arg(name));
    return true;
}

// Walks the data blocks of the current entry; a gap between blocks (a hole
// of a sparse file) refuses the package. onBlock returns false to stop.
template <typename TOnBlock>
bool ReadEntryData(archive* reader, const QString& name, TOnBlock onBlock, QString* errorText) {
    const void* data = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    la_int64_t position = 0;
    int block = ARCHIVE_OK;
    // position is where the previous block ended, so the first block must start at 0. onBlock may
    // set its own errorText before returning false.
    while ((block = archive_read_data_block(reader, &data, &size, &offset)) == ARCHIVE_OK) {
        if (offset != position)
            return Fail(errorText, QStringLiteral("更新包中的 %1 是稀疏文件,拒绝更新").arg(name));
        if (!onBlock(data, size, offset))
            return false;
        position = offset + la_int64_t(size);
    }
    // Any end other than ARCHIVE_EOF, warnings included, counts as a failed read.
    if (block != ARCHIVE_EOF)
        return Fail(errorText, QStringLiteral("解压 %1 失败: %2").arg(name, ArchiveError(reader)));
    return true;
}

// Reads the package's headers one by one: each entry's name and kind are
// checked and the entries counted against the limit before onEntry(reader,
// entry, name) sees it. False at the first refusal (onEntry returns false
// to refuse) or when the package is damaged.
template <typename TOnEntry>
bool WalkCheckedEntries(const QString& archiveFile, const TUnpackLimits& limits, TOnEntry onEntry,
                        QString* errorText) {
    // Each walk opens its own reader and so reads the archive from its start.
    TReader reader = OpenReader(archiveFile, errorText);
    if (!reader)
        return false;
    archive_entry* entry = nullptr;
    int result = ARCHIVE_OK;
    qint64 entries = 0;
    while ((result = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const QString name = PathName(entry);
        if (!CheckEntry(entry, name, errorText))
            return false;
        // Counted after the checks, so with maxEntries 2 the third entry fails here.
        if (++entries > limits.maxEntries)
            return Fail(errorText, TooManyEntries());
        if (!onEntry(reader.get(), entry, name))
            return false;
    }
    // A warning or fatal result from the header reader ends the walk as a damaged package.
    if (result != ARCHIVE_EOF)
        return Fail(errorText, QStringLiteral("更新包已损坏: %1").arg(ArchiveError(reader.get())));
    return true;
}

} // namespace

// Resets measure, then fills it in one checked walk: the entry count, the distinct first path
// components in the order first met, and the data bytes actually decompressed, which must stay
// within limits.maxBytes. Example: entries "App/a.txt" and "App\b\c" give topNames ["App"].
bool MeasurePackage(const QString& archiveFile, const TUnpackLimits& limits, TPackageMeasure* measure,
                    QString* errorText) {
    *measure = {};
    return WalkCheckedEntries(
        archiveFile, limits,
        [&](archive* reader, archive_entry*, const QString& name) {
            ++measure->entries;
            const QString top =
                QString(name).replace(u'\\', u'/').section(u'/', 0, 0, QString::SectionSkipEmpty);
            if (!top.isEmpty() && !measure->topNames.contains(top))
                measure->topNames << top;
            auto count = [&](const void*, size_t size, la_int64_t) {
                measure->bytes += qint64(size);
                // Fail returns false, so the block walk stops with TooLarge's text as soon as the
                // running total passes maxBytes.
                return measure->bytes <= limits.maxBytes || Fail(errorText, TooLarge());
            };
            return ReadEntryData(reader, name, count, errorText);
        },
        errorText);
}

// Two passes over the archive: the first only checks headers and stated sizes, so nothing is
// written for a package that fails them. The second writes. A failure in the second pass returns
// at once, and files already written stay in folder.
bool UnpackPackage(const QString& archiveFile, const QString& folder, const TUnpackLimits& limits,
                   QString* errorText) {
    // First pass: every name, kind and stated size is checked before anything is written.
    qint64 stated = 0;
    const bool checked = WalkCheckedEntries(
        archiveFile, limits,
        [&](archive*, archive_entry* entry, const QString&) {
            if (archive_entry_size_is_set(entry)) {
                // Negative stated sizes count as 0. Entries with no stated size add nothing here
                // and are bounded only by the byte count of the second pass.
                stated += std::max<qint64>(archive_entry_size(entry), 0);
                if (stated > limits.maxBytes)
                    return Fail(errorText, TooLarge());
            }
            return true;
        },
        errorText);
    if (!checked)
        return false;

    // A fresh reader starts again from the first header, now for writing.
    TReader reader = OpenReader(archiveFile, errorText);
    if (!reader)
        return false;
    std::vector<TRarEntry> rarEntries;
    bool rarChecked = false;
    TWriter writer(archive_write_disk_new());
    // Each name was checked above and is written under folder as an
    // absolute path, so the absolute-path refusal cannot be asked for here.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    // base ends with a slash, so each target is base plus the checked relative name; e.g. folder
    // "tmp" under /home/u gives "/home/u/tmp/App/a.txt".
    const QString base = QDir(folder).absolutePath() + u'/';
    archive_entry* entry = nullptr;
    size_t index = 0;
    qint64 written = 0;
    int result = ARCHIVE_OK;
    while ((result = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        // The format is known only once the first header is read, so the RAR check runs once here,
        // reading the whole file into memory for ReadRarEntries.
        if (!rarChecked) {
            rarChecked = true;
            if (IsRar(reader.get())) {
                // The RAR reader does not check stored data: the header's CRC is checked here.
                QFile file(archiveFile);
                if (!file.open(QIODevice::ReadOnly) ||
                    !ReadRarEntries(file.readAll(), &rarEntries, errorText))
                    return false;
                // A RAR package whose raw headers list no file entry is refused, since with an
                // empty list the CRC comparison below would be skipped.
                if (rarEntries.empty())
                    return Fail(errorText, QStringLiteral("更新包已损坏"));
            }
        }
        const QString name = PathName(entry);
        // The second reading is checked as strictly as the first.
        if (!CheckEntry(entry, name, errorText))
            return false;
        // index counts entries already written, so this refuses the (maxEntries + 1)-th entry as
        // the first pass did.
        if (qint64(index) >= limits.maxEntries)
            return Fail(errorText, TooManyEntries());
        const QString target = base + QString(name).replace(u'\\', u'/');
        // The entry's path is replaced by the absolute target before its header is written, so
        // libarchive creates the file there.
        archive_entry_set_pathname_utf8(entry, target.toUtf8().constData());
        // Owner and special bits never come from a package.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return Fail(errorText, QStringLiteral("解压 %1 失败: %2").arg(name, ArchiveError(writer.get())));
        // CRC-32 of the data as it is written, compared afterwards with the RAR header's stored
        // value.
        uLong crc = crc32(0L, nullptr, 0);
        auto write = [&](const void* data, size_t size, la_int64_t offset) {
            // Data beyond the bound is never written.
            written += qint64(size);
            // written accumulates over all entries, so the bound covers the whole package, not
            // each file.
            if (written > limits.maxBytes)
                return Fail(errorText, TooLarge());
            crc = crc32(crc, static_cast<const Bytef*>(data), uInt(size));
            if (archive_write_data_block(writer.get(), data, size, offset) != ARCHIVE_OK)
                return Fail(errorText,
                            QStringLiteral("解压 %1 失败: %2").arg(name, ArchiveError(writer.get())));
            return true;
        };
        if (!ReadEntryData(reader.get(), name, write, errorText))
            return false;
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            return Fail(errorText, QStringLiteral("解压 %1 失败").arg(name));
        // RAR entries are paired by position: the n-th header libarchive returns is matched with
        // the n-th file header ReadRarEntries found. Folders and non-regular entries skip the CRC
        // comparison.
        if (!rarEntries.empty()) {
            if (index >= rarEntries.size())
                return Fail(errorText, QStringLiteral("更新包已损坏"));
            const TRarEntry& header = rarEntries[index];
            if (!header.folder && archive_entry_filetype(entry) == AE_IFREG && uint32_t(crc) != header.crc)
                return Fail(errorText, QStringLiteral("更新包中的文件 %1 校验错误").arg(name));
        }
        ++index;
    }
    // As in the first pass, any end other than ARCHIVE_EOF means a damaged package.
    if (result != ARCHIVE_EOF)
        return Fail(errorText, QStringLiteral("更新包已损坏: %1").arg(ArchiveError(reader.get())));
    return true;
}

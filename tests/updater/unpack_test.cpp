// The updater's rules without a server: versions, script lines, paths, and
// unpacking every format within its bounds.
#include "updaterfixture.h"

#include "updater/applyupdate.h"
#include "updater/unpack.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <zlib.h>

namespace {

// Room enough for every honest package of these tests.
constexpr TUnpackLimits kRoomy{64 << 20, 1000};

// PutU16 appends the low byte and then the next byte, which is the little-endian order zip fields
// use. Bits above 16 are dropped, so 0x0314 appends 0x14 and then 0x03.
void PutU16(QByteArray& bytes, uint32_t value) {
    bytes.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
}
// PutU32 appends the low half and then the high half. 0x04034b50 becomes the bytes 50 4b 03 04.
void PutU32(QByteArray& bytes, uint32_t value) {
    PutU16(bytes, value & 0xFFFF);
    PutU16(bytes, value >> 16);
}

// A GNU tar of one sparse file: data.size() bytes stored at the end of a
// file of realSize bytes; the hole before them takes no room in the archive.
QByteArray SparseTar(const QByteArray& name, qint64 realSize, const QByteArray& data) {
    // The header is zero-filled, so each octal field written with width-1 digits keeps a
    // terminating NUL. For example, octal(0644, 8) gives "0000644" followed by the NUL already in
    // place.
    QByteArray header(512, '\0');
    auto put = [&header](int at, const QByteArray& field) { header.replace(at, field.size(), field); };
    auto octal = [](qint64 value, int width) {
        return QByteArray::number(value, 8).rightJustified(width - 1, '0');
    };
    put(0, name);
    put(100, octal(0644, 8));
    put(108, octal(0, 8));
    put(116, octal(0, 8));
    // The size field holds only the stored bytes. The real size of the file sits in the GNU sparse
    // fields further on.
    put(124, octal(data.size(), 12)); // bytes stored
    put(136, octal(0, 12));
    // Typeflag 'S' marks a GNU sparse file. The "ustar  " magic with two spaces is the GNU form
    // that goes with it.
    header[156] = 'S';
    put(257, "ustar  ");
    // For realSize 2^32 and 512 stored bytes, the single run starts at offset 4294966784 and is
    // 512 bytes long.
    put(386, octal(realSize - data.size(), 12)); // the one stored run: where,
    put(398, octal(data.size(), 12));            // and how long
    put(483, octal(realSize, 12));
    // The checksum is summed with its own field set to eight spaces, as tar requires. It is then
    // stored as six octal digits, a NUL and a space.
    put(148, "        ");
    int sum = 0;
    for (const char c : header)
        sum += uint8_t(c);
    put(148, octal(sum, 7) + '\0' + ' ');
    QByteArray body = data;
    // Data is padded to a whole 512-byte block. 512 bytes need no padding, because (512 - 0) % 512
    // is 0. With the two zero end blocks, the archive is 2048 bytes.
    body.append(QByteArray((512 - data.size() % 512) % 512, '\0'));
    return header + body + QByteArray(1024, '\0');
}

// A zip of one deflated entry of zeros; statedSize is what its headers say
// the entry unpacks to.
QByteArray ZipOfZeros(const QByteArray& name, qint64 zeros, qint64 statedSize) {
    z_stream stream{};
    // windowBits -15 gives raw deflate without a zlib header, which is what zip method 8 stores.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // The 1 MiB zero block is reused as input. 32 MiB of zeros is fed as 32 chunks and never held
    // whole.
    const QByteArray block(1 << 20, '\0');
    QByteArray packed;
    char out[1 << 16];
    // The CRC covers all the zeros actually deflated, so the headers' CRC fits the data even when
    // statedSize does not.
    uLong crc = crc32(0L, nullptr, 0);
    for (qint64 done = 0; done < zeros;) {
        const qint64 chunk = std::min<qint64>(block.size(), zeros - done);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.constData()), uInt(chunk));
        done += chunk;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.constData()));
        stream.avail_in = uInt(chunk);
        // Z_FINISH is passed only with the last chunk. Earlier chunks use Z_NO_FLUSH, so the
        // stream stays one continuous deflate stream.
        const int flush = done == zeros ? Z_FINISH : Z_NO_FLUSH;
        // The output is drained until deflate leaves space in out. That means all output pending
        // for this input has been taken.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = sizeof out;
            deflate(&stream, flush);
            packed.append(out, int(sizeof out - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    // The same fields follow the signature of the local header and, after "version made by", the
    // central header. Both must agree on CRC and sizes.
    auto fields = [&](QByteArray& bytes) {
        PutU16(bytes, 20);         // version needed
        PutU16(bytes, 0);          // flags
        PutU16(bytes, 8);          // deflated
        PutU32(bytes, 0x00210000); // 1980-01-01 00:00
        PutU32(bytes, uint32_t(crc));
        PutU32(bytes, uint32_t(packed.size()));
        // statedSize lets the headers claim less than the data inflates to, which is the lying
        // case.
        PutU32(bytes, uint32_t(statedSize));
        PutU16(bytes, uint32_t(name.size()));
        PutU16(bytes, 0); // extra
    };
    QByteArray zip;
    PutU32(zip, 0x04034b50);
    fields(zip);
    zip += name + packed;
    QByteArray central;
    PutU32(central, 0x02014b50);
    PutU16(central, 0x0314); // made on Unix
    fields(central);
    PutU16(central, 0); // comment
    PutU16(central, 0); // disk
    PutU16(central, 0); // internal attributes
    // The external attributes carry the Unix mode 0100644 (a regular file with permissions 0644)
    // in their high 16 bits.
    PutU32(central, 0100644u << 16);
    PutU32(central, 0); // local header at 0
    central += name;
    QByteArray end;
    PutU32(end, 0x06054b50);
    // A single zero covers both 16-bit disk-number fields.
    PutU32(end, 0);
    PutU16(end, 1);
    PutU16(end, 1);
    PutU32(end, uint32_t(central.size()));
    // The central directory starts where the local part ends.
    PutU32(end, uint32_t(zip.size()));
    PutU16(end, 0);
    return zip + central + end;
}

// BytesUnder sums the sizes of all regular files, hidden ones included, through every subfolder.
// It measures how much an unpack actually wrote.
qint64 BytesUnder(const QString& folder) {
    qint64 bytes = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        bytes += QFileInfo(files.next()).size();
    return bytes;
}

} // namespace

TEST(UpdateRules, VersionsCompareAsDecimalNumbers) {
    struct TCase {
        const char* installed;
        QByteArray versionFile;
        bool newer;
    } cases[] = {
        {"1.5", "1.10\r\n", false}, // 1.10 is less than 1.5
        {"1.5", "1.6", true},
        {"", "\r\n2\r\n", false}, // blank first line counts as 1; a missing ver is 1
        {"abc", "1.01", true},    // an unreadable ver is 1
        {"2", "2", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(VersionOfFile(c.versionFile) > ParseVersion(QString::fromLatin1(c.installed)), c.newer)
            << c.installed << " / " << c.versionFile.constData();
    // VersionText drops trailing zeros: "1.10" becomes 1.1, which prints as "1.1", and 2.0 prints
    // as "2".
    EXPECT_EQ(VersionText(ParseVersion(QStringLiteral("1.10"))), QStringLiteral("1.1"));
    EXPECT_EQ(VersionText(2.0), QStringLiteral("2"));
}

TEST(UpdateRules, ScriptLinesSplitAfterTheFifthCharacter) {
    struct TCase {
        const char* line;
        const char* command;
        const char* argument;
    } cases[] = {
        {"DIRX  Skins\\New", "dirx", "skins\\new"},
        {"  dbex UPDATE T SET a='X'  ", "dbex", "update t set a='x'"},
        {"dirx", "dirx", ""},
        {"cop", "cop", ""},
        {"copyfile.txt", "copyf", "ile.txt"}, // the word is always five characters
    };
    for (const TCase& c : cases) {
        // ParseScriptLine trims and lower-cases the line, then takes the first five characters as
        // the command and the trimmed rest as the argument. "DIRX  Skins\New" splits into "dirx"
        // and "skins\new". Lines shorter than five characters become the command alone.
        const TScriptLine line = ParseScriptLine(QString::fromLatin1(c.line));
        EXPECT_EQ(line.command, QString::fromLatin1(c.command)) << c.line;
        EXPECT_EQ(line.argument, QString::fromLatin1(c.argument)) << c.line;
    }
}

using TUnpackTest = TProgramFolderTest;

TEST_F(TUnpackTest, PathsStayInsideTheirFolder) {
    QDir().mkpath(path(QStringLiteral("app/sub")));
    // app/out is a symlink to the temp folder. "out/x" reads as inside but resolves outside, so
    // PathInside must follow links.
    ASSERT_TRUE(QFile::link(QDir::tempPath(), path(QStringLiteral("app/out"))));
    const QString base = path(QStringLiteral("app/"));
    struct TCase {
        const char* relative;
        bool inside;
    } cases[] = {{"sub/a.txt", true},    {"sub\\b.txt", true},   {"", true},       {"../x", false},
                 {"sub/../../x", false}, {"/etc/passwd", false}, {"c:\\x", false}, {"out/x", false}};
    for (const TCase& c : cases)
        EXPECT_EQ(!PathInside(base, QString::fromLatin1(c.relative)).isEmpty(), c.inside) << c.relative;
}

TEST_F(TUnpackTest, EveryFormatUnpacksWithItsFolders) {
    const QString source = path(QStringLiteral("src/"));
    WriteBytes(source + QStringLiteral("wren/a.txt"), "alpha");
    WriteBytes(source + QStringLiteral("wren/sub/b.txt"), QByteArray(70000, 'b'));
    for (const char* format : {"rar", "zip", "7z", "tar"}) {
        SCOPED_TRACE(format);
        const QString archive = path(QStringLiteral("pack.") + QLatin1String(format));
        // The RAR is written by WriteRar4. The other formats come from bsdtar, whose -a option
        // picks the format from the archive's suffix.
        if (QLatin1String(format) == QLatin1String("rar")) {
            WriteBytes(archive, WriteRar4({{QStringLiteral("wren"), {}, true},
                                           {QStringLiteral("wren/a.txt"), "alpha"},
                                           {QStringLiteral("wren/sub/b.txt"), QByteArray(70000, 'b')}}));
        } else {
            ASSERT_EQ(QProcess::execute(QStringLiteral("bsdtar"),
                                        {QStringLiteral("-a"), QStringLiteral("-cf"), archive,
                                         QStringLiteral("-C"), source, QStringLiteral("wren")}),
                      0);
        }
        const QString target = path(QStringLiteral("out-") + QLatin1String(format) + u'/');
        QString error;
        ASSERT_TRUE(UnpackPackage(archive, target, kRoomy, &error)) << qPrintable(error);
        EXPECT_EQ(ReadBytes(target + QStringLiteral("wren/a.txt")), "alpha");
        EXPECT_EQ(ReadBytes(target + QStringLiteral("wren/sub/b.txt")), QByteArray(70000, 'b'));
    }
}

TEST_F(TUnpackTest, StoredRarDataIsCheckedAgainstItsCrc) {
    QByteArray rar = WriteRar4({{QStringLiteral("wren/a.txt"), "alpha data"}});
    // The data is stored uncompressed, so it can be found as plain bytes. Changing one letter
    // keeps every header valid, and only the CRC can catch it.
    const qsizetype at = rar.indexOf("alpha data");
    rar[at] = 'A'; // the headers stay sound; only the data changed
    WriteBytes(path(QStringLiteral("bad.rar")), rar);
    QString error;
    EXPECT_FALSE(
        UnpackPackage(path(QStringLiteral("bad.rar")), path(QStringLiteral("out/")), kRoomy, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("校验错误"))) << qPrintable(error);
}

TEST_F(TUnpackTest, EntriesLeadingOutOfTheFolderRefuseTheWholePackage) {
    // A link entry and a ".." entry written by bsdtar, and RAR entries by hand.
    const QString source = path(QStringLiteral("src/"));
    WriteBytes(source + QStringLiteral("wren/a.txt"), "alpha");
    // wren/etc is a link to /etc, archived as a link entry.
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc"), source + QStringLiteral("wren/etc")));
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("bsdtar"), {QStringLiteral("-cf"), path(QStringLiteral("link.tar")),
                                                     QStringLiteral("-C"), source, QStringLiteral("wren")}),
        0);
    // The -s substitution renames the entry to ../../escaped.txt. From deep/tmp/ that lands at the
    // test folder itself, and the RAR's ../escaped.txt lands at deep/escaped.txt.
    ASSERT_EQ(QProcess::execute(QStringLiteral("bsdtar"),
                                {QStringLiteral("-cf"), path(QStringLiteral("dots.tar")),
                                 QStringLiteral("-s"), QStringLiteral(",^wren/a.txt,../../escaped.txt,"),
                                 QStringLiteral("-C"), source, QStringLiteral("wren/a.txt")}),
              0);
    WriteBytes(path(QStringLiteral("dots.rar")),
               WriteRar4({{QStringLiteral("wren/ok.txt"), "ok"}, {QStringLiteral("../escaped.txt"), "out"}}));
    WriteBytes(
        path(QStringLiteral("abs.rar")),
        WriteRar4({{QStringLiteral("wren/ok.txt"), "ok"}, {path(QStringLiteral("abs-escaped.txt")), "out"}}));
    for (const char* name : {"link.tar", "dots.tar", "dots.rar", "abs.rar"}) {
        SCOPED_TRACE(name);
        const QString target = path(QStringLiteral("deep/tmp/"));
        // deep is cleared each round, so a file written by one case cannot be mistaken for the
        // output of another.
        QDir(path(QStringLiteral("deep"))).removeRecursively();
        QString error;
        EXPECT_FALSE(UnpackPackage(path(QLatin1String(name)), target, kRoomy, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("拒绝更新"))) << qPrintable(error);
        // Even the harmless wren/ok.txt must be absent. The whole package is checked before
        // anything is written.
        EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("wren"))) << "nothing may be written";
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("deep/escaped.txt"))));
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("escaped.txt"))));
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("abs-escaped.txt"))));
    }
}

// A package may unpack to exactly what was measured of it, and no more.
TEST_F(TUnpackTest, TheMeasuredSizeAndCountAreTheBounds) {
    WriteBytes(path(QStringLiteral("p.rar")),
               WriteRar4({{QStringLiteral("wren"), {}, true},
                          {QStringLiteral("wren/a.txt"), "alpha"},
                          {QStringLiteral("wren/b.txt"), QByteArray(3000, 'b')}}));
    TPackageMeasure measure;
    QString error;
    ASSERT_TRUE(MeasurePackage(path(QStringLiteral("p.rar")), kRoomy, &measure, &error)) << qPrintable(error);
    // The folder counts as an entry with no bytes, so the total is 3 entries and 5 + 3000 = 3005
    // bytes.
    EXPECT_EQ(measure.entries, 3);
    EXPECT_EQ(measure.bytes, 3005);
    EXPECT_EQ(measure.topNames, QStringList{QStringLiteral("wren")});
    struct TCase {
        TUnpackLimits limits;
        const char* refusal; // empty: unpacks
    } cases[] = {
        {{3005, 3}, ""},
        {{3004, 3}, "大小超过"},
        {{3005, 2}, "文件数超过"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.refusal);
        const QString target = path(QStringLiteral("out/"));
        QDir(target).removeRecursively();
        const bool unpacked = UnpackPackage(path(QStringLiteral("p.rar")), target, c.limits, &error);
        // An empty refusal string marks the one case that must unpack.
        EXPECT_EQ(unpacked, *c.refusal == 0) << qPrintable(error);
        if (!unpacked) {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.refusal))) << qPrintable(error);
        }
    }
}

// A 2 KB tar stating a 4 GiB sparse file, and zips that inflate to 32 MiB,
// are refused at once and never written past the bound: one whose headers
// say so before a byte is written, one whose headers state 1000 bytes once
// its data runs past them.
TEST_F(TUnpackTest, SparseEntriesAndInflatingArchivesStayWithinTheBounds) {
    // 32 << 20 is 33,554,432 bytes of zeros.
    const qint64 inflated = 32 << 20;
    struct TCase {
        const char* name;
        QByteArray archive;
        const char* refusal;
    } cases[] = {
        {"sparse.tar", SparseTar("wren/huge.bin", qint64(1) << 32, QByteArray(512, 's')), "稀疏文件"},
        {"bomb.zip", ZipOfZeros("wren/zeros.bin", inflated, inflated), "大小超过"},
        {"lying-bomb.zip", ZipOfZeros("wren/zeros.bin", inflated, 1000), "失败"},
    };
    // The 1 MiB and 10-entry limits are far below every case's real size.
    const TUnpackLimits limits{1 << 20, 10};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each archive is under 64 KiB, so a 4 GiB or 32 MiB result is a ratio of over 500 to 1.
        EXPECT_LT(c.archive.size(), 64 * 1024);
        const QString archive = path(QLatin1String(c.name));
        WriteBytes(archive, c.archive);
        const QString target = path(QStringLiteral("out-") + QLatin1String(c.name) + u'/');
        QElapsedTimer timer;
        timer.start();
        QString error;
        EXPECT_FALSE(UnpackPackage(archive, target, limits, &error));
        // Refusing within two seconds shows that the bound is applied early, not after inflating
        // or writing the whole file.
        EXPECT_LT(timer.elapsed(), 2000);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.refusal))) << qPrintable(error);
        // Whatever was written before the refusal stays within maxBytes.
        EXPECT_LE(BytesUnder(target), limits.maxBytes);
        TPackageMeasure measure;
        // MeasurePackage applies the same limits, so such a package cannot be measured into a
        // manifest either.
        EXPECT_FALSE(MeasurePackage(archive, limits, &measure, &error)) << "the signing tool refuses it too";
    }
}

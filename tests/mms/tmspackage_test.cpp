// The package: entry bytes, the builder and its dialog, the reader refusing
// damaged and hostile packages, and the preview start.
#include "common/errors.h"
#include "common/files.h"
#include "common/text.h"
#include "mms/preview.h"
#include "mms/tmspackage.h"
#include "mms/ui/frmmaintms.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

namespace {

class TmsPackage : public TProgramFolderTest {};

QByteArray Le32(quint32 n) {
    const char bytes[4] = {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(n >> 24)};
    return QByteArray(bytes, 4);
}

TEST(TmsEntry, ChineseNameInGb18030AndLittleEndianLength) {
    QByteArray package;
    const QByteArray data(258, 'x');
    AppendTmsEntry(package, QStringLiteral("张三.txt"), data);
    EXPECT_EQ(package.left(13), QByteArray("\xD5\xC5\xC8\xFD.txt\0\x02\x01\x00\x00", 13));
    EXPECT_EQ(package.mid(13), data);
    EXPECT_THROW(AppendTmsEntry(package, QString(), data), TTextError);
    EXPECT_THROW(AppendTmsEntry(package, QStringLiteral("a") + QChar(0) + QStringLiteral("b"), data),
                 TTextError);
}

TEST(TmsEntry, SizeIsShownInWholeKilobytesRoundedUp) {
    EXPECT_EQ(PackageSizeText(2049), QStringLiteral("彩信大小:3K"));
    EXPECT_EQ(PackageSizeText(2048), QStringLiteral("彩信大小:2K"));
    EXPECT_EQ(PackageSizeText(0), QStringLiteral("彩信大小:0K"));
}

TEST_F(TmsPackage, BuilderStoresFilesInCaseInsensitivePathOrder) {
    writeFile(QStringLiteral("B.jpg"), "JPEG");
    writeFile(QStringLiteral("a.smil"), "<smil/>");
    writeFile(QStringLiteral("c.txt"), "");
    const QStringList sorted = SortedPackagePaths(
        {path(QStringLiteral("B.jpg")), path(QStringLiteral("a.smil")), path(QStringLiteral("c.txt"))});
    EXPECT_EQ(sorted, (QStringList{path(QStringLiteral("a.smil")), path(QStringLiteral("B.jpg")),
                                   path(QStringLiteral("c.txt"))}));
    const QByteArray package = BuildTmsFromFiles(sorted);
    EXPECT_EQ(package, QByteArray("a.smil") + '\0' + Le32(7) + "<smil/>" + QByteArray("B.jpg") + '\0' +
                           Le32(4) + "JPEG" + QByteArray("c.txt") + '\0' + Le32(0));

    TTmsPackage read;
    QString errorText;
    ASSERT_TRUE(ReadTmsPackage(package, &read, &errorText)) << errorText.toStdString();
    ASSERT_EQ(read.entries.size(), 3u);
    EXPECT_EQ(read.entries[1].name, QStringLiteral("B.jpg"));
    EXPECT_EQ(read.entries[1].data, QByteArray("JPEG"));
    EXPECT_TRUE(read.entries[2].data.isEmpty());

    try {
        BuildTmsFromFiles({path(QStringLiteral("a.smil")), path(QStringLiteral("gone.gif"))});
        FAIL() << "no error";
    } catch (const TFileError& error) {
        EXPECT_EQ(error.text(),
                  QStringLiteral("文件:") + path(QStringLiteral("gone.gif")) + QStringLiteral("不存在"));
    }
}

TEST(TmsReader, RefusesDamagedAndHostilePackages) {
    QByteArray manyEntries;
    for (int i = 0; i <= kTmsMaxEntries; ++i)
        manyEntries += QByteArray("a", 1) + QByteArray(5, '\0');
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"name without end", QByteArray("smil.smil")},
        {"length cut short", QByteArray("a.txt\0\x01\x00", 8)},
        {"length past the end", QByteArray("a.txt\0\x10\x00\x00\x00"
                                           "abc",
                                           13)},
        {"huge length", QByteArray("a.txt\0\xFF\xFF\xFF\xFF", 10)},
        {"parent folder", QByteArray("..\0\x00\x00\x00\x00", 7)},
        {"climbing path", QByteArray("../../.bashrc\0\x00\x00\x00\x00", 17)},
        {"absolute path", QByteArray("/etc/passwd\0\x00\x00\x00\x00", 16)},
        {"windows path", QByteArray("a\\b.txt\0\x00\x00\x00\x00", 12)},
        {"drive letter", QByteArray("C:x.txt\0\x00\x00\x00\x00", 12)},
        {"empty name", QByteArray("\0\x00\x00\x00\x00", 5)},
        {"control character", QByteArray("a\nb\0\x00\x00\x00\x00", 8)},
        {"overlong name", QByteArray(300, 'n') + QByteArray(5, '\0')},
        {"too many entries", manyEntries},
        {"good entry then garbage", QByteArray("a.txt\0\x01\x00\x00\x00xb", 12)},
    };
    for (const auto& c : cases) {
        TTmsPackage package;
        package.entries.push_back({QStringLiteral("kept"), QByteArray("untouched")});
        QString errorText;
        EXPECT_FALSE(ReadTmsPackage(c.bytes, &package, &errorText)) << c.what;
        EXPECT_TRUE(errorText.startsWith(QStringLiteral("彩信文件")))
            << c.what << ": " << errorText.toStdString();
        ASSERT_EQ(package.entries.size(), 1u) << c.what;
    }
    // A name with dots inside is a plain file name.
    TTmsPackage package;
    QString errorText;
    EXPECT_TRUE(ReadTmsPackage(QByteArray("a..b.txt\0\x00\x00\x00\x00", 13), &package, &errorText));
}

TEST_F(TmsPackage, BuilderDialogPacksItsListAndStaysOpenOnAMissingFile) {
    writeFile(QStringLiteral("b.jpg"), "JPEG");
    writeFile(QStringLiteral("a.smil"), "<smil/>");
    TFrmMainTms dialog(home());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Tms生成器"));
    prompter.pick(path(QStringLiteral("b.jpg")) + u'|' + path(QStringLiteral("a.smil")));
    prompter.pick(path(QStringLiteral("a.smil"))); // listed already: skipped
    auto* browse = dialog.findChild<QPushButton*>(QStringLiteral("BtnBrowse"));
    browse->click();
    browse->click();
    EXPECT_EQ(dialog.paths(), (QStringList{path(QStringLiteral("a.smil")), path(QStringLiteral("b.jpg"))}));

    QFile::rename(path(QStringLiteral("b.jpg")), path(QStringLiteral("moved.jpg")));
    dialog.findChild<QPushButton*>(QStringLiteral("BtnSave"))->click();
    EXPECT_EQ(prompter.lastText(),
              QStringLiteral("文件:") + path(QStringLiteral("b.jpg")) + QStringLiteral("不存在"));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.Content.isEmpty());

    QFile::rename(path(QStringLiteral("moved.jpg")), path(QStringLiteral("b.jpg")));
    dialog.findChild<QPushButton*>(QStringLiteral("BtnSave"))->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Content, BuildTmsFromFiles(dialog.paths()));
}

TEST_F(TmsPackage, BuilderDialogWithAnEmptyListDoesNothing) {
    TFrmMainTms dialog(home());
    dialog.addPaths({path(QStringLiteral("x.txt"))});
    dialog.findChild<QPushButton*>(QStringLiteral("BtnClear"))->click();
    dialog.findChild<QPushButton*>(QStringLiteral("BtnSave"))->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(TmsPackage, PreviewWritesTheFileAndIgnoresAMissingViewer) {
    const QByteArray content = QByteArray("smil.smil") + '\0' + Le32(0);
    EXPECT_EQ(PreviewPackage(home(), content), path(QStringLiteral("tms/tmp.tms")));
    EXPECT_EQ(readFile(QStringLiteral("tms/tmp.tms")), content);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(PreviewViewerPath(home()), path(QStringLiteral("MmsGlance")));
}

} // namespace

// The viewer MmsGlance: real presentations from phones and MMS tools, our
// own packages drawn region by region, playing in order, and packages it
// must refuse without crashing.
#include "mms/slideshow.h"
#include "mms/tmspackage.h"
#include "mms/ui/frmglance.h"
#include "mmsfixture.h"

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace {

// Adds to TMmsTest packages built from real-world fixtures, hand-made packages, slide grabs and
// screenshots.
class Glance : public TMmsTest {
protected:
    // A package of a real presentation: its SMIL and the media cut from
    // the same message, packed by the builder.
    QString realPackage(const QString& folder) {
        // The fixtures lie outside this test folder, under
        // ../shared/fixtures/realworld/smil/<folder>.
        const QString source =
            SourceFolder() + QStringLiteral("/../shared/fixtures/realworld/smil/") + folder;
        QStringList files;
        // message.mms is left out, so the package is built only from the smil and the media cut
        // from the message.
        for (const QFileInfo& file : QDir(source).entryInfoList(QDir::Files))
            if (file.fileName() != QLatin1String("message.mms"))
                files << file.absoluteFilePath();
        const QString package = path(folder + QStringLiteral(".tms"));
        writeFile(folder + QStringLiteral(".tms"), BuildTmsFromFiles(SortedPackagePaths(files)));
        return package;
    }

    // Lets the real-world test skip rather than fail when the fixture folder is absent.
    static bool RealFixturesPresent() {
        return QDir(SourceFolder() + QStringLiteral("/../shared/fixtures/realworld/smil")).exists();
    }

    QString handMadePackage(const QByteArray& smil,
                            const std::vector<std::pair<QString, QByteArray>>& media) {
        QByteArray package;
        // smil.smil goes first, then the media in the order given.
        AppendTmsEntry(package, QStringLiteral("smil.smil"), smil);
        for (const auto& [name, data] : media)
            AppendTmsEntry(package, name, data);
        // Every call writes to hand.tms, so each call overwrites the previous package.
        writeFile(QStringLiteral("hand.tms"), package);
        return path(QStringLiteral("hand.tms"));
    }

    QImage canvas(TFrmGlance& window) {
        // Only PanelSlide is grabbed, so pixel coordinates are coordinates within the slide.
        return window.findChild<QWidget*>(QStringLiteral("PanelSlide"))->grab().toImage();
    }

    void saveShot(QWidget& window, const QString& name) {
        // WREN_SCREENSHOT_DIR chooses the folder for screenshots; home() is used when it is not
        // set.
        const QString folder = qEnvironmentVariable("WREN_SCREENSHOT_DIR", home());
        EXPECT_TRUE(window.grab().save(folder + QLatin1Char('/') + name));
    }
};

TEST_F(Glance, RealPresentationsShowEverySlideOrAreRefusedClearly) {
    if (!RealFixturesPresent())
        GTEST_SKIP() << "../shared/fixtures/realworld/smil is not there";
    // Each case lists the fixture folder, its slide count and the first slide's duration in
    // milliseconds.
    const struct {
        const char* folder;
        int slides;
        qint64 firstMs;
    } cases[] = {
        {"btmms", 2, 6825},           {"cid-one-line", 1, 5000},
        {"iphone", 1, 10000},         {"panasonic-tomslot", 5, 1000},
        {"seq-repeatcount", 7, 3000}, {"sonyericsson-t310", 1, 2000},
        {"worldcup-smil20", 4, 5000},
    };
    for (const auto& c : cases) {
        // A new window for each case keeps one presentation's state out of the next.
        TFrmGlance window;
        window.setSoundEnabled(false);
        window.show();
        // false is passed here, unlike the playing tests, which use the default and then find the
        // window playing.
        ASSERT_TRUE(window.openPackage(realPackage(QString::fromLatin1(c.folder)), false))
            << c.folder << ": " << window.statusText().toStdString();
        EXPECT_EQ(window.slideCount(), c.slides) << c.folder;
        EXPECT_EQ(window.slideShow().slides.front().durationMs, c.firstMs) << c.folder;
        // Every file the document names was found ("cid:" references too).
        EXPECT_TRUE(window.slideShow().problems.isEmpty())
            << c.folder << ": " << window.slideShow().problems.join(u';').toStdString();
        // Every slide is shown and grabbed in turn.
        for (int slide = 0; slide < window.slideCount(); ++slide) {
            window.showSlide(slide);
            EXPECT_FALSE(window.grab().isNull());
        }
        saveShot(window, QStringLiteral("mmsglance-%1.png").arg(QString::fromLatin1(c.folder)));
    }

    const TSlideShow* show = nullptr;
    TFrmGlance sony;
    ASSERT_TRUE(sony.openPackage(realPackage(QStringLiteral("sonyericsson-t310")), false));
    show = &sony.slideShow();
    // The Sony presentation stacks two 160x120 regions in a 160x240 root, with one sound.
    EXPECT_EQ(QSize(show->width, show->height), QSize(160, 240));
    ASSERT_EQ(show->slides.front().items.size(), 2u);
    EXPECT_EQ(show->slides.front().items[0].rect, QRect(0, 0, 160, 120));
    EXPECT_EQ(show->slides.front().items[1].rect, QRect(0, 120, 160, 120));
    EXPECT_EQ(show->slides.front().sounds.size(), 1u);

    // Phones' text parameters: "#ffff00" is yellow, "large" 12 points.
    TFrmGlance gold;
    ASSERT_TRUE(gold.openPackage(realPackage(QStringLiteral("seq-repeatcount")), false));
    // Colours are stored blue-green-red, so yellow #ffff00 reads as 0x00FFFF.
    EXPECT_EQ(gold.slideShow().slides.front().items.front().textColor, 0x00FFFF);
    EXPECT_EQ(gold.slideShow().slides.front().items.front().fontSize, 12);

    TFrmGlance broken;
    // A bad XML declaration is refused with a message containing "格式错误" and no slides.
    EXPECT_FALSE(broken.openPackage(realPackage(QStringLiteral("helloworld-bad-xmldecl")), false));
    EXPECT_TRUE(broken.statusText().contains(QStringLiteral("格式错误")))
        << broken.statusText().toStdString();
    EXPECT_EQ(broken.slideCount(), 0);
}

TEST_F(Glance, OwnPresentationIsDrawnFromItsRegions) {
    newPresentation();
    addFrame(TFrameTemplate::ImgTextImg); // text above, picture below
    TRegionFields fields;
    // The text region is set 50 high with a red background, written as 0x0000FF in that
    // blue-green-red order.
    fields.height = QStringLiteral("50");
    fields.backColor = 0x0000FF; // red, stored blue-green-red
    fields.font.color = 0xFF0000;
    document->UpdateRegion(TSlot::Text1, QStringLiteral("id1_text"), fields);
    WriteTextFile(QStringLiteral("春节快乐，万事如意"), work(QStringLiteral("id1_text.txt")));
    document->SetRegionImage(QStringLiteral("id1_img1"),
                             picture(QStringLiteral("green.png"), 80, 80, Qt::green), 90,
                             [](const QString&) { return TAnswer::Yes; });
    addFrame(TFrameTemplate::ImgText);
    QString errorText;
    ASSERT_TRUE(document->SavePackage(path(QStringLiteral("own.tms")), nullptr, &errorText));

    TFrmGlance window;
    window.setSoundEnabled(false);
    window.show();
    ASSERT_TRUE(window.openPackage(path(QStringLiteral("own.tms")), false))
        << window.statusText().toStdString();
    EXPECT_EQ(window.slideCount(), 2);
    const QImage slide = canvas(window);
    // No width was set, so the slide is 240x320.
    EXPECT_EQ(slide.size(), QSize(240, 320));
    EXPECT_EQ(slide.pixelColor(230, 150), QColor(255, 0, 0)); // the text region's background
    const QColor middle = slide.pixelColor(120, 240);         // the picture, centred in its region
    EXPECT_LT(middle.red(), 40);
    EXPECT_GT(middle.green(), 200);
    // The square picture is centred, so x=10 beside it shows the white background.
    EXPECT_EQ(slide.pixelColor(10, 240), QColor(255, 255, 255)); // beside the square picture: the background
    saveShot(window, QStringLiteral("mmsglance.png"));
    // The position label reads "第1/2帧" for the first of two slides.
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("LblPosition"))->text(), QStringLiteral("第1/2帧"));
}

TEST_F(Glance, ASecondPackageInTheSameWindowShowsItsOwnPictures) {
    TFrmGlance window;
    window.setSoundEnabled(false);
    window.show();
    // The same window opens two packages in turn, one red and one blue. Each must show its own
    // colour, not a picture left over from the earlier package.
    for (Qt::GlobalColor color : {Qt::red, Qt::blue}) {
        QImage image(50, 50, QImage::Format_RGB32);
        image.fill(color);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The PNG is encoded into memory and packed as p.png.
        image.save(&buffer, "PNG");
        ASSERT_TRUE(
            window.openPackage(handMadePackage("<smil><body><par><img src=\"p.png\"/></par></body></smil>",
                                               {{QStringLiteral("p.png"), png}}),
                               false));
        EXPECT_EQ(canvas(window).pixelColor(120, 160), QColor(color));
    }
}

TEST_F(Glance, PlaysTheSlidesInOrderForTheirDurations) {
    // The presentation has two slides of 300 ms each.
    const QString package = handMadePackage(
        "<smil><head><layout><root-layout width=\"100\" height=\"100\"/></layout></head><body>"
        "<par dur=\"300ms\"><text src=\"a.txt\"/></par><par dur=\"300ms\"><text "
        "src=\"b.txt\"/></par></body></smil>",
        {{QStringLiteral("a.txt"), "first"}, {QStringLiteral("b.txt"), "second"}});
    TFrmGlance window;
    window.setSoundEnabled(false);
    std::vector<int> shown;
    // Records the index of every slide shown.
    QObject::connect(&window, &TFrmGlance::slideShown, [&shown](int index) { shown.push_back(index); });
    ASSERT_TRUE(window.openPackage(package));
    EXPECT_TRUE(window.isPlaying());
    // Within 3 s playback reaches slide 1, and then it stops on its own after the last slide.
    QTRY_COMPARE_WITH_TIMEOUT(window.currentSlide(), 1, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.isPlaying(), 3000);
    // Each slide is shown once, in order.
    EXPECT_EQ(shown, (std::vector<int>{0, 1}));
    EXPECT_FALSE(window.findChild<QPushButton*>(QStringLiteral("BtnNext"))->isEnabled());
    // Play starts again from slide 0.
    window.findChild<QPushButton*>(QStringLiteral("BtnPlay"))->click(); // from the start again
    EXPECT_EQ(window.currentSlide(), 0);
    EXPECT_TRUE(window.isPlaying());
}

TEST_F(Glance, ASoundThatCannotPlayIsShownAndTheSlidesGoOn) {
    // noise.wav is 4000 bytes with no WAV header and cannot play, and gone.gif is not in the
    // package.
    const QString package =
        handMadePackage("<smil><body><par dur=\"500ms\"><text src=\"a.txt\"/><audio src=\"noise.wav\"/></par>"
                        "<par dur=\"300ms\"><text src=\"b.txt\"/></par><par dur=\"1s\"><img "
                        "src=\"gone.gif\"/></par></body></smil>",
                        {{QStringLiteral("a.txt"), "first"},
                         {QStringLiteral("b.txt"), "second"},
                         {QStringLiteral("noise.wav"), QByteArray(4000, '\x5A')}});
    TFrmGlance window;
    window.show();
    ASSERT_TRUE(window.openPackage(package));
    // The status reports the sound, yet the slides still go on to the third.
    QTRY_VERIFY_WITH_TIMEOUT(window.statusText().contains(QStringLiteral("声音无法播放")), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(window.currentSlide(), 2, 10000);
    EXPECT_TRUE(window.statusText().contains(QStringLiteral("缺少文件:gone.gif")))
        << window.statusText().toStdString();
}

TEST_F(Glance, DamagedOrHostilePackagesShowTheReadersError) {
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"climbing name", QByteArray("../../evil.sh\0\x02\x00\x00\x00hi", 20)},
        {"length past the end", QByteArray("smil.smil\0\xFF\xFF\x00\x00<smil/>", 21)},
        {"no smil", QByteArray("a.txt\0\x02\x00\x00\x00hi", 12)},
        {"not xml", QByteArray("smil.smil\0\x03\x00\x00\x00<<<", 17)},
    };
    for (const auto& c : cases) {
        writeFile(QStringLiteral("bad.tms"), c.bytes);
        TTmsPackage package;
        QString readerError;
        // If the reader refuses the bytes, its error must not be empty, and the window must show
        // that same text.
        if (!ReadTmsPackage(c.bytes, &package, &readerError)) {
            EXPECT_FALSE(readerError.isEmpty());
        }
        TFrmGlance window;
        window.show();
        EXPECT_FALSE(window.openPackage(path(QStringLiteral("bad.tms")))) << c.what;
        EXPECT_EQ(window.slideCount(), 0) << c.what;
        EXPECT_FALSE(window.statusText().isEmpty()) << c.what;
        if (!readerError.isEmpty()) {
            EXPECT_EQ(window.statusText(), readerError) << c.what;
        }
        // After a failed open, Play stays disabled.
        EXPECT_FALSE(window.findChild<QPushButton*>(QStringLiteral("BtnPlay"))->isEnabled());
    }
    // The climbing name must not have written a file outside the program folder.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("../evil.sh"))));
}

TEST_F(Glance, TheProgramRunsOnAPackageArgument) {
    // The package's only entry name is an absolute path.
    writeFile(QStringLiteral("bad.tms"), QByteArray("/etc/passwd\0\x00\x00\x00\x00", 16));
    const QString program = BuiltProgramFolder() + QStringLiteral("/MmsGlance");
    ASSERT_TRUE(QFile::exists(program));
    for (const QString& argument :
         {path(QStringLiteral("bad.tms")), QStringLiteral("\"") + path(QStringLiteral("bad.tms")) + u'"'}) {
        QProcess viewer;
        viewer.start(program, {argument});
        ASSERT_TRUE(viewer.waitForStarted());
        // The viewer still running after 1.5 s counts as not having crashed; it is then killed.
        EXPECT_FALSE(viewer.waitForFinished(1500))
            << "the viewer ended: " << viewer.readAllStandardError().toStdString();
        viewer.kill();
        viewer.waitForFinished();
    }
}

} // namespace

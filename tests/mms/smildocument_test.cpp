// The presentation model: the document, its frame list and the working
// folder changed together by every operation.
#include "mms/tmspackage.h"
#include "mmsfixture.h"

#include <QDir>
#include <QImageReader>

namespace {

class SmilDocument : public TMmsTest {};

TEST_F(SmilDocument, NewPresentationStartsEmptyFromTheTemplate) {
    // An older version kept its presentation straight in Editor/.
    writeFile(QStringLiteral("Editor/id1_text.txt"), "left from an earlier run");
    newPresentation();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Editor/id1_text.txt"))));
    EXPECT_TRUE(document->workFolder().startsWith(path(QStringLiteral("Editor/"))));
    EXPECT_FALSE(document->xdoc().select_node("//body/par"));
    EXPECT_EQ(document->frameCount(), 0);
    EXPECT_EQ(document->currentFrame(), -1);
    EXPECT_TRUE(document->hasSave());
    const pugi::xml_node root = document->xdoc().select_node("//head/layout/root-layout").node();
    EXPECT_EQ(GetAttr(root, "width"), QStringLiteral("240"));
    EXPECT_EQ(GetAttr(root, "height"), QStringLiteral("320"));
    EXPECT_EQ(QDir(document->workFolder()).entryList(QDir::Files), QStringList{QStringLiteral("smil.smil")});
    // smil.smil holds the text the SMIL tab shows, line by line with CR LF.
    const QByteArray written = editorFile(QStringLiteral("smil.smil"));
    EXPECT_EQ(written, ToAnsi(document->smilText()));
    EXPECT_TRUE(written.endsWith("\r\n"));
    EXPECT_FALSE(written.contains("\n\n"));
    EXPECT_EQ(written.count('\n'), written.count("\r\n"));
}

TEST_F(SmilDocument, AMissingOrBrokenTemplateIsAClearError) {
    QFile::remove(path(QStringLiteral("smil.tpl")));
    try {
        newPresentation();
        FAIL() << "no error";
    } catch (const TTextError& error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("smil.tpl"))) << error.text().toStdString();
    }
    writeFile(QStringLiteral("smil.tpl"), "<smil><head><layout><root-layout/></layout></head><body>");
    EXPECT_THROW(newPresentation(), TTextError);
    writeFile(QStringLiteral("smil.tpl"), "<smil><head/><body/></smil>"); // no root-layout
    EXPECT_THROW(newPresentation(), TTextError);
    // A frame added to a document that failed to load leaves no entry
    // without its par behind.
    writeFile(QStringLiteral("smil.tpl"), "<smil><head><layout><root-layout/></layout></head></smil>");
    EXPECT_THROW(newPresentation(), TTextError);
    EXPECT_THROW(addFrame(TFrameTemplate::ImgText), TTextError);
    EXPECT_EQ(document->frameCount(), 0);
    EXPECT_EQ(document->currentFrame(), -1);
}

TEST_F(SmilDocument, FirstFrameGetsItsRegionsFilesAndPar) {
    newPresentation();
    addFrame(TFrameTemplate::ImgTextImg);
    EXPECT_FALSE(document->hasSave());
    EXPECT_EQ(layoutRegionIds(), (QStringList{QStringLiteral("id1_text"), QStringLiteral("id1_img1")}));
    const pugi::xml_node text = document->LayoutRegion(QStringLiteral("id1_text"));
    QStringList attributes;
    for (const pugi::xml_attribute& attribute : text.attributes())
        attributes << QStringLiteral("%1=%2").arg(attribute.name(), attribute.value());
    EXPECT_EQ(attributes.join(u' '),
              QStringLiteral("left=0% top=0% width=100% height=50% id=id1_text z-index=0"));
    const pugi::xml_node img = document->LayoutRegion(QStringLiteral("id1_img1"));
    EXPECT_EQ(GetAttr(img, "top"), QStringLiteral("50%"));
    EXPECT_EQ(GetAttr(img, "height"), QStringLiteral("50%"));
    EXPECT_EQ(GetAttr(img, "fit"), QStringLiteral("meet"));
    // Each region is followed by a line break of its own.
    EXPECT_EQ(QString::fromUtf8(text.next_sibling().value()), QStringLiteral("\r\n"));

    const pugi::xml_node par = document->FrameElementAt(0);
    EXPECT_EQ(GetAttr(par, "dur"), QStringLiteral("5s"));
    EXPECT_STREQ(par.first_child().name(), "text");
    EXPECT_EQ(GetAttr(par.first_child(), "src"), QStringLiteral("id1_text.txt"));
    EXPECT_STREQ(par.last_child().name(), "img");
    EXPECT_EQ(GetAttr(par.last_child(), "src"), QStringLiteral("id1_img1.jpg"));
    EXPECT_EQ(FromAnsi(editorFile(QStringLiteral("id1_text.txt"))), QStringLiteral("替换此处内容"));
    EXPECT_TRUE(editorFile(QStringLiteral("id1_img1.jpg")).startsWith("\xFF\xD8"));
    EXPECT_TRUE(FromAnsi(editorFile(QStringLiteral("smil.smil"))).contains(QStringLiteral("id1_img1.jpg")));
}

TEST_F(SmilDocument, InsertingBeforeTheFirstFramePutsItsParFirst) {
    newPresentation();
    addFrame(TFrameTemplate::ImgText);
    addFrame(TFrameTemplate::ImgImg, TFramePlace::BeforeCurrent);
    EXPECT_EQ(document->currentFrame(), 0);
    EXPECT_EQ(document->frameCount(), 2);
    EXPECT_EQ(document->frameTemplate(0), TFrameTemplate::ImgImg);
    EXPECT_EQ(parRegions(0), QStringList{QStringLiteral("id2_img1")});
    EXPECT_EQ(parRegions(1), QStringList{QStringLiteral("id1_text")});
    addFrame(TFrameTemplate::ImgVideo, TFramePlace::AfterCurrent);
    EXPECT_EQ(document->currentFrame(), 1);
    EXPECT_EQ(parRegions(1), QStringList{QStringLiteral("id3_video")});
    EXPECT_EQ(parRegions(2), QStringList{QStringLiteral("id1_text")});
}

TEST_F(SmilDocument, MovingAtTheEndsChangesNothingAndInsideSwaps) {
    newPresentation();
    addFrame(TFrameTemplate::ImgText);
    addFrame(TFrameTemplate::ImgImg);
    addFrame(TFrameTemplate::ImgVideo);
    document->setHasSave(true);
    const QString before = document->smilText();
    document->MoveFrame(TMoveDirection::Back); // current is the last
    document->setCurrentFrame(0);
    document->MoveFrame(TMoveDirection::Forward);
    EXPECT_EQ(document->smilText(), before);
    EXPECT_TRUE(document->hasSave());

    document->MoveFrame(TMoveDirection::Back);
    EXPECT_EQ(document->currentFrame(), 1);
    EXPECT_EQ(parRegions(0), QStringList{QStringLiteral("id2_img1")});
    EXPECT_EQ(parRegions(1), QStringList{QStringLiteral("id1_text")});
    EXPECT_EQ(document->frameTemplate(1), TFrameTemplate::ImgText);
    EXPECT_FALSE(document->hasSave());
}

TEST_F(SmilDocument, DeletingTheOnlyFrameLeavesAnEmptyBody) {
    newPresentation();
    addFrame(TFrameTemplate::ImgTMT);
    document->DeleteFrame();
    EXPECT_EQ(document->frameCount(), 0);
    EXPECT_EQ(document->currentFrame(), -1);
    EXPECT_FALSE(document->xdoc().select_node("//body/par"));
    EXPECT_TRUE(layoutRegionIds().isEmpty());
    EXPECT_FALSE(document->smilText().contains(QStringLiteral("id1_")));
    // The media files stay, unreferenced.
    EXPECT_TRUE(QFile::exists(work(QStringLiteral("id1_text1.txt"))));
    document->DeleteFrame(); // nothing to delete
}

TEST_F(SmilDocument, DeletingMovesTheCurrentFrameToTheNextOrLast) {
    newPresentation();
    for (int i = 0; i < 3; ++i)
        addFrame(TFrameTemplate::ImgText);
    document->setCurrentFrame(1);
    document->DeleteFrame();
    EXPECT_EQ(document->currentFrame(), 1);
    EXPECT_EQ(parRegions(1), QStringList{QStringLiteral("id3_text")});
    document->DeleteFrame();
    EXPECT_EQ(document->currentFrame(), 0);
    EXPECT_EQ(layoutRegionIds(), QStringList{QStringLiteral("id1_text")});
}

// "id" + frame count would repeat id3 here and overwrite the third frame's
// text with the new frame's placeholder.
TEST_F(SmilDocument, RegionIdsStayUniqueAfterADeletion) {
    newPresentation();
    for (int i = 0; i < 3; ++i)
        addFrame(TFrameTemplate::ImgText);
    WriteTextFile(QStringLiteral("第三帧"), work(QStringLiteral("id3_text.txt")));
    document->setCurrentFrame(0);
    document->DeleteFrame();
    addFrame(TFrameTemplate::ImgText);
    QStringList ids = layoutRegionIds();
    EXPECT_EQ(ids.size(), 3);
    EXPECT_EQ(ids.removeDuplicates(), 0) << ids.join(u',').toStdString();
    EXPECT_TRUE(ids.contains(QStringLiteral("id4_text"))) << ids.join(u',').toStdString();
    EXPECT_EQ(FromAnsi(editorFile(QStringLiteral("id3_text.txt"))), QStringLiteral("第三帧"));
}

TEST_F(SmilDocument, InvalidGlobalFieldsFallBackBeforeTheyAreWritten) {
    newPresentation();
    const struct {
        const char* width;
        const char* height;
        const char* expectedWidth;
        const char* expectedHeight;
    } cases[] = {{"abc", "50", "240", "320"},
                 {"99", "", "240", "320"},
                 {" 300 ", "400", "300", "400"},
                 {"100", "100", "100", "100"}};
    for (const auto& c : cases) {
        global.width = QString::fromLatin1(c.width);
        global.height = QString::fromLatin1(c.height);
        document->ApplyGlobalLayout(global);
        const pugi::xml_node root = document->xdoc().select_node("//head/layout/root-layout").node();
        EXPECT_EQ(global.width, QString::fromLatin1(c.expectedWidth)) << c.width;
        EXPECT_EQ(GetAttr(root, "width"), QString::fromLatin1(c.expectedWidth)) << c.width;
        EXPECT_EQ(GetAttr(root, "height"), QString::fromLatin1(c.expectedHeight)) << c.height;
        EXPECT_EQ(document->rootWidth(), global.width.toInt());
        EXPECT_EQ(document->rootHeight(), global.height.toInt());
    }
    global.duration = QStringLiteral("x");
    addFrame(TFrameTemplate::ImgText);
    EXPECT_EQ(global.duration, QStringLiteral("5"));
    EXPECT_EQ(GetAttr(document->FrameElementAt(0), "dur"), QStringLiteral("5s"));
}

TEST_F(SmilDocument, GlobalLayoutWritesColoursAndFontInOrder) {
    newPresentation();
    global.backColor = 0x0000FF;
    global.font = {QStringLiteral("宋体"), 12, 0xFF0000, true, true, true};
    document->ApplyGlobalLayout(global);
    QStringList attributes;
    for (const pugi::xml_attribute& attribute :
         document->xdoc().select_node("//head/layout/root-layout").node().attributes())
        attributes << QStringLiteral("%1=%2").arg(attribute.name(), QString::fromUtf8(attribute.value()));
    EXPECT_EQ(attributes.join(u' '),
              QStringLiteral("width=240 height=320 background-color=#0000FF color=#FF0000 font-size=12 "
                             "font-family=宋体 font-style=italic font-variant=small-caps font-weight=bold"));
    EXPECT_TRUE(editorFile(QStringLiteral("smil.smil")).contains(ToAnsi(QStringLiteral("宋体"))));
}

TEST_F(SmilDocument, RescaleTo480x640WritesPixelsOfTheNewSize) {
    newPresentation();
    addFrame(TFrameTemplate::ImgTextImg);
    // A region already in pixels keeps its pixel value (as far as whole
    // percents of the new size carry it: 30 pixels would become 28).
    SetAttr(document->LayoutRegion(QStringLiteral("id1_img1")), "left", QStringLiteral("48"));
    global.width = QStringLiteral("480");
    global.height = QStringLiteral("640");
    document->setHasSave(true);
    document->RescaleLayout(global);
    const pugi::xml_node text = document->LayoutRegion(QStringLiteral("id1_text"));
    const pugi::xml_node img = document->LayoutRegion(QStringLiteral("id1_img1"));
    EXPECT_EQ(GetAttr(text, "width"), QStringLiteral("480"));
    EXPECT_EQ(GetAttr(text, "height"), QStringLiteral("320"));
    EXPECT_EQ(GetAttr(img, "top"), QStringLiteral("320"));
    EXPECT_EQ(GetAttr(img, "left"), QStringLiteral("48"));
    EXPECT_FALSE(document->hasSave());

    addFrame(TFrameTemplate::ImgImgImg);
    SetAttr(document->LayoutRegion(QStringLiteral("id2_img1")), "width", QStringLiteral("50%"));
    document->RescaleLayout(global);
    EXPECT_EQ(GetAttr(document->LayoutRegion(QStringLiteral("id2_img1")), "width"), QStringLiteral("240"));
}

TEST_F(SmilDocument, UpdateRegionWritesValidFieldsAndRefillsInvalidOnes) {
    newPresentation();
    addFrame(TFrameTemplate::ImgImgtext);
    TRegionFields fields;
    fields.left = QStringLiteral("10");
    fields.top = QStringLiteral("abc");
    fields.width = QStringLiteral("80");
    fields.height = QStringLiteral("");
    fields.duration = QStringLiteral("9");
    fields.backColor = 0x00FF00;
    document->UpdateRegion(TSlot::Img1, QStringLiteral("id1_img1"), fields);
    const pugi::xml_node region = document->LayoutRegion(QStringLiteral("id1_img1"));
    EXPECT_EQ(GetAttr(region, "left"), QStringLiteral("10%"));
    EXPECT_EQ(GetAttr(region, "top"), QStringLiteral("0%"));
    EXPECT_EQ(fields.top, QStringLiteral("0"));
    EXPECT_EQ(fields.height, QStringLiteral("50"));
    EXPECT_EQ(GetAttr(region, "width"), QStringLiteral("80%"));
    EXPECT_EQ(GetAttr(region, "background-color"), QStringLiteral("#00FF00"));
    EXPECT_EQ(GetAttr(region, "fit"), QStringLiteral("meet")); // no choice: the first
    EXPECT_EQ(fields.fitIndex, 0);
    EXPECT_EQ(GetAttr(document->FrameElementAt(0), "dur"), QStringLiteral("9s"));

    fields.duration = QStringLiteral("soon");
    fields.fitIndex = 2;
    document->UpdateRegion(TSlot::Img1, QStringLiteral("id1_img1"), fields);
    EXPECT_EQ(fields.duration, QStringLiteral("9"));
    EXPECT_EQ(GetAttr(region, "fit"), QStringLiteral("scroll"));
    // The fit attribute that already existed kept its place before the style.
    EXPECT_STREQ(region.first_attribute()
                     .next_attribute()
                     .next_attribute()
                     .next_attribute()
                     .next_attribute()
                     .next_attribute()
                     .next_attribute()
                     .name(),
                 "fit");
}

TEST_F(SmilDocument, SoundIsNamedAfterTheFramesFirstRegion) {
    newPresentation();
    addFrame(TFrameTemplate::ImgText);
    addFrame(TFrameTemplate::ImgImg);
    writeFile(QStringLiteral("tune.mid"), "MThd sound");
    EXPECT_EQ(document->SetFrameAudio(path(QStringLiteral("tune.mid"))),
              QStringLiteral("id2_img1_audio.mid"));
    EXPECT_EQ(editorFile(QStringLiteral("id2_img1_audio.mid")), QByteArray("MThd sound"));
    const pugi::xml_node audio = TSmilDocument::ParChild(document->FrameElementAt(1), TMediaKind::Audio);
    EXPECT_EQ(GetAttr(audio, "src"), QStringLiteral("id2_img1_audio.mid"));
    EXPECT_FALSE(audio.attribute("region"));
    EXPECT_STREQ(document->FrameElementAt(1).last_child().name(), "audio");
    // Choosing another sound replaces the element's file, not adds one.
    writeFile(QStringLiteral("other.amr"), "#!AMR");
    document->SetFrameAudio(path(QStringLiteral("other.amr")));
    EXPECT_EQ(document->xdoc().select_nodes("//body/par/audio").size(), 1u);
    EXPECT_TRUE(document->ClearFrameAudio());
    EXPECT_FALSE(document->xdoc().select_node("//body/par/audio"));
    EXPECT_FALSE(document->ClearFrameAudio());

    addFrame(TFrameTemplate::ImgVideoText);
    EXPECT_THROW(document->SetFrameAudio(path(QStringLiteral("tune.mid"))), TTextError);
    writeFile(QStringLiteral("clip.3gp"), "video");
    EXPECT_EQ(document->SetRegionVideo(path(QStringLiteral("clip.3gp"))), QStringLiteral("id3_video.3gp"));
}

TEST_F(SmilDocument, APictureLargerThanItsRegionIsShrunkOnYes) {
    newPresentation();
    addFrame(TFrameTemplate::ImgImgImg); // img1: 240 x 160
    const QString big = picture(QStringLiteral("big.png"), 480, 320);
    const QString target = work(QStringLiteral("id1_img1.jpg"));
    const QByteArray placeholder = editorFile(QStringLiteral("id1_img1.jpg"));
    QStringList asked;
    auto answer = [&asked](TAnswer reply) {
        return [&asked, reply](const QString& question) {
            asked << question;
            return reply;
        };
    };

    EXPECT_FALSE(document->SetRegionImage(QStringLiteral("id1_img1"), big, 70, answer(TAnswer::Cancel)));
    EXPECT_EQ(editorFile(QStringLiteral("id1_img1.jpg")), placeholder);
    EXPECT_EQ(asked, QStringList{QStringLiteral("图片尺寸超出范围,原图[480*320],是否改变为[240*160]")});

    EXPECT_TRUE(document->SetRegionImage(QStringLiteral("id1_img1"), big, 90, answer(TAnswer::Yes)));
    EXPECT_EQ(QImageReader(target).size(), QSize(240, 160));
    EXPECT_EQ(QImageReader(target).format(), QByteArray("jpeg"));
    EXPECT_TRUE(document->SetRegionImage(QStringLiteral("id1_img1"), big, 90, answer(TAnswer::No)));
    EXPECT_EQ(QImageReader(target).size(), QSize(480, 320));

    asked.clear();
    EXPECT_TRUE(document->SetRegionImage(QStringLiteral("id1_img1"),
                                         picture(QStringLiteral("small.png"), 100, 50), 90,
                                         answer(TAnswer::Cancel)));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(QImageReader(target).size(), QSize(100, 50));

    writeFile(QStringLiteral("broken.jpg"), "not a picture");
    EXPECT_THROW(document->SetRegionImage(QStringLiteral("id1_img1"), path(QStringLiteral("broken.jpg")), 90,
                                          answer(TAnswer::Yes)),
                 TTextError);
}

TEST_F(SmilDocument, OneFramePackageHasTheExactByteLayout) {
    newPresentation();
    QString errorText;
    EXPECT_FALSE(document->SavePackage(path(QStringLiteral("empty.tms")), nullptr, &errorText));
    EXPECT_EQ(errorText, QStringLiteral("请输入内容"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("empty.tms"))));

    addFrame(TFrameTemplate::ImgText);
    QByteArray content;
    ASSERT_TRUE(document->SavePackage(path(QStringLiteral("one.tms")), &content, &errorText))
        << errorText.toStdString();
    EXPECT_TRUE(document->hasSave());
    const QByteArray smil = editorFile(QStringLiteral("smil.smil"));
    const QByteArray text = editorFile(QStringLiteral("id1_text.txt"));
    auto length = [](const QByteArray& data) {
        const auto n = static_cast<quint32>(data.size());
        const char bytes[4] = {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(n >> 24)};
        return QByteArray(bytes, 4);
    };
    const QByteArray expected = QByteArray("smil.smil") + '\0' + length(smil) + smil +
                                QByteArray("id1_text.txt") + '\0' + length(text) + text;
    EXPECT_EQ(content, expected);
    EXPECT_EQ(content.size(), 9 + 12 + 2 * 5 + smil.size() + text.size());
    EXPECT_EQ(readFile(QStringLiteral("one.tms")), content);

    QByteArray again;
    ASSERT_TRUE(document->SavePackage(path(QStringLiteral("two.tms")), &again, &errorText));
    EXPECT_EQ(again, content);
}

TEST_F(SmilDocument, PackageOrderFollowsParsAndFailsOnAMissingFile) {
    newPresentation();
    addFrame(TFrameTemplate::ImgImgtext);
    addFrame(TFrameTemplate::ImgText);
    writeFile(QStringLiteral("a.wav"), "RIFF");
    document->SetFrameAudio(path(QStringLiteral("a.wav")));
    QByteArray content;
    QString errorText;
    ASSERT_TRUE(document->SavePackage(QString(), &content, &errorText));
    TTmsPackage package;
    ASSERT_TRUE(ReadTmsPackage(content, &package, &errorText));
    QStringList names;
    for (const TTmsEntry& entry : package.entries)
        names << entry.name;
    EXPECT_EQ(names.join(u','),
              QStringLiteral("smil.smil,id1_img1.jpg,id1_text.txt,id2_text.txt,id2_text_audio.wav"));

    writeFile(QStringLiteral("old.tms"), "old package");
    QFile::remove(work(QStringLiteral("id1_text.txt")));
    EXPECT_FALSE(document->SavePackage(path(QStringLiteral("old.tms")), &content, &errorText));
    EXPECT_TRUE(errorText.contains(QStringLiteral("id1_text.txt"))) << errorText.toStdString();
    EXPECT_EQ(readFile(QStringLiteral("old.tms")), QByteArray("old package"));

    // A video never chosen keeps an empty src: no package.
    newPresentation();
    addFrame(TFrameTemplate::ImgVideo);
    EXPECT_FALSE(document->SavePackage(path(QStringLiteral("video.tms")), nullptr, &errorText));
    EXPECT_TRUE(errorText.contains(QStringLiteral("视频"))) << errorText.toStdString();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("video.tms"))));
}

} // namespace

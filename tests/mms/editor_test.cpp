// The MMS editor window driving the presentation model, and mmsloom.
#include "common/errors.h"
#include "common/text.h"
#include "mms/tmspackage.h"
#include "mms/ui/editorcanvas.h"
#include "mms/ui/editorparts.h"
#include "mms/ui/editorproperties.h"
#include "mms/ui/frmmaineditor.h"

#include "editorfixture.h"
#include "testsupport.h"

#include <QApplication>
#include <QBuffer>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Expects a fresh editor to empty its work folder down to smil.smil and to start with no frame.
// The frame commands and the region update are then pressed with nothing to act on, and none of
// them may change the SMIL text, raise a message or enable the sound buttons.
TEST_F(MmsEditor, OpensEmptyWithFrameAndRegionCommandsDoingNothing) {
    // A stray file in the Editor work folder before opening; the assertion after open() expects it
    // gone, so opening throws away work left by an earlier run.
    writeFile(QStringLiteral("Editor/leftover.txt"), "old");
    auto editor = open();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Editor/leftover.txt"))));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("彩信编辑器"));
    EXPECT_EQ(editor->size(), QSize(752, 562));
    EXPECT_EQ(workFiles(), QStringList{QStringLiteral("smil.smil")});
    EXPECT_EQ(editor->document().frameCount(), 0);
    EXPECT_FALSE(child<QPushButton>(*editor, "BtnAudio")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(*editor, "BtnAudioClear")->isEnabled());
    EXPECT_FALSE(editor->properties()->regionPanel()->isEnabled());
    // Snapshot taken so the four presses below can be shown to leave both the document and the
    // SMIL tab unchanged.
    const QString before = editor->document().smilText();
    for (const char* button : {"BtnDelFrame", "BtnForwardFrame", "BtnBackFrame", "BtnUpdX"})
        child<QPushButton>(*editor, button)->click();
    EXPECT_EQ(editor->document().smilText(), before);
    EXPECT_EQ(smilTab(*editor), before);
    // An empty document counts as saved, which is why nothing here prompts; the next test expects
    // this to turn false once a frame exists.
    EXPECT_TRUE(editor->document().hasSave());
    EXPECT_TRUE(prompter.messages.empty());
    // Hidden in the default open(); MmsloomSavesToFilesAndStaysOpen expects it shown with
    // open(true).
    EXPECT_FALSE(child<QPushButton>(*editor, "BtnOpen")->isVisible());
}

// With no template picked yet, appending falls back to ImgText. The new frame's text slot becomes
// current, with its placeholder text and a 100 region width, and the sound button is enabled. The
// document is then unsaved, and the SMIL tab names the region id1_text, built as "id" + frame
// number + "_" + role.
TEST_F(MmsEditor, AppendingBeforeAnyTemplateAddsATextFrameShowingItsText) {
    auto editor = open();
    child<QPushButton>(*editor, "BtnAppendFrame")->click();
    ASSERT_EQ(editor->document().frameCount(), 1);
    EXPECT_EQ(editor->document().frameTemplate(0), TFrameTemplate::ImgText);
    EXPECT_EQ(editor->currentTemplate(), TFrameTemplate::ImgText);
    auto* memo = child<QPlainTextEdit>(*editor, "MemoE1");
    EXPECT_TRUE(memo->isVisible());
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("替换此处内容"));
    // The text slot is current and the region panel describes it.
    EXPECT_EQ(editor->currentSlot(), TSlot::Text1);
    EXPECT_TRUE(editor->properties()->regionPanel()->isEnabled());
    EXPECT_EQ(editor->properties()->regionWidth->text(), QStringLiteral("100"));
    // The fit choice applies to pictures only; RegionAndGlobalChangesReachTheDocumentAndTheCanvas
    // expects it enabled on an image slot.
    EXPECT_FALSE(editor->properties()->fitChoice->isEnabled());
    EXPECT_TRUE(child<QPushButton>(*editor, "BtnAudio")->isEnabled());
    EXPECT_FALSE(editor->document().hasSave());
    EXPECT_TRUE(child<QPlainTextEdit>(*editor, "Memo1")->toPlainText().contains(QStringLiteral("id1_text")));
}

// Two ImgSel calls without a wait pair up as one double click even on different pictures, so
// exactly one frame is added and it uses the second picture.
TEST_F(MmsEditor, TemplateClicksAddAFrameOnlyWhenTheyComeAsADoubleClick) {
    auto editor = open();
    // Two different pictures in quick succession: one frame of the second.
    editor->ImgSel(TFrameTemplate::ImgImg);
    editor->ImgSel(TFrameTemplate::ImgTextImg);
    ASSERT_EQ(editor->document().frameCount(), 1);
    EXPECT_EQ(editor->document().frameTemplate(0), TFrameTemplate::ImgTextImg);
    EXPECT_TRUE(child<QWidget>(*editor, "PanelE1")->isVisible());
    EXPECT_TRUE(child<QWidget>(*editor, "PanelImgE1")->isVisible());
    // ImgTextImg on the default 240 x 320 canvas puts its second picture in the lower half: top
    // 160, size 240 x 160.
    EXPECT_EQ(child<QWidget>(*editor, "PanelImgE1")->geometry(), QRect(0, 160, 240, 160));
    // A real double-click on a picture (press, then double-click event) adds one.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QTest::mouseClick(editor->palette()->picture(TFrameTemplate::ImgTonM), Qt::LeftButton);
    QTest::mouseDClick(editor->palette()->picture(TFrameTemplate::ImgTonM), Qt::LeftButton);
    ASSERT_EQ(editor->document().frameCount(), 2);
    EXPECT_EQ(editor->document().frameTemplate(1), TFrameTemplate::ImgTonM);
    // A click after the double-click time only selects.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    editor->ImgSel(TFrameTemplate::ImgVideo);
    EXPECT_EQ(editor->document().frameCount(), 2);
    EXPECT_EQ(editor->currentTemplate(), TFrameTemplate::ImgVideo);
    // A video frame takes no sound.
    child<QPushButton>(*editor, "BtnAppendFrame")->click();
    EXPECT_EQ(editor->document().frameCount(), 3);
    EXPECT_TRUE(child<QWidget>(*editor, "PanelVideo")->isVisible());
    EXPECT_FALSE(child<QPushButton>(*editor, "BtnAudio")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(*editor, "BtnAudioClear")->isEnabled());
}

// Builds three frames and checks that the strip of boxes, their titles, positions and bold mark
// follow every change of frame order and of the current frame.
TEST_F(MmsEditor, FrameStripFollowsInsertMoveDeleteAndClicks) {
    auto editor = open();
    for (TFrameTemplate layout : {TFrameTemplate::ImgText, TFrameTemplate::ImgImg, TFrameTemplate::ImgVideo})
        doubleClickTemplate(*editor, layout);
    TFrameStrip* strip = editor->strip();
    ASSERT_EQ(strip->boxCount(), 3);
    // Boxes step 79 pixels from a left of 5: 5, 84, 163. Titles count from 0, and only the current
    // (last added, index 2) box is bold.
    const int lefts[] = {5, 84, 163};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(strip->box(i)->title(), QStringLiteral("第[%1]帧").arg(i));
        EXPECT_EQ(strip->box(i)->x(), lefts[i]);
        EXPECT_EQ(strip->box(i)->font().bold(), i == 2);
    }
    // Lists the frame templates in document order so whole reorderings can be compared at once.
    auto layouts = [&] {
        std::vector<TFrameTemplate> order;
        for (int i = 0; i < editor->document().frameCount(); ++i)
            order.push_back(editor->document().frameTemplate(i));
        return order;
    };
    // Clicking the first box makes it current; inserting puts a frame before it.
    QTest::mouseClick(strip->box(0), Qt::LeftButton);
    EXPECT_EQ(editor->document().currentFrame(), 0);
    EXPECT_TRUE(child<QWidget>(*editor, "PanelE1")->isVisible());
    // Insert places a frame before the current one, using the current template. That is still
    // ImgVideo from the last double-click, and the new frame at index 0 becomes current.
    child<QPushButton>(*editor, "BtnInsertFrame")->click();
    EXPECT_EQ(editor->document().currentFrame(), 0);
    EXPECT_EQ(layouts(), (std::vector<TFrameTemplate>{TFrameTemplate::ImgVideo, TFrameTemplate::ImgText,
                                                      TFrameTemplate::ImgImg, TFrameTemplate::ImgVideo}));
    // Moving the first frame forward changes nothing; back swaps it.
    child<QPushButton>(*editor, "BtnForwardFrame")->click();
    EXPECT_EQ(editor->document().frameTemplate(0), TFrameTemplate::ImgVideo);
    // Back swaps the current frame with the one after it and the selection follows: the video
    // frame moves to index 1, which becomes current and bold.
    child<QPushButton>(*editor, "BtnBackFrame")->click();
    EXPECT_EQ(editor->document().currentFrame(), 1);
    EXPECT_EQ(editor->document().frameTemplate(0), TFrameTemplate::ImgText);
    EXPECT_TRUE(strip->box(1)->font().bold());
    // Deleting the last frame makes the one before it current.
    QTest::mouseClick(strip->box(3)->findChild<QLabel*>(), Qt::LeftButton);
    EXPECT_EQ(editor->document().currentFrame(), 3);
    // Deleting frame 3 of 4 leaves 3 boxes with frame 2 current. There is no fourth frame element
    // afterwards, and the SMIL tab matches the document.
    child<QPushButton>(*editor, "BtnDelFrame")->click();
    EXPECT_EQ(strip->boxCount(), 3);
    EXPECT_EQ(editor->document().currentFrame(), 2);
    EXPECT_EQ(strip->box(2)->title(), QStringLiteral("第[2]帧"));
    EXPECT_EQ(smilTab(*editor), editor->document().smilText());
    EXPECT_EQ(editor->document().FrameElementAt(3), pugi::xml_node());
}

// ImgTMT has two text slots; this test covers writing each slot's text file on key release,
// through "打开", and when a new frame is made.
TEST_F(MmsEditor, TextSlotsSaveOnKeysAndOpenTextFiles) {
    auto editor = open();
    doubleClickTemplate(*editor, TFrameTemplate::ImgTMT);
    auto* memo1 = child<QPlainTextEdit>(*editor, "MemoE1");
    auto* memo2 = child<QPlainTextEdit>(*editor, "MemoE2");
    ASSERT_TRUE(memo2->isVisible());
    memo1->setPlainText(QStringLiteral("春节快乐"));
    // The key release is what writes the slot's file; the file holds the text in the ANSI
    // encoding, as ToAnsi gives it.
    QTest::keyRelease(memo1, Qt::Key_A);
    EXPECT_EQ(editorFile(QStringLiteral("id1_text1.txt")), ToAnsi(QStringLiteral("春节快乐")));

    // "打开" reads a GB18030 file with a Chinese name into the second slot.
    writeFile(QStringLiteral("祝福.txt"), ToAnsi(QStringLiteral("万事如意\r\n身体健康")));
    // The prompter supplies the file the "打开" button asks for. The memo shows CRLF as a plain line
    // break, while the stored id1_text2.txt keeps the CRLF.
    prompter.pick(path(QStringLiteral("祝福.txt")));
    child<QPushButton>(*editor, "BtnE21")->click();
    EXPECT_EQ(memo2->toPlainText(), QStringLiteral("万事如意\n身体健康"));
    EXPECT_EQ(FromAnsi(editorFile(QStringLiteral("id1_text2.txt"))), QStringLiteral("万事如意\r\n身体健康"));

    // Unsaved typing is saved when another frame is made.
    memo2->setPlainText(QStringLiteral("再见"));
    doubleClickTemplate(*editor, TFrameTemplate::ImgText);
    EXPECT_EQ(FromAnsi(editorFile(QStringLiteral("id1_text2.txt"))), QStringLiteral("再见"));
    EXPECT_TRUE(prompter.messages.empty()) << prompter.lastText().toStdString();
}

// Checks that "新建" asks before discarding unsaved work and handles Cancel, Yes and No, including
// text changed by typing after a save.
TEST_F(MmsEditor, NewAsksAboutUnsavedWorkIncludingTextTypedAfterASave) {
    auto editor = open();
    child<QPushButton>(*editor, "BtnAppendFrame")->click();
    // Cancel keeps everything.
    prompter.answer(TAnswer::Cancel);
    child<QPushButton>(*editor, "BtnNew")->click();
    EXPECT_EQ(prompter.lastText(), QStringLiteral("你要保存文件吗"));
    EXPECT_EQ(editor->document().frameCount(), 1);
    // Yes saves to the chosen file first.
    prompter.answer(TAnswer::Yes);
    // Yes leads to a file choice; "第一版" is saved as "第一版.tms", and the success message carries the
    // package size before the document is cleared to no frames.
    prompter.pick(path(QStringLiteral("第一版")));
    child<QPushButton>(*editor, "BtnNew")->click();
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("第一版.tms"))));
    EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("保存成功, 彩信大小:")));
    EXPECT_EQ(editor->document().frameCount(), 0);

    // Text typed after a save is unsaved work too: "新建" asks, and No discards.
    child<QPushButton>(*editor, "BtnAppendFrame")->click();
    prompter.pick(path(QStringLiteral("second.tms")));
    // Saving through the document directly marks it saved without a prompt; clearing the picked
    // files afterwards means any later file question would get no answer.
    ASSERT_TRUE(editor->document().SavePackage(path(QStringLiteral("second.tms")), nullptr, nullptr));
    prompter.files.clear();
    auto* memo = child<QPlainTextEdit>(*editor, "MemoE1");
    memo->setPlainText(QStringLiteral("没有保存的文字"));
    QTest::keyRelease(memo, Qt::Key_A);
    // Counting messages first shows that "新建" asks exactly one question even though a save has
    // happened since the frame was made.
    const size_t asked = prompter.messages.size();
    prompter.answer(TAnswer::No);
    child<QPushButton>(*editor, "BtnNew")->click();
    ASSERT_EQ(prompter.messages.size(), asked + 1);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("你要保存文件吗"));
    EXPECT_EQ(editor->document().frameCount(), 0);
    // No discards the typed text as well: the work folder is back to smil.smil alone.
    EXPECT_EQ(workFiles(), QStringList{QStringLiteral("smil.smil")});
}

// Drives the property panel on one ImgTextImg frame and checks what reaches the SMIL regions, the
// frame duration, the root layout and the canvas widgets.
TEST_F(MmsEditor, RegionAndGlobalChangesReachTheDocumentAndTheCanvas) {
    auto editor = open();
    doubleClickTemplate(*editor, TFrameTemplate::ImgTextImg);
    TPropertyPanel* panel = editor->properties();
    // Text slot: valid geometry written as percent, invalid refilled.
    editor->SlotEnter(TSlot::Text1);
    // Left 10 is kept as "10%", width 50 as "50%". Top "x" does not parse, so 0% is written and
    // the field is refilled with 0.
    panel->leftEdit->setText(QStringLiteral("10"));
    panel->topEdit->setText(QStringLiteral("x"));
    panel->regionWidth->setText(QStringLiteral("50"));
    QFont bold(QStringLiteral("Noto Sans CJK SC"), 14);
    bold.setBold(true);
    panel->regionFont->setSampleFont(bold);
    panel->regionFont->setForeground(QColor(255, 0, 0));
    panel->regionColor->setBackground(QColor(0, 0, 255));
    // A duration of 8 is written on the frame's par element as "8s".
    panel->regionDuration->setText(QStringLiteral("8"));
    child<QPushButton>(*editor, "BtnUpdX")->click();
    // The expected pairing: the font sample's foreground (red) goes to background-color and the
    // colour sample's background (blue) to color, while the memo shows red text on a blue base.
    EXPECT_EQ(regionAttr(*editor, QStringLiteral("id1_text"), "left"), QStringLiteral("10%"));
    EXPECT_EQ(regionAttr(*editor, QStringLiteral("id1_text"), "top"), QStringLiteral("0%"));
    EXPECT_EQ(panel->topEdit->text(), QStringLiteral("0"));
    EXPECT_EQ(regionAttr(*editor, QStringLiteral("id1_text"), "width"), QStringLiteral("50%"));
    EXPECT_EQ(regionAttr(*editor, QStringLiteral("id1_text"), "color"), QStringLiteral("#0000FF"));
    EXPECT_EQ(regionAttr(*editor, QStringLiteral("id1_text"), "background-color"), QStringLiteral("#FF0000"));
    EXPECT_EQ(regionAttr(*editor, QStringLiteral("id1_text"), "font-size"), QStringLiteral("14"));
    EXPECT_EQ(regionAttr(*editor, QStringLiteral("id1_text"), "font-weight"), QStringLiteral("bold"));
    EXPECT_EQ(GetAttr(editor->document().FrameElementAt(0), "dur"), QStringLiteral("8s"));
    // The canvas shows it: 10% of 240 and half the width, in the region's style.
    auto* memo = child<QPlainTextEdit>(*editor, "MemoE1");
    // Canvas geometry from the percentages: left 10% of 240 is 24, width 50% of 240 is 120, and
    // the text region keeps 0 to 160 in height.
    EXPECT_EQ(child<QWidget>(*editor, "PanelE1")->geometry(), QRect(24, 0, 120, 160));
    EXPECT_TRUE(memo->font().bold());
    EXPECT_EQ(memo->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(memo->palette().color(QPalette::Base), QColor(0, 0, 255));

    // Picture slot: the fit choice is written at once.
    editor->SlotEnter(TSlot::Img1);
    EXPECT_TRUE(panel->fitChoice->isEnabled());
    EXPECT_EQ(panel->fitChoice->currentIndex(), 0);
    // setCurrentIndex alone does not emit activated in Qt, so the signal is raised by hand to act
    // as a user pick. Index 1 is written as fit "fill" and reaches the picture view.
    panel->fitChoice->setCurrentIndex(1);
    emit panel->fitChoice->activated(1);
    EXPECT_EQ(regionAttr(*editor, QStringLiteral("id1_img1"), "fit"), QStringLiteral("fill"));
    EXPECT_EQ(editor->canvas()->pictureView(TSlot::Img1)->fitIndex(), 1);

    // The background colour comes from the colour dialog; "更改" writes it.
    AnswerNextModal([](QWidget* window) {
        auto* dialog = qobject_cast<QColorDialog*>(window);
        ASSERT_NE(dialog, nullptr);
        dialog->setCurrentColor(QColor(0, 128, 0));
        dialog->accept();
    });
    panel->colorSample->button()->click();
    EXPECT_EQ(panel->fontSample->background(), QColor(0, 128, 0));
    // Global size 480 x 640: regions become pixels of the new size.
    panel->widthEdit->setText(QStringLiteral("480"));
    panel->heightEdit->setText(QStringLiteral("640"));
    child<QPushButton>(*editor, "btnUpdLayOut")->click();
    EXPECT_EQ(editor->canvas()->panel()->size(), QSize(480, 640));
    EXPECT_EQ(editor->canvas()->panel()->palette().color(QPalette::Window), QColor(0, 128, 0));
    // The root-layout element takes the chosen green as "#008000".
    EXPECT_EQ(GetAttr(editor->document().xdoc().select_node("//head/layout/root-layout").node(),
                      "background-color"),
              QStringLiteral("#008000"));
    EXPECT_EQ(regionAttr(*editor, QStringLiteral("id1_img1"), "width"), QStringLiteral("480"));
    EXPECT_EQ(regionAttr(*editor, QStringLiteral("id1_img1"), "top"), QStringLiteral("320"));
    EXPECT_EQ(child<QWidget>(*editor, "PanelImgE1")->geometry(), QRect(0, 320, 480, 320));
    // An invalid size falls back to 240 x 320 in the field too.
    panel->widthEdit->setText(QStringLiteral("abc"));
    child<QPushButton>(*editor, "btnUpdLayOut")->click();
    EXPECT_EQ(panel->widthEdit->text(), QStringLiteral("240"));
    EXPECT_EQ(editor->canvas()->panel()->width(), 240);
    EXPECT_TRUE(prompter.messages.empty()) << prompter.lastText().toStdString();
}

// A 480 x 320 picture in a 240 x 160 box is offered for shrinking. The expected bytes are made
// here by scaling smoothly to 240 x 160 and saving as JPEG at the quality each case expects.
TEST_F(MmsEditor, PicturesAreShrunkOnYesAndStoredWithTheQualityOfTheProgram) {
    const QString big = picture(QStringLiteral("大图.png"), 480, 320);
    QImage scaled = QImage(big).scaled(QSize(240, 160), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto jpeg = [&](int quality) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        scaled.save(&buffer, "JPEG", quality);
        return bytes;
    };
    const struct {
        bool standalone;
        const char* qualityField;
        int quality;
    } cases[] = {{false, "35", 35}, {false, "abc", 70}, {true, "35", 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qualityField);
        auto editor = open(c.standalone);
        doubleClickTemplate(*editor, TFrameTemplate::ImgImgImg); // 240 x 160 boxes
        editor->properties()->qualityEdit->setText(QString::fromLatin1(c.qualityField));
        // Cancel leaves the placeholder.
        const QByteArray placeholder = editorFile(QStringLiteral("id1_img2.jpg"));
        prompter.pick(big);
        prompter.answer(TAnswer::Cancel);
        editor->ImageDblClick(TSlot::Img2);
        EXPECT_EQ(editorFile(QStringLiteral("id1_img2.jpg")), placeholder);
        prompter.pick(big);
        prompter.answer(TAnswer::Yes);
        // A real double click on the picture view does the same as ImageDblClick. The question
        // names both sizes, and the stored file must match the expected JPEG exactly.
        QTest::mouseDClick(editor->canvas()->pictureView(TSlot::Img2), Qt::LeftButton);
        EXPECT_EQ(prompter.lastText(), QStringLiteral("图片尺寸超出范围,原图[480*320],是否改变为[240*160]"));
        EXPECT_EQ(editorFile(QStringLiteral("id1_img2.jpg")), jpeg(c.quality));
        EXPECT_EQ(editor->canvas()->pictureView(TSlot::Img2)->image().size(), QSize(240, 160));
        EXPECT_FALSE(editor->document().hasSave());
    }
    // A file that is not a picture is reported and nothing changes.
    auto editor = open();
    doubleClickTemplate(*editor, TFrameTemplate::ImgImg);
    // Text under a .jpg name: the editor reports it with "无法读取图片" and keeps the slot's old file.
    writeFile(QStringLiteral("broken.jpg"), "not a picture");
    const QByteArray before = editorFile(QStringLiteral("id1_img1.jpg"));
    prompter.pick(path(QStringLiteral("broken.jpg")));
    editor->ImageDblClick(TSlot::Img1);
    EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("无法读取图片")))
        << prompter.lastText().toStdString();
    EXPECT_EQ(editorFile(QStringLiteral("id1_img1.jpg")), before);
}

TEST_F(MmsEditor, UnplayableSoundOrVideoIsShownBesideThePlayerAndStaysInTheFrame) {
    // Begins with a WAVE-style header and continues with filler. The explicit length 20 keeps the
    // embedded zero bytes in the header, so the file is 420 bytes.
    writeFile(QStringLiteral("坏文件.wav"),
              QByteArray("RIFF\x10\0\0\0WAVEjunkjunk", 20) + QByteArray(400, '\x7f'));
    const struct {
        TFrameTemplate layout;
        TMediaKind kind;
        // Stored names come from the region: a frame sound is "id1_img1_audio" and a video is
        // "id1_video", both keeping the source's .wav extension.
        const char* stored;
        const char* prefix;
    } cases[] = {
        {TFrameTemplate::ImgImg, TMediaKind::Audio, "id1_img1_audio.wav",
         "以下错误仅供参考,有的音频格式本编辑器不支持，但手机支持"},
        {TFrameTemplate::ImgVideoText, TMediaKind::Video, "id1_video.wav",
         "以下错误仅供参考,有的视频格式本编辑器不支持，但手机支持，如rm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        auto editor = open();
        doubleClickTemplate(*editor, c.layout);
        // Sound arrives through BtnAudio, video through a double click on the video panel; both
        // ask the prompter for the file.
        prompter.pick(path(QStringLiteral("坏文件.wav")));
        if (c.kind == TMediaKind::Audio)
            child<QPushButton>(*editor, "BtnAudio")->click();
        else
            QTest::mouseDClick(child<QWidget>(*editor, "PanelVideo"), Qt::LeftButton);
        // The file is part of the frame whatever the player thinks of it.
        const QString stored = QString::fromLatin1(c.stored);
        EXPECT_EQ(editorFile(stored), readFile(QStringLiteral("坏文件.wav")));
        EXPECT_EQ(GetAttr(TSmilDocument::ParChild(editor->document().FrameElementAt(0), c.kind), "src"),
                  stored);
        EXPECT_TRUE(editor->isPlayerShown());
        // The player reports its error asynchronously, so the test waits up to 10 seconds for text
        // beside it rather than a message box.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->playerMessage().isEmpty(); }, 10000));
        EXPECT_TRUE(editor->playerMessage().startsWith(QString::fromUtf8(c.prefix)))
            << editor->playerMessage().toStdString();
        EXPECT_TRUE(prompter.messages.empty()) << prompter.lastText().toStdString();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // BtnAudio stays enabled for the sound case only, since a video frame takes no sound.
        EXPECT_EQ(child<QPushButton>(*editor, "BtnAudio")->isEnabled(), c.kind == TMediaKind::Audio);
        // Editing goes on: another frame, then back.
        child<QPushButton>(*editor, "BtnAppendFrame")->click();
        EXPECT_EQ(editor->document().frameCount(), 2);
        EXPECT_FALSE(editor->isPlayerShown());
        // Going back to frame 0 shows the player again for its stored media.
        editor->GroupXClick(0);
        EXPECT_TRUE(editor->isPlayerShown());
    }
    // Clearing the sound removes it from the frame and hides the player.
    auto editor = open();
    doubleClickTemplate(*editor, TFrameTemplate::ImgText);
    // A valid sound this time; the clear button must hide the player and remove the audio element
    // from the par.
    prompter.pick(wav(QStringLiteral("声音.wav")));
    child<QPushButton>(*editor, "BtnAudio")->click();
    EXPECT_TRUE(editor->isPlayerShown());
    child<QPushButton>(*editor, "BtnAudioClear")->click();
    EXPECT_FALSE(editor->isPlayerShown());
    EXPECT_FALSE(TSmilDocument::ParChild(editor->document().FrameElementAt(0), TMediaKind::Audio));
}

// Checks that BtnSave in the client refuses an empty document and fails on a video frame with no
// video. Otherwise it accepts the dialog and puts the whole presentation in Content as a package.
TEST_F(MmsEditor, SaveAndExitHandsBackThePackageOfTheWholePresentation) {
    auto editor = open();
    // Nothing to save yet.
    child<QPushButton>(*editor, "BtnSave")->click();
    EXPECT_EQ(prompter.lastText(), QStringLiteral("请输入内容"));
    EXPECT_EQ(editor->result(), QDialog::Rejected);
    EXPECT_TRUE(editor->Content.isEmpty());

    doubleClickTemplate(*editor, TFrameTemplate::ImgText);
    child<QPlainTextEdit>(*editor, "MemoE1")->setPlainText(QStringLiteral("你好"));
    doubleClickTemplate(*editor, TFrameTemplate::ImgImg);
    prompter.pick(wav(QStringLiteral("声音.wav")));
    child<QPushButton>(*editor, "BtnAudio")->click();
    child<QPushButton>(*editor, "BtnSave")->click();
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_TRUE(editor->document().hasSave());
    const TTmsPackage package = readPackage(editor->Content);
    // Entry order follows the SMIL file first and then each frame's media in frame order: the text
    // of frame 1, then the picture and sound of frame 2.
    EXPECT_EQ(entryNames(package),
              (QStringList{QStringLiteral("smil.smil"), QStringLiteral("id1_text.txt"),
                           QStringLiteral("id2_img1.jpg"), QStringLiteral("id2_img1_audio.wav")}));
    // The package holds the text in ANSI and the SMIL exactly as in the work folder.
    EXPECT_EQ(package.find(QStringLiteral("id1_text.txt"))->data, ToAnsi(QStringLiteral("你好")));
    EXPECT_EQ(package.find(QStringLiteral("smil.smil"))->data, editorFile(QStringLiteral("smil.smil")));
    EXPECT_EQ(package.find(QStringLiteral("id2_img1_audio.wav"))->data, readFile(QStringLiteral("声音.wav")));

    // A video never chosen: the reason is shown and nothing is handed back.
    auto second = open();
    doubleClickTemplate(*second, TFrameTemplate::ImgVideo);
    child<QPushButton>(*second, "BtnSave")->click();
    EXPECT_NE(second->result(), QDialog::Accepted);
    EXPECT_TRUE(second->Content.isEmpty());
    EXPECT_TRUE(prompter.lastText().contains(QStringLiteral("视频"))) << prompter.lastText().toStdString();
}

// RunMmsEditor runs the editor modally, so each scenario is queued through AnswerNextModal before
// the call.
TEST_F(MmsEditor, RunMmsEditorReturnsThePackageOnlyOnSaveAndExit) {
    AnswerNextModal([](QWidget* window) {
        window->findChild<QPushButton*>(QStringLiteral("BtnAppendFrame"))->click();
        window->findChild<QPushButton*>(QStringLiteral("BtnSave"))->click();
    });
    QByteArray content;
    // Save after one appended frame returns true and fills the buffer with a smil and a text
    // entry.
    ASSERT_TRUE(RunMmsEditor(nullptr, home(), &content));
    EXPECT_EQ(entryNames(readPackage(content)),
              (QStringList{QStringLiteral("smil.smil"), QStringLiteral("id1_text.txt")}));

    // Closing the window after editing gives nothing.
    AnswerNextModal([](QWidget* window) {
        window->findChild<QPushButton*>(QStringLiteral("BtnAppendFrame"))->click();
        window->close();
    });
    // Closing without saving returns false and leaves the caller's buffer untouched.
    QByteArray none = "untouched";
    EXPECT_FALSE(RunMmsEditor(nullptr, home(), &none));
    EXPECT_EQ(none, QByteArray("untouched"));
    // Zero pending answers confirms that both queued handlers ran.
    EXPECT_EQ(PendingModalAnswers(), 0);
}

// Preview refuses an empty document and writes no preview file. With a frame, it writes the
// preview package even when no viewer can be started, and asks nothing.
TEST_F(MmsEditor, PreviewWritesThePackageTheViewerIsGiven) {
    auto editor = open();
    child<QPushButton>(*editor, "BtnView")->click();
    EXPECT_EQ(prompter.lastText(), QStringLiteral("请输入内容"));
    EXPECT_FALSE(QFile::exists(editor->document().previewPackagePath()));
    child<QPushButton>(*editor, "BtnAppendFrame")->click();
    // No viewer in this program folder: the preview file is still written
    // and the missing viewer is not an error.
    const size_t before = prompter.messages.size();
    child<QPushButton>(*editor, "BtnView")->click();
    EXPECT_EQ(prompter.messages.size(), before);
    QFile written(editor->document().previewPackagePath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(entryNames(readPackage(written.readAll())),
              (QStringList{QStringLiteral("smil.smil"), QStringLiteral("id1_text.txt")}));
}

// open(true) gives mmsloom: a "保存" button that writes .tms files, a visible open button, no
// quality field, and the top field labelled in percent.
TEST_F(MmsEditor, MmsloomSavesToFilesAndStaysOpen) {
    auto editor = open(true);
    EXPECT_EQ(child<QPushButton>(*editor, "BtnSave")->text(), QStringLiteral("保存"));
    EXPECT_TRUE(child<QPushButton>(*editor, "BtnOpen")->isVisible());
    EXPECT_FALSE(editor->properties()->qualityEdit->isVisible());
    auto* form = qobject_cast<QFormLayout*>(editor->properties()->regionPanel()->layout());
    ASSERT_NE(form, nullptr);
    auto* topLabel = qobject_cast<QLabel*>(form->labelForField(editor->properties()->topEdit));
    ASSERT_NE(topLabel, nullptr);
    EXPECT_EQ(topLabel->text(), QStringLiteral("左上坐标(上%)"));

    // Empty: "请输入内容" and no file.
    prompter.pick(path(QStringLiteral("空.tms")));
    child<QPushButton>(*editor, "BtnSave")->click();
    EXPECT_EQ(prompter.lastText(), QStringLiteral("请输入内容"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("空.tms"))));

    doubleClickTemplate(*editor, TFrameTemplate::ImgTextImg);
    // A cancelled save dialog does nothing.
    prompter.pick(QString());
    const size_t before = prompter.messages.size();
    child<QPushButton>(*editor, "BtnSave")->click();
    EXPECT_EQ(prompter.messages.size(), before);
    EXPECT_FALSE(editor->document().hasSave());
    // Two saves under Chinese names give identical packages; the window stays.
    prompter.pick(path(QStringLiteral("我的彩信.tms")));
    child<QPushButton>(*editor, "BtnSave")->click();
    // "副本" gets .tms appended. Both saves give the same bytes, and the message ends with
    // PackageSizeText of that byte count.
    prompter.pick(path(QStringLiteral("副本"))); // the extension is added
    child<QPushButton>(*editor, "BtnSave")->click();
    const QByteArray first = readFile(QStringLiteral("我的彩信.tms"));
    EXPECT_EQ(readFile(QStringLiteral("副本.tms")), first);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("保存成功, ") + PackageSizeText(first.size()));
    EXPECT_EQ(entryNames(readPackage(first)),
              (QStringList{QStringLiteral("smil.smil"), QStringLiteral("id1_text.txt"),
                           QStringLiteral("id1_img1.jpg")}));
    // In mmsloom the window stays open and is never accepted after a save.
    EXPECT_TRUE(editor->isVisible());
    EXPECT_NE(editor->result(), QDialog::Accepted);
    // Saved, so "新建" does not ask.
    const size_t asked = prompter.messages.size();
    child<QPushButton>(*editor, "BtnNew")->click();
    EXPECT_EQ(prompter.messages.size(), asked);
    EXPECT_EQ(editor->document().frameCount(), 0);
}

// Walks every template from 0 to ImgVideoText, which relies on those values running without gaps
// with ImgVideoText last. Each area TemplateAreas lists is matched, in order, with the next media
// element of the new frame.
TEST_F(MmsEditor, PalettePicturesShowTheRegionsEachLayoutMakes) {
    // The pictures are drawn from TemplateAreas; it must describe what the
    // document builds for every layout.
    auto editor = open();
    TSmilDocument& document = editor->document();
    for (int i = 0; i <= static_cast<int>(TFrameTemplate::ImgVideoText); ++i) {
        const auto layout = static_cast<TFrameTemplate>(i);
        SCOPED_TRACE(TemplateName(layout).toStdString());
        doubleClickTemplate(*editor, layout);
        const int number = document.frameCount();
        const pugi::xml_node par = document.FrameElementAt(document.currentFrame());
        pugi::xml_node element = par.first_child();
        for (const TTemplateArea& area : TemplateAreas(layout)) {
            // Skips nodes that are not elements so that only media elements are compared with the
            // areas.
            while (element && element.type() != pugi::node_element)
                element = element.next_sibling();
            ASSERT_TRUE(element);
            EXPECT_EQ(QString::fromLatin1(element.name()), QString::fromLatin1(MediaElementName(area.kind)));
            // Region ids use the frame number, which equals the frame count just after the
            // double-click appends. For the third layout that is "id3_" + role.
            const QString id = QStringLiteral("id%1_%2").arg(number).arg(area.role);
            EXPECT_EQ(GetAttr(element, "region"), id);
            const pugi::xml_node region = document.LayoutRegion(id);
            // Top, height and width are compared as percentages and z-index as a plain number.
            EXPECT_EQ(GetAttr(region, "top"), QStringLiteral("%1%").arg(area.top));
            EXPECT_EQ(GetAttr(region, "height"), QStringLiteral("%1%").arg(area.height));
            EXPECT_EQ(GetAttr(region, "width"), QStringLiteral("%1%").arg(area.width));
            EXPECT_EQ(GetAttr(region, "z-index"), QString::number(area.zIndex));
            element = element.next_sibling();
        }
    }
}

// Builds three frames (text, picture, sound) and saves two grabs: frame 1 current, then the sound
// frame with its player shown.
TEST_F(MmsEditor, ScreenshotOfAThreeFramePresentation) {
    auto editor = open();
    doubleClickTemplate(*editor, TFrameTemplate::ImgText);
    child<QPlainTextEdit>(*editor, "MemoE1")
        ->setPlainText(QStringLiteral("新年快乐！\n万事如意，阖家幸福。"));
    doubleClickTemplate(*editor, TFrameTemplate::ImgTextImg);
    prompter.pick(picture(QStringLiteral("photo.png"), 200, 120));
    editor->ImageDblClick(TSlot::Img1);
    doubleClickTemplate(*editor, TFrameTemplate::ImgImg);
    prompter.pick(wav(QStringLiteral("music.wav")));
    child<QPushButton>(*editor, "BtnAudio")->click();
    // Index 1 is the picture frame, made current for the first grab.
    editor->GroupXClick(1);
    EXPECT_EQ(editor->strip()->boxCount(), 3);
    // Lets pending layout and painting finish so the grab shows the final state.
    QApplication::processEvents();
    // Screenshots go to WREN_SCREENSHOT_DIR when set, otherwise to the test's home folder.
    const QString folder = qEnvironmentVariable("WREN_SCREENSHOT_DIR", home());
    EXPECT_TRUE(editor->grab().save(folder + QStringLiteral("/mms-editor.png")));
    // The sound frame shows the player.
    editor->GroupXClick(2);
    EXPECT_TRUE(editor->isPlayerShown());
    QApplication::processEvents();
    EXPECT_TRUE(editor->grab().save(folder + QStringLiteral("/mms-editor-sound.png")));
    EXPECT_TRUE(prompter.messages.empty()) << prompter.lastText().toStdString();
}

} // namespace

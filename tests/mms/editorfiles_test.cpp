// Editors that share a program folder, mmsloom's "打开", and what a save and
// the media files may weigh.
#include "common/files.h"
#include "mms/smildocument.h"
#include "mms/tmspackage.h"
#include "mms/ui/editorproperties.h"
#include "mms/ui/frmmaineditor.h"

#include "editorfixture.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Adds to MmsEditor the real mmsloom processes a test starts, so that TearDown can end them before
// the base fixture cleans up the program folder.
class EditorFiles : public MmsEditor {
protected:
    void TearDown() override {
        // Kills each mmsloom this test started and waits up to 5 s for each. Only then does the
        // base TearDown run, so no child process still holds a working folder under Editor/ when
        // the fixture removes it.
        for (auto& program : programs_) {
            program->kill();
            program->waitForFinished(5000);
        }
        MmsEditor::TearDown();
    }

    // The working folders under Editor/.
    QStringList workFolders() const {
        // Gives only folder names, sorted by name, without . and .. entries. startMmsloom compares
        // a list taken before a start with later ones to find the folder the new process made.
        return QDir(path(QStringLiteral("Editor"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Starts a real mmsloom on this program folder; the working folder it
    // made for itself, once its presentation is there ("" when it never was).
    QString startMmsloom(QProcess** started = nullptr) {
        // This list is the baseline: a folder counts as the new program's only if it is missing
        // from it.
        const QStringList before = workFolders();
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the GUI program run without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program->setProcessEnvironment(environment);
        // No file of this name is written here; the wait below looks only for a new working
        // folder, not at this argument.
        program->start(BuiltProgramFolder() + QStringLiteral("/mmsloom"),
                       {path(QStringLiteral("ignored.tms"))});
        // A failed start is recorded but the method goes on; the wait below then times out and the
        // method returns an empty string.
        EXPECT_TRUE(program->waitForStarted(10000)) << program->errorString().toStdString();
        QString folder;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString& name : workFolders())
                    if (!before.contains(name) &&
                        QFile::exists(path(QStringLiteral("Editor/%1/smil.smil").arg(name))))
                        folder = path(QStringLiteral("Editor/%1/").arg(name));
                return !folder.isEmpty();
            },
            20000);
        // On a timeout the program's standard error is printed with the failure.
        EXPECT_FALSE(folder.isEmpty()) << program->readAllStandardError().toStdString();
        // The raw pointer stays valid because programs_ owns the process until TearDown, so
        // callers may kill the process through it.
        if (started)
            *started = program.get();
        programs_.push_back(std::move(program));
        return folder;
    }

    // A picture of noise, which JPEG cannot make small.
    QString noise(const QString& name, int width, int height) const {
        // Format_RGB32 expects the top byte to be 0xFF, hence the OR below; all the other bits are
        // random.
        QImage image(width, height, QImage::Format_RGB32);
        // A fixed seed gives the same noise on every run, so the package sizes in the 100K test
        // repeat from run to run.
        QRandomGenerator random(7);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, random.generate() | 0xFF000000u);
        const QString file = path(name);
        // The suffix of the name picks the image format. A failed save is recorded, but the path
        // is still returned.
        EXPECT_TRUE(image.save(file));
        return file;
    }

    // Returns an empty array when the file cannot be opened, so a missing file compares equal to
    // an empty one.
    static QByteArray fileBytes(const QString& file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // Owns each process that startMmsloom started, in start order, so programs_.back() is the most
    // recent one.
    std::vector<std::unique_ptr<QProcess>> programs_;
};

TEST_F(EditorFiles, TheClientsEditorAndTwoMmsloomKeepTheirOwnWork) {
    // The client's editor window has work when mmsloom starts.
    auto client = open();
    // open() without true makes the client's editor window, which hands its package back through
    // Content when it closes.
    doubleClickTemplate(*client, TFrameTemplate::ImgText);
    child<QPlainTextEdit>(*client, "MemoE1")->setPlainText(QStringLiteral("客户端的彩信"));
    // Saving the text slot writes id1_text.txt into the client's working folder, and the checks
    // below read that file.
    client->BtnTextSaveClick(TSlot::Text1);
    const QString clientFolder = client->document().workFolder();

    QProcess* first = nullptr;
    // The pointer is kept so the test can later kill this first mmsloom on its own.
    const QString firstFolder = startMmsloom(&first);
    const QString secondFolder = startMmsloom();
    ASSERT_FALSE(firstFolder.isEmpty());
    ASSERT_FALSE(secondFolder.isEmpty());
    // Each editor, whether the client's window or an mmsloom process, gets a folder of its own.
    EXPECT_NE(firstFolder, secondFolder);
    EXPECT_NE(firstFolder, clientFolder);
    // Neither start touched the client's work, nor the second the first's.
    EXPECT_EQ(FromAnsi(fileBytes(clientFolder + QStringLiteral("id1_text.txt"))),
              QStringLiteral("客户端的彩信"));
    // Kept so the test can show below that the client's "新建" leaves the first mmsloom's smil byte
    // for byte as it was.
    const QByteArray firstSmil = fileBytes(firstFolder + QStringLiteral("smil.smil"));
    EXPECT_FALSE(firstSmil.isEmpty());

    // "保存退出" still hands back the client's whole presentation.
    child<QPushButton>(*client, "BtnSave")->click();
    // If the dialog was not accepted, the prompter's last text is printed to show why.
    ASSERT_EQ(client->result(), QDialog::Accepted) << prompter.lastText().toStdString();
    // readPackage fails the test if the bytes in Content are not a readable package.
    const TTmsPackage package = readPackage(client->Content);
    ASSERT_NE(package.find(QStringLiteral("id1_text.txt")), nullptr);
    // The package entry holds the text in the same ToAnsi encoding used for the file in the
    // working folder.
    EXPECT_EQ(package.find(QStringLiteral("id1_text.txt"))->data, ToAnsi(QStringLiteral("客户端的彩信")));
    // A new presentation in the client empties its own folder only.
    child<QPushButton>(*client, "BtnNew")->click();
    EXPECT_EQ(fileBytes(firstFolder + QStringLiteral("smil.smil")), firstSmil);
    EXPECT_TRUE(QFile::exists(secondFolder + QStringLiteral("smil.smil")));

    // The first mmsloom dies: its folder stays until an editor starts, then
    // goes; the living editors keep theirs.
    first->kill();
    // At this point the process is gone, yet its folder is still there; nothing removes it at the
    // moment the program dies.
    ASSERT_TRUE(first->waitForFinished(5000));
    EXPECT_TRUE(QFileInfo::exists(firstFolder));
    // Opening another editor is what removes the folders of ended programs; the folders of editors
    // still running stay.
    auto next = open();
    EXPECT_FALSE(QFileInfo::exists(firstFolder));
    EXPECT_TRUE(QFile::exists(secondFolder + QStringLiteral("smil.smil")));
    EXPECT_TRUE(QFile::exists(clientFolder + QStringLiteral("smil.smil")));
    // The second mmsloom is still running, which is why its folder is kept.
    EXPECT_EQ(programs_.back()->state(), QProcess::Running);

    // An editor that ends takes its folder and lock with it.
    const QString nextFolder = next->document().workFolder();
    // Destroying the two editor windows must remove their folders, and the client's lock file as
    // well.
    next.reset();
    client.reset();
    EXPECT_FALSE(QFileInfo::exists(nextFolder));
    EXPECT_FALSE(QFileInfo::exists(clientFolder));
    EXPECT_FALSE(QFileInfo::exists(PathSlash(clientFolder, false) + QStringLiteral(".lock")));
    // Only the second mmsloom's folder is left under Editor/.
    EXPECT_EQ(workFolders(), QStringList{QDir(secondFolder).dirName()});
}

TEST_F(EditorFiles, MmsloomOpensAPackageItSavedAndSavesItAgainUnchanged) {
    auto editor = open(true);
    // The width is applied with the layout button before any frame exists, so the saved layout
    // carries 300.
    editor->properties()->widthEdit->setText(QStringLiteral("300"));
    editor->btnUpdLayOutClick();
    doubleClickTemplate(*editor, TFrameTemplate::ImgTextImg);
    child<QPlainTextEdit>(*editor, "MemoE1")->setPlainText(QStringLiteral("第一帧的文字"));
    // pick queues the path that the next file dialog returns.
    prompter.pick(picture(QStringLiteral("照片.png"), 120, 90));
    editor->ImageDblClick(TSlot::Img1);
    doubleClickTemplate(*editor, TFrameTemplate::ImgTonM);
    prompter.pick(wav(QStringLiteral("声音.wav")));
    child<QPushButton>(*editor, "BtnAudio")->click();
    prompter.pick(path(QStringLiteral("原来的.tms")));
    child<QPushButton>(*editor, "BtnSave")->click();
    const QByteArray saved = readFile(QStringLiteral("原来的.tms"));
    ASSERT_FALSE(saved.isEmpty()) << prompter.lastText().toStdString();
    // After "新建" the width field is set to 240, so the open below must restore 300 from the
    // package rather than keep the field's value.
    child<QPushButton>(*editor, "BtnNew")->click();
    ASSERT_EQ(editor->document().frameCount(), 0);
    editor->properties()->widthEdit->setText(QStringLiteral("240"));

    prompter.pick(path(QStringLiteral("原来的.tms")));
    child<QPushButton>(*editor, "BtnOpen")->click();
    ASSERT_EQ(editor->document().frameCount(), 2) << prompter.lastText().toStdString();
    EXPECT_EQ(editor->document().frameTemplate(0), TFrameTemplate::ImgTextImg);
    EXPECT_EQ(editor->document().frameTemplate(1), TFrameTemplate::ImgTonM);
    EXPECT_EQ(editor->document().currentFrame(), 0);
    EXPECT_EQ(child<QPlainTextEdit>(*editor, "MemoE1")->toPlainText(), QStringLiteral("第一帧的文字"));
    EXPECT_EQ(editor->properties()->widthEdit->text(), QStringLiteral("300"));
    EXPECT_EQ(editor->document().rootWidth(), 300);
    // Right after opening, the document counts as saved.
    EXPECT_TRUE(editor->document().hasSave());
    // Saved again without a change: the same bytes.
    prompter.pick(path(QStringLiteral("再存.tms")));
    child<QPushButton>(*editor, "BtnSave")->click();
    // The bytes are identical: opening and saving again loses nothing and reorders nothing.
    EXPECT_EQ(readFile(QStringLiteral("再存.tms")), saved);
    // And it edits on: a new frame gets a number no region uses yet.
    doubleClickTemplate(*editor, TFrameTemplate::ImgText);
    EXPECT_EQ(editor->document().frameCount(), 3);
    // Adding a frame clears hasSave, and that is what makes "打开" ask below.
    EXPECT_FALSE(editor->document().hasSave());

    // Unsaved work: "打开" asks first, and Cancel keeps everything.
    const int asked = static_cast<int>(prompter.messages.size());
    prompter.answer(TAnswer::Cancel);
    child<QPushButton>(*editor, "BtnOpen")->click();
    ASSERT_EQ(static_cast<int>(prompter.messages.size()), asked + 1);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("你要保存文件吗"));
    // After Cancel all three frames remain.
    EXPECT_EQ(editor->document().frameCount(), 3);
}

TEST_F(EditorFiles, PackagesTheEditorDidNotMakeAreRefusedAndChangeNothing) {
    auto editor = open(true);
    doubleClickTemplate(*editor, TFrameTemplate::ImgText);
    prompter.pick(path(QStringLiteral("mine.tms")));
    child<QPushButton>(*editor, "BtnSave")->click();
    // The smil of this saved one-frame presentation is what every refused open below must leave
    // unchanged.
    const QString smil = editor->document().smilText();

    QByteArray foreignSmil;
    // The package is well formed, but its smil was not written by the editor: it has a region
    // named Image.
    AppendTmsEntry(foreignSmil, QStringLiteral("smil.smil"),
                   "<smil><head><layout><root-layout width=\"176\" height=\"144\"/>"
                   "<region id=\"Image\" left=\"0\" top=\"0\"/></layout></head>"
                   "<body><par dur=\"5s\"><img region=\"Image\" src=\"a.jpg\"/></par></body></smil>");
    AppendTmsEntry(foreignSmil, QStringLiteral("a.jpg"), "jpeg");
    QByteArray missingFile = readFile(QStringLiteral("mine.tms"));
    // Truncating at the last occurrence of id1_text.txt keeps only what comes before it, and the
    // open must report that file as missing.
    missingFile.truncate(missingFile.lastIndexOf("id1_text.txt"));
    QByteArray noSmil;
    // This package has a text entry but no smil.smil.
    AppendTmsEntry(noSmil, QStringLiteral("id1_text.txt"), "text");
    const struct {
        const char* name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"damaged", QByteArray("not a package at all"), "彩信文件已损坏"},
        {"no smil", noSmil, "没有smil.smil"},
        {"foreign layout", foreignSmil, "不是彩信编辑器保存的彩信"},
        {"file missing", missingFile, "缺少文件id1_text.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same other.tms.
        writeFile(QStringLiteral("other.tms"), c.bytes);
        prompter.pick(path(QStringLiteral("other.tms")));
        child<QPushButton>(*editor, "BtnOpen")->click();
        // The check uses contains rather than equality, so the message may carry more text around
        // the expected words.
        EXPECT_TRUE(prompter.lastText().contains(QString::fromUtf8(c.says)))
            << prompter.lastText().toStdString();
        EXPECT_EQ(editor->document().frameCount(), 1);
        EXPECT_EQ(editor->document().smilText(), smil);
        // A refused open also leaves the working folder's files in place.
        EXPECT_TRUE(QFile::exists(editor->document().workFolder() + QStringLiteral("id1_text.txt")));
    }
}

TEST_F(EditorFiles, ASaveOver100KSaysTheServerRefusesItAndOffersToShrink) {
    auto editor = open(true);
    // Noise does not compress. Two 240x160 pictures plus one 240x320 picture push the package over
    // kMmsServerLimit.
    doubleClickTemplate(*editor, TFrameTemplate::ImgImgImg);
    for (TSlot slot : {TSlot::Img1, TSlot::Img2}) {
        prompter.pick(noise(QStringLiteral("noise.png"), 240, 160));
        editor->ImageDblClick(slot);
    }
    doubleClickTemplate(*editor, TFrameTemplate::ImgImg);
    prompter.pick(noise(QStringLiteral("noise.png"), 240, 320));
    editor->ImageDblClick(TSlot::Img1);
    // The stored bytes let the test check that a save answered No changes nothing in the working
    // folder.
    const QByteArray picture = fileBytes(editor->document().workFolder() + QStringLiteral("id2_img1.jpg"));
    // This is a precondition: if the package were not over the limit, the rest of the test would
    // prove nothing.
    ASSERT_GT(editor->document().BuildPackage().size(), kMmsServerLimit);

    // The helper clears the messages so that messages[0] is this save's question. It returns the
    // written file's bytes, and the Cancel check relies on those being empty when nothing was
    // written.
    auto save = [&](const QString& name, TAnswer answer) {
        prompter.messages.clear();
        prompter.pick(path(name));
        prompter.answer(answer);
        child<QPushButton>(*editor, "BtnSave")->click();
        return readFile(name);
    };
    // Cancel: nothing is written.
    EXPECT_TRUE(save(QStringLiteral("cancel.tms"), TAnswer::Cancel).isEmpty());
    // Exactly one message appears, the question, with no success message after it.
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_TRUE(prompter.messages[0].text.contains(QStringLiteral(",超过100K,服务器会拒绝发送。")))
        << prompter.messages[0].text.toStdString();
    EXPECT_TRUE(prompter.messages[0].text.contains(QStringLiteral("是否压缩图片")));
    // No: saved as it is, and the message never says "保存成功".
    const QByteArray asItIs = save(QStringLiteral("as-is.tms"), TAnswer::No);
    EXPECT_GT(asItIs.size(), kMmsServerLimit);
    // The expected text is built from PackageSizeText of the size actually written.
    EXPECT_EQ(prompter.lastText(), QStringLiteral("已保存,但") + PackageSizeText(asItIs.size()) +
                                       QStringLiteral(",超过100K,服务器会拒绝发送"));
    EXPECT_EQ(fileBytes(editor->document().workFolder() + QStringLiteral("id2_img1.jpg")), picture);
    // Yes: the pictures shrink until the package fits.
    const QByteArray shrunk = save(QStringLiteral("shrunk.tms"), TAnswer::Yes);
    EXPECT_GT(shrunk.size(), 0);
    EXPECT_LE(shrunk.size(), kMmsServerLimit);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("图片已压缩。保存成功, ") + PackageSizeText(shrunk.size()));
    const TTmsPackage package = readPackage(shrunk);
    // Each picture must still decode after shrinking.
    for (const char* name : {"id1_img1.jpg", "id1_img2.jpg", "id2_img1.jpg"}) {
        ASSERT_NE(package.find(QLatin1String(name)), nullptr) << name;
        EXPECT_FALSE(QImage::fromData(package.find(QLatin1String(name))->data).isNull()) << name;
    }

    // A sound no shrinking can help: still over, and the message says so.
    prompter.pick(wav(QStringLiteral("long.wav"), 60000));
    child<QPushButton>(*editor, "BtnAudio")->click();
    EXPECT_GT(save(QStringLiteral("sound.tms"), TAnswer::Yes).size(), kMmsServerLimit);
    // The pictures are still shrunk, but the message continues with "已保存,但" instead of reporting
    // success.
    EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("图片已压缩。已保存,但")))
        << prompter.lastText().toStdString();

    // The client's "保存退出" asks as well; Cancel keeps the window open.
    auto client = open();
    doubleClickTemplate(*client, TFrameTemplate::ImgImg);
    // The client reuses long.wav, which the step above wrote into the program folder.
    prompter.pick(path(QStringLiteral("long.wav")));
    child<QPushButton>(*client, "BtnAudio")->click();
    prompter.answer(TAnswer::Cancel);
    child<QPushButton>(*client, "BtnSave")->click();
    // After Cancel the dialog is not accepted and no package is handed back.
    EXPECT_NE(client->result(), QDialog::Accepted);
    EXPECT_TRUE(client->Content.isEmpty());
}

TEST_F(EditorFiles, MediaFilesOverTheCapAreRefusedWithAMessage) {
    auto editor = open(true);
    doubleClickTemplate(*editor, TFrameTemplate::ImgTextImg);
    const QString folder = editor->document().workFolder();
    // The placeholder picture, smil and text are the baseline that every refused file below must
    // leave as it was.
    const QByteArray placeholder = fileBytes(folder + QStringLiteral("id1_img1.jpg"));
    const QString smil = editor->document().smilText();
    // Files one byte over the cap, made without writing their bytes.
    auto huge = [&](const QString& name) {
        QFile file(path(name));
        // One byte over kMaxMediaFileSize is the smallest size that must be refused.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(kMaxMediaFileSize + 1));
        return path(name);
    };
    const struct {
        const char* name;
        QString file;
        std::function<void()> pick;
    } cases[] = {
        {"picture", huge(QStringLiteral("巨大.jpg")), [&] { editor->ImageDblClick(TSlot::Img1); }},
        {"sound", huge(QStringLiteral("巨大.wav")),
         [&] { child<QPushButton>(*editor, "BtnAudio")->click(); }},
        {"text", huge(QStringLiteral("巨大.txt")), [&] { editor->BtnTextOpenClick(TSlot::Text1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.pick(c.file);
        // Each case picks the huge file and then triggers that slot's own open action.
        c.pick();
        EXPECT_TRUE(prompter.lastText().contains(QStringLiteral("太大")))
            << prompter.lastText().toStdString();
        // The message names the cap as 10.0MB.
        EXPECT_TRUE(prompter.lastText().contains(QStringLiteral("不能大于10.0MB")));
    }
    EXPECT_EQ(fileBytes(folder + QStringLiteral("id1_img1.jpg")), placeholder);
    // A refused sound must not leave an audio element in the smil.
    EXPECT_EQ(editor->document().smilText(), smil) << "no sound element without its file";
    EXPECT_EQ(child<QPlainTextEdit>(*editor, "MemoE1")->toPlainText(), QStringLiteral("替换此处内容"));

    // The video slot and the package builder refuse such a file the same way.
    doubleClickTemplate(*editor, TFrameTemplate::ImgVideo);
    // The video slot needs an ImgVideo frame, so one is added first.
    prompter.pick(huge(QStringLiteral("巨大.mp4")));
    editor->PanelVideoDblClick();
    EXPECT_TRUE(prompter.lastText().contains(QStringLiteral("太大")));
    // No mp4 is copied into the working folder.
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.mp4")}, QDir::Files).isEmpty());
    // BuildTmsFromFiles applies the same cap and throws TFileError.
    EXPECT_THROW(BuildTmsFromFiles({path(QStringLiteral("巨大.txt"))}), TFileError);
}

} // namespace

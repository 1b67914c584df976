// The editor window's handlers that take files in and write them out:
// pictures, video and sound with the player, packages saved, opened and
// previewed; and the two ways the window is started.
#include "mms/ui/frmmaineditor.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/prompter.h"
#include "common/ui/appearance.h"
#include "common/ui/dialogprompter.h"
#include "mms/preview.h"
#include "mms/tmspackage.h"
#include "mms/ui/editorcanvas.h"
#include "mms/ui/editorproperties.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QUrl>

namespace {

// Both prefixes are put before any player error by playerFailed, so the message warns that an
// unplayable file may still be valid for the phone.
const QString kVideoErrorPrefix =
    QStringLiteral("以下错误仅供参考,有的视频格式本编辑器不支持，但手机支持，如rm\r\n");
const QString kAudioErrorPrefix =
    QStringLiteral("以下错误仅供参考,有的音频格式本编辑器不支持，但手机支持\r\n");
// Used for both open and save dialogs; askPackageFile adds the .tms suffix when the typed name has
// none.
const QString kPackageFilter = QStringLiteral("TMS(*.tms)");
// mmsloom stores imported pictures with this quality.
constexpr int kStandaloneQuality = 90;

} // namespace

// ---- Pictures, video and sound ----

void TFrmMainEditor::ImageDblClick(TSlot slot) {
    RunUserAction([this, slot] {
        // Only a visible picture slot takes a picture; other slots and hidden slots ignore the
        // double-click.
        if (!canvas_->isSlotVisible(slot) || (slot != TSlot::Img1 && slot != TSlot::Img2))
            return;
        // Standalone mode uses the fixed quality; otherwise the quality field's text is converted,
        // since that field is hidden in standalone mode.
        const int quality =
            options_.standalone ? kStandaloneQuality : ImageQuality(properties_->qualityText());
        const QString file = Prompter().openFileName(
            QStringLiteral("打开图片"), QString(),
            QStringLiteral("图片文件(*.jpg *.jpeg *.gif *.png *.bmp);;所有文件(*.*)"));
        if (file.isEmpty())
            return;
        // Memo edits are written to the document first, because redrawing the frame would refill
        // the memos from it.
        saveVisibleTexts();
        // The document may ask a yes/no/cancel question through the callback; a false result
        // leaves the saved flag and the canvas untouched.
        if (!document_->SetRegionImage(canvas_->slotState(slot).regionId, file, quality,
                                       [](const QString& question) { return AskYesNoCancel(question); }))
            return;
        document_->setHasSave(false);
        showFrameKeepingField();
    });
}

void TFrmMainEditor::PanelVideoDblClick() {
    RunUserAction([this] {
        if (!canvas_->isSlotVisible(TSlot::Video))
            return;
        // The video slot redraws the frame afterwards because the canvas shows the chosen video,
        // whereas audio has no slot.
        takeMedia(
            QStringLiteral("打开视频"), [this](const QString& file) { document_->SetRegionVideo(file); },
            true, kVideoErrorPrefix);
    });
}

void TFrmMainEditor::BtnAudioClick() {
    RunUserAction([this] {
        // Audio needs a current frame (index 0 or more) and the enabled audio button set by
        // setSoundButtons.
        if (document_->currentFrame() < 0 || !audioButton_->isEnabled())
            return;
        takeMedia(
            QStringLiteral("打开音频"), [this](const QString& file) { document_->SetFrameAudio(file); },
            false, kAudioErrorPrefix);
    });
}

// The player is closed before put so no media file is held open while the document takes the new
// one; after the SMIL text is refreshed it is closed again and the new file played, so a format
// error appears beside the player with the given prefix.
void TFrmMainEditor::takeMedia(const QString& caption, const std::function<void(const QString&)>& put,
                               bool redrawFrame, const QString& errorPrefix) {
    const QString file = Prompter().openFileName(caption, QString(), QStringLiteral("所有文件(*.*)"));
    if (file.isEmpty())
        return;
    closePlayer();
    put(file);
    document_->setHasSave(false);
    refreshSmil();
    if (redrawFrame)
        showFrameKeepingField();
    closePlayer();
    playFile(file, errorPrefix);
}

void TFrmMainEditor::showFrameKeepingField() {
    // The current slot is remembered before ShowCurrentFrame redraws the canvas, and its fields
    // are refilled only if that slot is still visible.
    const TSlot current = curctl_;
    ShowCurrentFrame();
    if (current != TSlot::None && canvas_->isSlotVisible(current))
        fillRegionFields(current);
}

void TFrmMainEditor::BtnAudioClearClick() {
    RunUserAction([this] {
        // A false result means nothing changed, so the saved flag stays as it was.
        if (!document_->ClearFrameAudio())
            return;
        document_->setHasSave(false);
        refreshSmil();
        closePlayer();
        showPlayer(false);
    });
}

void TFrmMainEditor::setSoundButtons(bool enabled) {
    audioButton_->setEnabled(enabled);
    audioClearButton_->setEnabled(enabled);
}

void TFrmMainEditor::showPlayer(bool shown) {
    playerPanel_->setVisible(shown);
    if (!shown)
        playerMessage_->hide();
}

void TFrmMainEditor::closePlayer() {
    player_->stop();
    // Clearing the source after stopping releases the file the player had open.
    player_->setSource(QUrl());
}

void TFrmMainEditor::playFile(const QString& file, const QString& errorPrefix) {
    playerPrefix_ = errorPrefix;
    playerMessage_->hide();
    showPlayer(true);
    player_->setSource(QUrl::fromLocalFile(file));
    player_->play();
}

void TFrmMainEditor::playerFailed(const QString& errorText) {
    // Shown beside the player, never as a box: editing goes on and the file
    // stays in the presentation.
    const QString text = playerPrefix_ + (errorText.isEmpty() ? QStringLiteral("无法播放") : errorText);
    // An empty error becomes 无法播放; the label shows the trimmed text while the tooltip keeps it
    // whole.
    playerMessage_->setText(text.trimmed());
    playerMessage_->setToolTip(text);
    playerMessage_->show();
}
// ---- Packages ----

QString TFrmMainEditor::askPackageFile() {
    QString file = Prompter().saveFileName(QStringLiteral("保存"), QString(), kPackageFilter);
    // "pkg" becomes "pkg.tms", while any name that already has a suffix is kept.
    if (!file.isEmpty() && QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".tms");
    return file;
}

// Returns false to stop the caller on Cancel, or on Yes when no file is chosen or saving fails; No
// returns true without saving.
bool TFrmMainEditor::offerToSave() {
    if (document_->hasSave())
        return true;
    const TAnswer answer = AskYesNoCancel(QStringLiteral("你要保存文件吗"));
    if (answer == TAnswer::Cancel)
        return false;
    if (answer == TAnswer::Yes) {
        const QString file = askPackageFile();
        if (file.isEmpty() || !SavePackage(file, true))
            return false;
    }
    return true;
}

TFrmMainEditor::TSizeChoice TFrmMainEditor::askAboutSize() {
    // The whole package is built just to measure it; at or under the limit the user is not asked.
    // ShrinkPictures can throw, which SavePackage catches.
    const qint64 size = document_->BuildPackage().size();
    if (size <= kMmsServerLimit)
        return TSizeChoice::Keep;
    const TAnswer answer = AskYesNoCancel(
        PackageSizeText(size) + QStringLiteral(",超过100K,服务器会拒绝发送。\n是否压缩图片以减小彩信?\n") +
        QStringLiteral("(是:压缩图片后保存;否:按原样保存;取消:不保存)"));
    if (answer == TAnswer::Cancel)
        return TSizeChoice::Cancel;
    if (answer == TAnswer::No)
        return TSizeChoice::Keep;
    document_->ShrinkPictures(kMmsServerLimit);
    return TSizeChoice::Shrunk;
}

// An empty target keeps the package bytes in Content instead of a file; showSize adds the success
// message, and checkSize offers to shrink an oversized package.
bool TFrmMainEditor::SavePackage(const QString& target, bool showSize, bool checkSize) {
    saveVisibleTexts();
    // No media file may stay open while the package reads them.
    const QUrl playing = player_->source();
    // The player source is restored after saving only if the player was shown with a file loaded;
    // it is not restarted.
    const bool reopen = isPlayerShown() && !playing.isEmpty();
    closePlayer();
    QByteArray package;
    QString error;
    TSizeChoice choice = TSizeChoice::Keep;
    if (checkSize) {
        try {
            choice = askAboutSize();
        } catch (const std::exception& failure) {
            error = ErrorText(failure);
        }
    }
    // The document is not saved when the size check threw or the user cancelled; a cancel with no
    // error returns false without a message.
    const bool saved =
        error.isEmpty() && choice != TSizeChoice::Cancel && document_->SavePackage(target, &package, &error);
    refreshSmil();
    // After shrinking, the frame is redrawn to show the new pictures instead of restoring the
    // player.
    if (choice == TSizeChoice::Shrunk) {
        showFrameKeepingField(); // the pictures changed
    } else if (reopen) {
        player_->setSource(playing);
    }
    if (!saved) {
        if (!error.isEmpty())
            ShowInfo(error);
        return false;
    }
    if (target.isEmpty())
        Content = package;
    const QString shrunk = choice == TSizeChoice::Shrunk ? QStringLiteral("图片已压缩。") : QString();
    // With checkSize, an oversized result is reported even when showSize is off.
    if (checkSize && package.size() > kMmsServerLimit)
        // Saved, but not something the server takes: never "保存成功".
        ShowInfo(shrunk + QStringLiteral("已保存,但") + PackageSizeText(package.size()) +
                 QStringLiteral(",超过100K,服务器会拒绝发送"));
    else if (showSize)
        ShowInfo(shrunk + QStringLiteral("保存成功, ") + PackageSizeText(package.size()));
    return true;
}

void TFrmMainEditor::BtnOpenClick() {
    RunUserAction([this] {
        saveVisibleTexts();
        if (!offerToSave())
            return;
        const QString file = Prompter().openFileName(QStringLiteral("打开"), QString(),
                                                     kPackageFilter + QStringLiteral(";;所有文件(*.*)"));
        if (file.isEmpty())
            return;
        // The current global fields are passed in and OpenPackage updates them by reference; the
        // show lambda applies them, lays out and draws the frame whether opening succeeds or
        // throws, and the exception then goes on to RunUserAction.
        TGlobalFields fields = properties_->globalFields();
        HideRegionEditors();
        // Whatever happened, the window shows the document as it now is.
        auto show = [this, &fields] {
            properties_->setGlobalFields(fields);
            refreshAfterLayout();
            ShowCurrentFrame();
        };
        try {
            document_->OpenPackage(file, fields);
        } catch (...) {
            show();
            throw;
        }
        show();
    });
}

void TFrmMainEditor::BtnViewClick() {
    RunUserAction([this] {
        // The preview copy is saved with no size question and no message, and the previewer starts
        // only if saving succeeded.
        const QString target = document_->previewPackagePath();
        if (SavePackage(target, false, false))
            StartPreview(options_.programFolder, target);
    });
}

void TFrmMainEditor::BtnOpenFolderClick() {
    // Failures are of no consequence here.
    QDesktopServices::openUrl(QUrl::fromLocalFile(document_->workFolder()));
}

void TFrmMainEditor::BtnSaveClick() {
    RunUserAction([this] {
        // Standalone mode saves to a chosen file and keeps the window open; embedded mode saves
        // into Content and closes the dialog as accepted.
        if (options_.standalone) {
            const QString file = askPackageFile();
            if (!file.isEmpty())
                SavePackage(file, true);
            return;
        }
        if (SavePackage(QString(), false))
            accept();
    });
}

bool RunMmsEditor(QWidget* owner, const QString& programFolder, QByteArray* content) {
    // The dialog is modal; content is written only when it was accepted and the pointer is
    // non-null.
    TFrmMainEditor editor({programFolder, false}, owner);
    if (editor.exec() != QDialog::Accepted)
        return false;
    if (content)
        *content = editor.Content;
    return true;
}

int RunMmsloom(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("彩信编辑器"));
    QApplication::setApplicationDisplayName(QStringLiteral("彩信编辑器"));
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 10));
    const QString folder = ProgramFolder();
    LoadQtTranslations(folder);
    SetIconTheme(folder);
    // The dialog prompter is installed for the application's run and removed after exec returns,
    // before it goes out of scope.
    TDialogPrompter prompter;
    SetPrompter(&prompter);
    // Arguments are not used.
    TFrmMainEditor window({folder, true});
    window.show();
    const int result = QApplication::exec();
    SetPrompter(nullptr);
    return result;
}

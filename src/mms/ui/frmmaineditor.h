#pragma once
// The MMS editor "彩信编辑器": a presentation is built slide by slide from
// the ten frame layouts (palette), its frames listed in the strip, the
// current frame drawn on the canvas, the global and region properties on
// the right, the document text on the "SMIL" tab and sound or video played
// by the media player. In the client it is a modal dialog whose "保存退出"
// hands the package back in Content; in mmsloom it is the main window,
// "保存" writes the package to a file and "打开" opens one it saved.
//
// Takes only what it needs from its host: the program folder (smil.tpl,
// the viewer MmsGlance, and Editor/ where the window works in a folder of
// its own, removed when the window goes).
#include "mms/smildocument.h"

#include <QByteArray>
#include <QDialog>
#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <optional>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TEditorCanvas;
class TFrameStrip;
class TPropertyPanel;
class TTemplatePalette;

struct TEditorOptions {
    QString programFolder;
    // mmsloom: "保存" writes a file and the window stays open; pictures
    // are stored with quality 90; no quality field.
    bool standalone = false;
};

class TFrmMainEditor : public QDialog {
    Q_OBJECT
public:
    explicit TFrmMainEditor(const TEditorOptions& options, QWidget* parent = nullptr);
    ~TFrmMainEditor() override;

    // The package "保存退出" handed back (client only).
    QByteArray Content;

    TSmilDocument& document() { return *document_; }
    TEditorCanvas* canvas() const { return canvas_; }
    TFrameStrip* strip() const { return strip_; }
    TPropertyPanel* properties() const { return properties_; }
    TTemplatePalette* palette() const { return palette_; }
    // The slot whose properties the panel shows.
    TSlot currentSlot() const { return curctl_; }
    // The template picture last clicked.
    std::optional<TFrameTemplate> currentTemplate() const { return curImg_; }
    bool isPlayerShown() const;
    QMediaPlayer* player() const { return player_; }
    // The last playback problem shown beside the player ("" when none).
    QString playerMessage() const;

    // Handlers, named after what they answer.
    void BtnNewClick();
    // mmsloom's "打开": a package it saved, after the offer to save unsaved work.
    void BtnOpenClick();
    void ImgSel(TFrameTemplate layout);
    void BtnAppendFrameClick(bool append);
    void GroupXClick(int position);
    void BtnDelFrameClick();
    void BtnMoveFrameClick(TMoveDirection direction);
    void BtnTextOpenClick(TSlot slot);
    void BtnTextSaveClick(TSlot slot);
    void SlotEnter(TSlot slot);
    void btnUpdLayOutClick();
    void BtnUpdXClick();
    void ImageDblClick(TSlot slot);
    void PanelVideoDblClick();
    void BtnAudioClick();
    void BtnAudioClearClick();
    void BtnViewClick();
    void BtnOpenFolderClick();
    void BtnSaveClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void NewPresentation();
    void saveVisibleTexts();
    void saveTextSlot(TSlot slot);
    void addFrame(TFramePlace where);
    void HideRegionEditors();
    void ShowCurrentFrame();
    void fillRegionFields(TSlot slot);
    // Shows the current frame again, the field being edited still filled in.
    void showFrameKeepingField();
    // Asks for a video or sound file, puts it into the presentation (put),
    // refreshes the window (redrawFrame: the frame too) and plays the file.
    void takeMedia(const QString& caption, const std::function<void(const QString&)>& put, bool redrawFrame,
                   const QString& errorPrefix);
    void refreshAfterLayout();
    void refreshSmil();
    void relabel();
    // Writes the package to target (none: into Content). With checkSize a
    // package over the server's 100K is offered to be shrunk first (or
    // saved as it is, or not at all); the message then says the server will
    // refuse it instead of "保存成功". showSize: "保存成功, 彩信大小:..".
    bool SavePackage(const QString& target, bool showSize, bool checkSize = true);
    enum class TSizeChoice { Keep, Shrunk, Cancel };
    TSizeChoice askAboutSize();
    // Unsaved work: asks whether to save it first ("你要保存文件吗"). False
    // when the operator cancelled or the save did not happen.
    bool offerToSave();
    QString askPackageFile();
    void setSoundButtons(bool enabled);
    void showPlayer(bool shown);
    void closePlayer();
    void playFile(const QString& file, const QString& errorPrefix);
    void playerFailed(const QString& errorText);

    TEditorOptions options_;
    std::unique_ptr<TSmilDocument> document_;
    std::optional<TFrameTemplate> curImg_;
    TSlot curctl_ = TSlot::None;
    QElapsedTimer tx_;
    QString playerPrefix_;

    TTemplatePalette* palette_;
    TFrameStrip* strip_;
    TEditorCanvas* canvas_;
    TPropertyPanel* properties_;
    QTabWidget* tabs_;
    QPlainTextEdit* smilMemo_;      // Memo1
    QPushButton* newButton_;        // BtnNew
    QPushButton* saveButton_;       // BtnSave
    QPushButton* audioButton_;      // BtnAudio
    QPushButton* audioClearButton_; // BtnAudioClear
    QPushButton* viewButton_;       // BtnView
    QPushButton* folderButton_;     // BtnOpenFolder
    QWidget* playerPanel_;          // MediaPlayer1
    QLabel* playerMessage_;         // LblPlayer
    QMediaPlayer* player_;
    QAudioOutput* audio_;
};

// Runs the editor modally on the program folder's working folder; true with
// the package in *content when it was closed with "保存退出".
bool RunMmsEditor(QWidget* owner, const QString& programFolder, QByteArray* content);

// mmsloom's start: the editor as the main window until it is closed.
int RunMmsloom(int argc, char** argv);

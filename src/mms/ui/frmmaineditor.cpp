/*
 * Builds and drives the MMS editor dialog. A TSmilDocument holds the presentation, and a template
 * palette, a frame strip, an editing canvas, a read-only SMIL tab and a TPropertyPanel are wired
 * to handlers, each run through RunUserAction. Handlers change the document first and then refresh
 * views: relabel redraws the strip, refreshSmil reloads the SMIL text, and ShowCurrentFrame
 * rebuilds the canvas for the current frame and starts its media. Text slots live in memo widgets
 * and are written to files in the work folder by saveVisibleTexts before steps that leave a frame
 * or rescale it. curctl_ records the slot whose region fields the panel shows.
 */
#include "mms/ui/frmmaineditor.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/prompter.h"
#include "common/text.h"
#include "common/textdecode.h"
#include "common/ui/named.h"
#include "mms/tmspackage.h"
#include "mms/ui/editorcanvas.h"
#include "mms/ui/editorparts.h"
#include "mms/ui/editorproperties.h"

#include <QApplication>
#include <QAudioOutput>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace {

// The picture a new picture region starts with.
QByteArray PlaceholderJpeg() {
    // A 160×120 light-grey picture with a grey frame and centred hint text, encoded in memory as
    // JPEG at quality 80.
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(QColor(0xE8, 0xE8, 0xE8));
    QPainter painter(&image);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(0, 0, image.width() - 1, image.height() - 1);
    QFont font = painter.font();
    font.setPixelSize(16);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("双击替换图片"));
    painter.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return jpeg;
}

// Makes a push button carrying an object name, so it can be found by that name.
QPushButton* Button(const QString& text, const char* name, QWidget* parent) {
    return Named(new QPushButton(text, parent), name);
}

} // namespace

TFrmMainEditor::TFrmMainEditor(const TEditorOptions& options, QWidget* parent)
    : QDialog(parent), options_(options) {
    setObjectName(QStringLiteral("FrmMainEditor"));
    setWindowTitle(QStringLiteral("彩信编辑器"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // An empty program folder is filled in before the document is built, since the document is
    // given that folder.
    if (options_.programFolder.isEmpty())
        options_.programFolder = ProgramFolder();
    document_ = std::make_unique<TSmilDocument>(options_.programFolder);
    document_->setPlaceholderPicture(PlaceholderJpeg());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    // Top bar.
    auto* top = new QHBoxLayout;
    newButton_ = Button(QStringLiteral("新建"), "BtnNew", this);
    // The standalone program saves and stays open; the client's label says it saves and leaves.
    saveButton_ =
        Button(options_.standalone ? QStringLiteral("保存") : QStringLiteral("保存退出"), "BtnSave", this);
    audioButton_ = Button(QStringLiteral("插入/更改音频"), "BtnAudio", this);
    audioClearButton_ = Button(QStringLiteral("清除音频"), "BtnAudioClear", this);
    viewButton_ = Button(QStringLiteral("预览"), "BtnView", this);
    folderButton_ = Button(QStringLiteral("打开编辑文件夹"), "BtnOpenFolder", this);
    playerPanel_ = Named(new QWidget(this), "MediaPlayer1");
    auto* playerLayout = new QHBoxLayout(playerPanel_);
    playerLayout->setContentsMargins(0, 0, 0, 0);
    playerLayout->setSpacing(1);
    auto* playButton = Button(QString(), "BtnPlay", playerPanel_);
    auto* pauseButton = Button(QString(), "BtnPause", playerPanel_);
    auto* stopButton = Button(QString(), "BtnStop", playerPanel_);
    playButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    pauseButton->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    stopButton->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    playButton->setToolTip(QStringLiteral("播放"));
    pauseButton->setToolTip(QStringLiteral("暂停"));
    stopButton->setToolTip(QStringLiteral("停止"));
    for (QPushButton* button : {playButton, pauseButton, stopButton}) {
        button->setFixedWidth(28);
        playerLayout->addWidget(button);
    }
    for (QPushButton* button : {newButton_, saveButton_, audioButton_, audioClearButton_})
        top->addWidget(button);
    top->addWidget(playerPanel_);
    top->addWidget(viewButton_);
    top->addWidget(folderButton_);
    // mmsloom opens the packages it saved; in the client the button is kept
    // for the window's shape and opens nothing.
    auto* openButton = Button(QStringLiteral("打开"), "BtnOpen", this);
    openButton->setVisible(options_.standalone);
    // In standalone mode Open goes right after New, at index 1; in the client it is appended at
    // the end, hidden and unconnected.
    if (options_.standalone)
        top->insertWidget(1, openButton);
    else
        top->addWidget(openButton);
    top->addStretch();
    layout->addLayout(top);
    // Stays hidden until the player reports an error.
    playerMessage_ = Named(new QLabel(this), "LblPlayer");
    playerMessage_->setStyleSheet(QStringLiteral("color: #B00000;"));
    playerMessage_->setWordWrap(true);
    playerMessage_->hide();
    layout->addWidget(playerMessage_);

    // Palette, tabs and properties side by side; the frame strip below.
    auto* middle = new QHBoxLayout;
    palette_ = new TTemplatePalette(this);
    middle->addWidget(palette_, 0, Qt::AlignTop);
    tabs_ = Named(new QTabWidget(this), "PageControl1");
    // The canvas and memo have no parent here; addTab reparents them to the tab widget.
    canvas_ = new TEditorCanvas;
    tabs_->addTab(canvas_, QStringLiteral("编辑"));
    smilMemo_ = Named(new QPlainTextEdit, "Memo1");
    smilMemo_->setReadOnly(true);
    smilMemo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    tabs_->addTab(smilMemo_, QStringLiteral("SMIL"));
    auto* centre = new QVBoxLayout;
    centre->addWidget(tabs_, 1);
    strip_ = new TFrameStrip(this);
    centre->addWidget(strip_);
    middle->addLayout(centre, 1);
    properties_ = new TPropertyPanel(options_.standalone, this);
    auto* propertyScroll = Named(new QScrollArea(this), "ScrollProperties");
    propertyScroll->setWidget(properties_);
    propertyScroll->setWidgetResizable(true);
    propertyScroll->setFrameShape(QFrame::NoFrame);
    propertyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The width is taken from the panel as built, plus 14 pixels. With the horizontal bar off, a
    // narrower area would cut the panel.
    propertyScroll->setFixedWidth(properties_->width() + 14);
    middle->addWidget(propertyScroll);
    layout->addLayout(middle, 1);

    // A single player serves both the audio and the video of the current frame, and video is drawn
    // in the canvas's video widget.
    player_ = new QMediaPlayer(this);
    audio_ = new QAudioOutput(this);
    player_->setAudioOutput(audio_);
    player_->setVideoOutput(canvas_->videoWidget());

    // The dialog has a fixed 752×562 size and is centred on the primary screen's available area.
    setFixedSize(752, 562);
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Wiring.
    connect(newButton_, &QPushButton::clicked, this, [this] { BtnNewClick(); });
    if (options_.standalone)
        connect(openButton, &QPushButton::clicked, this, [this] { BtnOpenClick(); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { BtnSaveClick(); });
    connect(audioButton_, &QPushButton::clicked, this, [this] { BtnAudioClick(); });
    connect(audioClearButton_, &QPushButton::clicked, this, [this] { BtnAudioClearClick(); });
    connect(viewButton_, &QPushButton::clicked, this, [this] { BtnViewClick(); });
    connect(folderButton_, &QPushButton::clicked, this, [this] { BtnOpenFolderClick(); });
    // Play, pause and stop act on the player directly, without a handler in between.
    connect(playButton, &QPushButton::clicked, player_, &QMediaPlayer::play);
    connect(pauseButton, &QPushButton::clicked, player_, &QMediaPlayer::pause);
    connect(stopButton, &QPushButton::clicked, player_, &QMediaPlayer::stop);
    connect(player_, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& text) { playerFailed(text); });
    connect(palette_, &TTemplatePalette::templateClicked, this,
            [this](TFrameTemplate chosen) { ImgSel(chosen); });
    connect(strip_->insertButton, &QPushButton::clicked, this, [this] { BtnAppendFrameClick(false); });
    connect(strip_->appendButton, &QPushButton::clicked, this, [this] { BtnAppendFrameClick(true); });
    connect(strip_->deleteButton, &QPushButton::clicked, this, [this] { BtnDelFrameClick(); });
    connect(strip_->forwardButton, &QPushButton::clicked, this,
            [this] { BtnMoveFrameClick(TMoveDirection::Forward); });
    connect(strip_->backButton, &QPushButton::clicked, this,
            [this] { BtnMoveFrameClick(TMoveDirection::Back); });
    connect(strip_, &TFrameStrip::frameClicked, this, [this](int position) { GroupXClick(position); });
    connect(canvas_, &TEditorCanvas::slotEntered, this, [this](TSlot slot) { SlotEnter(slot); });
    connect(canvas_, &TEditorCanvas::pictureDoubleClicked, this, [this](TSlot slot) { ImageDblClick(slot); });
    connect(canvas_, &TEditorCanvas::videoDoubleClicked, this, [this] { PanelVideoDblClick(); });
    connect(canvas_, &TEditorCanvas::textOpenClicked, this, [this](TSlot slot) { BtnTextOpenClick(slot); });
    connect(canvas_, &TEditorCanvas::textSaveRequested, this, [this](TSlot slot) { BtnTextSaveClick(slot); });
    connect(properties_->updateLayout, &QPushButton::clicked, this, [this] { btnUpdLayOutClick(); });
    connect(properties_->updateRegion, &QPushButton::clicked, this, [this] { BtnUpdXClick(); });
    // Changing the fit choice applies the region at once, through the same path as the update
    // button.
    connect(properties_, &TPropertyPanel::fitChosen, this, [this] { BtnUpdXClick(); });

    // The window opens on a fresh presentation built from the panel's default fields.
    NewPresentation();
}

TFrmMainEditor::~TFrmMainEditor() {
    // Stops playback before the player and its outputs are destroyed with the dialog.
    player_->stop();
}

bool TFrmMainEditor::isPlayerShown() const {
    return !playerPanel_->isHidden();
}

QString TFrmMainEditor::playerMessage() const {
    // Returns empty while the label is hidden, even if old text remains in it.
    return playerMessage_->isHidden() ? QString() : playerMessage_->text();
}

void TFrmMainEditor::keyPressEvent(QKeyEvent* event) {
    // Escape does not throw the work away; the window closes by its button.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- Presentation and frames ----

void TFrmMainEditor::NewPresentation() {
    // The current panel fields are given to the document and then written back to the panel after
    // it. If the document throws, the canvas, strip and SMIL are still refreshed to match its
    // state, and the error is passed on.
    RunUserAction([this] {
        curctl_ = TSlot::None;
        HideRegionEditors();
        TGlobalFields fields = properties_->globalFields();
        try {
            document_->NewPresentation(fields);
        } catch (...) {
            refreshAfterLayout();
            throw;
        }
        properties_->setGlobalFields(fields);
        refreshAfterLayout();
        showPlayer(false);
    });
}

void TFrmMainEditor::BtnNewClick() {
    RunUserAction([this] {
        // Texts are saved first so that offerToSave sees the latest edits. A new presentation
        // starts only when it returns true.
        saveVisibleTexts();
        if (offerToSave())
            NewPresentation();
    });
}

void TFrmMainEditor::ImgSel(TFrameTemplate layout) {
    RunUserAction([this, layout] {
        curImg_ = layout;
        palette_->select(layout);
        // Two clicks within the double-click interval, say at 0 and 300 ms with a 400 ms interval,
        // add a frame with this template. The frame goes after the current frame, or at the end
        // when there is none.
        const bool doubleClick = tx_.isValid() && tx_.elapsed() <= QApplication::doubleClickInterval();
        tx_.start();
        if (doubleClick) {
            tx_.invalidate(); // a third click starts a new pair
            saveVisibleTexts();
            addFrame(document_->currentFrame() >= 0 ? TFramePlace::AfterCurrent : TFramePlace::End);
        }
    });
}

void TFrmMainEditor::BtnAppendFrameClick(bool append) {
    RunUserAction([this, append] {
        saveVisibleTexts();
        // Without a chosen template, image-and-text is chosen and shown as selected.
        if (!curImg_) {
            curImg_ = TFrameTemplate::ImgText;
            palette_->select(*curImg_);
        }
        // With no current frame the new frame goes to the end either way; otherwise append puts it
        // after the current frame and insert puts it before.
        addFrame(document_->currentFrame() < 0 ? TFramePlace::End
                 : append                      ? TFramePlace::AfterCurrent
                                               : TFramePlace::BeforeCurrent);
    });
}

// Adds an empty frame and marks the document unsaved, then applies the template using the duration
// text and the fit index. The duration text is written back whether or not the template succeeds.
// On failure the frame box stays and the strip and SMIL are refreshed before the error is passed
// on.
void TFrmMainEditor::addFrame(TFramePlace where) {
    document_->AddFrameBox(where);
    document_->setHasSave(false);
    QString duration = properties_->durationEdit->text();
    try {
        document_->ApplyFrameTemplate(*curImg_, duration, properties_->fitChoice->currentIndex());
    } catch (...) {
        properties_->durationEdit->setText(duration);
        relabel();
        refreshSmil();
        throw;
    }
    properties_->durationEdit->setText(duration);
    relabel();
    HideRegionEditors();
    ShowCurrentFrame();
    refreshSmil();
}

void TFrmMainEditor::GroupXClick(int position) {
    RunUserAction([this, position] {
        // A position outside 0 to frameCount−1 is ignored. Texts are saved before switching,
        // because the memos belong to the frame being left.
        if (position < 0 || position >= document_->frameCount())
            return;
        saveVisibleTexts();
        document_->setCurrentFrame(position);
        relabel();
        HideRegionEditors();
        ShowCurrentFrame();
    });
}

void TFrmMainEditor::BtnDelFrameClick() {
    RunUserAction([this] {
        // Without a current frame nothing happens. After deletion, the frame the document now
        // marks as current is shown.
        if (document_->currentFrame() < 0)
            return;
        document_->DeleteFrame();
        relabel();
        HideRegionEditors();
        ShowCurrentFrame();
        refreshSmil();
    });
}

void TFrmMainEditor::BtnMoveFrameClick(TMoveDirection direction) {
    RunUserAction([this, direction] {
        if (document_->currentFrame() < 0)
            return;
        saveVisibleTexts();
        // Only the strip and SMIL are refreshed; the canvas is not rebuilt, since the frame's
        // contents stay the same.
        document_->MoveFrame(direction);
        relabel();
        refreshSmil();
    });
}

void TFrmMainEditor::relabel() {
    strip_->relabel(*document_, !options_.standalone);
}

void TFrmMainEditor::refreshSmil() {
    smilMemo_->setPlainText(document_->smilText());
}

void TFrmMainEditor::refreshAfterLayout() {
    const TGlobalFields fields = properties_->globalFields();
    // The canvas takes the document's root size and the background colour from the global fields.
    canvas_->setCanvas(document_->rootWidth(), document_->rootHeight(), ColorFromValue(fields.backColor));
    relabel();
    refreshSmil();
}

// ---- Showing the current frame ----

void TFrmMainEditor::HideRegionEditors() {
    // Empties the canvas slots, clears curctl_, closes the player, and disables the region panel
    // and sound buttons, so nothing refers to slots that are gone.
    canvas_->hideSlots();
    curctl_ = TSlot::None;
    closePlayer();
    properties_->regionPanel()->setEnabled(false);
    setSoundButtons(false);
    showPlayer(false);
}

void TFrmMainEditor::ShowCurrentFrame() {
    const int position = document_->currentFrame();
    if (position < 0)
        return;
    setSoundButtons(true);
    curctl_ = TSlot::None;
    canvas_->highlight(TSlot::None);
    const pugi::xml_node par = document_->FrameElementAt(position);
    // The region duration comes from the frame's par element dur attribute, shown in seconds via
    // DurationSeconds.
    properties_->regionDuration->setText(DurationSeconds(GetAttr(par, "dur")));
    canvas_->hideSlots();
    QStringList problems;
    // Problems found while building the frame are collected and shown together in one message at
    // the end.
    const TFrameView view = canvas_->showFrame(*document_, position, problems);
    const QString folder = document_->workFolder();
    if (view.hasVideo) {
        // A frame with video disables the sound buttons.
        setSoundButtons(false);
        if (!view.videoSrc.isEmpty())
            playFile(folder + view.videoSrc, QString());
    }
    // A frame's audio file is played when present. Otherwise the player is closed and hidden,
    // unless a video file was started.
    if (view.hasAudio && !view.audioSrc.isEmpty())
        playFile(folder + view.audioSrc, QString());
    else if (!view.hasVideo || view.videoSrc.isEmpty()) {
        closePlayer();
        showPlayer(false);
    }
    // The frame's first slot is entered so its region fields appear at once.
    if (view.firstSlot != TSlot::None)
        SlotEnter(view.firstSlot);
    if (!problems.isEmpty())
        ShowInfo(problems.join(QLatin1Char('\n')));
}

void TFrmMainEditor::SlotEnter(TSlot slot) {
    // Ignores no slot, the slot already shown, and hidden slots.
    if (slot == TSlot::None || slot == curctl_ || !canvas_->isSlotVisible(slot))
        return;
    fillRegionFields(slot);
}

// The panel's current region fields are the base, so fields not set here, such as duration, keep
// their text. Position and size become integer percentages of the root: a slot at x 60 in a
// 240-wide root gives 25.
void TFrmMainEditor::fillRegionFields(TSlot slot) {
    canvas_->highlight(slot);
    properties_->regionPanel()->setEnabled(true);
    curctl_ = slot;
    const QWidget* panel = canvas_->slotPanel(slot);
    const int tw = document_->rootWidth();
    const int th = document_->rootHeight();
    TRegionFields fields = properties_->regionFields();
    fields.left = QString::number(panel->x() * 100 / tw);
    fields.top = QString::number(panel->y() * 100 / th);
    fields.width = QString::number(panel->width() * 100 / tw);
    fields.height = QString::number(panel->height() * 100 / th);
    const TMediaKind kind = SlotKind(slot);
    // Text slots take their colours and font from the memo, picture slots white and black with
    // their fit index, and other slots their panel's colours. Non-picture slots pass −1 as the
    // fit.
    if (kind == TMediaKind::Text) {
        const QPlainTextEdit* memo = canvas_->memo(slot);
        properties_->setRegionKind(kind, memo->palette().color(QPalette::Base), memo->font(),
                                   memo->palette().color(QPalette::Text), -1);
    } else if (kind == TMediaKind::Img) {
        properties_->setRegionKind(kind, Qt::white, properties_->font(), Qt::black,
                                   canvas_->pictureView(slot)->fitIndex());
        fields.fitIndex = canvas_->pictureView(slot)->fitIndex();
    } else {
        properties_->setRegionKind(kind, panel->palette().color(QPalette::Window), panel->font(),
                                   panel->palette().color(QPalette::WindowText), -1);
    }
    properties_->setRegionFields(fields);
}

// ---- Text slots ----

void TFrmMainEditor::saveTextSlot(TSlot slot) {
    const TSlotState& state = canvas_->slotState(slot);
    // A slot without a file does nothing. A name that fails IsPlainFileName is refused before any
    // path is built from it.
    if (state.src.isEmpty())
        return;
    if (!IsPlainFileName(state.src))
        throw TTextError(QStringLiteral("文件名无效:%1").arg(state.src));
    const QString path = document_->workFolder() + state.src;
    // The memo's lines, each break written as CR LF.
    QString text = canvas_->memo(slot)->toPlainText();
    // A memo holding a then b on two lines is written as a, CR LF, b.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QFile current(path);
    // Unchanged text leaves the file (and the saved state) alone.
    if (current.open(QIODevice::ReadOnly) && current.readAll() == ToAnsi(text))
        return;
    current.close();
    WriteTextFile(text, path);
    // Only a real write marks the document unsaved.
    document_->setHasSave(false);
}

void TFrmMainEditor::saveVisibleTexts() {
    // Only slots visible on the canvas have memos to save.
    for (TSlot slot : canvas_->visibleTextSlots())
        saveTextSlot(slot);
}

void TFrmMainEditor::BtnTextOpenClick(TSlot slot) {
    RunUserAction([this, slot] {
        // Hidden slots and a cancelled dialog are ignored. The file's size is checked before it is
        // read.
        if (!canvas_->isSlotVisible(slot))
            return;
        const QString file = Prompter().openFileName(QStringLiteral("打开"), QString(),
                                                     QStringLiteral("文本文件(*.txt);;所有文件(*.*)"));
        if (file.isEmpty())
            return;
        CheckMediaFileSize(file);
        QFile source(file);
        if (!source.open(QIODevice::ReadOnly))
            throw TFileError(QStringLiteral("无法打开文件 %1: %2").arg(file, source.errorString()));
        // The decoded text replaces the memo and is written to the slot's file at once.
        canvas_->memo(slot)->setPlainText(DecodeTextFile(source.readAll()));
        saveTextSlot(slot);
    });
}

void TFrmMainEditor::BtnTextSaveClick(TSlot slot) {
    RunUserAction([this, slot] {
        // Only a slot visible on the canvas is saved.
        if (canvas_->isSlotVisible(slot))
            saveTextSlot(slot);
    });
}

// ---- Properties ----

void TFrmMainEditor::btnUpdLayOutClick() {
    RunUserAction([this] {
        saveVisibleTexts();
        TGlobalFields fields = properties_->globalFields();
        try {
            // Panel fields are written back after RescaleLayout on both paths. On success the
            // region editors close and the frame is rebuilt at the new scale.
            document_->RescaleLayout(fields);
        } catch (...) {
            properties_->setGlobalFields(fields);
            refreshAfterLayout();
            throw;
        }
        properties_->setGlobalFields(fields);
        refreshAfterLayout();
        HideRegionEditors();
        ShowCurrentFrame();
    });
}

void TFrmMainEditor::BtnUpdXClick() {
    RunUserAction([this] {
        // Needs both a current frame and a current slot.
        if (document_->currentFrame() < 0 || curctl_ == TSlot::None)
            return;
        saveVisibleTexts();
        // The slot is kept because ShowCurrentFrame resets curctl_ and then enters the frame's
        // first slot.
        const TSlot slot = curctl_;
        TRegionFields fields = properties_->regionFields();
        // A picture with no fit chosen (−1) is given fit 0.
        if (SlotKind(slot) == TMediaKind::Img && fields.fitIndex < 0)
            fields.fitIndex = 0;
        document_->UpdateRegion(slot, canvas_->slotState(slot).regionId, fields);
        refreshSmil();
        ShowCurrentFrame();
        // After the rebuild, the same slot is selected again if it is still visible, rather than
        // the frame's first slot.
        if (canvas_->isSlotVisible(slot)) {
            fillRegionFields(slot);
        }
    });
}

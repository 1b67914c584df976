/*
 * Implements the viewer window. openPackage reads a .tms package into package_ and parses it into
 * show_, and showSlide hands one slide to a TSlideCanvas that paints each item clipped to its
 * rectangle. While playing_ is set, each showSlide starts a single-shot timer for that slide's
 * duration. timerFired then moves to the next slide, or stops at the last one. A slide's first
 * sound is written into a temporary folder and played by a QMediaPlayer made on first use. Parse
 * problems from the show stay in the status line, and sound failures are added to them in red.
 */
#include "mms/ui/frmglance.h"

#include "common/files.h"
#include "common/text.h"
#include "common/textdecode.h"
#include "common/ui/appearance.h"
#include "common/ui/named.h"

#include <QApplication>
#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <map>

namespace {

// Turns a packed colour value into a QColor, with any negative value meaning "no colour" and
// giving the fallback. The low byte is red, the next green and the third blue, so 0x0000FF gives
// pure red and 0xFF0000 pure blue.
QColor ColorOf(TColorValue value, const QColor& fallback) {
    if (value < 0)
        return fallback;
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

} // namespace

// Draws one slide at the root layout's size.
class TSlideCanvas : public QWidget {
public:
    // The canvas starts at the window's chosen size; setSlide later fixes it to the show's root
    // size.
    explicit TSlideCanvas(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("PanelSlide")); }

    // Both pointers point into the window's show_, which is why openPackage passes a null show
    // before it replaces show_. A null show also keeps the previous fixed size.
    void setSlide(const TSlideShow* show, const TSlide* slide) {
        if (!show)
            pictures_.clear(); // a new package: its entries may reuse old addresses
        show_ = show;
        slide_ = slide;
        if (show)
            setFixedSize(show->width, show->height);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // With a show, the whole canvas takes the root background (white when unset); without one
        // it takes the widget's window colour.
        painter.fillRect(rect(), show_ ? ColorOf(show_->backColor, Qt::white) : palette().window().color());
        if (!show_ || !slide_)
            return;
        for (const TSlideItem& item : slide_->items)
            drawItem(painter, item);
    }

private:
    // Decodes each entry's picture once and keeps it, so repaints during playback do not decode
    // again. A failed decode is kept too, as a null image.
    const QImage& picture(const TTmsEntry* entry) {
        auto found = pictures_.find(entry);
        if (found == pictures_.end())
            found = pictures_.emplace(entry, QImage::fromData(entry->data)).first;
        return found->second;
    }

    // Box for content that cannot be drawn: a fill, a grey frame inside the box's last pixel, and
    // wrapped centred text with a 4-pixel margin.
    void drawNote(QPainter& painter, const QRect& box, const QString& text, const QColor& back) {
        painter.fillRect(box, back);
        painter.setPen(QColor(0x60, 0x60, 0x60));
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        painter.drawText(box.adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, text);
    }

    // An empty rectangle draws nothing. Otherwise the item is clipped to its box and the painter
    // state is restored afterwards, so fonts, pens and clips do not leak into the next item. A
    // missing entry gives a note, text and pictures are drawn, and anything else gets a dark note.
    void drawItem(QPainter& painter, const TSlideItem& item) {
        const QRect box = item.rect;
        if (box.isEmpty())
            return;
        painter.save();
        painter.setClipRect(box);
        // Only a non-negative colour fills; otherwise the slide background shows through.
        if (item.backColor >= 0)
            painter.fillRect(box, ColorOf(item.backColor, Qt::white));
        if (!item.entry) {
            drawNote(painter, box, QStringLiteral("缺少文件:%1").arg(item.src), QColor(0xF4, 0xE4, 0xE4));
        } else if (item.kind == TMediaKind::Text) {
            QFont font = painter.font();
            if (!item.fontFamily.isEmpty())
                font.setFamily(item.fontFamily);
            // Sizes outside 1 to 200 fall back to 9 points, so both 0 and 500 give 9.
            font.setPointSize(item.fontSize > 0 && item.fontSize <= 200 ? item.fontSize : 9);
            font.setItalic(item.italic);
            font.setBold(item.bold);
            painter.setFont(font);
            painter.setPen(ColorOf(item.textColor, Qt::black));
            painter.drawText(box.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                             DecodeTextFile(item.entry->data));
        } else if (item.kind == TMediaKind::Img) {
            const QImage& image = picture(item.entry);
            if (image.isNull()) {
                drawNote(painter, box, QStringLiteral("无法显示图片:%1").arg(item.src),
                         QColor(0xF4, 0xE4, 0xE4));
            } else if (item.fit == QLatin1String("fill")) {
                painter.drawImage(box, image);
            } else if (item.fit == QLatin1String("scroll") || item.fit == QLatin1String("hidden")) {
                // scroll and hidden draw the picture at natural size from the box's top-left, and
                // the clip cuts off whatever overhangs.
                painter.drawImage(box.topLeft(), image);
            } else {
                // meet, and what phones leave out: the whole picture, kept in
                // proportion and centred.
                TRectEdges edges{box.left(), box.top(), box.left() + box.width(), box.top() + box.height()};
                FitMeetRect(edges, QStringLiteral("meet"), image.width(), image.height());
                painter.drawImage(
                    QRect(edges.left, edges.top, edges.right - edges.left, edges.bottom - edges.top), image);
            }
        } else {
            drawNote(painter, box, QStringLiteral("视频:%1").arg(item.src), QColor(0x30, 0x30, 0x30));
        }
        painter.restore();
    }

    const TSlideShow* show_ = nullptr;
    const TSlide* slide_ = nullptr;
    // Decoded pictures keyed by entry address; emptied whenever a null show is set.
    std::map<const TTmsEntry*, QImage> pictures_;
};

// The canvas starts at 240×320 until a package sets the root size. The timer is single-shot
// because showSlide restarts it for each slide with that slide's own duration. The closing
// updateControls disables the buttons, since there are no slides yet.
TFrmGlance::TFrmGlance(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FrmGlance"));
    setWindowTitle(QStringLiteral("彩信预览"));
    auto* layout = new QVBoxLayout(this);
    canvas_ = new TSlideCanvas(this);
    canvas_->setFixedSize(240, 320);
    layout->addWidget(canvas_, 0, Qt::AlignHCenter);
    position_ = Named(new QLabel(this), "LblPosition");
    position_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(position_);
    auto* buttons = new QHBoxLayout;
    prevButton_ = Named(new QPushButton(QStringLiteral("上一帧"), this), "BtnPrev");
    playButton_ = Named(new QPushButton(QStringLiteral("暂停"), this), "BtnPlay");
    nextButton_ = Named(new QPushButton(QStringLiteral("下一帧"), this), "BtnNext");
    buttons->addWidget(prevButton_);
    buttons->addWidget(playButton_);
    buttons->addWidget(nextButton_);
    layout->addLayout(buttons);
    status_ = Named(new QLabel(this), "LblStatus");
    status_->setWordWrap(true);
    status_->setMinimumWidth(240);
    layout->addWidget(status_);
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);

    connect(prevButton_, &QPushButton::clicked, this, [this] { BtnPrevClick(); });
    connect(playButton_, &QPushButton::clicked, this, [this] { BtnPlayClick(); });
    connect(nextButton_, &QPushButton::clicked, this, [this] { BtnNextClick(); });
    connect(timer_, &QTimer::timeout, this, &TFrmGlance::timerFired);
    updateControls();
}

// Stops the sound before the player and the temporary folder go away with the window.
TFrmGlance::~TFrmGlance() {
    stopSound();
}

QString TFrmGlance::statusText() const {
    return status_->text();
}

// An error colours the text red; otherwise the style sheet is cleared back to the default.
void TFrmGlance::setStatus(const QString& text, bool error) {
    status_->setText(text);
    status_->setStyleSheet(error ? QStringLiteral("color: #C00000;") : QString());
    // A long text wraps onto more lines: the window grows so none is cut off.
    if (layout()) {
        // Activating first makes sizeHint reflect the new text. The window only grows here and
        // never shrinks.
        layout()->activate();
        if (height() < sizeHint().height())
            adjustSize();
    }
}

// Everything from the previous package is stopped and cleared first. This includes detaching the
// canvas before show_ is replaced, because the canvas holds pointers into it. On a read or parse
// failure both package_ and show_ are emptied again, so a half-read package is never shown.
bool TFrmGlance::openPackage(const QString& path, bool playNow) {
    timer_->stop();
    stopSound();
    canvas_->setSlide(nullptr, nullptr);
    show_ = {};
    package_ = {};
    current_ = -1;
    playing_ = false;
    setWindowTitle(QStringLiteral("彩信预览 - %1").arg(QFileInfo(path).fileName()));
    QString errorText;
    // ReadSlideShow runs only after a successful read, and errorText carries the reason from
    // whichever step failed.
    if (!ReadTmsFile(path, &package_, &errorText) || !ReadSlideShow(package_, &show_, &errorText)) {
        package_ = {};
        show_ = {};
        setStatus(errorText, true);
        updateControls();
        return false;
    }
    problems_ = show_.problems.join(QLatin1Char('\n'));
    if (show_.slides.empty()) {
        setStatus(QStringLiteral("彩信中没有可以显示的帧"), true);
        updateControls();
        // A readable package with no slides still returns true. Its controls stay disabled because
        // slideCount is 0.
        return true;
    }
    setStatus(problems_, !problems_.isEmpty());
    // playing_ is set before showSlide so that the first slide already starts its sound and timer.
    playing_ = playNow;
    showSlide(0);
    // The window takes the size of the presentation.
    layout()->activate();
    adjustSize();
    return true;
}

// An index out of range is ignored, for example -1 from Prev on the first slide. The old timer and
// sound are stopped first, so a manual jump during play does not let the old timer advance again.
// Resetting the status to problems_ also clears an earlier sound error.
void TFrmGlance::showSlide(int index) {
    if (index < 0 || index >= slideCount())
        return;
    timer_->stop();
    stopSound();
    current_ = index;
    const TSlide& slide = show_.slides[static_cast<size_t>(index)];
    canvas_->setSlide(&show_, &slide);
    setStatus(problems_, !problems_.isEmpty());
    if (playing_) {
        playSounds(slide);
        timer_->start(static_cast<int>(slide.durationMs));
    }
    updateControls();
    emit slideShown(index);
}

// Resumes at the current slide, or at the first one when none is shown yet (current_ is -1).
void TFrmGlance::play() {
    if (slideCount() == 0)
        return;
    playing_ = true;
    showSlide(current_ < 0 ? 0 : current_);
}

void TFrmGlance::pause() {
    playing_ = false;
    timer_->stop();
    stopSound();
    updateControls();
}

void TFrmGlance::timerFired() {
    if (current_ + 1 < slideCount()) {
        showSlide(current_ + 1);
        return;
    }
    // After the last slide, playback ends and that slide stays on screen; the button switches back
    // to play.
    playing_ = false;
    stopSound();
    updateControls();
}

void TFrmGlance::BtnPrevClick() {
    showSlide(current_ - 1);
}

void TFrmGlance::BtnNextClick() {
    showSlide(current_ + 1);
}

void TFrmGlance::BtnPlayClick() {
    if (playing_) {
        pause();
        return;
    }
    // With 3 slides and current_ at 2, 2 >= 2 holds and playback restarts at slide 0. With
    // current_ at -1, play shows slide 0 anyway.
    if (current_ >= slideCount() - 1)
        current_ = 0; // played to the end: from the start again
    play();
}

void TFrmGlance::updateControls() {
    const int count = slideCount();
    // Positions are one-based: current_ 1 of 5 slides shows 2 and 5. Prev is enabled only after
    // the first slide and Next only before the last.
    position_->setText(count == 0 ? QString() : QStringLiteral("第%1/%2帧").arg(current_ + 1).arg(count));
    prevButton_->setEnabled(count > 0 && current_ > 0);
    nextButton_->setEnabled(count > 0 && current_ + 1 < count);
    playButton_->setEnabled(count > 0);
    playButton_->setText(playing_ ? QStringLiteral("暂停") : QStringLiteral("播放"));
}

void TFrmGlance::stopSound() {
    if (player_)
        player_->stop();
}

// Only the slide's first sound is played. The temporary folder is made once and reused. If making
// it fails, the failure is reported and the folder is reset, so the next slide tries again.
void TFrmGlance::playSounds(const TSlide& slide) {
    if (!soundEnabled_ || slide.sounds.empty())
        return;
    const TSlideItem& sound = slide.sounds.front();
    if (!sound.entry)
        return;
    if (!soundFolder_) {
        soundFolder_ = std::make_unique<QTemporaryDir>();
        if (!soundFolder_->isValid()) {
            setStatus(QStringLiteral("声音无法播放:无法创建临时文件夹"), true);
            soundFolder_.reset();
            return;
        }
    }
    // The entry's own name is not used as a path: the file gets a name of ours.
    const QString suffix = QFileInfo(sound.entry->name).suffix();
    // For slide 3 with an entry named a.amr, the file is sound3.amr. A suffix that fails
    // IsPlainFileName is dropped and the name stays sound3.
    const QString file = soundFolder_->filePath(
        QStringLiteral("sound%1%2")
            .arg(current_)
            .arg(suffix.isEmpty() || !IsPlainFileName(suffix) ? QString() : QLatin1Char('.') + suffix));
    if (QString why; !WriteWholeFile(file, sound.entry->data, &why)) {
        setStatus(QStringLiteral("声音无法播放:%1").arg(why), true);
        return;
    }
    // The player and audio output are made on the first sound. Their error handler puts the show's
    // problems above the sound message so both stay visible.
    if (!player_) {
        player_ = new QMediaPlayer(this);
        audio_ = new QAudioOutput(this);
        player_->setAudioOutput(audio_);
        connect(player_, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error, const QString& text) {
                    QString message = QStringLiteral("声音无法播放:%1").arg(text);
                    if (!problems_.isEmpty())
                        message = problems_ + QLatin1Char('\n') + message;
                    setStatus(message, true);
                });
    }
    player_->setSource(QUrl::fromLocalFile(file));
    player_->play();
}

int RunGlance(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("MmsGlance"));
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 10));
    LoadQtTranslations(ProgramFolder());
    TFrmGlance window;
    const QStringList arguments = QApplication::arguments();
    // Only the first argument is used. Surrounding double quotes are stripped, so "x.tms" with its
    // quotes becomes x.tms.
    QString path = arguments.size() > 1 ? arguments.at(1).trimmed() : QString();
    if (path.size() >= 2 && path.startsWith(u'"') && path.endsWith(u'"'))
        path = path.mid(1, path.size() - 2);
    // The window is shown before opening, so a failed open can show its reason there.
    window.show();
    if (path.isEmpty()) {
        window.setWindowTitle(QStringLiteral("彩信预览"));
        // Without a path, the status label is found by its object name and given a hint instead.
        window.findChild<QLabel*>(QStringLiteral("LblStatus"))
            ->setText(QStringLiteral("请指定要预览的彩信文件(.tms)"));
    } else {
        window.openPackage(path);
    }
    return app.exec();
}

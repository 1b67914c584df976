#pragma once
// The MMS viewer's window (the program MmsGlance): reads a .tms package,
// lays each slide out from the SMIL regions and plays the slides in order
// for their durations, with their sound. A package that cannot be read
// shows the reason in the window; a sound that cannot be played is noted in
// the status line and the slides go on.
#include "mms/slideshow.h"
#include "mms/tmspackage.h"

#include <QWidget>

#include <memory>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QPushButton;
class QTemporaryDir;
class QTimer;
class TSlideCanvas;

class TFrmGlance : public QWidget {
    Q_OBJECT
public:
    explicit TFrmGlance(QWidget* parent = nullptr);
    ~TFrmGlance() override;

    // Reads the package and shows its first slide (playing when play is
    // set). False, with the reason shown in the window, when it cannot be
    // shown.
    bool openPackage(const QString& path, bool play = true);

    // Sound on or off (on by default).
    void setSoundEnabled(bool enabled) { soundEnabled_ = enabled; }

    int slideCount() const { return static_cast<int>(show_.slides.size()); }
    int currentSlide() const { return current_; }
    bool isPlaying() const { return playing_; }
    QString statusText() const;
    const TSlideShow& slideShow() const { return show_; }

    // Shows the slide (and, while playing, waits its duration for the next).
    void showSlide(int index);
    void play();
    void pause();

signals:
    void slideShown(int index);

private:
    void BtnPrevClick();
    void BtnPlayClick();
    void BtnNextClick();
    void timerFired();
    void playSounds(const TSlide& slide);
    void stopSound();
    void setStatus(const QString& text, bool error);
    void updateControls();

    TTmsPackage package_;
    TSlideShow show_;
    int current_ = -1;
    bool playing_ = false;
    bool soundEnabled_ = true;
    QString problems_;

    TSlideCanvas* canvas_;
    QLabel* position_;        // LblPosition
    QLabel* status_;          // LblStatus
    QPushButton* prevButton_; // BtnPrev
    QPushButton* playButton_; // BtnPlay
    QPushButton* nextButton_; // BtnNext
    QTimer* timer_;
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* audio_ = nullptr;
    std::unique_ptr<QTemporaryDir> soundFolder_;
};

// The viewer's start: the one argument is the package path.
int RunGlance(int argc, char** argv);

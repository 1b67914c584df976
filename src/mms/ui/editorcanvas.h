#pragma once
// The MMS editor's canvas: the root-size panel (PanelE) in its scroll box
// with the five slots that show the current frame's regions: two text
// slots (memo with "打开" and "保存"), two picture slots and the video slot.
// It draws a frame of the document; the editor window does the editing.
#include "mms/smildocument.h"

#include <QFrame>
#include <QImage>
#include <QScrollArea>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVideoWidget;

// A picture drawn the way its region's fit says: meet (proportional,
// centred), fill (stretched), scroll (own size), hidden (own size, clipped).
class TPictureView : public QWidget {
    Q_OBJECT
public:
    explicit TPictureView(QWidget* parent = nullptr);
    void setPicture(const QImage& image, int fitIndex);
    void clear();
    const QImage& image() const { return image_; }
    int fitIndex() const { return fitIndex_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    int fitIndex_ = 0;
};

// What one slot shows (the bookkeeping of its hints).
struct TSlotState {
    QString regionId; // the region the slot shows; empty when hidden
    QString src;      // the media file the slot shows
};

// What showing a frame found besides its regions.
struct TFrameView {
    bool hasVideo = false;
    QString videoSrc; // "" when no video was chosen yet
    bool hasAudio = false;
    QString audioSrc;
    TSlot firstSlot = TSlot::None; // the slot made current first
};

class TEditorCanvas : public QScrollArea {
    Q_OBJECT
public:
    explicit TEditorCanvas(QWidget* parent = nullptr);

    // The panel's size and colour; centred when smaller than the view.
    void setCanvas(int width, int height, const QColor& color);
    QWidget* panel() const { return panel_; }

    // Hides the five slots and forgets what they showed.
    void hideSlots();
    // Shows the regions of the frame at that position; problems loading its
    // files are collected in problems (the frame is still shown).
    TFrameView showFrame(const TSmilDocument& document, int position, QStringList& problems);

    const TSlotState& slotState(TSlot slot) const;
    QFrame* slotPanel(TSlot slot) const;
    QPlainTextEdit* memo(TSlot slot) const;
    TPictureView* pictureView(TSlot slot) const;
    QVideoWidget* videoWidget() const { return video_; }
    bool isSlotVisible(TSlot slot) const;
    // The visible text slots.
    std::vector<TSlot> visibleTextSlots() const;

    // The soft bevel of the current slot; None clears it.
    void highlight(TSlot slot);

signals:
    void slotEntered(TSlot slot);
    void pictureDoubleClicked(TSlot slot);
    void videoDoubleClicked();
    void textOpenClicked(TSlot slot);
    void textSaveRequested(TSlot slot);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct TTextSlotView {
        QFrame* panel;
        QPlainTextEdit* memo;
        QPushButton* open;
        QPushButton* save;
        TSlotState state;
    };
    struct TPictureSlotView {
        QFrame* panel;
        TPictureView* view;
        TSlotState state;
    };
    TTextSlotView makeTextSlot(const char* panelName, const char* memoName, const char* openName,
                               const char* saveName, TSlot slot);
    TPictureSlotView makePictureSlot(const char* panelName, const char* viewName, TSlot slot);
    void centrePanel();
    void placeByRegion(QWidget* widget, const TSmilDocument& document, const pugi::xml_node& region) const;
    TSlot slotOf(QObject* watched) const;

    QWidget* panel_; // PanelE
    QColor panelColor_;
    TTextSlotView text1_;
    TTextSlotView text2_;
    TPictureSlotView img1_;
    TPictureSlotView img2_;
    QFrame* videoPanel_; // PanelVideo
    QLabel* videoCaption_;
    QVideoWidget* video_;
    TSlotState videoState_;
    TSlotState noState_;
};

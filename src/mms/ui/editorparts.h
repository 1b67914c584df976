#pragma once
// The MMS editor's side parts: the palette of the ten frame layouts, the
// frame strip, and the colour and font conversions between the document's
// values and the widgets that show them.
#include "mms/smildocument.h"

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QPixmap>
#include <QWidget>

#include <vector>

class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;

// 0x00BBGGRR to a colour and back; -1 gives the fallback.
QColor ColorFromValue(TColorValue value, const QColor& fallback = QColor(Qt::white));
TColorValue ColorValueOf(const QColor& color);
// The document's font (without its colour) as a widget font and back;
// "small-caps" is shown as small capitals.
QFont FontFromSpec(const TFontSpec& fontSpec);
TFontSpec SpecFromFont(const QFont& font, const QColor& color);

// The picture of a frame layout: its regions drawn as text, picture and
// video boxes.
QPixmap TemplatePicture(TFrameTemplate layout, const QSize& size);

// Ten 80 x 80 layout pictures in two columns (ImgText ... ImgVideo, then
// ImgTMT ... ImgVideoText) with the lime selection frame behind the one
// last clicked.
class TTemplatePalette : public QWidget {
    Q_OBJECT
public:
    explicit TTemplatePalette(QWidget* parent = nullptr);
    // The picture of that layout (named as the layout).
    QLabel* picture(TFrameTemplate layout) const;
    // Places the selection frame around the layout's picture.
    void select(TFrameTemplate layout);

signals:
    void templateClicked(TFrameTemplate layout);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QLabel*> pictures_;
    QFrame* shape_; // Shape1
};

// The frame strip: the five frame buttons and one box per frame, labelled
// 第[n]帧 from 0 and placed left to right.
class TFrameStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBoxWidth = 74;
    static constexpr int kBoxHeight = 68;

    explicit TFrameStrip(QWidget* parent = nullptr);

    // One box per frame of the document, the current one highlighted and,
    // when scroll is set, scrolled into view.
    void relabel(const TSmilDocument& document, bool scroll);
    int boxCount() const { return static_cast<int>(boxes_.size()); }
    QGroupBox* box(int position) const { return boxes_.at(static_cast<size_t>(position)); }

    QPushButton* insertButton;  // BtnInsertFrame
    QPushButton* appendButton;  // BtnAppendFrame
    QPushButton* deleteButton;  // BtnDelFrame
    QPushButton* forwardButton; // BtnForwardFrame
    QPushButton* backButton;    // BtnBackFrame

signals:
    void frameClicked(int position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScrollArea* scroll_; // ScrFrame
    QWidget* boxHost_;
    std::vector<QGroupBox*> boxes_;
};

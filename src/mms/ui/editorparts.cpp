/*
 * Converts between the document's packed colour values and font specs and Qt colours and fonts,
 * paints a small picture of each frame layout from its template areas, and builds the layout
 * palette and the frame strip that show those pictures. Both widgets install event filters on
 * their child labels or boxes and turn left-button presses into signals carrying a layout or a
 * frame position, leaving the editing to whoever connects to them. The strip's boxes, titles and
 * pictures match the document only as of the last relabel call, since relabel rebuilds them from
 * the document each time.
 */
#include "mms/ui/editorparts.h"

#include "common/ui/named.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The constructor places entries by index: indices 0 to 4 fill the first column top to bottom, 5
// to 9 the second.
const TFrameTemplate kPaletteOrder[] = {TFrameTemplate::ImgText,    TFrameTemplate::ImgImg,
                                        TFrameTemplate::ImgTextImg, TFrameTemplate::ImgImgtext,
                                        TFrameTemplate::ImgImgImg,  TFrameTemplate::ImgVideo,
                                        TFrameTemplate::ImgTMT,     TFrameTemplate::ImgMTM,
                                        TFrameTemplate::ImgTonM,    TFrameTemplate::ImgVideoText};

constexpr int kPictureSize = 80;
constexpr int kPictureGap = 8;

} // namespace

// The low byte is red: 0x00FF8000 gives red 0x00, green 0x80, blue 0xFF. Any negative value, not
// just -1, gives the fallback.
QColor ColorFromValue(TColorValue value, const QColor& fallback) {
    if (value < 0)
        return fallback;
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// Alpha is dropped and the result is never negative, so a colour stored this way never reads back
// as the fallback.
TColorValue ColorValueOf(const QColor& color) {
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

QFont FontFromSpec(const TFontSpec& fontSpec) {
    QFont font(fontSpec.family);
    // A spec with no positive size falls back to 8 points.
    font.setPointSize(fontSpec.pointSize > 0 ? fontSpec.pointSize : 8);
    font.setItalic(fontSpec.italic);
    font.setBold(fontSpec.bold);
    // The variablePitch flag is carried as small capitals, and SpecFromFont reads it back from the
    // capitalization.
    font.setCapitalization(fontSpec.variablePitch ? QFont::SmallCaps : QFont::MixedCase);
    return font;
}

TFontSpec SpecFromFont(const QFont& font, const QColor& color) {
    TFontSpec fontSpec;
    fontSpec.family = font.family();
    // pointSize() is -1 for a font set in pixels, so such a font is stored as 8 points.
    fontSpec.pointSize = font.pointSize() > 0 ? font.pointSize() : 8;
    fontSpec.color = ColorValueOf(color);
    fontSpec.italic = font.italic();
    fontSpec.bold = font.bold();
    fontSpec.variablePitch = font.capitalization() == QFont::SmallCaps;
    return fontSpec;
}

QPixmap TemplatePicture(TFrameTemplate layout, const QSize& size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    // w and h are the last pixel coordinates, so the border drawn at the end stays inside the
    // pixmap.
    const int w = size.width() - 1;
    const int h = size.height() - 1;
    for (const TTemplateArea& area : TemplateAreas(layout)) {
        // Area percentages map into the pixmap inset by 2 px; every box starts at x = 2, so only
        // top, width and height are used. For an 80 x 80 pixmap (h = 79), top 50 gives y = 2 +
        // 50*75/100 = 39 and height 50 gives 37.
        const QRect box(2, 2 + area.top * (h - 4) / 100, area.width * (w - 4) / 100,
                        area.height * (h - 4) / 100);
        QColor fill;
        QString mark;
        switch (area.kind) {
        case TMediaKind::Img:
            fill = QColor(0xB8, 0xD8, 0xF0);
            mark = QStringLiteral("图");
            break;
        case TMediaKind::Video:
            fill = QColor(0xF0, 0xC8, 0xA0);
            mark = QStringLiteral("视频");
            break;
        default:
            // A text area with a positive zIndex lies over another region: it gets a translucent
            // fill and a wider inset so the region beneath shows around it.
            fill = area.zIndex > 0 ? QColor(0xFF, 0xF8, 0xC0, 0xE0) : QColor(0xF8, 0xF8, 0xE8);
            mark = QStringLiteral("文");
            break;
        }
        const QRect inner = area.zIndex > 0 ? box.adjusted(6, 2, -6, -2) : box.adjusted(1, 1, -1, -1);
        painter.fillRect(inner, fill);
        painter.setPen(QColor(0x60, 0x60, 0x60));
        painter.drawRect(inner);
        QFont font = painter.font();
        // Mark size is a third of the box height, kept between 8 and 14 px: a 60 px box gives 14,
        // an 18 px box gives 8.
        font.setPixelSize(qMax(8, qMin(inner.height() / 3, 14)));
        painter.setFont(font);
        painter.drawText(inner, Qt::AlignCenter, mark);
    }
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, w, h);
    return pixmap;
}

TTemplatePalette::TTemplatePalette(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PanelTemplates"));
    // The selection frame is created first and hidden until select places it.
    shape_ = Named(new QFrame(this), "Shape1");
    shape_->setStyleSheet(QStringLiteral("QFrame#Shape1 { border: 5px solid lime; }"));
    shape_->hide();
    const int columnSize = 5;
    int index = 0;
    for (TFrameTemplate layout : kPaletteOrder) {
        auto* picture = new QLabel(this);
        picture->setObjectName(TemplateName(layout));
        picture->setFixedSize(kPictureSize, kPictureSize);
        picture->setPixmap(TemplatePicture(layout, picture->size()));
        picture->setToolTip(TemplateName(layout));
        picture->setCursor(Qt::PointingHandCursor);
        // Column is index / 5 and row is index % 5, each step 88 px: index 7 lands at x = 96, y =
        // 184.
        picture->move(kPictureGap + (index / columnSize) * (kPictureSize + kPictureGap),
                      kPictureGap + (index % columnSize) * (kPictureSize + kPictureGap));
        picture->installEventFilter(this);
        pictures_.push_back(picture);
        ++index;
    }
    // Two columns and five rows: 8 + 2*88 = 184 wide, 8 + 5*88 = 448 high.
    setFixedSize(kPictureGap + 2 * (kPictureSize + kPictureGap),
                 kPictureGap + columnSize * (kPictureSize + kPictureGap));
}

// Pictures are found by object name, which the constructor sets to the layout's name; a layout not
// in the palette gives nullptr.
QLabel* TTemplatePalette::picture(TFrameTemplate layout) const {
    for (QLabel* picture : pictures_)
        if (picture->objectName() == TemplateName(layout))
            return picture;
    return nullptr;
}

void TTemplatePalette::select(TFrameTemplate layout) {
    QLabel* chosen = picture(layout);
    if (!chosen)
        return;
    // The frame reaches 2 px left and above the picture and 3 px right and below, and is stacked
    // under the picture so only its lime border shows around it.
    shape_->setGeometry(chosen->geometry().adjusted(-2, -2, 3, 3));
    shape_->show();
    shape_->stackUnder(chosen);
}

bool TTemplatePalette::eventFilter(QObject* watched, QEvent* event) {
    // A real double-click arrives as a press and a double-click event: both
    // count as clicks, and two clicks in quick succession add a frame.
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Only labels whose name maps to a layout are handled; the press is consumed so the label
        // does nothing else with it.
        if (const auto layout = TemplateByName(watched->objectName())) {
            emit templateClicked(*layout);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

TFrameStrip::TFrameStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PanelFrames"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QHBoxLayout;
    insertButton = Named(new QPushButton(QStringLiteral("插入帧"), this), "BtnInsertFrame");
    appendButton = Named(new QPushButton(QStringLiteral("追加帧"), this), "BtnAppendFrame");
    deleteButton = Named(new QPushButton(QStringLiteral("删除帧"), this), "BtnDelFrame");
    forwardButton = Named(new QPushButton(QStringLiteral("前移帧"), this), "BtnForwardFrame");
    backButton = Named(new QPushButton(QStringLiteral("后移帧"), this), "BtnBackFrame");
    for (QPushButton* button : {insertButton, appendButton, deleteButton, forwardButton, backButton})
        buttons->addWidget(button);
    buttons->addStretch();
    layout->addLayout(buttons);
    scroll_ = Named(new QScrollArea(this), "ScrFrame");
    scroll_->setWidgetResizable(false);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Height is one box plus 12 px plus the horizontal bar; with the vertical bar off, the strip
    // scrolls only sideways.
    scroll_->setFixedHeight(kBoxHeight + 12 + scroll_->horizontalScrollBar()->sizeHint().height());
    boxHost_ = new QWidget;
    // The scroll area does not resize its widget, so relabel sets the host's width from the frame
    // count.
    boxHost_->resize(10, kBoxHeight + 8);
    scroll_->setWidget(boxHost_);
    layout->addWidget(scroll_);
}

void TFrameStrip::relabel(const TSmilDocument& document, bool scroll) {
    const int count = document.frameCount();
    // Boxes are reused: extras are deleted from the end and missing ones appended, each named
    // GroupX<n>, with the filter on both the box and its picture so a press on either selects the
    // frame.
    while (boxCount() > count) {
        delete boxes_.back();
        boxes_.pop_back();
    }
    while (boxCount() < count) {
        auto* box = new QGroupBox(boxHost_);
        box->setObjectName(QStringLiteral("GroupX%1").arg(boxCount()));
        box->resize(kBoxWidth, kBoxHeight);
        auto* picture = new QLabel(box);
        picture->setObjectName(QStringLiteral("ImageX"));
        picture->setGeometry(4, 16, kBoxWidth - 8, kBoxHeight - 20);
        box->installEventFilter(this);
        picture->installEventFilter(this);
        box->show();
        boxes_.push_back(box);
    }
    const QPalette normal = palette();
    for (int position = 0; position < count; ++position) {
        QGroupBox* box = boxes_.at(static_cast<size_t>(position));
        // currentFrame() of -1 matches no position, so then no box is bold or highlighted.
        const bool current = position == document.currentFrame();
        box->setTitle(QStringLiteral("第[%1]帧").arg(position));
        // Boxes are 74 px wide with 5 px gaps: frame 2 sits at x = 2*79 + 5 = 163.
        box->move(position * (kBoxWidth + 5) + 5, 4);
        QFont font = box->font();
        font.setBold(current);
        box->setFont(font);
        QPalette colours = normal;
        colours.setColor(QPalette::WindowText,
                         current ? normal.color(QPalette::Highlight) : normal.color(QPalette::WindowText));
        box->setPalette(colours);
        auto* picture = box->findChild<QLabel*>(QStringLiteral("ImageX"));
        picture->setPixmap(TemplatePicture(document.frameTemplate(position), picture->size()));
    }
    // A width of at least 10 keeps the host a valid size when the document has no frames.
    boxHost_->resize(qMax(10, count * (kBoxWidth + 5) + 5), kBoxHeight + 8);
    // Scrolling happens only when the current frame is a valid position.
    if (scroll && document.currentFrame() >= 0 && document.currentFrame() < count)
        scroll_->ensureWidgetVisible(boxes_.at(static_cast<size_t>(document.currentFrame())), 5, 0);
}

bool TFrameStrip::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        QObject* target = watched;
        // A press on the picture label arrives with the label as watched; its parent is the group
        // box that the list holds.
        if (!qobject_cast<QGroupBox*>(target))
            target = target->parent();
        for (int position = 0; position < boxCount(); ++position)
            if (boxes_.at(static_cast<size_t>(position)) == target) {
                emit frameClicked(position);
                return true;
            }
    }
    return QWidget::eventFilter(watched, event);
}

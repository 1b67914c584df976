/*
 * Draws one frame of a SMIL presentation as an editable mock-up of the phone screen: a panel of
 * the presentation's size inside a scroll area, centred while smaller than the viewport, holding
 * two text slots, two picture slots and one video slot. For each child of the frame, showFrame
 * fills, styles and places the slot its region names, with geometry taken as percentages of the
 * root size. It neither hides nor clears slots it does not touch, so hideSlots has to run between
 * frames. Slot widgets send their events to eventFilter, which finds the slot by walking parents
 * and turns entering, double clicks and key releases into signals.
 */
#include "mms/ui/editorcanvas.h"

#include "common/text.h"
#include "common/textdecode.h"
#include "common/ui/named.h"
#include "mms/smilvalues.h"
#include "mms/tmspackage.h"
#include "mms/ui/editorparts.h"

#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace {

// A value of the region, or of root-layout when the region lacks it.
QString StyleValue(const pugi::xml_node& region, const pugi::xml_node& root, const char* name) {
    // Presence decides, not emptiness: a region attribute set to "" hides the root-layout value.
    if (region.attribute(name))
        return GetAttr(region, name);
    return GetAttr(root, name);
}

QColor StyleColor(const pugi::xml_node& region, const pugi::xml_node& root, const char* name,
                  const QColor& fallback) {
    // Colours use a different rule: a region value that ParseColor cannot read (-1) also defers to
    // root-layout, and the fallback goes to ColorFromValue with whatever value results.
    TColorValue value = ParseColor(GetAttr(region, name));
    if (value < 0)
        value = ParseColor(GetAttr(root, name));
    return ColorFromValue(value, fallback);
}

} // namespace

TPictureView::TPictureView(QWidget* parent) : QWidget(parent) {}

// The fit index follows FitIndex: 0 meet, 1 fill, 2 scroll, anything else clips; update() only
// schedules the repaint.
void TPictureView::setPicture(const QImage& image, int fitIndex) {
    image_ = image;
    fitIndex_ = fitIndex;
    update();
}

void TPictureView::clear() {
    image_ = QImage();
    update();
}

void TPictureView::paintEvent(QPaintEvent*) {
    if (image_.isNull())
        return;
    QPainter painter(this);
    // The picture's area leaves 4 pixels on the right and at the bottom.
    const QRect target(0, 0, qMax(0, width() - 4), qMax(0, height() - 4));
    switch (fitIndex_) {
    // Meet: FitMeetRect shrinks the target to the picture's proportions and centres it.
    case 0: {
        TRectEdges edges{target.left(), target.top(), target.left() + target.width(),
                         target.top() + target.height()};
        FitMeetRect(edges, QStringLiteral("meet"), image_.width(), image_.height());
        painter.drawImage(QRect(edges.left, edges.top, edges.right - edges.left, edges.bottom - edges.top),
                          image_);
        break;
    }
    case 1:
        painter.drawImage(target, image_);
        break;
    // Scroll: natural size at the origin with no clip; showFrame grows the panel to the picture
    // plus 4 pixels so all of it shows.
    case 2:
        painter.drawImage(QPoint(0, 0), image_);
        break;
    // Hidden and any other index: natural size, cut at the target's edges.
    default:
        painter.setClipRect(target);
        painter.drawImage(QPoint(0, 0), image_);
        break;
    }
}

TEditorCanvas::TEditorCanvas(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("ScrollBoxE"));
    // The scroll area does not resize the host; centrePanel sets its size so the scroll bars
    // follow the panel.
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* host = new QWidget;
    host->setObjectName(QStringLiteral("ScrollBoxHost"));
    panel_ = Named(new QWidget(host), "PanelE");
    panel_->setAutoFillBackground(true);
    panel_->resize(240, 320);
    setWidget(host);

    videoPanel_ = Named(new QFrame(panel_), "PanelVideo");
    videoPanel_->setAutoFillBackground(true);
    videoCaption_ = new QLabel(QStringLiteral("双击击替换视频"), videoPanel_);
    videoCaption_->setAlignment(Qt::AlignCenter);
    video_ = Named(new QVideoWidget(videoPanel_), "VideoE");
    auto* videoLayout = new QVBoxLayout(videoPanel_);
    videoLayout->setContentsMargins(2, 2, 2, 2);
    videoLayout->addWidget(videoCaption_);
    videoLayout->addWidget(video_, 1);
    video_->hide();
    // Filters on the panel and both children let eventFilter see entering and double clicks
    // wherever they land in the video slot.
    videoPanel_->installEventFilter(this);
    video_->installEventFilter(this);
    videoCaption_->installEventFilter(this);

    img1_ = makePictureSlot("PanelImgE1", "ImageE1", TSlot::Img1);
    img2_ = makePictureSlot("PanelImgE2", "ImageE2", TSlot::Img2);
    text1_ = makeTextSlot("PanelE1", "MemoE1", "BtnE11", "BtnE12", TSlot::Text1);
    text2_ = makeTextSlot("PanelE2", "MemoE2", "BtnE21", "BtnE22", TSlot::Text2);
    // Starts as a 240 x 320 white screen with every slot hidden and none framed.
    setCanvas(240, 320, Qt::white);
    hideSlots();
}

TEditorCanvas::TTextSlotView TEditorCanvas::makeTextSlot(const char* panelName, const char* memoName,
                                                         const char* openName, const char* saveName,
                                                         TSlot slot) {
    TTextSlotView view{};
    view.panel = Named(new QFrame(panel_), panelName);
    view.memo = Named(new QPlainTextEdit(view.panel), memoName);
    view.open = Named(new QPushButton(QStringLiteral("打开"), view.panel), openName);
    view.save = Named(new QPushButton(QStringLiteral("保存"), view.panel), saveName);
    auto* layout = new QVBoxLayout(view.panel);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(1);
    layout->addWidget(view.memo, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* button : {view.open, view.save}) {
        button->setFixedHeight(20);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    view.memo->installEventFilter(this);
    view.panel->installEventFilter(this);
    // The slot is captured by value, so both text slots share one signal and are told apart by its
    // argument.
    connect(view.open, &QPushButton::clicked, this, [this, slot] { emit textOpenClicked(slot); });
    connect(view.save, &QPushButton::clicked, this, [this, slot] { emit textSaveRequested(slot); });
    return view;
}

TEditorCanvas::TPictureSlotView TEditorCanvas::makePictureSlot(const char* panelName, const char* viewName,
                                                               TSlot) {
    TPictureSlotView view{};
    view.panel = Named(new QFrame(panel_), panelName);
    view.view = Named(new TPictureView(view.panel), viewName);
    auto* layout = new QVBoxLayout(view.panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view.view);
    view.panel->installEventFilter(this);
    view.view->installEventFilter(this);
    return view;
}

void TEditorCanvas::setCanvas(int width, int height, const QColor& color) {
    panelColor_ = color;
    panel_->resize(width, height);
    // With autoFillBackground set, the palette's Window colour paints the screen's background.
    QPalette colours = panel_->palette();
    colours.setColor(QPalette::Window, color);
    panel_->setPalette(colours);
    centrePanel();
}

// On each axis, centres the panel where it is smaller than the viewport, else puts it at 0, and
// sizes the host to the larger of the two. A 400 x 500 viewport and a 240 x 320 panel give left
// 80, top 90 and a 400 x 500 host; a 600-wide panel gets left 0 and a 600-wide host, so it
// scrolls.
void TEditorCanvas::centrePanel() {
    const QSize view = viewport()->size();
    const int left = panel_->width() < view.width() ? (view.width() - panel_->width()) / 2 : 0;
    const int top = panel_->height() < view.height() ? (view.height() - panel_->height()) / 2 : 0;
    widget()->resize(qMax(view.width(), panel_->width()), qMax(view.height(), panel_->height()));
    panel_->move(left, top);
}

void TEditorCanvas::resizeEvent(QResizeEvent* event) {
    // Runs after the base class so viewport() already has its new size.
    QScrollArea::resizeEvent(event);
    centrePanel();
}

void TEditorCanvas::hideSlots() {
    for (TTextSlotView* view : {&text1_, &text2_}) {
        view->panel->hide();
        // Resetting the state empties src, which visibleTextSlots relies on to skip the slot.
        view->state = {};
    }
    for (TPictureSlotView* view : {&img1_, &img2_}) {
        view->panel->hide();
        view->view->clear();
        view->state = {};
    }
    videoPanel_->hide();
    videoState_ = {};
    highlight(TSlot::None);
}

// Values go through whole percentages both ways, with missing or unreadable left and top taken as
// 0 and width and height as 100. In a 240 x 320 root, a width of 120 pixels gives 50 and back 120,
// while "33%" gives trunc(33 x 240 / 100) = 79.
void TEditorCanvas::placeByRegion(QWidget* widget, const TSmilDocument& document,
                                  const pugi::xml_node& region) const {
    const int tw = document.rootWidth();
    const int th = document.rootHeight();
    auto percent = [&](const char* name, int fallback) {
        return FieldInteger(AttrPercent(region, name, tw, th)).value_or(fallback);
    };
    widget->setGeometry(PercentToPixels(percent("left", 0), tw), PercentToPixels(percent("top", 0), th),
                        PercentToPixels(percent("width", 100), tw),
                        PercentToPixels(percent("height", 100), th));
}

TFrameView TEditorCanvas::showFrame(const TSmilDocument& document, int position, QStringList& problems) {
    TFrameView found;
    const pugi::xml_node par = document.FrameElementAt(position);
    // A position without a frame element leaves every slot as it is and returns an empty view.
    if (!par)
        return found;
    const pugi::xml_node root = document.xdoc().select_node("//head/layout/root-layout").node();
    const QString folder = document.workFolder();
    for (pugi::xml_node child = par.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const QString src = GetAttr(child, "src");
        // Audio has no slot on the canvas; it is only reported back to the caller.
        if (QLatin1String(child.name()) == QLatin1String("audio")) {
            found.hasAudio = true;
            found.audioSrc = src;
            continue;
        }
        const QString rid = GetAttr(child, "region");
        const pugi::xml_node region = document.LayoutRegion(rid);
        const TSlot slot = SlotOfRegion(rid);
        // A region id that matches no slot, or one without a layout region, is reported and
        // skipped, and never becomes firstSlot.
        if (slot == TSlot::None || !region) {
            problems << QStringLiteral("找不到区域%1").arg(rid);
            continue;
        }
        if (slot == TSlot::Text1 || slot == TSlot::Text2) {
            TTextSlotView& view = slot == TSlot::Text1 ? text1_ : text2_;
            view.state = {rid, src};
            QFile file(folder + src);
            // The plain-name check keeps src inside the work folder; on failure the memo is
            // emptied so an earlier frame's text does not stay.
            if (IsPlainFileName(src) && file.open(QIODevice::ReadOnly))
                view.memo->setPlainText(DecodeTextFile(file.readAll()));
            else {
                view.memo->clear();
                problems << QStringLiteral("无法读取文本文件%1").arg(src);
            }
            placeByRegion(view.panel, document, region);
            // Text style: the region's own values, else the presentation's.
            const QColor back = StyleColor(region, root, "background-color", palette().color(QPalette::Base));
            const QColor fore = StyleColor(region, root, "color", palette().color(QPalette::Text));
            QPalette colours = view.memo->palette();
            colours.setColor(QPalette::Base, back);
            colours.setColor(QPalette::Text, fore);
            view.memo->setPalette(colours);
            TFontSpec fontSpec;
            // Font size comes from the region, then root-layout, then 8; a readable size of 0 also
            // gives 8, while "xx-small" gives 5.
            int size = ParseFontSize(GetAttr(region, "font-size"));
            if (size < 0)
                size = ParseFontSize(GetAttr(root, "font-size"));
            fontSpec.pointSize = size > 0 ? size : 8;
            // For the family, emptiness decides, unlike StyleValue: an empty region value falls
            // through to root-layout, then to Tahoma.
            const QString face = !GetAttr(region, "font-family").isEmpty() ? GetAttr(region, "font-family")
                                                                           : GetAttr(root, "font-family");
            fontSpec.family = face.isEmpty() ? QStringLiteral("Tahoma") : face;
            fontSpec.italic = StyleValue(region, root, "font-style") == QLatin1String("italic");
            fontSpec.variablePitch = StyleValue(region, root, "font-variant") == QLatin1String("small-caps");
            fontSpec.bold = StyleValue(region, root, "font-weight") == QLatin1String("bold");
            view.memo->setFont(FontFromSpec(fontSpec));
            view.panel->show();
            // Raising each panel as it is placed stacks later children of the frame over earlier
            // ones where regions overlap.
            view.panel->raise();
        } else if (slot == TSlot::Video) {
            found.hasVideo = true;
            found.videoSrc = src;
            videoState_ = {rid, src};
            placeByRegion(videoPanel_, document, region);
            QPalette colours = videoPanel_->palette();
            colours.setColor(QPalette::Window,
                             StyleColor(region, root, "background-color", palette().color(QPalette::Window)));
            videoPanel_->setPalette(colours);
            // The caption asking for a video shows only while the slot has no source.
            videoCaption_->setVisible(src.isEmpty());
            video_->setVisible(!src.isEmpty());
            videoPanel_->show();
            videoPanel_->raise();
        } else {
            TPictureSlotView& view = slot == TSlot::Img1 ? img1_ : img2_;
            view.state = {rid, src};
            placeByRegion(view.panel, document, region);
            QImageReader reader(folder + src);
            // An unreadable picture is reported and installed as a null image, so the slot stays
            // shown but paints nothing.
            QImage image = IsPlainFileName(src) ? reader.read() : QImage();
            if (image.isNull())
                problems << QStringLiteral("无法读取图片%1").arg(src);
            const int fit = FitIndex(GetAttr(region, "fit"));
            // Scroll fit overrides the region's size: the panel takes the picture's size plus the
            // 4-pixel margin that paintEvent leaves.
            if (fit == 2 && !image.isNull())
                view.panel->resize(image.size() + QSize(4, 4));
            view.view->setPicture(image, fit);
            view.panel->show();
            view.panel->raise();
        }
        // firstSlot is the first slot filled, in the frame's document order.
        if (found.firstSlot == TSlot::None)
            found.firstSlot = slot;
    }
    return found;
}

const TSlotState& TEditorCanvas::slotState(TSlot slot) const {
    switch (slot) {
    case TSlot::Text1:
        return text1_.state;
    case TSlot::Text2:
        return text2_.state;
    case TSlot::Img1:
        return img1_.state;
    case TSlot::Img2:
        return img2_.state;
    case TSlot::Video:
        return videoState_;
    case TSlot::None:
        break;
    }
    // noState_ is a member, so the reference returned for TSlot::None stays valid.
    return noState_;
}

QFrame* TEditorCanvas::slotPanel(TSlot slot) const {
    switch (slot) {
    case TSlot::Text1:
        return text1_.panel;
    case TSlot::Text2:
        return text2_.panel;
    case TSlot::Img1:
        return img1_.panel;
    case TSlot::Img2:
        return img2_.panel;
    case TSlot::Video:
        return videoPanel_;
    case TSlot::None:
        break;
    }
    return nullptr;
}

QPlainTextEdit* TEditorCanvas::memo(TSlot slot) const {
    return slot == TSlot::Text1 ? text1_.memo : slot == TSlot::Text2 ? text2_.memo : nullptr;
}

TPictureView* TEditorCanvas::pictureView(TSlot slot) const {
    return slot == TSlot::Img1 ? img1_.view : slot == TSlot::Img2 ? img2_.view : nullptr;
}

bool TEditorCanvas::isSlotVisible(TSlot slot) const {
    const QFrame* panel = slotPanel(slot);
    // isHidden reads the panel's own flag, so the answer does not depend on whether the canvas
    // itself is on screen.
    return panel && !panel->isHidden();
}

std::vector<TSlot> TEditorCanvas::visibleTextSlots() const {
    std::vector<TSlot> shown;
    for (TSlot slot : {TSlot::Text1, TSlot::Text2})
        if (isSlotVisible(slot) && !slotState(slot).src.isEmpty())
            shown.push_back(slot);
    return shown;
}

void TEditorCanvas::highlight(TSlot current) {
    // Passing TSlot::None leaves all five panels unframed.
    for (TSlot slot : {TSlot::Text1, TSlot::Text2, TSlot::Img1, TSlot::Img2, TSlot::Video}) {
        QFrame* panel = slotPanel(slot);
        if (slot == current) {
            panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
            panel->setLineWidth(2);
        } else {
            panel->setFrameStyle(QFrame::NoFrame);
        }
    }
}

TSlot TEditorCanvas::slotOf(QObject* watched) const {
    for (TSlot slot : {TSlot::Text1, TSlot::Text2, TSlot::Img1, TSlot::Img2, TSlot::Video}) {
        const QFrame* panel = slotPanel(slot);
        // Walking up the parents lets a click on a memo, button, picture or video widget count for
        // its slot's panel.
        for (QObject* object = watched; object; object = object->parent())
            if (object == panel)
                return slot;
    }
    return TSlot::None;
}

bool TEditorCanvas::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Enter: {
        const TSlot slot = slotOf(watched);
        if (slot != TSlot::None)
            emit slotEntered(slot);
        break;
    }
    case QEvent::MouseButtonDblClick: {
        const TSlot slot = slotOf(watched);
        if (slot == TSlot::Img1 || slot == TSlot::Img2) {
            emit pictureDoubleClicked(slot);
            // Double clicks on a picture or video slot are consumed, so the child widget does not
            // also handle them.
            return true;
        }
        if (slot == TSlot::Video) {
            emit videoDoubleClicked();
            return true;
        }
        break;
    }
    case QEvent::KeyRelease: {
        const TSlot slot = slotOf(watched);
        // Only key releases in the memo itself request a save, not ones on its panel.
        if ((slot == TSlot::Text1 || slot == TSlot::Text2) && watched == memo(slot))
            emit textSaveRequested(slot);
        break;
    }
    default:
        break;
    }
    // Events not consumed above, Enter included, go on to QScrollArea::eventFilter.
    return QScrollArea::eventFilter(watched, event);
}

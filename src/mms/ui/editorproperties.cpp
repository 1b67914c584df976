/*
 * Builds the property panel: a global group for canvas size, background, font and default
 * duration, and a region group for position, size, colour, font, duration, picture fit and,
 * outside standalone mode, picture quality, then moves values between these fields and the
 * document's field structs. Colours and fonts live in TStyleSample buttons that re-apply their
 * background, foreground and font as a style sheet on every change; clicking them opens colour and
 * font dialogs. The region group starts disabled, and setRegionKind enables only the controls that
 * suit the region's media kind. Sizes, positions and durations are passed on as text, unparsed and
 * unchecked.
 */
#include "mms/ui/editorproperties.h"

#include "common/prompter.h"
#include "common/ui/named.h"
#include "mms/ui/editorparts.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The sample's font starts as the button's own, so restyle has a font before any setSampleFont.
TStyleSample::TStyleSample(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new QPushButton(text, this);
    button_->setFlat(true);
    button_->setFixedHeight(21);
    layout->addWidget(button_);
    font_ = button_->font();
    restyle();
}

void TStyleSample::setBackground(const QColor& color) {
    background_ = color;
    restyle();
}

void TStyleSample::setForeground(const QColor& color) {
    foreground_ = color;
    restyle();
}

void TStyleSample::setSampleFont(const QFont& font) {
    font_ = font;
    restyle();
}

// Both colours and the font are re-applied on every change, so setting one colour never loses the
// other.
void TStyleSample::restyle() {
    button_->setFont(font_);
    button_->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid gray; }")
            .arg(background_.name(), foreground_.name()));
}

TPropertyPanel::TPropertyPanel(bool standalone, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PanelProperties"));
    setFixedWidth(200);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);

    auto* globalBox = Named(new QGroupBox(QStringLiteral("全局属性"), this), "GroupGlobal");
    auto* global = new QFormLayout(globalBox);
    global->setContentsMargins(4, 4, 4, 4);
    // These texts are replaced at the end of the constructor by setGlobalFields with a default
    // TGlobalFields.
    widthEdit = Named(new QLineEdit(QStringLiteral("240"), globalBox), "EWIDTH");
    heightEdit = Named(new QLineEdit(QStringLiteral("320"), globalBox), "EHEIGHT");
    colorSample = Named(new TStyleSample(QString(), globalBox), "ECOLOR");
    fontSample = Named(new TStyleSample(QStringLiteral("字体示例"), globalBox), "EFONT");
    fontColor = Named(new QPushButton(QStringLiteral("字体颜色"), globalBox), "EFONTCOLOR");
    durationEdit = Named(new QLineEdit(QStringLiteral("5"), globalBox), "EDUR");
    updateLayout = Named(new QPushButton(QStringLiteral("更改"), globalBox), "btnUpdLayOut");
    global->addRow(QStringLiteral("宽度(像素)"), widthEdit);
    global->addRow(QStringLiteral("高度(像素)"), heightEdit);
    global->addRow(QStringLiteral("背景色"), colorSample);
    global->addRow(QStringLiteral("字体"), fontSample);
    global->addRow(QString(), fontColor);
    global->addRow(QStringLiteral("默认时长(秒)"), durationEdit);
    global->addRow(QString(), updateLayout);
    layout->addWidget(globalBox);

    regionBox_ = Named(new QGroupBox(QStringLiteral("区域属性"), this), "PanelX");
    auto* region = new QFormLayout(regionBox_);
    region->setContentsMargins(4, 4, 4, 4);
    leftEdit = Named(new QLineEdit(QStringLiteral("0"), regionBox_), "ELEFTX");
    topEdit = Named(new QLineEdit(QStringLiteral("0"), regionBox_), "ETOPX");
    qualityEdit = Named(new QLineEdit(QStringLiteral("70"), regionBox_), "EYS");
    regionWidth = Named(new QLineEdit(QStringLiteral("100"), regionBox_), "EWIDTHX");
    regionHeight = Named(new QLineEdit(QStringLiteral("100"), regionBox_), "EHEIGHTX");
    regionColor = Named(new TStyleSample(QString(), regionBox_), "ECOLORX");
    regionFont = Named(new TStyleSample(QStringLiteral("字体示例"), regionBox_), "EFONTX");
    regionFontColor = Named(new QPushButton(QStringLiteral("字体颜色"), regionBox_), "EFONTCOLORX");
    regionDuration = Named(new QLineEdit(QStringLiteral("5"), regionBox_), "EDURX");
    fitChoice = Named(new QComboBox(regionBox_), "EFITX");
    fitChoice->addItems(
        {QStringLiteral("自适应"), QStringLiteral("填充"), QStringLiteral("滚动"), QStringLiteral("剪切")});
    // Index -1 shows no fit until a picture region sets one.
    fitChoice->setCurrentIndex(-1);
    updateRegion = Named(new QPushButton(QStringLiteral("更改"), regionBox_), "BtnUpdX");
    region->addRow(QStringLiteral("左上坐标(左%)"), leftEdit);
    region->addRow(standalone ? QStringLiteral("左上坐标(上%)") : QStringLiteral("(上%)"), topEdit);
    if (standalone) {
        // In standalone mode the quality field is hidden and left out of the form; the editor then
        // uses its fixed quality.
        qualityEdit->hide();
    } else {
        // The long label takes its own line above the field.
        region->addRow(new QLabel(QStringLiteral("图片质量(1-100,100最高)"), regionBox_));
        region->addRow(QString(), qualityEdit);
    }
    region->addRow(QStringLiteral("宽度(%)"), regionWidth);
    region->addRow(QStringLiteral("高度(%)"), regionHeight);
    region->addRow(QStringLiteral("背景色"), regionColor);
    region->addRow(QStringLiteral("字体"), regionFont);
    region->addRow(QString(), regionFontColor);
    region->addRow(QStringLiteral("默认时长(秒)"), regionDuration);
    region->addRow(QStringLiteral("图片显示"), fitChoice);
    region->addRow(QString(), updateRegion);
    layout->addWidget(regionBox_);
    layout->addStretch();
    // Compact rows: both groups fit the window's height.
    QFont small = font();
    small.setPointSize(9);
    setFont(small);
    for (QFormLayout* form : {global, region}) {
        form->setVerticalSpacing(1);
        form->setContentsMargins(4, 2, 4, 2);
        form->setHorizontalSpacing(4);
        form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    }
    // Runs after both groups exist, so every line edit in the panel gets the same 56 x 21 size.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        edit->setFixedSize(56, 21);
    for (TStyleSample* sample : findChildren<TStyleSample*>())
        sample->setFixedWidth(76);
    for (QPushButton* button : {fontColor, regionFontColor, updateLayout, updateRegion})
        button->setFixedHeight(21);
    // The region fields stay unusable until a region is chosen.
    regionBox_->setEnabled(false);

    // A background picked on a swatch is copied to the matching font sample, so the sample
    // previews text on that background.
    connect(colorSample->button(), &QPushButton::clicked, this,
            [this] { pickColor(colorSample, fontSample); });
    connect(regionColor->button(), &QPushButton::clicked, this,
            [this] { pickColor(regionColor, regionFont); });
    connect(fontSample->button(), &QPushButton::clicked, this, [this] { pickFont(fontSample); });
    connect(regionFont->button(), &QPushButton::clicked, this, [this] { pickFont(regionFont); });
    connect(fontColor, &QPushButton::clicked, this, [this] { pickFontColor(fontSample); });
    connect(regionFontColor, &QPushButton::clicked, this, [this] { pickFontColor(regionFont); });
    // activated fires only on a user choice, so setRegionFields and setRegionKind changing the
    // index never emit fitChosen.
    connect(fitChoice, &QComboBox::activated, this, [this] { emit fitChosen(); });

    setGlobalFields(TGlobalFields());
}

void TPropertyPanel::pickColor(TStyleSample* swatch, TStyleSample* sample) {
    const QColor chosen = QColorDialog::getColor(swatch->background(), this, QStringLiteral("颜色"),
                                                 QColorDialog::DontUseNativeDialog);
    // An invalid colour means the dialog was cancelled; both samples keep their colours.
    if (!chosen.isValid())
        return;
    swatch->setBackground(chosen);
    sample->setBackground(chosen);
}

void TPropertyPanel::pickFont(TStyleSample* sample) {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, sample->sampleFont(), this, QStringLiteral("字体"),
                                              QFontDialog::DontUseNativeDialog);
    if (ok)
        sample->setSampleFont(chosen);
}

void TPropertyPanel::pickFontColor(TStyleSample* sample) {
    const QColor chosen = QColorDialog::getColor(sample->foreground(), this, QStringLiteral("字体颜色"),
                                                 QColorDialog::DontUseNativeDialog);
    if (chosen.isValid())
        sample->setForeground(chosen);
}

TGlobalFields TPropertyPanel::globalFields() const {
    TGlobalFields fields;
    fields.width = widthEdit->text();
    fields.height = heightEdit->text();
    fields.backColor = ColorValueOf(colorSample->background());
    // The font colour is taken from the sample's foreground and packed into the spec together with
    // the font.
    fields.font = SpecFromFont(fontSample->sampleFont(), fontSample->foreground());
    fields.duration = durationEdit->text();
    return fields;
}

void TPropertyPanel::setGlobalFields(const TGlobalFields& fields) {
    widthEdit->setText(fields.width);
    heightEdit->setText(fields.height);
    // An unset background (-1) shows as white and an unset font colour as black.
    colorSample->setBackground(ColorFromValue(fields.backColor));
    fontSample->setBackground(ColorFromValue(fields.backColor));
    fontSample->setSampleFont(FontFromSpec(fields.font));
    fontSample->setForeground(ColorFromValue(fields.font.color, Qt::black));
    durationEdit->setText(fields.duration);
}

TRegionFields TPropertyPanel::regionFields() const {
    TRegionFields fields;
    fields.left = leftEdit->text();
    fields.top = topEdit->text();
    fields.width = regionWidth->text();
    fields.height = regionHeight->text();
    fields.backColor = ColorValueOf(regionColor->background());
    fields.font = SpecFromFont(regionFont->sampleFont(), regionFont->foreground());
    fields.duration = regionDuration->text();
    fields.fitIndex = fitChoice->currentIndex();
    return fields;
}

void TPropertyPanel::setRegionFields(const TRegionFields& fields) {
    leftEdit->setText(fields.left);
    topEdit->setText(fields.top);
    regionWidth->setText(fields.width);
    regionHeight->setText(fields.height);
    regionDuration->setText(fields.duration);
    // The fit index is written only while the combo is enabled, which setRegionKind allows only
    // for pictures; colours and font are set by setRegionKind instead.
    if (fitChoice->isEnabled())
        fitChoice->setCurrentIndex(fields.fitIndex);
}

QString TPropertyPanel::qualityText() const {
    return qualityEdit->text();
}

// Picture regions lose the background control, only text regions get font and font colour, and
// only pictures get a fit. A video region keeps the colour control but has no font or fit, and its
// fit shows as -1.
void TPropertyPanel::setRegionKind(TMediaKind kind, const QColor& back, const QFont& font, const QColor& fore,
                                   int fitIndex) {
    regionColor->setBackground(back);
    regionFont->setSampleFont(font);
    regionFont->setBackground(back);
    regionFont->setForeground(fore);
    const bool text = kind == TMediaKind::Text;
    const bool picture = kind == TMediaKind::Img;
    regionColor->setEnabled(!picture);
    regionFont->setEnabled(text);
    regionFontColor->setEnabled(text);
    fitChoice->setEnabled(picture);
    fitChoice->setCurrentIndex(picture ? fitIndex : -1);
}

#pragma once
// The MMS editor's property panel: the global layout fields with their
// "更改" and the fields of the region under the mouse with theirs. It only
// holds values; the editor window applies them to the document.
#include "mms/smildocument.h"

#include <QColor>
#include <QFont>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// A colour swatch or a font sample: a button showing a colour, or a font in
// its colour on a background.
class TStyleSample : public QWidget {
    Q_OBJECT
public:
    TStyleSample(const QString& text, QWidget* parent = nullptr);
    QColor background() const { return background_; }
    QColor foreground() const { return foreground_; }
    QFont sampleFont() const { return font_; }
    void setBackground(const QColor& color);
    void setForeground(const QColor& color);
    void setSampleFont(const QFont& font);
    QPushButton* button() const { return button_; }

private:
    void restyle();
    QPushButton* button_;
    QColor background_ = Qt::white;
    QColor foreground_ = Qt::black;
    QFont font_;
};

class TPropertyPanel : public QWidget {
    Q_OBJECT
public:
    // standalone: mmsloom's panel (no JPEG quality field, its own label for
    // the top position).
    explicit TPropertyPanel(bool standalone, QWidget* parent = nullptr);

    TGlobalFields globalFields() const;
    void setGlobalFields(const TGlobalFields& fields);
    TRegionFields regionFields() const;
    void setRegionFields(const TRegionFields& fields);
    QString qualityText() const;

    // The region part: enabled only while a slot is current.
    QGroupBox* regionPanel() const { return regionBox_; }
    // Colour, font and fit controls per kind of slot.
    void setRegionKind(TMediaKind kind, const QColor& back, const QFont& font, const QColor& fore,
                       int fitIndex);

    QLineEdit* widthEdit;         // EWIDTH
    QLineEdit* heightEdit;        // EHEIGHT
    TStyleSample* colorSample;    // ECOLOR
    TStyleSample* fontSample;     // EFONT
    QPushButton* fontColor;       // EFONTCOLOR
    QLineEdit* durationEdit;      // EDUR
    QPushButton* updateLayout;    // btnUpdLayOut
    QLineEdit* leftEdit;          // ELEFTX
    QLineEdit* topEdit;           // ETOPX
    QLineEdit* qualityEdit;       // EYS (not in mmsloom)
    QLineEdit* regionWidth;       // EWIDTHX
    QLineEdit* regionHeight;      // EHEIGHTX
    TStyleSample* regionColor;    // ECOLORX
    TStyleSample* regionFont;     // EFONTX
    QPushButton* regionFontColor; // EFONTCOLORX
    QLineEdit* regionDuration;    // EDURX
    QComboBox* fitChoice;         // EFITX
    QPushButton* updateRegion;    // BtnUpdX

signals:
    // The fit choice changed by the operator.
    void fitChosen();

private:
    void pickColor(TStyleSample* swatch, TStyleSample* sample);
    void pickFont(TStyleSample* sample);
    void pickFontColor(TStyleSample* sample);

    QGroupBox* regionBox_; // PanelX
};

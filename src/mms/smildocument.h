#pragma once
// The SMIL presentation the MMS editor builds: the document in memory, its
// frame list and the working folder that holds smil.smil and every media
// file, changed together by each operation. No widgets: the editor window
// (and mmsloom) pass the values of their property fields in and read the
// refilled fields back.
//
// Thread affinity: one document belongs to the thread that made it (the GUI
// thread of the program hosting the editor).
#include "common/prompter.h"
#include "mms/smilvalues.h"
#include "mms/workfolder.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <pugixml.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The ten frame layouts, named as the editor's template pictures are.
enum class TFrameTemplate {
    ImgText,
    ImgImg,
    ImgTextImg,
    ImgImgtext,
    ImgImgImg,
    ImgVideo,
    ImgTMT,
    ImgMTM,
    ImgTonM,
    ImgVideoText
};
QString TemplateName(TFrameTemplate layout);
std::optional<TFrameTemplate> TemplateByName(const QString& name);
// Frames made from ImgVideo and ImgVideoText take no sound.
bool TemplateTakesSound(TFrameTemplate layout);

enum class TMediaKind { Text, Img, Video, Audio };
const char* MediaElementName(TMediaKind kind);

// The editor's five slots; a region's identifier ending says which shows it.
enum class TSlot { None, Text1, Text2, Img1, Img2, Video };
TSlot SlotOfRegion(const QString& regionId);
// The media element a slot shows.
TMediaKind SlotKind(TSlot slot);

// One region of a frame layout, in the order the layout creates them
// (percent of the root size; every region starts at the left edge).
struct TTemplateArea {
    QString role; // the id ending: text, text1, img1, video ...
    int top = 0;
    int height = 0;
    int width = 0;
    int zIndex = 0;
    TMediaKind kind = TMediaKind::Text;
};
std::vector<TTemplateArea> TemplateAreas(TFrameTemplate layout);

// Where AddFrameBox puts the new frame.
enum class TFramePlace { End = -1, BeforeCurrent = 0, AfterCurrent = 1 };
enum class TMoveDirection { Forward, Back };

// A font as the dialect stores it.
struct TFontSpec {
    QString family = QStringLiteral("Tahoma");
    int pointSize = 8;
    TColorValue color = 0x000000;
    bool italic = false;
    bool bold = false;
    bool variablePitch = false; // written as font-variant "small-caps"
};

// The global property fields (EWIDTH, EHEIGHT, ECOLOR, EFONT, EDUR).
struct TGlobalFields {
    QString width = QStringLiteral("240");
    QString height = QStringLiteral("320");
    TColorValue backColor = 0xFFFFFF;
    TFontSpec font;
    QString duration = QStringLiteral("5");
};

// The region property fields (ELEFTX ... EFITX); fitIndex -1 is no choice.
struct TRegionFields {
    QString left = QStringLiteral("0");
    QString top = QStringLiteral("0");
    QString width = QStringLiteral("100");
    QString height = QStringLiteral("100");
    TColorValue backColor = 0xFFFFFF;
    TFontSpec font;
    QString duration = QStringLiteral("5");
    int fitIndex = -1;
};

// How SetRegionImage asks whether to shrink a picture (AskYesNoCancel).
using TAskFunction = std::function<TAnswer(const QString&)>;

// The size a picture is offered when it does not fit a box of bw x bh;
// nothing when it fits (or the box has no area).
std::optional<QSize> ProposedPictureSize(int width, int height, int bw, int bh);

// The JPEG quality of a quality field: its integer from 1 to 100, else 70.
int ImageQuality(const QString& field);

class TSmilDocument {
public:
    // The template is programFolder + "smil.tpl". The working folder is one
    // of this document's own under programFolder + "Editor/" (see
    // TEditorWorkFolder), claimed by the first NewPresentation or
    // OpenPackage and removed with the document.
    explicit TSmilDocument(const QString& programFolder);

    QString programFolder() const { return programFolder_; }
    // The working folder with a trailing "/"; empty until it is claimed.
    QString workFolder() const { return spath_; }
    QString smilFile() const { return spath_ + QStringLiteral("smil.smil"); }
    // Where the editor writes the package it previews.
    QString previewPackagePath() const { return spath_ + QStringLiteral("tmp.tms"); }

    // The text last written to smil.smil (what the SMIL tab shows).
    QString smilText() const { return smilText_; }
    const pugi::xml_document& xdoc() const { return xdoc_; }

    int frameCount() const { return static_cast<int>(frames_.size()); }
    TFrameTemplate frameTemplate(int position) const { return frames_.at(static_cast<size_t>(position)); }
    // Position of the current frame, -1 when there is none.
    int currentFrame() const { return curFrame_; }
    void setCurrentFrame(int position);
    int rootWidth() const { return tw_; }
    int rootHeight() const { return th_; }
    bool hasSave() const { return hasSave_; }
    void setHasSave(bool saved) { hasSave_ = saved; }

    // The JPEG written for a new picture region (a plain picture unless the
    // editor gives its own).
    void setPlaceholderPicture(const QByteArray& jpeg) { placeholder_ = jpeg; }

    // Every operation below throws TTextError (TFileError for files) with the
    // operator's text; the document keeps what was done before the failure.

    // A fresh document from smil.tpl, no frames, an emptied working folder.
    void NewPresentation(TGlobalFields& fields);
    // Opens a package this editor saved: its document, frames and files take
    // the place of the current ones and fields get its global layout. The
    // package is checked whole first: a damaged, foreign or oversized one
    // throws (TFileError, TTextError) and leaves everything as it was.
    void OpenPackage(const QString& file, TGlobalFields& fields);
    // root-layout from the global fields; invalid sizes become 240 x 320 in
    // the fields too.
    void ApplyGlobalLayout(TGlobalFields& fields);
    // A new frame entry at the place asked for, made current; its position.
    int AddFrameBox(TFramePlace where);
    // The par, regions and media elements of the current (new) frame; an
    // invalid duration field becomes "5".
    void ApplyFrameTemplate(TFrameTemplate layout, QString& durationField, int fitIndex = -1);
    pugi::xml_node AddRegion(const QString& left, const QString& top, const QString& width,
                             const QString& height, const QString& id, int zIndex);
    pugi::xml_node AddMediaElement(pugi::xml_node par, const QString& id, TMediaKind kind, int fitIndex = -1);
    // The n-th element child of body (empty node when there is none).
    pugi::xml_node FrameElementAt(int n) const;
    // The layout region with that id (empty node when there is none).
    pugi::xml_node LayoutRegion(const QString& id) const;
    // The first child element of the par of that kind, with that region
    // when one is given.
    static pugi::xml_node ParChild(const pugi::xml_node& par, TMediaKind kind,
                                   const QString& region = QString());

    void DeleteFrame();
    void MoveFrame(TMoveDirection direction);
    void RescaleLayout(TGlobalFields& fields);
    // Geometry, style, duration and fit of the region the slot shows in the
    // current frame; invalid fields are refilled from the document.
    void UpdateRegion(TSlot slot, const QString& regionId, TRegionFields& fields);
    // Replaces the picture of the region with the file, asking through ask
    // when it is larger than the region. False when nothing changed
    // (Cancel). Throws for an unreadable picture.
    bool SetRegionImage(const QString& regionId, const QString& file, int quality, const TAskFunction& ask);
    // Copies the video in as the current frame's video; the name stored.
    QString SetRegionVideo(const QString& file);
    // Copies the sound in as the current frame's sound; the name stored.
    QString SetFrameAudio(const QString& file);
    // Removes the current frame's sound; whether there was one.
    bool ClearFrameAudio();

    // Serialises the document and writes smil.smil.
    void SaveSmilText();

    // The package of the presentation: smil.smil, then every file the pars
    // name in order. False with the reason in errorText ("请输入内容" for a
    // presentation without frames). With a target the package is written
    // there (whole or not at all), and *content gets it when given. Marks
    // the work saved on success.
    bool SavePackage(const QString& target, QByteArray* content, QString* errorText);
    // The package as SavePackage would write it, without writing it or
    // changing the saved state. Throws like the operations.
    QByteArray BuildPackage();
    // Encodes the presentation's pictures smaller (lower quality, then
    // smaller sizes, each from its current picture) until the package fits
    // in limit bytes or they cannot shrink further. A picture file is only
    // replaced by a smaller one. Returns the package's size then.
    qint64 ShrinkPictures(qint64 limit);

private:
    // The working folder, claimed on first use.
    void claimFolder();
    void emptyWorkFolder();
    pugi::xml_node select(const char* path) const;
    pugi::xml_node requireNode(const char* path) const;
    QString newRegionNumber() const;
    void placeholderPicture(const QString& path);
    QString copyIntoFolder(const QString& file, const QString& name);

    QString programFolder_;
    std::unique_ptr<TEditorWorkFolder> work_;
    QString spath_;
    pugi::xml_document xdoc_;
    std::vector<TFrameTemplate> frames_;
    int curFrame_ = -1;
    int tw_ = 240;
    int th_ = 320;
    bool hasSave_ = true;
    QString smilText_;
    QByteArray placeholder_;
};

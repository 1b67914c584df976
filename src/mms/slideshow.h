#pragma once
// A package read for showing: the SMIL document of the package laid out as
// slides of positioned items with their data, for the viewer. Reads our own
// dialect and the SMIL that phones and MMS tools write (pixel or percent
// geometry with or without "px", durations in s or ms, slides nested in
// seq, "cid:" references, param colours and sizes).
#include "mms/smildocument.h"
#include "mms/tmspackage.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

struct TSlideItem {
    TMediaKind kind = TMediaKind::Text;
    QString src;                      // as the document names it
    const TTmsEntry* entry = nullptr; // the package entry, nullptr when missing
    QString regionId;
    QRect rect; // in pixels of the root layout
    int zIndex = 0;
    TColorValue backColor = -1; // -1: none
    TColorValue textColor = -1; // -1: the default
    int fontSize = -1;          // points, -1: the default
    QString fontFamily;
    bool italic = false;
    bool bold = false;
    QString fit;
};

struct TSlide {
    qint64 durationMs = 5000;
    std::vector<TSlideItem> items; // text, pictures and video, in drawing order
    std::vector<TSlideItem> sounds;
};

struct TSlideShow {
    int width = 240;
    int height = 320;
    TColorValue backColor = -1;
    std::vector<TSlide> slides;
    // What could not be shown (missing files), for the viewer's status line.
    QStringList problems;
};

// Slides shorter or longer than these are shown this long instead.
constexpr qint64 kMinSlideMs = 100;
constexpr qint64 kMaxSlideMs = 10 * 60 * 1000;

// The package's SMIL entry: "smil.smil", else the first ".smil"/".smi"
// entry, else the first entry whose text starts as a SMIL document.
const TTmsEntry* FindSmilEntry(const TTmsPackage& package);

// Lays the package out. The show refers to the package's entries, so the
// package must outlive it. False with a Chinese reason when the package has
// no SMIL document or the document is not well-formed.
bool ReadSlideShow(const TTmsPackage& package, TSlideShow* show, QString* errorText);

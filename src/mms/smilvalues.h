#pragma once
// Value formats of the SMIL dialect the MMS editor writes: colours, font
// sizes, geometry, durations and picture fit names. No state; only
// WriteTextFile touches the disk.
#include <QString>

#include <optional>

namespace pugi {
class xml_node;
}

// A colour value as the dialect stores it: 0x00BBGGRR (blue in the high
// byte), -1 for "none" or unreadable.
using TColorValue = int;

// "#" + six upper-case hex digits of the value taken as 0x00BBGGRR, so pure
// red (0x0000FF) reads "#0000FF".
QString ColorToText(TColorValue color);
// Trimmed, lower-cased, one trailing ";" dropped: "" gives -1, "#" + hex
// digits the value of those digits (what ColorToText wrote), "rgb(r,g,b)"
// the colour of those components (each modulo 256), any other text a colour
// name of the basic table (black, maroon, ... white). Anything else -1.
TColorValue ParseColor(const QString& text);

// Trimmed, lower-cased, one trailing ";" dropped: "12pt" gives 12, the size
// keywords xx-small 5, x-small 6, small 7, medium 8, large 12, x-large 14,
// xx-large 16, a plain integer itself; anything else -1.
int ParseFontSize(const QString& text);

// The attribute's value, empty when the node has no such attribute.
QString GetAttr(const pugi::xml_node& node, const char* name);
// Sets the attribute: an existing one keeps its place, a new one is appended.
void SetAttr(pugi::xml_node node, const char* name, const QString& value);

// Whether an attribute measures across (left, width, right) rather than down.
bool IsHorizontalAttr(const char* name);
// A region's geometry attribute as a whole percent text: "33%" gives "33";
// a bare integer is a pixel count and gives trunc(value x 100 / tw) across,
// trunc(value x 100 / th) down; anything else (or a zero size) gives "".
QString AttrPercent(const pugi::xml_node& region, const char* name, int tw, int th);
// The same on a value text.
QString ValuePercent(const QString& value, bool horizontal, int tw, int th);
// trunc(percent x size / 100).
int PercentToPixels(qint64 percent, int size);

// A rectangle as left, top, right, bottom (right and bottom exclusive).
struct TRectEdges {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const TRectEdges& other) const {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
};
// Shrinks the rectangle to the picture's proportions and centres it, only
// when fit is "meet"; every step truncates. Pictures or rectangles without
// area leave it as it is.
void FitMeetRect(TRectEdges& rect, const QString& fit, int pictureWidth, int pictureHeight);

// Fit choice index to keyword: 0 meet, 1 fill, 2 scroll, 3 hidden, else "".
QString SelectedFitName(int index);
// Keyword to the index shown: meet 0, fill 1, scroll 2, anything else 3.
int FitIndex(const QString& fit);

// A frame's display time: whole seconds followed by "s".
QString DurationText(const QString& seconds);
// Read back by dropping the last character.
QString DurationSeconds(const QString& dur);
// Any SMIL clock value ("5s", "2000ms", "1.5s", "10") in milliseconds;
// nothing when it cannot be read.
std::optional<qint64> ClockValueMs(const QString& text);

// The integer a trimmed field holds, if it holds one that fits an int.
std::optional<int> FieldInteger(const QString& text);

// Creates or replaces the file with the text in the ANSI code page
// (GB18030), whole or not at all. Throws TFileError.
void WriteTextFile(const QString& text, const QString& path);

/*
 * Converts between the attribute text of a SMIL document and the values the editor works with:
 * colours (#hex, rgb() and a table of names) to 0x00BBGGRR integers and back, font sizes, region
 * geometry between pixels and percent of the root size, fit names and indices, and clock values.
 * The functions share no state; the parsers give -1, an empty string or nothing for text they
 * reject instead of throwing.
 */
#include "mms/smilvalues.h"

#include "common/files.h"
#include "common/text.h"

#include <pugixml.hpp>

#include <QStringList>

#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Lower-cased, trimmed, one trailing ";" dropped.
QString NormalisedValue(const QString& text) {
    QString value = text.trimmed().toLower();
    if (value.endsWith(u';'))
        value.chop(1);
    return value;
}

// The whole trimmed text must be a number: "12px" gives nothing.
std::optional<qint64> WholeNumber(const QString& text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

struct TNamedColor {
    const char* name;
    TColorValue value;
};

// The basic colour names and their values (0x00BBGGRR).
const TNamedColor kNamedColors[] = {
    {"black", 0x000000},      {"maroon", 0x000080},  {"green", 0x008000}, {"olive", 0x008080},
    {"navy", 0x800000},       {"purple", 0x800080},  {"teal", 0x808000},  {"gray", 0x808080},
    {"silver", 0xC0C0C0},     {"red", 0x0000FF},     {"lime", 0x00FF00},  {"yellow", 0x00FFFF},
    {"blue", 0xFF0000},       {"fuchsia", 0xFF00FF}, {"aqua", 0xFFFF00},  {"white", 0xFFFFFF},
    {"moneygreen", 0xC0DCC0}, {"skyblue", 0xF0CAA6}, {"cream", 0xF0FBFF}, {"medgray", 0xA4A0A0},
};

} // namespace

QString ColorToText(TColorValue color) {
    // Written as stored, masked to 24 bits and padded to six upper-case digits: 255 gives
    // "#0000FF", which ParseColor reads back as 255.
    return QStringLiteral("#%1").arg(static_cast<uint>(color) & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

TColorValue ParseColor(const QString& text) {
    const QString value = NormalisedValue(text);
    if (value.isEmpty())
        return -1;
    if (value.startsWith(u'#')) {
        const QString digits = value.mid(1);
        // One to six hex digits, read as they are with no short-form expansion: "#fff" gives
        // 0x000FFF; upper-case digits pass because the value was lower-cased.
        if (digits.isEmpty() || digits.size() > 6)
            return -1;
        for (QChar c : digits)
            if (!c.isDigit() && (c < u'a' || c > u'f'))
                return -1;
        return static_cast<TColorValue>(digits.toUInt(nullptr, 16));
    }
    if (value.startsWith(QLatin1String("rgb"))) {
        const int open = value.indexOf(u'(');
        const int close = open < 0 ? -1 : value.indexOf(u')', open + 1);
        if (open < 0 || close < 0)
            return -1;
        const QStringList parts = value.mid(open + 1, close - open - 1).split(u',');
        if (parts.size() != 3)
            return -1;
        int components[3] = {};
        for (int i = 0; i < 3; ++i) {
            const auto number = WholeNumber(parts[i]);
            if (!number)
                return -1;
            // Each component wraps into 0..255: 300 gives 44, -1 gives 255.
            components[i] = static_cast<int>(((*number % 256) + 256) % 256);
        }
        // Red goes to the low byte: rgb(255,0,0) gives 0x0000FF, the same as "red" in the table.
        return components[0] | (components[1] << 8) | (components[2] << 16);
    }
    for (const TNamedColor& named : kNamedColors)
        if (value == QLatin1String(named.name))
            return named.value;
    return -1;
}

int ParseFontSize(const QString& text) {
    const QString value = NormalisedValue(text);
    // A "pt" suffix is tried first ("12pt" gives 12), then the keywords, then a bare integer;
    // anything else is -1, while zero or negative numbers pass through unchanged.
    if (value.endsWith(QLatin1String("pt"))) {
        const auto number = FieldInteger(value.chopped(2));
        return number ? *number : -1;
    }
    static const struct {
        const char* name;
        int size;
    } keywords[] = {{"xx-small", 5}, {"x-small", 6},  {"small", 7},    {"medium", 8},
                    {"large", 12},   {"x-large", 14}, {"xx-large", 16}};
    for (const auto& keyword : keywords)
        if (value == QLatin1String(keyword.name))
            return keyword.size;
    const auto number = FieldInteger(value);
    return number ? *number : -1;
}

QString GetAttr(const pugi::xml_node& node, const char* name) {
    const pugi::xml_attribute attribute = node.attribute(name);
    // A missing attribute gives a null QString, which isEmpty treats like an empty one.
    return attribute ? QString::fromUtf8(attribute.value()) : QString();
}

void SetAttr(pugi::xml_node node, const char* name, const QString& value) {
    // An existing attribute is overwritten, so a node never gets the name twice.
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute)
        attribute = node.append_attribute(name);
    attribute.set_value(value.toUtf8().constData());
}

bool IsHorizontalAttr(const char* name) {
    // Only left, width and right are measured against the root width; everything else against its
    // height.
    return std::strcmp(name, "left") == 0 || std::strcmp(name, "width") == 0 ||
           std::strcmp(name, "right") == 0;
}

QString ValuePercent(const QString& value, bool horizontal, int tw, int th) {
    // A percentage keeps its integer: "50%" gives "50", "50.5%" an empty string.
    if (value.endsWith(u'%')) {
        const auto number = FieldInteger(value.chopped(1));
        return number ? QString::number(*number) : QString();
    }
    const auto pixels = WholeNumber(value);
    const int size = horizontal ? tw : th;
    if (!pixels || size <= 0)
        return {};
    // Pixels become percent of the root, truncated: 100 on a root 240 wide gives 41; a root size
    // of 0 or less gives an empty string.
    return QString::number(*pixels * 100 / size);
}

QString AttrPercent(const pugi::xml_node& region, const char* name, int tw, int th) {
    return ValuePercent(GetAttr(region, name), IsHorizontalAttr(name), tw, th);
}

int PercentToPixels(qint64 percent, int size) {
    // Computed in 64 bits, then truncated: 33% of 320 gives 105.
    return static_cast<int>(percent * size / 100);
}

void FitMeetRect(TRectEdges& rect, const QString& fit, int pictureWidth, int pictureHeight) {
    // Only "meet" changes the rectangle; other fits and empty sizes leave it as it is.
    if (fit != QLatin1String("meet"))
        return;
    const qint64 rw = rect.right - rect.left;
    const qint64 rh = rect.bottom - rect.top;
    const qint64 w = pictureWidth;
    const qint64 h = pictureHeight;
    if (rw <= 0 || rh <= 0 || w <= 0 || h <= 0)
        return;
    // h / rh >= w / rw, compared without division.
    if (h * rw >= w * rh)
        rect.right = static_cast<int>(rect.left + rh * w / h);
    else
        rect.bottom = static_cast<int>(rect.top + h * rw / w);
    // The shrunk side is centred in its old span: a 200 x 100 rect with a 400 x 100 picture gives
    // 100*200 < 400*100, so bottom became top + 50 and now moves down 25.
    const qint64 newWidth = rect.right - rect.left;
    const qint64 newHeight = rect.bottom - rect.top;
    if (newWidth < rw) {
        const int shift = static_cast<int>((rw - newWidth) / 2);
        rect.left += shift;
        rect.right += shift;
    }
    if (newHeight < rh) {
        const int shift = static_cast<int>((rh - newHeight) / 2);
        rect.top += shift;
        rect.bottom += shift;
    }
}

QString SelectedFitName(int index) {
    switch (index) {
    case 0:
        return QStringLiteral("meet");
    case 1:
        return QStringLiteral("fill");
    case 2:
        return QStringLiteral("scroll");
    case 3:
        return QStringLiteral("hidden");
    default:
        return {};
    }
}

// Any other text, the empty one included, gives 3, the index of "hidden".
int FitIndex(const QString& fit) {
    if (fit == QLatin1String("meet"))
        return 0;
    if (fit == QLatin1String("fill"))
        return 1;
    if (fit == QLatin1String("scroll"))
        return 2;
    return 3;
}

QString DurationText(const QString& seconds) {
    return seconds + QLatin1Char('s');
}

QString DurationSeconds(const QString& dur) {
    return DropRight(dur, 1);
}

std::optional<qint64> ClockValueMs(const QString& text) {
    QString value = text.trimmed().toLower();
    double factor = 1000;
    // "ms" must be tested before "s", or "250ms" would lose only its s and fail to parse; no unit
    // means seconds, so "1.5" gives 1500 and "2min" 120000.
    if (value.endsWith(QLatin1String("ms"))) {
        value.chop(2);
        factor = 1;
    } else if (value.endsWith(u's')) {
        value.chop(1);
    } else if (value.endsWith(QLatin1String("min"))) {
        value.chop(3);
        factor = 60000;
    } else if (value.endsWith(u'h')) {
        value.chop(1);
        factor = 3600000;
    }
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    // Negative, non-finite and results above 1e12 ms are refused; the rest is truncated to whole
    // milliseconds.
    if (!ok || !std::isfinite(number) || number < 0 || number * factor > 1e12)
        return std::nullopt;
    return static_cast<qint64>(number * factor);
}

std::optional<int> FieldInteger(const QString& text) {
    // The text must pass the integer check and also fit in int.
    if (!IsValueOfKind(text, TValueKind::Integer))
        return std::nullopt;
    const auto number = WholeNumber(text);
    if (!number || *number < INT_MIN || *number > INT_MAX)
        return std::nullopt;
    return static_cast<int>(*number);
}

void WriteTextFile(const QString& text, const QString& path) {
    SaveBufferToFile(ToAnsi(text), path);
}

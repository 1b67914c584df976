/*
 * Turns a package's SMIL document into a TSlideShow. ReadSlideShow finds the SMIL entry and parses
 * it with pugixml. It takes the canvas size and the regions from head/layout, then hands the body
 * to a TReader, which walks par and seq elements in order and makes one slide per par. Each media
 * element becomes an item: its style comes from its region, with root-layout attributes as
 * text-style fallbacks, and its data is a pointer into the package found by EntryFor. Missing
 * files are collected as problems and do not fail the read.
 */
#include "mms/slideshow.h"

#include "common/text.h"
#include "common/textdecode.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// Stores the reason only when the caller asked for one, and always returns false, so callers can
// return its result directly.
bool Fail(QString* errorText, const QString& text) {
    if (errorText)
        *errorText = text;
    return false;
}

// An element's name without a namespace prefix.
QString LocalName(const pugi::xml_node& node) {
    const QString name = QString::fromUtf8(node.name());
    const int colon = name.indexOf(u':');
    // The name is lower-cased too, so "smil:Par" and "PAR" both compare equal to "par".
    return (colon < 0 ? name : name.mid(colon + 1)).toLower();
}

pugi::xml_node ChildByLocalName(const pugi::xml_node& parent, const char* name) {
    // Only element nodes count, so text and comments are skipped. With no match, or with a null
    // parent, the null node is returned, and later lookups on it find nothing.
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && LocalName(child) == QLatin1String(name))
            return child;
    return {};
}

// A size or position in pixels: "120", "120px", "50%" of the whole.
std::optional<int> Pixels(QString value, int whole) {
    // Example: "50%" with whole 240 gives 120, and " 120px " gives 120. Anything unparsable or out
    // of range gives nullopt, so callers fall back to their own defaults.
    value = value.trimmed().toLower();
    if (value.endsWith(QLatin1String("px")))
        value.chop(2);
    bool ok = false;
    if (value.endsWith(u'%')) {
        const double percent = value.chopped(1).toDouble(&ok);
        if (!ok || percent < -1000 || percent > 1000)
            return std::nullopt;
        // The cast truncates toward zero. With whole 0, as for the root layout, every percentage
        // yields 0.
        return static_cast<int>(percent * whole / 100);
    }
    const double pixels = value.toDouble(&ok);
    if (!ok || pixels < -100000 || pixels > 100000)
        return std::nullopt;
    return static_cast<int>(pixels);
}

// The values a region hands to its items. A colour or font size of -1 means none was given.
struct TRegionStyle {
    QRect rect;
    int zIndex = 0;
    TColorValue backColor = -1;
    TColorValue textColor = -1;
    int fontSize = -1;
    QString fontFamily;
    bool italic = false;
    bool bold = false;
    QString fit;
};

// Root-layout attributes act as inherited defaults: the region's own value wins unless it is
// empty.
QString AttrOr(const pugi::xml_node& node, const pugi::xml_node& fallback, const char* name) {
    const QString value = GetAttr(node, name);
    return value.isEmpty() ? GetAttr(fallback, name) : value;
}

TRegionStyle ReadRegion(const pugi::xml_node& region, const pugi::xml_node& root, int width, int height) {
    TRegionStyle style;
    const int left = Pixels(GetAttr(region, "left"), width).value_or(0);
    const int top = Pixels(GetAttr(region, "top"), height).value_or(0);
    // A missing size runs to the canvas edge. For example, width 240 with left "25%" (60) gives
    // 180.
    const int w = Pixels(GetAttr(region, "width"), width).value_or(width - left);
    const int h = Pixels(GetAttr(region, "height"), height).value_or(height - top);
    // Negative sizes become empty rectangles, and the result is clipped to the canvas, so items
    // never reach outside it. Background and fit come from the region alone.
    style.rect = QRect(left, top, std::max(0, w), std::max(0, h)).intersected(QRect(0, 0, width, height));
    style.zIndex = FieldInteger(GetAttr(region, "z-index")).value_or(0);
    style.backColor = ParseColor(GetAttr(region, "background-color"));
    style.textColor = ParseColor(AttrOr(region, root, "color"));
    style.fontSize = ParseFontSize(AttrOr(region, root, "font-size"));
    style.fontFamily = AttrOr(region, root, "font-family");
    style.italic = AttrOr(region, root, "font-style") == QLatin1String("italic");
    style.bold = AttrOr(region, root, "font-weight") == QLatin1String("bold");
    style.fit = GetAttr(region, "fit");
    return style;
}

std::optional<TMediaKind> KindOf(const QString& name) {
    if (name == QLatin1String("text"))
        return TMediaKind::Text;
    if (name == QLatin1String("img") || name == QLatin1String("image"))
        return TMediaKind::Img;
    if (name == QLatin1String("video"))
        return TMediaKind::Video;
    if (name == QLatin1String("audio"))
        return TMediaKind::Audio;
    return std::nullopt;
}

// The entry a src names: the name as it is, without "cid:", or by its
// file name part.
const TTmsEntry* EntryFor(const TTmsPackage& package, QString src) {
    // Tries three names in order. First the exact name. Then the name after "cid:" with any angle
    // brackets removed, so "cid:<a.jpg>" gives "a.jpg". Then the part after the last / or \, so
    // "images/a.jpg" gives "a.jpg". Returns null when none matches.
    src = src.trimmed();
    if (const TTmsEntry* entry = package.find(src))
        return entry;
    if (src.startsWith(QLatin1String("cid:"), Qt::CaseInsensitive)) {
        src = src.mid(4);
        if (src.startsWith(u'<') && src.endsWith(u'>'))
            src = src.mid(1, src.size() - 2);
        if (const TTmsEntry* entry = package.find(src))
            return entry;
    }
    const int slash = std::max(src.lastIndexOf(u'/'), src.lastIndexOf(u'\\'));
    return slash >= 0 ? package.find(src.mid(slash + 1)) : nullptr;
}

// State for one read. The package and the show are referenced, not owned. regions maps each id to
// its style, root is the root-layout node (possibly null), and depth bounds the nesting of seq.
struct TReader {
    const TTmsPackage& package;
    TSlideShow& show;
    std::map<QString, TRegionStyle> regions;
    pugi::xml_node root;
    int depth = 0;

    void readPar(const pugi::xml_node& par) {
        TSlide slide;
        // An explicit dur wins. Otherwise the slide lasts until the latest end of any child, and
        // failing that 5 seconds.
        const auto dur = ClockValueMs(GetAttr(par, "dur"));
        qint64 longest = 0;
        for (pugi::xml_node child = par.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            const auto kind = KindOf(LocalName(child));
            if (!kind)
                continue;
            TSlideItem item;
            item.kind = *kind;
            item.src = GetAttr(child, "src");
            item.entry = EntryFor(package, item.src);
            // The item is kept even with a null entry, so it is still laid out.
            if (!item.entry)
                show.problems << QStringLiteral("缺少文件:%1").arg(item.src);
            if (const auto end = ClockValueMs(GetAttr(child, "end")))
                longest = std::max(longest, *end);
            // Sounds have no region and are not drawn, so they skip the style step.
            if (*kind == TMediaKind::Audio) {
                slide.sounds.push_back(item);
                continue;
            }
            item.regionId = GetAttr(child, "region");
            const auto region = regions.find(item.regionId);
            TRegionStyle style;
            // A missing or unknown region fills the whole canvas with the default style.
            style.rect = QRect(0, 0, show.width, show.height);
            if (region != regions.end())
                style = region->second;
            item.rect = style.rect;
            item.zIndex = style.zIndex;
            item.backColor = style.backColor;
            item.textColor = style.textColor;
            item.fontSize = style.fontSize;
            item.fontFamily = style.fontFamily;
            item.italic = style.italic;
            item.bold = style.bold;
            item.fit = style.fit;
            // Text parameters phones write on the element itself.
            for (pugi::xml_node param = child.first_child(); param; param = param.next_sibling()) {
                if (param.type() != pugi::node_element || LocalName(param) != QLatin1String("param"))
                    continue;
                const QString name = GetAttr(param, "name").toLower();
                const QString value = GetAttr(param, "value");
                if (name == QLatin1String("foreground-color") || name == QLatin1String("color")) {
                    // Our editor never writes param; phones that do write
                    // "#" colours as red, green, blue.
                    TColorValue color = ParseColor(value);
                    // Example: a ParseColor result of 0x0000FF becomes 0xFF0000. The low and high
                    // bytes trade places and the middle byte stays.
                    if (color >= 0 && value.trimmed().startsWith(u'#'))
                        color = ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
                    if (color >= 0)
                        item.textColor = color;
                } else if (name == QLatin1String("textsize") || name == QLatin1String("font-size")) {
                    if (ParseFontSize(value) > 0)
                        item.fontSize = ParseFontSize(value);
                }
            }
            slide.items.push_back(item);
        }
        // The sort is stable, so items with equal z-index keep document order and later elements
        // draw on top.
        std::stable_sort(slide.items.begin(), slide.items.end(),
                         [](const TSlideItem& a, const TSlideItem& b) { return a.zIndex < b.zIndex; });
        // Example: with no dur and ends of 3000 and 8000 ms, the slide lasts 8000 ms. A 20-minute
        // dur is cut to kMaxSlideMs.
        slide.durationMs = std::clamp(dur ? *dur : (longest > 0 ? longest : 5000), kMinSlideMs, kMaxSlideMs);
        show.slides.push_back(std::move(slide));
    }

    // The slides of a body or seq, in order; nested seq and par are walked.
    void readTimeline(const pugi::xml_node& container) {
        // Nesting deeper than 32 levels is skipped without a message, which keeps the recursion
        // bounded.
        if (++depth > 32) {
            --depth;
            return;
        }
        for (pugi::xml_node child = container.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            const QString name = LocalName(child);
            if (name == QLatin1String("par"))
                readPar(child);
            else if (name == QLatin1String("seq"))
                readTimeline(child);
            else if (KindOf(name)) {
                // A media element straight in the body is a slide of its own.
                pugi::xml_document single;
                // The copy lives in a throwaway document. Items keep only strings and package
                // pointers, so nothing refers to that document after readPar returns.
                pugi::xml_node par = single.append_child("par");
                par.append_copy(child);
                readPar(par);
            }
        }
        --depth;
    }
};

} // namespace

const TTmsEntry* FindSmilEntry(const TTmsPackage& package) {
    if (const TTmsEntry* entry = package.find(QStringLiteral("smil.smil")))
        return entry;
    for (const TTmsEntry& entry : package.entries)
        if (entry.name.endsWith(QLatin1String(".smil"), Qt::CaseInsensitive) ||
            entry.name.endsWith(QLatin1String(".smi"), Qt::CaseInsensitive))
            return &entry;
    for (const TTmsEntry& entry : package.entries) {
        // Only the first 512 bytes are decoded, which is enough to see the opening tag, even after
        // an XML declaration.
        const QString start = DecodeTextFile(entry.data.left(512)).trimmed().toLower();
        if (start.startsWith(QLatin1String("<smil")) ||
            (start.startsWith(QLatin1String("<?xml")) && start.contains(QLatin1String("<smil"))))
            return &entry;
    }
    return nullptr;
}

bool ReadSlideShow(const TTmsPackage& package, TSlideShow* show, QString* errorText) {
    const TTmsEntry* smil = FindSmilEntry(package);
    if (!smil)
        return Fail(errorText, QStringLiteral("彩信中没有SMIL文件"));
    // The data is decoded to text and re-encoded as UTF-8, so pugixml always parses one known
    // encoding, whatever the file's own encoding is.
    const QByteArray text = DecodeTextFile(smil->data).toUtf8();
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(
        text.constData(), static_cast<size_t>(text.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        return Fail(errorText, QStringLiteral("SMIL文件%1格式错误,无法显示: %2 (位置 %3)")
                                   .arg(smil->name, QString::fromUtf8(parsed.description()))
                                   .arg(parsed.offset));
    const pugi::xml_node smilElement = document.document_element();
    const pugi::xml_node head = ChildByLocalName(smilElement, "head");
    const pugi::xml_node body = ChildByLocalName(smilElement, "body");
    // The root element must be smil and must have a body. A missing head is not an error.
    if (LocalName(smilElement) != QLatin1String("smil") || !body)
        return Fail(errorText, QStringLiteral("SMIL文件%1不是彩信演示文稿").arg(smil->name));

    TSlideShow result;
    // The slides are built in result, and *show is written only at the end.
    TReader reader{package, result, {}, {}};
    const pugi::xml_node layout = ChildByLocalName(head, "layout");
    reader.root = ChildByLocalName(layout, "root-layout");
    // Whole is 0 here, so a percentage root size yields 0. The check below rejects it and the
    // 240×320 defaults stay.
    const auto width = Pixels(GetAttr(reader.root, "width"), 0);
    const auto height = Pixels(GetAttr(reader.root, "height"), 0);
    if (width && *width >= 16 && *width <= 4096)
        result.width = *width;
    if (height && *height >= 16 && *height <= 4096)
        result.height = *height;
    result.backColor = ParseColor(GetAttr(reader.root, "background-color"));
    // Regions are read after the canvas size is known, because their percentages resolve against
    // it. With duplicate ids, the first region is kept, since emplace does not overwrite.
    for (pugi::xml_node region = layout.first_child(); region; region = region.next_sibling())
        if (region.type() == pugi::node_element && LocalName(region) == QLatin1String("region"))
            reader.regions.emplace(GetAttr(region, "id"),
                                   ReadRegion(region, reader.root, result.width, result.height));
    reader.readTimeline(body);
    // A file that several items name is reported only once.
    result.problems.removeDuplicates();
    if (show)
        *show = std::move(result);
    return true;
}

/*
 * Keeps the editor's SMIL presentation as a pugixml document, next to a list with one frame
 * template per body element. curFrame_ selects the frame being edited. Each edit changes both the
 * document and the list, and most edits end with SaveSmilText, which rewrites smilText_ and the
 * SMIL file. A frame is built in two steps from a fixed template table: AddFrameBox reserves a
 * list entry, then ApplyFrameTemplate adds the par, one region per template slot named
 * "id<number>_<role>", and placeholder media files. Region ids tie body elements to layout
 * regions, and SlotOfRegion maps their endings back to editor slots.
 */
#include "mms/smildocument.h"

#include "common/files.h"
#include "common/text.h"
#include "common/textdecode.h"
#include "mms/tmspackage.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>

#include <set>
#include <sstream>

namespace {

// Template geometry is in percent of the canvas, and left is always 0. A zIndex above 0 puts that
// region over the others.
struct TTemplateRegion {
    const char* role;
    int top;
    int height;
    int width;
    int zIndex;
    TMediaKind kind;
};

struct TTemplateInfo {
    TFrameTemplate layout;
    const char* name;
    std::vector<TTemplateRegion> regions;
};

// Built once, on first use. In ImgTonM the text band, from 25% to 75%, lies over a full-size
// picture and has a higher z-index.
const std::vector<TTemplateInfo>& Templates() {
    using K = TMediaKind;
    static const std::vector<TTemplateInfo> templates = {
        {TFrameTemplate::ImgText, "ImgText", {{"text", 0, 100, 100, 0, K::Text}}},
        {TFrameTemplate::ImgImg, "ImgImg", {{"img1", 0, 100, 100, 0, K::Img}}},
        {TFrameTemplate::ImgTextImg,
         "ImgTextImg",
         {{"text", 0, 50, 100, 0, K::Text}, {"img1", 50, 50, 100, 0, K::Img}}},
        {TFrameTemplate::ImgImgtext,
         "ImgImgtext",
         {{"img1", 0, 50, 100, 0, K::Img}, {"text", 50, 50, 100, 0, K::Text}}},
        {TFrameTemplate::ImgImgImg,
         "ImgImgImg",
         {{"img1", 0, 50, 100, 0, K::Img}, {"img2", 50, 50, 100, 0, K::Img}}},
        {TFrameTemplate::ImgVideo, "ImgVideo", {{"video", 0, 100, 100, 0, K::Video}}},
        {TFrameTemplate::ImgTMT,
         "ImgTMT",
         {{"text1", 0, 30, 100, 0, K::Text},
          {"img1", 30, 40, 100, 0, K::Img},
          {"text2", 70, 30, 100, 0, K::Text}}},
        {TFrameTemplate::ImgMTM,
         "ImgMTM",
         {{"img1", 0, 30, 100, 0, K::Img},
          {"text", 30, 40, 100, 0, K::Text},
          {"img2", 70, 30, 100, 0, K::Img}}},
        {TFrameTemplate::ImgTonM,
         "ImgTonM",
         {{"imgx", 0, 100, 100, 0, K::Img}, {"textx", 25, 50, 100, 1, K::Text}}},
        {TFrameTemplate::ImgVideoText,
         "ImgVideoText",
         {{"video", 0, 50, 100, 0, K::Video}, {"text", 50, 50, 100, 0, K::Text}}},
    };
    return templates;
}

const TTemplateInfo& TemplateInfo(TFrameTemplate layout) {
    for (const TTemplateInfo& info : Templates())
        if (info.layout == layout)
            return info;
    // An unknown layout falls back to the first entry, ImgText.
    return Templates().front();
}

QString Percent(int value) {
    return QString::number(value) + QLatin1Char('%');
}

const char* const kGeometry[] = {"left", "top", "width", "height"};

// The integer that follows "id" at the start of a region id, or -1.
int RegionNumber(const QString& id) {
    // Example: "id12_text" gives 12, and "region1" gives -1.
    static const QRegularExpression shape(QStringLiteral("^id(\\d+)_"));
    const auto match = shape.match(id);
    if (!match.hasMatch())
        return -1;
    bool ok = false;
    const int number = match.captured(1).toInt(&ok);
    return ok ? number : -1;
}

} // namespace

QString TemplateName(TFrameTemplate layout) {
    return QString::fromLatin1(TemplateInfo(layout).name);
}

std::optional<TFrameTemplate> TemplateByName(const QString& name) {
    for (const TTemplateInfo& info : Templates())
        if (name == QLatin1String(info.name))
            return info.layout;
    return std::nullopt;
}

bool TemplateTakesSound(TFrameTemplate layout) {
    return layout != TFrameTemplate::ImgVideo && layout != TFrameTemplate::ImgVideoText;
}

std::vector<TTemplateArea> TemplateAreas(TFrameTemplate layout) {
    std::vector<TTemplateArea> areas;
    for (const TTemplateRegion& region : TemplateInfo(layout).regions)
        areas.push_back({QString::fromLatin1(region.role), region.top, region.height, region.width,
                         region.zIndex, region.kind});
    return areas;
}

const char* MediaElementName(TMediaKind kind) {
    switch (kind) {
    case TMediaKind::Text:
        return "text";
    case TMediaKind::Img:
        return "img";
    case TMediaKind::Video:
        return "video";
    case TMediaKind::Audio:
        return "audio";
    }
    // Reached only for values outside the enum's named cases.
    return "text";
}

TSlot SlotOfRegion(const QString& regionId) {
    // Longer endings first: "text1" also ends in... nothing shorter, but
    // "text" must not catch "textx".
    if (regionId.endsWith(QLatin1String("text2")))
        return TSlot::Text2;
    if (regionId.endsWith(QLatin1String("text1")) || regionId.endsWith(QLatin1String("textx")) ||
        regionId.endsWith(QLatin1String("text")))
        return TSlot::Text1;
    if (regionId.endsWith(QLatin1String("img1")) || regionId.endsWith(QLatin1String("imgx")))
        return TSlot::Img1;
    if (regionId.endsWith(QLatin1String("img2")))
        return TSlot::Img2;
    if (regionId.endsWith(QLatin1String("video")))
        return TSlot::Video;
    // An id with none of these endings, such as one ending in "audio", gives None.
    return TSlot::None;
}

TMediaKind SlotKind(TSlot slot) {
    switch (slot) {
    case TSlot::Img1:
    case TSlot::Img2:
        return TMediaKind::Img;
    case TSlot::Video:
        return TMediaKind::Video;
    default:
        // Text and None both map to Text.
        return TMediaKind::Text;
    }
}

std::optional<QSize> ProposedPictureSize(int width, int height, int bw, int bh) {
    // Returns null when the picture already fits or when any size is not positive. Example: for
    // 800×600 into 240×320, 800·320 is greater than 600·240, so width is the limit and the result
    // is 240×180. The 64-bit products keep large sizes from overflowing.
    if (bw <= 0 || bh <= 0 || width <= 0 || height <= 0 || (width <= bw && height <= bh))
        return std::nullopt;
    // width / bw > height / bh, compared without division.
    if (qint64(width) * bh > qint64(height) * bw)
        return QSize(bw, static_cast<int>(qint64(bw) * height / width));
    return QSize(static_cast<int>(qint64(bh) * width / height), bh);
}

int ImageQuality(const QString& field) {
    const auto quality = FieldInteger(field);
    // Input that is out of range or unparsable falls back to 70.
    return quality && *quality >= 1 && *quality <= 100 ? *quality : 70;
}

// Stored with a trailing separator, so file names can be appended directly.
TSmilDocument::TSmilDocument(const QString& programFolder) : programFolder_(PathSlash(programFolder, true)) {}

void TSmilDocument::claimFolder() {
    // The work folder is created once, on first need, and kept for the life of the document.
    // spath_ holds its path.
    if (work_)
        return;
    work_ = std::make_unique<TEditorWorkFolder>(programFolder_);
    spath_ = work_->path();
}

void TSmilDocument::emptyWorkFolder() {
    claimFolder();
    // Only files are removed, and subfolders stay. The first file that cannot be removed stops the
    // loop with TFileError.
    const auto entries = QDir(spath_).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries)
        if (!QFile::remove(entry.absoluteFilePath()))
            throw TFileError(QStringLiteral("无法删除文件 %1").arg(entry.absoluteFilePath()));
}

void TSmilDocument::setCurrentFrame(int position) {
    // Any index outside the frame list clears the selection to -1.
    curFrame_ = position >= 0 && position < frameCount() ? position : -1;
}

pugi::xml_node TSmilDocument::select(const char* path) const {
    return xdoc_.select_node(path).node();
}

pugi::xml_node TSmilDocument::requireNode(const char* path) const {
    const pugi::xml_node node = select(path);
    // Throws TTextError naming the XPath when nothing matches.
    if (!node)
        throw TTextError(QStringLiteral("SMIL文档中没有%1").arg(QString::fromLatin1(path)));
    return node;
}

void TSmilDocument::NewPresentation(TGlobalFields& fields) {
    // The frame list and the selection are reset before the template is read.
    frames_.clear();
    curFrame_ = -1;
    hasSave_ = true;
    emptyWorkFolder();

    const QString templateFile = programFolder_ + QStringLiteral("smil.tpl");
    QFile file(templateFile);
    if (!file.open(QIODevice::ReadOnly))
        throw TFileError(QStringLiteral("无法读取模板文件 %1: %2").arg(templateFile, file.errorString()));
    const QByteArray text = DecodeTextFile(file.readAll()).toUtf8();
    xdoc_.reset();
    // parse_ws_pcdata keeps whitespace text nodes, so the template's line layout survives.
    // FrameElementAt therefore has to skip them.
    const pugi::xml_parse_result parsed =
        xdoc_.load_buffer(text.constData(), static_cast<size_t>(text.size()),
                          pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    if (!parsed)
        throw TTextError(QStringLiteral("模板文件 %1 格式错误: %2 (位置 %3)")
                             .arg(templateFile, QString::fromUtf8(parsed.description()))
                             .arg(parsed.offset));
    requireNode("//head/layout/root-layout");
    requireNode("//body");
    // A template that already held frames would put the body out of step with the empty frame
    // list.
    if (select("//body/par"))
        throw TTextError(QStringLiteral("模板文件 %1 不能含有帧").arg(templateFile));
    // The document is saved here and again by ApplyGlobalLayout.
    SaveSmilText();
    ApplyGlobalLayout(fields);
}

void TSmilDocument::ApplyGlobalLayout(TGlobalFields& fields) {
    fields.width = fields.width.trimmed();
    fields.height = fields.height.trimmed();
    const auto width = FieldInteger(fields.width);
    const auto height = FieldInteger(fields.height);
    // A size below 100, or one that cannot be read, falls back to 240 or 320. The fields are
    // corrected in place, so the caller's form shows the values actually used.
    if (!width || *width < 100)
        fields.width = QStringLiteral("240");
    if (!height || *height < 100)
        fields.height = QStringLiteral("320");
    pugi::xml_node root = requireNode("//head/layout/root-layout");
    SetAttr(root, "width", fields.width);
    // The field now holds either a value that parsed above or the default, so the optional always
    // has a value here.
    tw_ = *FieldInteger(fields.width);
    SetAttr(root, "height", fields.height);
    th_ = *FieldInteger(fields.height);
    SetAttr(root, "background-color", ColorToText(fields.backColor));
    SetAttr(root, "color", ColorToText(fields.font.color));
    SetAttr(root, "font-size", QString::number(fields.font.pointSize));
    SetAttr(root, "font-family", fields.font.family);
    SetAttr(root, "font-style", fields.font.italic ? QStringLiteral("italic") : QString());
    SetAttr(root, "font-variant", fields.font.variablePitch ? QStringLiteral("small-caps") : QString());
    SetAttr(root, "font-weight", fields.font.bold ? QStringLiteral("bold") : QString());
    SaveSmilText();
}

int TSmilDocument::AddFrameBox(TFramePlace where) {
    const int n = frameCount();
    // The integer value of where is added to the current index as an offset. The clamp keeps the
    // result within 0..n: with 3 frames and a sum of 5, the frame is appended at 3.
    int p = where == TFramePlace::End ? n : curFrame_ + static_cast<int>(where);
    p = std::clamp(p, 0, n);
    // Only the list changes here. The body gets its par when ApplyFrameTemplate runs for this
    // index.
    frames_.insert(frames_.begin() + p, TFrameTemplate::ImgText);
    curFrame_ = p;
    return p;
}

// The number of a new frame's regions: the frame count, as the shape
// "id" + number + "_" + role has it, unless a region still in the layout
// uses that number (after a deletion); then the next number no region uses.
QString TSmilDocument::newRegionNumber() const {
    // Example: with 3 frames and regions numbered 0, 1 and 3, the candidate 3 is taken, so 4 is
    // used. Ids that do not match the shape add -1, which no frame count reaches.
    std::set<int> used;
    const pugi::xml_node layout = select("//head/layout");
    for (pugi::xml_node region = layout.child("region"); region; region = region.next_sibling("region"))
        used.insert(RegionNumber(GetAttr(region, "id")));
    int number = frameCount();
    while (used.count(number))
        ++number;
    return QString::number(number);
}

void TSmilDocument::ApplyFrameTemplate(TFrameTemplate layout, QString& durationField, int fitIndex) {
    if (curFrame_ < 0)
        throw TTextError(QStringLiteral("没有当前帧"));
    const int p = curFrame_;
    const pugi::xml_node body = select("//body");
    // With no body, the list entry made by AddFrameBox is undone first, and then requireNode
    // throws.
    if (!body) {
        // Without its par the new entry would stand for another frame's par.
        frames_.erase(frames_.begin() + p);
        curFrame_ = frames_.empty() ? -1 : std::min(p, frameCount() - 1);
        requireNode("//body");
    }
    frames_[static_cast<size_t>(p)] = layout;
    hasSave_ = false;
    // A non-integer duration becomes 5, and the caller's field is changed to match.
    if (!FieldInteger(durationField))
        durationField = QStringLiteral("5");
    pugi::xml_node par;
    pugi::xml_node parent = body;
    // The list already holds the new entry, so the body has one element fewer than the list. The
    // element now at p is the frame that followed, and the par goes before it. At the last index
    // the par is appended.
    if (p < frameCount() - 1 && FrameElementAt(p))
        par = parent.insert_child_before("par", FrameElementAt(p));
    else
        par = parent.append_child("par");
    SetAttr(par, "dur", DurationText(durationField.trimmed()));

    const QString number = newRegionNumber();
    for (const TTemplateRegion& region : TemplateInfo(layout).regions) {
        // Example: number 4 and role "img1" give "id4_img1". The same id names the region, the
        // media element's region and its file.
        const QString id = QStringLiteral("id") + number + QLatin1Char('_') + QLatin1String(region.role);
        AddRegion(Percent(0), Percent(region.top), Percent(region.width), Percent(region.height), id,
                  region.zIndex);
        AddMediaElement(par, id, region.kind, fitIndex);
    }
    SaveSmilText();
}

pugi::xml_node TSmilDocument::AddRegion(const QString& left, const QString& top, const QString& width,
                                        const QString& height, const QString& id, int zIndex) {
    pugi::xml_node layout = requireNode("//head/layout");
    pugi::xml_node region = layout.append_child("region");
    SetAttr(region, "left", left);
    SetAttr(region, "top", top);
    SetAttr(region, "width", width);
    SetAttr(region, "height", height);
    SetAttr(region, "id", id);
    SetAttr(region, "z-index", QString::number(zIndex));
    // One line break after each region keeps the saved layout at one region per line. DeleteFrame
    // removes the break along with its region.
    layout.append_child(pugi::node_pcdata).set_value("\r\n");
    return region;
}

void TSmilDocument::placeholderPicture(const QString& path) {
    // The placeholder JPEG is drawn once and cached in placeholder_, and every later picture slot
    // gets the same bytes.
    if (placeholder_.isEmpty()) {
        QImage image(160, 120, QImage::Format_RGB32);
        image.fill(QColor(0xE8, 0xE8, 0xE8));
        QPainter painter(&image);
        painter.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 2));
        painter.drawRect(1, 1, 157, 117);
        painter.drawLine(0, 0, 159, 119);
        painter.drawLine(159, 0, 0, 119);
        painter.end();
        QBuffer buffer(&placeholder_);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpg");
        writer.setQuality(90);
        if (!writer.write(image)) {
            // The cache is cleared on failure, so a half-written buffer is never reused and the
            // next call tries again.
            placeholder_.clear();
            throw TTextError(QStringLiteral("无法生成占位图片: %1").arg(writer.errorString()));
        }
    }
    SaveBufferToFile(placeholder_, path);
}

pugi::xml_node TSmilDocument::AddMediaElement(pugi::xml_node par, const QString& id, TMediaKind kind,
                                              int fitIndex) {
    QString name;
    switch (kind) {
    case TMediaKind::Text:
        name = id + QStringLiteral(".txt");
        // Text and picture slots get a file in the work folder named after the region id. Video
        // and audio get none.
        WriteTextFile(QStringLiteral("替换此处内容"), spath_ + name);
        break;
    case TMediaKind::Img:
        name = id + QStringLiteral(".jpg");
        placeholderPicture(spath_ + name);
        break;
    case TMediaKind::Video:
    case TMediaKind::Audio:
        break;
    }
    pugi::xml_node element = par.append_child(MediaElementName(kind));
    // Audio is not placed in a region, so it gets neither region nor src.
    if (kind != TMediaKind::Audio) {
        SetAttr(element, "region", id);
        SetAttr(element, "src", name);
    }
    if (kind == TMediaKind::Img) {
        const QString fit = SelectedFitName(fitIndex);
        pugi::xml_node region = LayoutRegion(id);
        // An empty fit name falls back to meet.
        if (region)
            SetAttr(region, "fit", fit.isEmpty() ? QStringLiteral("meet") : fit);
    }
    return element;
}

pugi::xml_node TSmilDocument::FrameElementAt(int n) const {
    // Counts only element children of body and skips whitespace text, so n counts body elements
    // the way frames_ indexes frames. Returns null when n is out of range.
    if (n < 0)
        return {};
    const pugi::xml_node body = select("//body");
    int index = 0;
    for (pugi::xml_node child = body.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        if (index++ == n)
            return child;
    }
    return {};
}

pugi::xml_node TSmilDocument::LayoutRegion(const QString& id) const {
    const pugi::xml_node layout = select("//head/layout");
    // Compared as UTF-8 bytes against the raw attribute value; the first region with that id wins.
    const QByteArray wanted = id.toUtf8();
    for (pugi::xml_node region = layout.child("region"); region; region = region.next_sibling("region"))
        if (wanted == region.attribute("id").value())
            return region;
    return {};
}

pugi::xml_node TSmilDocument::ParChild(const pugi::xml_node& par, TMediaKind kind, const QString& region) {
    const QByteArray wanted = region.toUtf8();
    // An empty region name matches the first element of that kind.
    for (pugi::xml_node child = par.child(MediaElementName(kind)); child;
         child = child.next_sibling(MediaElementName(kind)))
        if (region.isEmpty() || wanted == child.attribute("region").value())
            return child;
    return {};
}

void TSmilDocument::DeleteFrame() {
    if (curFrame_ < 0)
        return;
    const int p = curFrame_;
    const int n = frameCount();
    pugi::xml_node par = FrameElementAt(p);
    if (par) {
        pugi::xml_node layout = select("//head/layout");
        for (pugi::xml_node child = par.first_child(); child; child = child.next_sibling()) {
            // Audio, and any other element without a region, has nothing in the layout to remove.
            if (child.type() != pugi::node_element || !child.attribute("region"))
                continue;
            pugi::xml_node region = LayoutRegion(GetAttr(child, "region"));
            if (!region)
                continue;
            // The line break written after the region goes with it.
            pugi::xml_node after = region.next_sibling();
            // (A document read back from a file has it as a plain "\n".)
            if (after.type() == pugi::node_pcdata &&
                (std::string(after.value()) == "\r\n" || std::string(after.value()) == "\n"))
                layout.remove_child(after);
            layout.remove_child(region);
        }
        // Even when there is no element at p, the list entry is still removed below.
        par.parent().remove_child(par);
    }
    hasSave_ = false;
    frames_.erase(frames_.begin() + p);
    // n is the count before erasing, so n-2 is the new last index. Deleting frame 2 of 3 selects
    // frame 1.
    curFrame_ = frames_.empty() ? -1 : std::min(p, n - 2);
    SaveSmilText();
}

void TSmilDocument::MoveFrame(TMoveDirection direction) {
    if (curFrame_ < 0)
        return;
    const int p = curFrame_;
    // Forward moves the frame toward the start.
    const int q = direction == TMoveDirection::Forward ? p - 1 : p + 1;
    if (q < 0 || q >= frameCount())
        return;
    pugi::xml_node a = FrameElementAt(p);
    pugi::xml_node b = FrameElementAt(q);
    if (!a || !b)
        throw TTextError(QStringLiteral("SMIL文档中的帧与帧列表不一致"));
    pugi::xml_node body = a.parent();
    // Copies are inserted in swapped order and the originals removed. With b, a in the body, this
    // gives a', b, b', a, then a', b'.
    body.insert_copy_before(b, a);
    body.insert_copy_before(a, b);
    body.remove_child(a);
    body.remove_child(b);
    std::swap(frames_[static_cast<size_t>(p)], frames_[static_cast<size_t>(q)]);
    // The selection follows the moved frame.
    curFrame_ = q;
    hasSave_ = false;
    SaveSmilText();
}

void TSmilDocument::RescaleLayout(TGlobalFields& fields) {
    // ApplyGlobalLayout sets tw_ and th_ first, so the conversion below uses the new canvas size.
    ApplyGlobalLayout(fields);
    hasSave_ = false;
    std::set<std::string> done;
    for (const pugi::xpath_node& found : xdoc_.select_nodes("//body/par")) {
        for (pugi::xml_node child = found.node().first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element || !child.attribute("region"))
                continue;
            pugi::xml_node region = LayoutRegion(GetAttr(child, "region"));
            // done records each region id, so a region that several elements share is converted
            // only once.
            if (!region || !done.insert(child.attribute("region").value()).second)
                continue;
            for (const char* name : kGeometry) {
                const auto percent = FieldInteger(AttrPercent(region, name, tw_, th_));
                if (!percent)
                    continue; // unreadable: left as it is
                // Each geometry attribute is rewritten as whole pixels, from its percentage of the
                // new width or height.
                SetAttr(region, name,
                        QString::number(PercentToPixels(*percent, IsHorizontalAttr(name) ? tw_ : th_)));
            }
        }
    }
    SaveSmilText();
}

void TSmilDocument::UpdateRegion(TSlot slot, const QString& regionId, TRegionFields& fields) {
    if (curFrame_ < 0 || slot == TSlot::None)
        return;
    pugi::xml_node par = FrameElementAt(curFrame_);
    pugi::xml_node element = ParChild(par, SlotKind(slot), regionId);
    pugi::xml_node region = element ? LayoutRegion(GetAttr(element, "region")) : pugi::xml_node();
    if (!region)
        throw TTextError(QStringLiteral("当前帧中找不到区域%1").arg(regionId));
    hasSave_ = false;
    // The fields work both ways. An integer is written as a percentage. Anything else is replaced
    // by the document's current value, so the form can show it.
    QString* values[] = {&fields.left, &fields.top, &fields.width, &fields.height};
    for (int i = 0; i < 4; ++i) {
        if (FieldInteger(*values[i]))
            SetAttr(region, kGeometry[i], values[i]->trimmed() + QLatin1Char('%'));
        else
            *values[i] = AttrPercent(region, kGeometry[i], tw_, th_);
    }
    SetAttr(region, "background-color", ColorToText(fields.backColor));
    SetAttr(region, "color", ColorToText(fields.font.color));
    SetAttr(region, "font-size", QString::number(fields.font.pointSize));
    SetAttr(region, "font-family", fields.font.family);
    SetAttr(region, "font-style", fields.font.italic ? QStringLiteral("italic") : QString());
    SetAttr(region, "font-variant", fields.font.variablePitch ? QStringLiteral("small-caps") : QString());
    SetAttr(region, "font-weight", fields.font.bold ? QStringLiteral("bold") : QString());
    if (FieldInteger(fields.duration))
        SetAttr(par, "dur", DurationText(fields.duration.trimmed()));
    else
        fields.duration = DurationSeconds(GetAttr(par, "dur"));
    if (SlotKind(slot) == TMediaKind::Img) {
        // Only picture slots carry fit. An index outside 0..3 resets to 0 in the caller's field.
        if (fields.fitIndex < 0 || fields.fitIndex > 3)
            fields.fitIndex = 0;
        SetAttr(region, "fit", SelectedFitName(fields.fitIndex));
    }
    SaveSmilText();
}

void TSmilDocument::SaveSmilText() {
    std::ostringstream out;
    // Raw output adds no indentation or line breaks of its own, so lines break only where text
    // nodes in the document hold breaks.
    xdoc_.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    const QString serialised = QString::fromUtf8(out.str().c_str(), static_cast<qsizetype>(out.str().size()));
    // Written line by line, as the SMIL tab shows it: every line ends in CR LF.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = serialised.split(lineBreak);
    // The empty piece after a final break is dropped, so the text does not gain a trailing blank
    // line.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    // smilText_ and the file are written from the same text.
    smilText_ = text;
    WriteTextFile(text, smilFile());
}

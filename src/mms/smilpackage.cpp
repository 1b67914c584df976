// The document as a package: written (smil.smil, then every file the pars
// name) and opened again.
#include "mms/smildocument.h"

#include "common/files.h"
#include "common/text.h"
#include "common/textdecode.h"
#include "mms/tmspackage.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// Every rejection of a package shares one prefix; callers throw the error this returns.
TTextError NotOurs(const QString& why) {
    return TTextError(QStringLiteral("不是彩信编辑器保存的彩信,无法打开:") + why);
}

// The kind whose element name matches; any other element name gives nothing, which
// ReadEditorPackage rejects.
std::optional<TMediaKind> KindOfElement(const char* name) {
    for (TMediaKind kind : {TMediaKind::Text, TMediaKind::Img, TMediaKind::Video, TMediaKind::Audio})
        if (std::string(name) == MediaElementName(kind))
            return kind;
    return std::nullopt;
}

// The layout a par was made from, told by its media elements' roles and
// kinds in order; nothing when no layout makes that par.
std::optional<TFrameTemplate> LayoutOfPar(const std::vector<TTemplateArea>& areas) {
    // Tries every layout in enum order, which ends at ImgVideoText; only role and kind are
    // compared, geometry is ignored, and the first match wins.
    for (int i = 0; i <= static_cast<int>(TFrameTemplate::ImgVideoText); ++i) {
        const auto layout = static_cast<TFrameTemplate>(i);
        const std::vector<TTemplateArea> expected = TemplateAreas(layout);
        if (expected.size() != areas.size())
            continue;
        bool same = true;
        for (size_t k = 0; k < areas.size() && same; ++k)
            same = expected[k].role == areas[k].role && expected[k].kind == areas[k].kind;
        if (same)
            return layout;
    }
    return std::nullopt;
}

// What a package holds for the editor: the document, the layout of each
// frame and the files the document names.
struct TOpenedPackage {
    pugi::xml_document xdoc;
    std::vector<TFrameTemplate> frames;
    QStringList files;
};

// Checks the whole package before anything changes.
void ReadEditorPackage(const TTmsPackage& package, TOpenedPackage& opened, TGlobalFields& fields) {
    const TTmsEntry* smil = package.find(QStringLiteral("smil.smil"));
    if (!smil)
        throw NotOurs(QStringLiteral("没有smil.smil"));
    // The bytes are decoded to text and handed to pugixml as UTF-8; parse_ws_pcdata keeps
    // whitespace-only text nodes, which the loops below skip as non-elements.
    const QByteArray text = DecodeTextFile(smil->data).toUtf8();
    const pugi::xml_parse_result parsed =
        opened.xdoc.load_buffer(text.constData(), static_cast<size_t>(text.size()),
                                pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    if (!parsed)
        throw NotOurs(QStringLiteral("smil.smil格式错误(%1)").arg(QString::fromUtf8(parsed.description())));
    const pugi::xml_node root = opened.xdoc.select_node("//head/layout/root-layout").node();
    const pugi::xml_node layout = opened.xdoc.select_node("//head/layout").node();
    const pugi::xml_node body = opened.xdoc.select_node("//body").node();
    if (!root || !layout || !body)
        throw NotOurs(QStringLiteral("smil.smil中缺少布局或正文"));
    const auto width = FieldInteger(GetAttr(root, "width"));
    const auto height = FieldInteger(GetAttr(root, "height"));
    // Both root sizes must be integers of at least 100; OpenPackage later dereferences them
    // without checking again.
    if (!width || *width < 100 || !height || *height < 100)
        throw NotOurs(QStringLiteral("画面尺寸无效"));

    // A region id is "id", digits, "_" and a lower-case role: "id12_img1" gives the role img1.
    static const QRegularExpression regionShape(QStringLiteral("^id\\d+_([a-z0-9]+)$"));
    QSet<QString> regionsUsed;
    auto requireFile = [&](const QString& src) {
        if (!IsPlainFileName(src) || !package.find(src))
            throw NotOurs(QStringLiteral("缺少文件%1").arg(src));
        if (!opened.files.contains(src))
            opened.files << src;
    };
    // Only element children of body count; each must be a par, and frame in messages is its
    // zero-based position.
    for (pugi::xml_node par = body.first_child(); par; par = par.next_sibling()) {
        if (par.type() != pugi::node_element)
            continue;
        const int frame = static_cast<int>(opened.frames.size());
        if (std::string(par.name()) != "par")
            throw NotOurs(QStringLiteral("正文中有不认识的元素%1").arg(QString::fromUtf8(par.name())));
        std::vector<TTemplateArea> areas;
        // Audio may only be the last element of a par: any element after it makes the frame
        // foreign.
        bool audioSeen = false;
        for (pugi::xml_node child = par.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            const auto kind = KindOfElement(child.name());
            if (!kind || audioSeen)
                throw NotOurs(QStringLiteral("第[%1]帧的内容不是编辑器的版式").arg(frame));
            const QString src = GetAttr(child, "src");
            if (*kind == TMediaKind::Audio) {
                audioSeen = true;
                requireFile(src);
                continue;
            }
            const QString region = GetAttr(child, "region");
            const auto match = regionShape.match(region);
            bool found = false;
            // The region must be declared in head/layout.
            for (pugi::xml_node r = layout.child("region"); r && !found; r = r.next_sibling("region"))
                found = GetAttr(r, "id") == region;
            // regionsUsed spans the whole body, so no two media elements, even in different
            // frames, may share a region.
            if (!match.hasMatch() || !found || regionsUsed.contains(region))
                throw NotOurs(QStringLiteral("第[%1]帧的区域%2无效").arg(frame).arg(region));
            regionsUsed.insert(region);
            areas.push_back({match.captured(1), 0, 0, 0, 0, *kind});
            // A video never chosen has no file yet.
            if (!(src.isEmpty() && *kind == TMediaKind::Video))
                requireFile(src);
        }
        // The par's roles and kinds, in order, must equal one layout's areas exactly, or the whole
        // package is refused.
        const auto layoutOfPar = LayoutOfPar(areas);
        if (!layoutOfPar)
            throw NotOurs(QStringLiteral("第[%1]帧的内容不是编辑器的版式").arg(frame));
        opened.frames.push_back(*layoutOfPar);
    }

    // Fields are written only after every par has passed; missing or unparsable attributes fall
    // back to white, black, 8 points and Tahoma, the TFontSpec and TGlobalFields defaults.
    fields.width = QString::number(*width);
    fields.height = QString::number(*height);
    const TColorValue back = ParseColor(GetAttr(root, "background-color"));
    fields.backColor = back >= 0 ? back : 0xFFFFFF;
    const TColorValue color = ParseColor(GetAttr(root, "color"));
    fields.font.color = color >= 0 ? color : 0x000000;
    const int size = ParseFontSize(GetAttr(root, "font-size"));
    fields.font.pointSize = size > 0 ? size : 8;
    const QString family = GetAttr(root, "font-family");
    fields.font.family = family.isEmpty() ? QStringLiteral("Tahoma") : family;
    fields.font.italic = GetAttr(root, "font-style") == QLatin1String("italic");
    fields.font.bold = GetAttr(root, "font-weight") == QLatin1String("bold");
    fields.font.variablePitch = GetAttr(root, "font-variant") == QLatin1String("small-caps");
}

} // namespace

void TSmilDocument::OpenPackage(const QString& file, TGlobalFields& fields) {
    TTmsPackage package;
    QString error;
    // Reading is capped at kMaxEditorPackageSize; reading and checking fill copies (opened,
    // openedFields), so a throw before the try block leaves document, folder and fields untouched.
    if (!ReadTmsFile(file, &package, &error, kMaxEditorPackageSize))
        throw TFileError(error);
    TOpenedPackage opened;
    TGlobalFields openedFields = fields;
    ReadEditorPackage(package, opened, openedFields);

    // From here on the current presentation gives way.
    try {
        emptyWorkFolder();
        for (const QString& name : opened.files)
            SaveBufferToFile(package.find(name)->data, spath_ + name);
        // pugixml's reset copies the parsed document into xdoc_.
        xdoc_.reset(opened.xdoc);
        frames_ = opened.frames;
        curFrame_ = frames_.empty() ? -1 : 0;
        tw_ = *FieldInteger(openedFields.width);
        th_ = *FieldInteger(openedFields.height);
        // smil.smil is rewritten from the loaded document before the work is marked saved.
        SaveSmilText();
        hasSave_ = true;
        fields = openedFields;
    } catch (...) {
        // Half a presentation is no use: start again on an empty one.
        try {
            // An error from this reset is swallowed so the caller sees the original failure,
            // rethrown below.
            NewPresentation(fields);
        } catch (...) {
        }
        throw;
    }
}

QByteArray TSmilDocument::BuildPackage() {
    // A presentation without a par throws before anything is written.
    if (!select("//body/par"))
        throw TTextError(QStringLiteral("请输入内容"));
    // smil.smil is written first so the entry read back matches xdoc_ as it is now.
    SaveSmilText();
    QByteArray package;
    AppendTmsEntry(package, QStringLiteral("smil.smil"), ReadPackageFile(smilFile()));
    int frame = 0;
    // Entries follow the pars and, within each, the element order, audio included; frame numbers
    // in messages start at 0.
    for (const pugi::xpath_node& found : xdoc_.select_nodes("//body/par")) {
        for (pugi::xml_node child = found.node().first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            const QString src = GetAttr(child, "src");
            // An element without a file stops the build, naming the frame and the element; a video
            // gets its own word instead of the element name.
            if (src.isEmpty())
                throw TTextError(QStringLiteral("第[%1]帧的%2还没有选择文件")
                                     .arg(frame)
                                     .arg(QString::fromLatin1(child.name()) == QLatin1String("video")
                                              ? QStringLiteral("视频")
                                              : QString::fromUtf8(child.name())));
            if (!IsPlainFileName(src))
                throw TTextError(QStringLiteral("文件名无效:%1").arg(src));
            AppendTmsEntry(package, src, ReadPackageFile(spath_ + src));
        }
        ++frame;
    }
    return package;
}

bool TSmilDocument::SavePackage(const QString& target, QByteArray* content, QString* errorText) {
    try {
        const QByteArray package = BuildPackage();
        if (!target.isEmpty())
            SaveBufferToFile(package, target);
        // content gets the package only after a target, if any, has been written.
        if (content)
            *content = package;
        hasSave_ = true;
        return true;
    } catch (const std::exception& error) {
        // Any std::exception from building or writing becomes false with its text; hasSave_ is set
        // only when every step succeeded.
        if (errorText)
            *errorText = ErrorText(error);
        return false;
    }
}

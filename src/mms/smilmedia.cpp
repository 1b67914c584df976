// The document's media: pictures, video and sound taken into the working
// folder, and pictures shrunk to make the package fit.
#include "mms/smildocument.h"

#include "common/files.h"
#include "mms/tmspackage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <map>

namespace {

// The suffix after the last dot with its dot put back, so "clip.3gp" gives ".3gp" and a file
// without a suffix gives an empty string rather than a lone dot.
QString FileExtension(const QString& file) {
    const QString suffix = QFileInfo(file).suffix();
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

// The picture as JPEG of that quality. JPEG has no transparency:
// transparent parts become white, not black.
QByteArray EncodeJpeg(const QImage& picture, int quality) {
    // Drawing onto a white RGB32 canvas blends the picture's alpha over white; the painter's own
    // block closes it before the writer reads the canvas.
    QImage opaque(picture.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        QPainter painter(&opaque);
        painter.drawImage(0, 0, picture);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(quality);
    if (!writer.write(opaque))
        throw TFileError(QStringLiteral("无法保存图片: %1").arg(writer.errorString()));
    return jpeg;
}

// The steps ShrinkPictures goes through: a lower quality first, then
// smaller pictures (percent of the size the picture had when shrinking began).
struct TShrinkStep {
    int quality;
    int percent;
};
// The first three steps only lower the quality (60, 45, 30) at full size; from the fourth on the
// pictures also shrink, down to 15% at quality 15.
constexpr TShrinkStep kShrinkSteps[] = {{60, 100}, {45, 100}, {30, 100}, {30, 75}, {25, 60},
                                        {20, 50},  {20, 35},  {15, 25},  {15, 15}};

} // namespace

bool TSmilDocument::SetRegionImage(const QString& regionId, const QString& file, int quality,
                                   const TAskFunction& ask) {
    if (file.isEmpty() || curFrame_ < 0)
        return false;
    // The region is looked up only when the current frame has a picture in it, so a missing
    // element and a missing region throw the same error.
    const pugi::xml_node element = ParChild(FrameElementAt(curFrame_), TMediaKind::Img, regionId);
    const pugi::xml_node region = element ? LayoutRegion(regionId) : pugi::xml_node();
    if (!region)
        throw TTextError(QStringLiteral("当前帧中找不到图片区域%1").arg(regionId));
    // src is joined to the working folder to give the path written below, so it must be a bare
    // file name.
    const QString src = GetAttr(element, "src");
    if (!IsPlainFileName(src))
        throw TTextError(QStringLiteral("图片文件名无效:%1").arg(src));
    // Percent of the root becomes pixels: "50%" of a root 240 wide gives a box 120 wide. A field
    // that is no integer leaves 0, a box without area, so no size is proposed.
    const auto widthPercent = FieldInteger(AttrPercent(region, "width", tw_, th_));
    const auto heightPercent = FieldInteger(AttrPercent(region, "height", tw_, th_));
    const int bw = widthPercent ? PercentToPixels(*widthPercent, tw_) : 0;
    const int bh = heightPercent ? PercentToPixels(*heightPercent, th_) : 0;

    CheckMediaFileSize(file);
    QImageReader reader(file);
    QImage picture = reader.read();
    if (picture.isNull())
        throw TFileError(QStringLiteral("无法读取图片 %1: %2").arg(file, reader.errorString()));
    if (const auto proposed = ProposedPictureSize(picture.width(), picture.height(), bw, bh)) {
        const QString question = QStringLiteral("图片尺寸超出范围,原图[%1*%2],是否改变为[%3*%4]")
                                     .arg(picture.width())
                                     .arg(picture.height())
                                     .arg(proposed->width())
                                     .arg(proposed->height());
        // Without an ask function the answer is Cancel, so nothing is written and false comes
        // back; No keeps the picture's own size but still writes it.
        const TAnswer answer = ask ? ask(question) : TAnswer::Cancel;
        if (answer == TAnswer::Cancel)
            return false;
        if (answer == TAnswer::Yes)
            picture = picture.scaled(*proposed, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Always encoded as JPEG under the name src already has, whatever the source format; the
    // document is unchanged, so smil.smil is not rewritten.
    SaveBufferToFile(EncodeJpeg(picture, quality), spath_ + src);
    return true;
}

QString TSmilDocument::copyIntoFolder(const QString& file, const QString& name) {
    SaveBufferToFile(ReadPackageFile(file), spath_ + name);
    return name;
}

QString TSmilDocument::SetRegionVideo(const QString& file) {
    if (curFrame_ < 0)
        throw TTextError(QStringLiteral("没有当前帧"));
    pugi::xml_node video = ParChild(FrameElementAt(curFrame_), TMediaKind::Video);
    if (!video)
        throw TTextError(QStringLiteral("当前帧没有视频区域"));
    // Named after the video's region plus the source's extension, e.g. id3_video and clip.3gp give
    // id3_video.3gp; src is set only after the copy succeeds.
    const QString name = copyIntoFolder(file, GetAttr(video, "region") + FileExtension(file));
    SetAttr(video, "src", name);
    SaveSmilText();
    return name;
}

QString TSmilDocument::SetFrameAudio(const QString& file) {
    if (curFrame_ < 0)
        throw TTextError(QStringLiteral("没有当前帧"));
    if (!TemplateTakesSound(frameTemplate(curFrame_)))
        throw TTextError(QStringLiteral("视频帧不能插入音频"));
    pugi::xml_node par = FrameElementAt(curFrame_);
    // The first element child of the par names the sound file: its region, then "_audio", then the
    // source's extension.
    const pugi::xml_node first =
        par.find_child([](const pugi::xml_node& node) { return node.type() == pugi::node_element; });
    // The file first: a sound that cannot be taken in leaves no audio
    // element without a file behind.
    const QString name =
        copyIntoFolder(file, GetAttr(first, "region") + QStringLiteral("_audio") + FileExtension(file));
    pugi::xml_node audio = ParChild(par, TMediaKind::Audio);
    if (!audio)
        audio = AddMediaElement(par, QString(), TMediaKind::Audio);
    SetAttr(audio, "src", name);
    SaveSmilText();
    return name;
}

bool TSmilDocument::ClearFrameAudio() {
    if (curFrame_ < 0)
        return false;
    pugi::xml_node par = FrameElementAt(curFrame_);
    pugi::xml_node audio = ParChild(par, TMediaKind::Audio);
    if (!audio)
        return false;
    // Only the element goes; the sound file stays in the working folder, though BuildPackage no
    // longer packs it because no par names it.
    par.remove_child(audio);
    SaveSmilText();
    return true;
}

qint64 TSmilDocument::ShrinkPictures(qint64 limit) {
    // The pictures as they are now; every step starts from these, so the
    // loss of one step does not add to the next.
    std::map<QString, QImage> pictures;
    // Only img elements directly under a par count; each src is loaded once even when several
    // frames name it, and unreadable pictures are never rewritten.
    for (const pugi::xpath_node& found : xdoc_.select_nodes("//body/par/img")) {
        const QString src = GetAttr(found.node(), "src");
        if (src.isEmpty() || !IsPlainFileName(src) || pictures.count(src))
            continue;
        QImage picture(spath_ + src);
        if (!picture.isNull())
            pictures.emplace(src, picture);
    }
    qint64 size = BuildPackage().size();
    for (const TShrinkStep& step : kShrinkSteps) {
        // A package that already fits runs no step and rewrites nothing; otherwise steps run until
        // one brings it within limit.
        if (size <= limit)
            break;
        for (const auto& [src, picture] : pictures) {
            // Scaled from the start size and rounded, at least 1 x 1: a 640 x 480 picture at 35%
            // becomes 224 x 168.
            const QSize smaller = (picture.size() * step.percent / 100).expandedTo(QSize(1, 1));
            const QImage scaled =
                step.percent == 100 ? picture
                                    : picture.scaled(smaller, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            const QByteArray jpeg = EncodeJpeg(scaled, step.quality);
            // A file is replaced only by a smaller encoding, so a step that does not beat the
            // current file leaves the earlier step's result; the size returned can still exceed
            // limit after the last step.
            if (jpeg.size() < QFileInfo(spath_ + src).size())
                SaveBufferToFile(jpeg, spath_ + src);
        }
        size = BuildPackage().size();
    }
    return size;
}

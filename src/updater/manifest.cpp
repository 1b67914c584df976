/*
 * Reads, checks and writes the signed version file that describes an update package, and checks a
 * downloaded package against it. ReadSignedManifest splits the bytes into lines and verifies the
 * signature over every line before the last. It then parses and range-checks the key=value fields
 * and matches the project; only its valid result lets VerifyPackageFile accept a file by size and
 * SHA-256. On the release side, ManifestOfPackage measures a package, SignedManifestText signs the
 * same line form the reader rebuilds, and ReleasePackage signs the package and saves the text as
 * project.txt beside it.
 */
#include "updater/manifest.h"

#include "common/files.h"
#include "updater/signature.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {

// Prefix of the signature line, which has to be the last non-blank line of the file.
const QByteArray kSignatureKey = "signature=";

bool Fail(QString* errorText, const QString& text) {
    if (errorText)
        *errorText = text;
    return false;
}

// A version as a release writes it: digits, optionally a point and digits,
// so that every locale reads the same number.
bool ReadVersion(const QString& text, double* version) {
    // "2" and "2.10" pass, while "2,1", "-2", "2." and "1e5" fail. The C locale then reads the
    // point as a decimal point whatever the user's locale, so "2.10" is the number 2.1, not a
    // version above 2.9.
    static const QRegularExpression plain(QStringLiteral("^\\d{1,9}(\\.\\d{1,9})?$"));
    if (!plain.match(text).hasMatch())
        return false;
    bool ok = false;
    *version = QLocale::c().toDouble(text, &ok);
    return ok && std::isfinite(*version);
}

// The lines of a version file, without line ends and trailing blank lines.
QList<QByteArray> Lines(const QByteArray& bytes) {
    // "2.1\r\nmanifest=1\r\n\r\n" gives the lines "2.1" and "manifest=1". Blank lines between
    // fields stay and are skipped later by ReadFields.
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    while (!lines.isEmpty() && lines.back().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

// The bytes the signature covers: every line before it, each ended by "\n"
// (so a server that changes line ends does not break the signature).
QByteArray SignedPart(const QList<QByteArray>& lines) {
    // SignedManifestText signs exactly this form before it appends the signature line, and the
    // reader rebuilds it after dropping that line, so both hash the same bytes.
    QByteArray part;
    for (const QByteArray& line : lines)
        part += line + '\n';
    return part;
}

QString Malformed(const QString& what) {
    return QStringLiteral("更新清单格式错误(%1),拒绝更新").arg(what);
}

// Both bounds are inclusive; text that is not a whole number fails.
bool ReadCount(const QString& text, qint64 lowest, qint64 highest, qint64* value) {
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok && *value >= lowest && *value <= highest;
}

bool ReadFields(const QList<QByteArray>& lines, TUpdateManifest* manifest, QString* errorText) {
    // The first line must hold the version in the form ReadVersion takes.
    const QString first = QString::fromLatin1(lines.front()).trimmed();
    if (!ReadVersion(first, &manifest->version))
        return Fail(errorText, Malformed(QStringLiteral("版本")));
    manifest->versionText = first;
    QHash<QString, QString> values;
    // A line without "=", or with "=" first, fails, and so does a key given twice, so a signed
    // file cannot carry two values for one key.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]).trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            return Fail(errorText, Malformed(line));
        const QString key = line.left(equals).trimmed();
        if (values.contains(key))
            return Fail(errorText, Malformed(key));
        // Keys this updater does not know are signed too, and left alone.
        values.insert(key, line.mid(equals + 1).trimmed());
    }
    // All six keys are required; "from" is the only optional one read here.
    for (const char* key : {"manifest", "project", "size", "sha256", "unpacked", "entries"})
        if (!values.contains(QLatin1String(key)))
            return Fail(errorText, Malformed(QLatin1String(key)));
    if (values.value(QStringLiteral("manifest")) != QStringLiteral("1"))
        return Fail(errorText, Malformed(QStringLiteral("manifest")));
    manifest->project = values.value(QStringLiteral("project"));
    // The size must be at least 1, unpacked may be 0, and entries at least 1; each has its k
    // constant as the upper limit.
    if (!ReadCount(values.value(QStringLiteral("size")), 1, kMaxPackageBytes, &manifest->packageSize))
        return Fail(errorText, Malformed(QStringLiteral("size")));
    if (!ReadCount(values.value(QStringLiteral("unpacked")), 0, kMaxUnpackedBytes, &manifest->unpackedSize))
        return Fail(errorText, Malformed(QStringLiteral("unpacked")));
    if (!ReadCount(values.value(QStringLiteral("entries")), 1, kMaxPackageEntries, &manifest->entries))
        return Fail(errorText, Malformed(QStringLiteral("entries")));
    // 64 hex digits in either case, which fromHex turns into the 32 bytes of a SHA-256 digest.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    const QString digest = values.value(QStringLiteral("sha256"));
    if (!hex.match(digest).hasMatch())
        return Fail(errorText, Malformed(QStringLiteral("sha256")));
    manifest->sha256 = QByteArray::fromHex(digest.toLatin1());
    manifest->fromText = values.value(QStringLiteral("from"));
    // When given, "from" must have the same plain number form as the version.
    if (!manifest->fromText.isEmpty() && !ReadVersion(manifest->fromText, &manifest->fromVersion))
        return Fail(errorText, Malformed(QStringLiteral("from")));
    return true;
}

bool Sha256OfFile(const QString& fileName, QByteArray* digest) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return false;
    *digest = hash.result();
    return true;
}

} // namespace

bool ReadSignedManifest(const QByteArray& bytes, const QString& publicKey, const QString& project,
                        TSignedManifest* manifest, QString* errorText) {
    *manifest = TSignedManifest::None();
    // The size limit is checked before the bytes are split into lines.
    if (bytes.size() > kMaxManifestBytes)
        return Fail(errorText, Malformed(QStringLiteral("大小")));
    QList<QByteArray> lines = Lines(bytes);
    qsizetype signatureLine = -1;
    // The last line that starts with the key wins.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].trimmed().startsWith(kSignatureKey))
            signatureLine = i;
    // A version file of the old kind: its version is nobody's word.
    if (signatureLine < 0)
        return Fail(errorText, QStringLiteral("更新清单未签名,拒绝更新"));
    // A signature on the first line, or followed by any non-blank line, is malformed, so nothing
    // unsigned can follow it.
    if (signatureLine == 0 || signatureLine != lines.size() - 1)
        return Fail(errorText, Malformed(QStringLiteral("signature")));
    // Strict decoding: any character outside base64 makes the signature invalid rather than being
    // skipped.
    const auto signature = QByteArray::fromBase64Encoding(
        lines[signatureLine].trimmed().mid(kSignatureKey.size()), QByteArray::AbortOnBase64DecodingErrors);
    lines.removeLast();
    if (!signature)
        return Fail(errorText, QStringLiteral("更新清单签名无效,拒绝更新"));
    // The signature is verified before any field is parsed, so every value read comes from signed
    // bytes.
    if (!VerifySignature(SignedPart(lines), signature.decoded, publicKey, errorText))
        return false;
    TUpdateManifest fields;
    if (!ReadFields(lines, &fields, errorText))
        return false;
    // Keeps a validly signed manifest of another program from being taken for this one; the
    // comparison ignores case.
    if (fields.project.compare(project, Qt::CaseInsensitive) != 0)
        return Fail(errorText, QStringLiteral("更新清单不是本程序(%1)的,拒绝更新").arg(project));
    manifest->fields_ = fields;
    manifest->valid_ = true;
    return true;
}

bool VerifyPackageFile(const QString& packageFile, const TSignedManifest& manifest,
                       TVerifiedPackage* verified, QString* errorText) {
    *verified = TVerifiedPackage::None();
    if (!manifest.valid())
        return Fail(errorText, QStringLiteral("更新清单未签名,拒绝更新"));
    const TUpdateManifest& fields = manifest.fields();
    // The size is compared before hashing, so a file of the wrong length is never read.
    if (QFileInfo(packageFile).size() != fields.packageSize)
        return Fail(errorText, QStringLiteral("更新包大小与更新清单不符,拒绝更新"));
    QByteArray digest;
    if (!Sha256OfFile(packageFile, &digest))
        return Fail(errorText, QStringLiteral("无法读取更新包 %1").arg(packageFile));
    if (digest != fields.sha256)
        return Fail(errorText, QStringLiteral("更新包与更新清单不符,拒绝更新"));
    // The file and fields are set only after both size and digest matched.
    verified->file_ = packageFile;
    verified->manifest_ = fields;
    return true;
}

bool ManifestOfPackage(const QString& packageFile, const QString& versionText, const QString& fromText,
                       TUpdateManifest* manifest, QString* errorText) {
    *manifest = {};
    manifest->versionText = versionText.trimmed();
    if (!ReadVersion(manifest->versionText, &manifest->version))
        return Fail(errorText, QStringLiteral("版本号 %1 格式错误,应为数字(如 2.1)").arg(versionText));
    manifest->fromText = fromText.trimmed();
    if (!manifest->fromText.isEmpty()) {
        if (!ReadVersion(manifest->fromText, &manifest->fromVersion))
            return Fail(errorText, QStringLiteral("最低版本 %1 格式错误,应为数字(如 2.1)").arg(fromText));
        // "from" must be below the new version: from 2.1 with version 2.1 fails, and from 2.0 with
        // 2.1 passes.
        if (!(manifest->fromVersion < manifest->version))
            return Fail(errorText, QStringLiteral("最低版本 %1 须低于新版本 %2").arg(fromText, versionText));
    }
    const QFileInfo info(packageFile);
    // The project is the file name up to its last suffix: "wren.zip" gives "wren" and
    // "wren.v2.zip" gives "wren.v2".
    manifest->project = info.completeBaseName();
    if (!info.isFile() || manifest->project.isEmpty())
        return Fail(errorText, QStringLiteral("无法读取更新包 %1").arg(packageFile));
    manifest->packageSize = info.size();
    if (manifest->packageSize > kMaxPackageBytes)
        return Fail(errorText, QStringLiteral("更新包超过 %1 MB").arg(kMaxPackageBytes / (1024 * 1024)));
    TPackageMeasure measure;
    if (!MeasurePackage(packageFile, {kMaxUnpackedBytes, kMaxPackageEntries}, &measure, errorText))
        return false;
    bool hasTop = false;
    // The package must hold a top-level name equal to the project, ignoring case.
    for (const QString& top : measure.topNames)
        hasTop = hasTop || top.compare(manifest->project, Qt::CaseInsensitive) == 0;
    if (!hasTop)
        return Fail(errorText, QStringLiteral("更新包中没有文件夹 %1").arg(manifest->project));
    manifest->unpackedSize = measure.bytes;
    manifest->entries = measure.entries;
    if (!Sha256OfFile(packageFile, &manifest->sha256))
        return Fail(errorText, QStringLiteral("无法读取更新包 %1").arg(packageFile));
    return true;
}

QByteArray SignedManifestText(const TUpdateManifest& manifest, const QString& privateKeyFile,
                              QString* errorText) {
    // The version comes first because the reader takes it from the first line; "from" is added
    // only when given.
    QList<QByteArray> lines = {
        manifest.versionText.toLatin1(), "manifest=1", "project=" + manifest.project.toUtf8(),
        "size=" + QByteArray::number(manifest.packageSize), "sha256=" + manifest.sha256.toHex()};
    if (!manifest.fromText.isEmpty())
        lines << "from=" + manifest.fromText.toLatin1();
    lines << "unpacked=" + QByteArray::number(manifest.unpackedSize)
          << "entries=" + QByteArray::number(manifest.entries);
    const QByteArray signature = SignBytes(SignedPart(lines), privateKeyFile, errorText);
    // An empty signature is taken as failure, and no text is returned.
    if (signature.isEmpty())
        return {};
    // Windows line ends: the first line stays readable to updaters that
    // read only the version.
    lines << kSignatureKey + signature.toBase64();
    // Every line, the last included, ends in "\r\n"; the reader's Lines strips the "\r" and the
    // trailing blank line.
    return lines.join("\r\n") + "\r\n";
}

bool ReleasePackage(const QString& packageFile, const QString& privateKeyFile, const QString& versionText,
                    const QString& fromText, QStringList* written, QString* errorText) {
    TUpdateManifest manifest;
    if (!ManifestOfPackage(packageFile, versionText, fromText, &manifest, errorText))
        return false;
    const QByteArray text = SignedManifestText(manifest, privateKeyFile, errorText);
    // Nothing is written to disk unless both the manifest text and the package signature succeed.
    if (text.isEmpty() || !SignPackage(packageFile, privateKeyFile, errorText))
        return false;
    // Saved beside the package under the project's name: a package at /out/wren.zip gives
    // /out/wren.txt.
    const QString versionFile =
        QFileInfo(packageFile).absolutePath() + u'/' + manifest.project + QStringLiteral(".txt");
    try {
        SaveBufferToFile(text, versionFile);
    } catch (const TFileError& error) {
        return Fail(errorText, error.text());
    }
    *written = {packageFile + QStringLiteral(".sig"), versionFile};
    return true;
}

/*
 * Guesses the encoding of a foreign text file and decodes it. DetectTextEncoding tries byte-order
 * marks first, then a strict UTF-8 decode, then compares how many double-byte codes fall inside
 * GB2312 before trying Big5. GB18030 is the fallback. DecodeTextFile runs the same detection and
 * strips any mark it found. TextEncodingName gives the operator-facing label of each result.
 */
#include "common/textdecode.h"

#include <QStringDecoder>

namespace {

// Strict check: the decoder records an error on any malformed or truncated sequence. Empty or pure
// ASCII input passes, so such files count as UTF-8.
bool IsValidUtf8(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    Q_UNUSED(text);
    return !utf8.hasError();
}

// Share of the double-byte codes of a GB18030 reading that lie in GB2312
// (lead A1–F7, trail A1–FE); 1 when there are none.
double Gb2312Share(const QByteArray& bytes) {
    // The scan follows GB18030 code lengths. A lead byte at or above 0x81 whose next byte is a
    // digit starts a four-byte code, which is skipped whole (i += 3 plus the loop's ++i). Any
    // other lead byte pairs with the byte after it. Example: 10 pairs with 8 in the GB2312 box
    // give 0.8, which is below the 0.9 threshold, so Big5 is tried.
    qint64 pairs = 0;
    qint64 gb2312 = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char lead = data[i];
        if (lead < 0x81 || lead == 0xFF || i + 1 >= size)
            continue;
        const unsigned char trail = data[i + 1];
        if (trail >= 0x30 && trail <= 0x39) { // four-byte code
            i += 3;
            continue;
        }
        ++pairs;
        if (lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE)
            ++gb2312;
        ++i;
    }
    return pairs == 0 ? 1.0 : static_cast<double>(gb2312) / static_cast<double>(pairs);
}

bool DecodesAs(const char* name, const QByteArray& bytes) {
    // A codec name this Qt build cannot provide gives an invalid decoder, which answers false and
    // leaves the text as GB18030.
    QStringDecoder decoder(name);
    if (!decoder.isValid())
        return false;
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

} // namespace

TTextEncoding DetectTextEncoding(const QByteArray& bytes) {
    // The UTF-8 mark is tested before the UTF-8 check because those bytes are themselves valid
    // UTF-8; otherwise the mark would be reported as plain Utf8.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return TTextEncoding::Utf8Bom;
    if (bytes.startsWith("\xFF\xFE"))
        return TTextEncoding::Utf16Le;
    if (bytes.startsWith("\xFE\xFF"))
        return TTextEncoding::Utf16Be;
    if (IsValidUtf8(bytes))
        return TTextEncoding::Utf8;
    // Big5 is chosen only when both conditions hold: the GB2312 share is low and the whole text
    // decodes as Big5 without error.
    if (Gb2312Share(bytes) < 0.9 && DecodesAs("Big5", bytes))
        return TTextEncoding::Big5;
    return TTextEncoding::Gb18030;
}

QString DecodeTextFile(const QByteArray& bytes, TTextEncoding* encoding) {
    const TTextEncoding found = DetectTextEncoding(bytes);
    if (encoding)
        *encoding = found;
    switch (found) {
    case TTextEncoding::Utf8Bom:
        // Skips the three mark bytes. The UTF-16 cases below skip their two-byte mark in the same
        // way.
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    case TTextEncoding::Utf8:
        return QString::fromUtf8(bytes);
    case TTextEncoding::Utf16Le: {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        return decoder.decode(QByteArrayView(bytes).sliced(2));
    }
    case TTextEncoding::Utf16Be: {
        QStringDecoder decoder(QStringDecoder::Utf16BE);
        return decoder.decode(QByteArrayView(bytes).sliced(2));
    }
    case TTextEncoding::Big5: {
        QStringDecoder decoder("Big5");
        return decoder.decode(bytes);
    }
    case TTextEncoding::Gb18030:
        break;
    }
    // Reached for Gb18030 and for any value the switch does not return on.
    QStringDecoder decoder("GB18030");
    return decoder.decode(bytes);
}

QString TextEncodingName(TTextEncoding encoding) {
    switch (encoding) {
    case TTextEncoding::Utf8:
        return QStringLiteral("UTF-8");
    case TTextEncoding::Utf8Bom:
        return QStringLiteral("UTF-8(BOM)");
    case TTextEncoding::Utf16Le:
        return QStringLiteral("UTF-16LE");
    case TTextEncoding::Utf16Be:
        return QStringLiteral("UTF-16BE");
    case TTextEncoding::Gb18030:
        return QStringLiteral("GB18030");
    case TTextEncoding::Big5:
        return QStringLiteral("Big5");
    }
    return {};
}

#pragma once
// How the client reads a text file someone else wrote: a byte-order mark
// decides (UTF-8, UTF-16 LE/BE); otherwise valid UTF-8 is UTF-8; otherwise
// the bytes are GB18030 (the client's ANSI code page), unless they read as
// Traditional Chinese Big5 far better than as Simplified Chinese GB.
//
// A Big5 text decodes as GB18030 without a single error (to nonsense), so
// "decodes cleanly" proves nothing: the guess looks at which double-byte
// codes the text uses. Genuine GB text stays within GB2312 almost entirely;
// Big5 text puts many of its trail bytes where GB2312 has none.
#include <QByteArray>
#include <QString>

enum class TTextEncoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, Gb18030, Big5 };

// The encoding of a text file's bytes, by the rules above.
TTextEncoding DetectTextEncoding(const QByteArray& bytes);
// The bytes decoded by the detected encoding, without a byte-order mark.
QString DecodeTextFile(const QByteArray& bytes, TTextEncoding* encoding = nullptr);
// A short name of the encoding for the operator ("UTF-8", "GB18030", ...).
QString TextEncodingName(TTextEncoding encoding);

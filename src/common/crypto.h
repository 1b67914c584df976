#pragma once
// Digests and the small string cipher of the remembered password.
#include <QByteArray>
#include <QString>

// SHA-1 of the bytes as 40 upper-case hexadecimal digits.
QString Sha1Hex(const QByteArray& bytes);

// DES in CFB mode with 8-bit feedback. Key: the first 8 bytes of the SHA-1 of
// the key text; initial vector: the key's encryption of eight zero bytes.
// Enciphering takes text (as GB18030 bytes) and returns Base64; deciphering
// takes that Base64 back to the text. Any error gives an empty text.
QString DesCryptStr(const QString& text, const QString& keyText, bool encipher);

// The key text built into the client; the PassKey setting may name another.
inline const QString kBuiltinPassKey = QStringLiteral("qpwvzatbeh");

// The raw cipher, for callers that hold bytes.
QByteArray DesCfb8(const QByteArray& data, const QByteArray& keyText, bool encipher);

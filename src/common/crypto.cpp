/*
 * Gives SHA-1 hex digests and a byte cipher built on Nettle DES: DesCfb8 runs DES in CFB mode with
 * one-byte feedback, and DesCryptStr wraps it with ToAnsi/FromAnsi conversion and Base64 for
 * stored text.
 */
#include "common/crypto.h"

#include "common/text.h"

#include <QCryptographicHash>

#include <nettle/des.h>

#include <array>
#include <cstdint>

QString Sha1Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toUpper());
}

QByteArray DesCfb8(const QByteArray& data, const QByteArray& keyText, bool encipher) {
    // Only the first 8 of the 20 digest bytes are read as the DES key.
    const QByteArray digest = QCryptographicHash::hash(keyText, QCryptographicHash::Sha1);
    des_ctx context{};
    // Weak keys are accepted: earlier installations derived their keys this way too.
    (void)des_set_key(&context, reinterpret_cast<const uint8_t*>(digest.constData()));

    std::array<uint8_t, DES_BLOCK_SIZE> shift{};
    des_encrypt(&context, DES_BLOCK_SIZE, shift.data(), shift.data());

    QByteArray result(data.size(), Qt::Uninitialized);
    std::array<uint8_t, DES_BLOCK_SIZE> keystream{};
    for (qsizetype i = 0; i < data.size(); ++i) {
        // Each data byte costs one block encryption and uses only keystream byte 0, so 3 data
        // bytes take 3 encryptions after the one that made the initial register.
        des_encrypt(&context, DES_BLOCK_SIZE, keystream.data(), shift.data());
        const auto in = static_cast<uint8_t>(data[i]);
        const auto out = static_cast<uint8_t>(in ^ keystream[0]);
        result[i] = static_cast<char>(out);
        // The register always takes the ciphertext byte, which is the output when enciphering and
        // the input when deciphering, so both directions produce the same keystream.
        const uint8_t cipherByte = encipher ? out : in;
        for (size_t j = 0; j + 1 < shift.size(); ++j)
            shift[j] = shift[j + 1];
        shift.back() = cipherByte;
    }
    return result;
}

QString DesCryptStr(const QString& text, const QString& keyText, bool encipher) {
    const QByteArray key = ToAnsi(keyText);
    if (encipher)
        return QString::fromLatin1(DesCfb8(ToAnsi(text), key, true).toBase64());
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    return FromAnsi(DesCfb8(*decoded, key, false));
}

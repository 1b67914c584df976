/*
 * Checks the crypto helpers: Sha1Hex's text form, and DesCryptStr against fixed ciphertexts in
 * both directions, a round trip, a wrong key and input that cannot be decoded.
 */
#include "common/crypto.h"

#include <gtest/gtest.h>

namespace {

TEST(Sha1Hex, UpperCaseFortyDigits) {
    // "abc" is the standard SHA-1 vector; the digest is rendered as 40 upper-case hex digits, for
    // empty input too.
    EXPECT_EQ(Sha1Hex("abc"), QStringLiteral("A9993E364706816ABA3E25717850C26C9CD0D89D"));
    EXPECT_EQ(Sha1Hex({}).size(), 40);
}

// Vectors computed independently with OpenSSL's DES-CFB8, key = first 8 bytes
// of SHA-1(key text), IV = DES-ECB(key, 0^8); the text is taken as GB18030.
TEST(DesCryptStr, MatchesIndependentlyComputedCiphertext) {
    const struct {
        const char* text;
        const char* key;
        const char* base64;
    } cases[] = {
        {"张三abc123", "qpwvzatbeh", "dsY0QgMOLcj/Qw=="},
        {"Secret#2026", "qpwvzatbeh", "8K0wk9xI8Q8VOJD="},
        {"Secret#2026", "otherkey", "nWbPd1dPsHf9NaI="},
    };
    // Each vector is checked both ways: encrypting gives the base64 text and decrypting that text
    // gives the original back.
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString key = QString::fromUtf8(c.key);
        EXPECT_EQ(DesCryptStr(text, key, true), QString::fromLatin1(c.base64)) << c.text;
        EXPECT_EQ(DesCryptStr(QString::fromLatin1(c.base64), key, false), text) << c.text;
    }
}

TEST(DesCryptStr, RoundTripsAndRejectsBadInput) {
    const QString text = QStringLiteral("密码 with spaces & symbols !@#");
    const QString cipher = DesCryptStr(text, QStringLiteral("qpwvzatbeh"), true);
    EXPECT_NE(cipher, text);
    EXPECT_EQ(DesCryptStr(cipher, QStringLiteral("qpwvzatbeh"), false), text);
    // A wrong key yields some other text, not an error.
    EXPECT_NE(DesCryptStr(cipher, QStringLiteral("wrongkey"), false), text);
    // Text that is not base64 decrypts to an empty string, and empty input encrypts to an empty
    // string.
    EXPECT_EQ(DesCryptStr(QStringLiteral("%%not base64%%"), QStringLiteral("qpwvzatbeh"), false), QString());
    EXPECT_EQ(DesCryptStr(QString(), QStringLiteral("qpwvzatbeh"), true), QString());
}

} // namespace

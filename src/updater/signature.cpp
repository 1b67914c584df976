/*
 * Makes, reads and uses Ed25519 keys through OpenSSL's EVP interface to sign and verify update
 * releases. Private keys are PEM files parsed through a memory BIO. Public keys travel as Base64
 * of the raw 32-byte key, which VerifySignature decodes and rebuilds into a key object. OpenSSL
 * objects sit in unique_ptr aliases with their own free functions, so every early return releases
 * them. SignBytes and SignPackage read the key file anew on each call, and each failure sets
 * errorText through Fail and yields false or an empty result.
 */
#include "updater/signature.h"

#include "common/files.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

// Deleters for the unique_ptr aliases below, so each OpenSSL object is released by its own free
// function on every return path.
struct TKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct TContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct TBioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TContext = std::unique_ptr<EVP_MD_CTX, TContextFree>;
using TBio = std::unique_ptr<BIO, TBioFree>;

// Raw Ed25519 public keys are 32 bytes and signatures 64 bytes; both are checked against what
// OpenSSL or the caller hands over.
constexpr size_t kKeySize = 32;
constexpr size_t kSignatureSize = 64;

// Returns false so callers can write "return Fail(...)"; with a null errorText the message is
// dropped.
bool Fail(QString* errorText, const QString& text) {
    if (errorText)
        *errorText = text;
    return false;
}

// False when the file cannot be opened or the read left an error on the device.
bool ReadAll(const QString& fileName, QByteArray* bytes) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

// Any key type other than Ed25519 is refused, so signatures made with it have the 64 bytes
// VerifySignature demands.
TKey ReadPrivateKey(const QString& privateKeyFile, QString* errorText) {
    QByteArray pem;
    if (!ReadAll(privateKeyFile, &pem)) {
        Fail(errorText, QStringLiteral("无法读取私钥文件 %1").arg(privateKeyFile));
        return {};
    }
    TBio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    TKey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        Fail(errorText, QStringLiteral("私钥文件 %1 不是 Ed25519 私钥").arg(privateKeyFile));
        return {};
    }
    return key;
}

// Empty when OpenSSL cannot give the raw key or gives one of another size; otherwise the Base64
// text that the UpdateKey setting and VerifySignature take.
QString PublicKeyText(EVP_PKEY* key) {
    unsigned char raw[kKeySize];
    size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &size) != 1 || size != kKeySize)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), int(size)).toBase64());
}

} // namespace

// Checks run cheapest first: key present, key decoding to exactly 32 bytes, signature exactly 64
// bytes, and only then OpenSSL. No digest is named in the init because Ed25519 signs the whole
// message in one pass.
bool VerifySignature(const QByteArray& bytes, const QByteArray& signature, const QString& publicKey,
                     QString* errorText) {
    if (publicKey.trimmed().isEmpty())
        return Fail(errorText, QStringLiteral("未配置更新包公钥(UpdateKey),拒绝更新"));
    // AbortOnBase64DecodingErrors turns stray characters into a failure instead of skipping them;
    // surrounding whitespace was trimmed first.
    const auto decoded = QByteArray::fromBase64Encoding(publicKey.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != int(kKeySize))
        return Fail(errorText, QStringLiteral("更新包公钥(UpdateKey)格式错误,拒绝更新"));
    if (signature.size() != int(kSignatureSize))
        return Fail(errorText, QStringLiteral("更新清单签名无效,拒绝更新"));
    TKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char*>(decoded.decoded.constData()),
                                         kKeySize));
    TContext context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return Fail(errorText, QStringLiteral("更新包公钥(UpdateKey)格式错误,拒绝更新"));
    // Any result other than 1, an internal error included, is reported as a signature that does
    // not match.
    if (EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                         size_t(signature.size()), reinterpret_cast<const unsigned char*>(bytes.constData()),
                         size_t(bytes.size())) != 1)
        return Fail(errorText, QStringLiteral("更新清单签名无效,拒绝更新"));
    return true;
}

// An existing file is never overwritten. The key is generated, written as PEM, and its public half
// returned; the result is empty whenever any step fails.
QString GenerateSigningKey(const QString& privateKeyFile, QString* errorText) {
    if (QFile::exists(privateKeyFile)) {
        Fail(errorText, QStringLiteral("私钥文件 %1 已存在").arg(privateKeyFile));
        return {};
    }
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &raw) != 1) {
        Fail(errorText, QStringLiteral("无法生成密钥"));
        return {};
    }
    // From here raw is owned by key and freed on every return.
    TKey key(raw);
    TBio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        Fail(errorText, QStringLiteral("无法生成密钥"));
        return {};
    }
    char* data = nullptr;
    // data points into the BIO's own buffer, so pem copies it before bio is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    const QByteArray pem(data, int(size));
    QFile file(privateKeyFile);
    // Created owner-only before the key is written into it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(pem) != pem.size() || !file.flush()) {
        // A partly written key file is removed so the existence check does not block the next
        // keygen.
        file.remove();
        Fail(errorText, QStringLiteral("无法写入私钥文件 %1").arg(privateKeyFile));
        return {};
    }
    file.close();
    return PublicKeyText(key.get());
}

QString PublicKeyOf(const QString& privateKeyFile, QString* errorText) {
    const TKey key = ReadPrivateKey(privateKeyFile, errorText);
    return key ? PublicKeyText(key.get()) : QString();
}

// size starts at the buffer's 64 bytes and EVP_DigestSign sets it to the bytes actually written.
QByteArray SignBytes(const QByteArray& bytes, const QString& privateKeyFile, QString* errorText) {
    const TKey key = ReadPrivateKey(privateKeyFile, errorText);
    if (!key)
        return {};
    TContext context(EVP_MD_CTX_new());
    unsigned char signature[kSignatureSize];
    size_t size = sizeof signature;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &size,
                       reinterpret_cast<const unsigned char*>(bytes.constData()),
                       size_t(bytes.size())) != 1) {
        Fail(errorText, QStringLiteral("签名失败"));
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(signature), int(size));
}

// The whole package is read into memory and signed in one pass; a TFileError from SaveBufferToFile
// becomes the error text.
bool SignPackage(const QString& packageFile, const QString& privateKeyFile, QString* errorText) {
    QByteArray package;
    if (!ReadAll(packageFile, &package))
        return Fail(errorText, QStringLiteral("无法读取更新包 %1").arg(packageFile));
    const QByteArray signature = SignBytes(package, privateKeyFile, errorText);
    if (signature.isEmpty())
        return false;
    try {
        SaveBufferToFile(signature, packageFile + QStringLiteral(".sig"));
    } catch (const TFileError& error) {
        return Fail(errorText, error.text());
    }
    return true;
}

#pragma once
// Ed25519 detached signatures of update packages: the ".sig" file beside a
// package holds the 64-byte signature of the package's bytes.
#include <QByteArray>
#include <QString>

// Proof that a package passed the signature check; only
// VerifyPackageSignature makes one, so code that needs a verified package
// (the script's "exec" and "regx") asks for it by type.
class TVerifiedPackage {
public:
    QString file() const { return file_; }

private:
    friend bool VerifyPackageSignature(const QString&, const QString&, const QString&, TVerifiedPackage*,
                                       QString*);
    TVerifiedPackage() = default;
    QString file_;

public:
    // An empty proof that verifies nothing; valid() tells.
    static TVerifiedPackage None() { return {}; }
    bool valid() const { return !file_.isEmpty(); }
};

// Checks signatureFile against packageFile with publicKey (Base64 of the raw
// 32-byte key). False with the reason in errorText: no key, a malformed
// key or signature, a signature that does not match.
bool VerifyPackageSignature(const QString& packageFile, const QString& signatureFile,
                            const QString& publicKey, TVerifiedPackage* verified, QString* errorText);

// For whoever builds packages. Writes a new private key (PEM, owner-only)
// and returns the Base64 public key for Setting.ini; empty on failure.
QString GenerateSigningKey(const QString& privateKeyFile, QString* errorText);
// The Base64 public key of a private key file; empty on failure.
QString PublicKeyOf(const QString& privateKeyFile, QString* errorText);
// Signs packageFile with the private key into packageFile + ".sig".
bool SignPackage(const QString& packageFile, const QString& privateKeyFile, QString* errorText);

#pragma once
// Ed25519 keys and signatures for update releases: the signed manifest
// (manifest.h) and the detached ".sig" of a package, which updaters older
// than the manifest check.
#include <QByteArray>
#include <QString>

// Checks signature over bytes with publicKey (Base64 of the raw 32-byte
// key). False with the reason in errorText: no key, a malformed key, a
// signature that does not match.
bool VerifySignature(const QByteArray& bytes, const QByteArray& signature, const QString& publicKey,
                     QString* errorText);

// For whoever builds packages. Writes a new private key (PEM, owner-only)
// and returns the Base64 public key for Setting.ini; empty on failure.
QString GenerateSigningKey(const QString& privateKeyFile, QString* errorText);
// The Base64 public key of a private key file; empty on failure.
QString PublicKeyOf(const QString& privateKeyFile, QString* errorText);
// The 64-byte signature of bytes with the private key; empty on failure.
QByteArray SignBytes(const QByteArray& bytes, const QString& privateKeyFile, QString* errorText);
// Signs packageFile with the private key into packageFile + ".sig".
bool SignPackage(const QString& packageFile, const QString& privateKeyFile, QString* errorText);

#pragma once
// The signed manifest of an update release. It is the version file on the
// server (ProjectName + ".txt"): its first line is the version, as older
// updaters read it, and the lines after it state what the package is, all
// signed with the release key. The updater checks it before it fetches the
// package, and the package against it before unpacking.
#include "updater/unpack.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Bounds no manifest may exceed, whatever its signer stated.
inline constexpr qint64 kMaxManifestBytes = 64 * 1024;
inline constexpr qint64 kMaxPackageBytes = qint64(512) * 1024 * 1024;
inline constexpr qint64 kMaxUnpackedBytes = qint64(1024) * 1024 * 1024;
inline constexpr qint64 kMaxPackageEntries = 20000;

// What a release states about itself.
struct TUpdateManifest {
    QString versionText; // the first line as written ("2.1")
    double version = 0;
    QString project;        // ProjectName the release is for
    qint64 packageSize = 0; // bytes of ProjectName + ".rar"
    QByteArray sha256;      // the package's SHA-256, 32 bytes
    // The lowest installed version the release may update (empty: any).
    QString fromText;
    double fromVersion = 0;
    qint64 unpackedSize = 0; // data of all entries together
    qint64 entries = 0;      // entries, folders included

    TUnpackLimits limits() const { return {unpackedSize, entries}; }
};

// A manifest whose signature was checked; only ReadSignedManifest makes one.
class TSignedManifest {
public:
    static TSignedManifest None() { return {}; }
    bool valid() const { return valid_; }
    const TUpdateManifest& fields() const { return fields_; }

private:
    friend bool ReadSignedManifest(const QByteArray&, const QString&, const QString&, TSignedManifest*,
                                   QString*);
    TSignedManifest() = default;
    TUpdateManifest fields_;
    bool valid_ = false;
};

// Proof that a downloaded package is the one its signed manifest names;
// only VerifyPackageFile makes one, so code that needs a verified package
// (unpacking, installing, the script's "exec" and "regx") asks for it by type.
class TVerifiedPackage {
public:
    static TVerifiedPackage None() { return {}; }
    bool valid() const { return !file_.isEmpty(); }
    QString file() const { return file_; }
    const TUpdateManifest& manifest() const { return manifest_; }

private:
    friend bool VerifyPackageFile(const QString&, const TSignedManifest&, TVerifiedPackage*, QString*);
    TVerifiedPackage() = default;
    QString file_;
    TUpdateManifest manifest_;
};

// Checks the signature of a version file's bytes with publicKey and reads
// the manifest, which must be for project (compared without case). False
// with the reason in errorText: no signature (a version file of the old
// kind), a wrong one, a malformed or out-of-bounds field, another project.
bool ReadSignedManifest(const QByteArray& bytes, const QString& publicKey, const QString& project,
                        TSignedManifest* manifest, QString* errorText);

// Checks the package's size and SHA-256 against the manifest. False with the
// reason in errorText.
bool VerifyPackageFile(const QString& packageFile, const TSignedManifest& manifest,
                       TVerifiedPackage* verified, QString* errorText);

// For whoever builds packages: the manifest of packageFile (its project is
// the file's name without ".rar") at versionText, updating installations
// from fromText (empty: any). The package is read whole: every entry must
// pass the updater's checks and lie below one top folder named as the project.
bool ManifestOfPackage(const QString& packageFile, const QString& versionText, const QString& fromText,
                       TUpdateManifest* manifest, QString* errorText);
// The version file's text: the manifest and its signature.
QByteArray SignedManifestText(const TUpdateManifest& manifest, const QString& privateKeyFile,
                              QString* errorText);
// "wrenupdate sign": writes the package's signature (packageFile + ".sig",
// for updaters older than the manifest) and the signed version file
// (project + ".txt" beside the package). The files written go to written.
bool ReleasePackage(const QString& packageFile, const QString& privateKeyFile, const QString& versionText,
                    const QString& fromText, QStringList* written, QString* errorText);

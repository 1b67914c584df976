// The signed manifest: what it binds (version, package, bounds), and every
// way a release that is not the signer's word is refused, against a
// loopback FTP server, before anything of the installation changes.
#include "updaterfixture.h"

#include "updater/manifest.h"
#include "updater/signature.h"
#include "updater/updater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace {

// The old kind of version file: a version and nothing that vouches for it.
QByteArray OldVersionFile(const QByteArray& version) {
    // OldVersionFile builds a CRLF-ended text with the version on its first line, a free-text line
    // after it, and no signature block. ReadSignedManifest must refuse it as unsigned, and the
    // updater must not act on its version even when a signed package lies beside it.
    return version + "\r\nnotes that are ignored\r\n";
}

} // namespace

// One manifest is read with the right key twice, once with the project "WREN" and once with
// "wren", so both spellings are accepted. Every tampered or mismatched variant below is then
// refused with a reason.
TEST_F(TUpdaterTest, AManifestIsReadOnlyAsItsSignerWroteIt) {
    const QByteArray rar = WriteRar4(newRelease(kScript));
    // manifestOf measures the RAR into the fields checked below: version "3" becomes 3.0,
    // packageSize is the archive's byte count, and entries is the number of pack entries in the
    // release.
    const TUpdateManifest release = manifestOf(rar, QStringLiteral("3"));
    const QByteArray text = signedManifest(release);
    QTemporaryDir other;
    QString error;
    // A second key generated in a throwaway folder. The untouched text checked against it must
    // fail, so a signature counts only for the configured key.
    const QString otherKey = GenerateSigningKey(other.filePath(QStringLiteral("other.pem")), &error);
    // A copy that differs only in its project. It is signed with the right key, so it shows that a
    // good signature for another program is still refused.
    TUpdateManifest otherProject = release;
    otherProject.project = QStringLiteral("other");

    // The loop reuses this object after two successful reads. Its valid() checks therefore prove
    // that a failed read clears the result instead of keeping the last good one.
    TSignedManifest manifest = TSignedManifest::None();
    ASSERT_TRUE(ReadSignedManifest(text, publicKey, QStringLiteral("WREN"), &manifest, &error))
        << qPrintable(error);
    EXPECT_EQ(manifest.fields().version, 3.0);
    EXPECT_EQ(manifest.fields().packageSize, rar.size());
    EXPECT_EQ(manifest.fields().entries, qint64(newRelease(kScript).size()));
    // A server that turns the line ends does not break it.
    EXPECT_TRUE(ReadSignedManifest(QByteArray(text).replace("\r\n", "\n"), publicKey, QStringLiteral("wren"),
                                   &manifest, &error))
        << qPrintable(error);

    // Each case has a label, the manifest text, the key to check it with, and a substring the
    // error must contain. For example, replace(0, 1, "99999") turns the leading "3" into "99999",
    // and "size=" becomes "size=1" by prefixing a digit. In both cases the signed text no longer
    // matches its signature.
    struct TCase {
        const char* what;
        QByteArray text;
        QString key;
        const char* reason;
    } cases[] = {
        {"an inflated version", QByteArray(text).replace(0, 1, "99999"), publicKey, "签名无效"},
        {"a changed size", QByteArray(text).replace("size=", "size=1"), publicKey, "签名无效"},
        {"another key", text, otherKey, "签名无效"},
        {"a cut signature", text.left(text.size() - 20) + "\r\n", publicKey, "签名无效"},
        {"no key configured", text, QString(), "未配置更新包公钥"},
        {"a malformed key", text, QStringLiteral("not base64!"), "公钥(UpdateKey)格式错误"},
        {"a line after the signature", text + "size=1\r\n", publicKey, "格式错误"},
        {"the old kind", OldVersionFile("3"), publicKey, "未签名"},
        {"another project", signedManifest(otherProject), publicKey, "不是本程序"},
    };
    // Every case must fail, leave the manifest invalid, and name its reason. The project argument
    // stays "wren" so that only the tampering decides.
    for (const TCase& c : cases) {
        EXPECT_FALSE(ReadSignedManifest(c.text, c.key, QStringLiteral("wren"), &manifest, &error)) << c.what;
        EXPECT_FALSE(manifest.valid()) << c.what;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << c.what << ": " << qPrintable(error);
    }
}

// Every refusal leaves the installation as it was and no download behind;
// only a release the installation may take is ever fetched.
TEST_F(TUpdaterTest, AReleaseThatIsNotTheSignersWordIsRefusedWithNothingChanged) {
    // The release as it will really be served, in contrast to the variant built from it below.
    const QByteArray rar = WriteRar4(newRelease(kScript));
    std::vector<TPackEntry> otherClient = newRelease(kScript);
    // Changing only the case of one letter keeps the client's length. The two archives differ in
    // content but not in size.
    otherClient[1].data = "new clienT";
    const QByteArray changed = WriteRar4(otherClient);
    // Equal sizes make sure that the "same size" case passes the size check and is caught only by
    // comparing the content after the download.
    ASSERT_EQ(changed.size(), rar.size());
    // An empty installed value stands for the no-key case: the loop installs 1.5 and passes false
    // as install's second argument. packageFetched tells whether a RETR of the package is expected
    // before the refusal.
    struct TCase {
        const char* what;
        const char* installed;
        std::function<void()> serve;
        const char* status;
        bool packageFetched;
    } cases[] = {
        {"an older signed release (rollback)", "2.5", [&] { publish(QStringLiteral("2"), rar); }, "无需更新",
         false},
        {"a signed release with its version raised", "1.5",
         [&] {
             // A properly signed release whose served manifest then has its first byte rewritten
             // to "99999", which breaks the signature.
             publish(QStringLiteral("3"), rar);
             ftp.put(QStringLiteral("pub/wren.txt"),
                     ReadBytes(ftp.folder() + QStringLiteral("pub/wren.txt")).replace(0, 1, "99999"));
         },
         "更新清单签名无效,拒绝更新", false},
        {"an unsigned version file over an old signed package", "1.5",
         [&] {
             // The version file is replaced by an unsigned old-style one that claims 99999. The
             // signed package and its .sig stay on the server.
             publish(QStringLiteral("2"), rar); // leaves wren.rar and its .sig
             ftp.put(QStringLiteral("pub/wren.txt"), OldVersionFile("99999"));
         },
         "更新清单未签名,拒绝更新", false},
        {"an installation older than the release allows", "1.1",
         [&] { publish(QStringLiteral("3"), rar, true, QStringLiteral("1.2")); },
         "当前版本1.1低于此更新要求的版本1.2,请重新安装", false},
        {"no key configured", "", [&] { publish(QStringLiteral("3"), rar); },
         "未配置更新包公钥(UpdateKey),拒绝更新", false},
        {"a package larger than its manifest", "1.5",
         [&] {
             // The served package is 24 MiB (25,165,824 bytes) longer than the manifest says. It
             // is refused without any RETR, so the size reported by the server is enough.
             publish(QStringLiteral("3"), rar);
             ftp.put(QStringLiteral("pub/wren.rar"), rar + QByteArray(24 << 20, 'j'));
         },
         "更新包大小与更新清单不符,拒绝更新", false},
        {"a package shorter than its manifest", "1.5",
         [&] {
             // The manifest describes a package one byte longer than the one served. The shortfall
             // shows only once the transfer ends, so the package is fetched.
             publish(QStringLiteral("3"), rar + "x");
             ftp.put(QStringLiteral("pub/wren.rar"), rar);
         },
         "更新包大小与更新清单不符,拒绝更新", true},
        {"another package of the same size", "1.5",
         [&] {
             // The manifest is signed for the changed archive while the original of equal size is
             // served. Only the content check catches this, after the download.
             publish(QStringLiteral("3"), changed);
             ftp.put(QStringLiteral("pub/wren.rar"), rar);
         },
         "更新包与更新清单不符,拒绝更新", true},
        {"a package unpacking to more than its manifest says", "1.5",
         [&] {
             // The manifest understates the unpacked size by one byte. Download and size checks
             // pass, and the refusal comes while unpacking.
             publish(QStringLiteral("3"), rar);
             TUpdateManifest smaller = manifestOf(rar, QStringLiteral("3"));
             smaller.unpackedSize -= 1;
             publishManifest(smaller);
         },
         "更新包解压后的大小超过更新清单所列,拒绝更新", true},
    };
    // Each case starts from a fresh installation and an emptied server folder, so files that one
    // publish leaves behind cannot serve another case.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString installed = QString::fromLatin1(c.installed);
        install(installed.isEmpty() ? QStringLiteral("1.5") : installed, !installed.isEmpty());
        QDir(ftp.folder()).removeRecursively();
        c.serve();
        // The log length is taken before the run, so the checks below look only at commands of
        // this run.
        const int logged = int(ftp.log().size());
        TUpdater updater(settings());
        updater.setPauseMilliseconds(0);
        EXPECT_EQ(updater.checkAndUpdate(), TUpdater::TOutcome::Idle);
        EXPECT_EQ(updater.status(), QString::fromUtf8(c.status));
        EXPECT_EQ(ftp.log().mid(logged).contains(QStringLiteral("RETR pub/wren.rar")), c.packageFetched)
            << qPrintable(ftp.log().mid(logged).join(u'|'));
        // The signature file is never sent, because the signed manifest is all this updater reads.
        EXPECT_FALSE(ftp.log().mid(logged).contains(QStringLiteral("SENT pub/wren.rar.sig")));
        // No download, partial download, work folder or unpack folder may be left in tmp.
        for (const char* left : {"tmp/wren.rar", "tmp/wren.rar.part", "tmp/wren", "tmp/.unpack"})
            EXPECT_FALSE(QFileInfo::exists(path(QLatin1String(left)))) << left;
        EXPECT_EQ(ReadBytes(path(QStringLiteral("client.bin"))), "old client");
        EXPECT_EQ(InstalledVersion(home()), installed.isEmpty() ? QStringLiteral("1.5") : installed);
        // Nothing was closed, so there is no client to start again.
        EXPECT_FALSE(updater.restartClient());
    }
    EXPECT_TRUE(prompter.messages.empty());
}

// A package larger than its manifest is never taken whole: refused before
// its transfer when the server tells its size, stopped at the manifest's
// size when it does not.
TEST_F(TUpdaterTest, AnOverSizeDownloadStopsAtTheManifestsSize) {
    const QByteArray rar = WriteRar4(newRelease(kScript));
    // Both server behaviours must end in the same refusal. They differ only in whether a transfer
    // begins.
    for (const bool serverTellsSize : {true, false}) {
        SCOPED_TRACE(serverTellsSize);
        install(QStringLiteral("1.5"));
        QDir(ftp.folder()).removeRecursively();
        publish(QStringLiteral("3"), rar);
        ftp.put(QStringLiteral("pub/wren.rar"), rar + QByteArray(24 << 20, 'j'));
        // With serverTellsSize false, an empty wren.rar.nosize is put beside the package. The
        // checks below then expect a RETR, that is, a transfer begun without the size known in
        // advance.
        if (!serverTellsSize)
            ftp.put(QStringLiteral("pub/wren.rar.nosize"), {});
        const int logged = int(ftp.log().size());
        TUpdater updater(settings());
        qint64 mostReceived = 0;
        // mostReceived keeps the highest received count reported, so a transfer that ran past the
        // bound before stopping would show here.
        QObject::connect(&updater, &TUpdater::progressChanged, [&mostReceived](qint64 received, qint64) {
            mostReceived = std::max(mostReceived, received);
        });
        EXPECT_EQ(updater.checkAndUpdate(), TUpdater::TOutcome::Idle);
        EXPECT_EQ(updater.status(), QStringLiteral("更新包大小与更新清单不符,拒绝更新"));
        const QStringList log = ftp.log().mid(logged);
        EXPECT_EQ(log.contains(QStringLiteral("RETR pub/wren.rar")), !serverTellsSize)
            << qPrintable(log.join(u'|'));
        // No SENT line means the transfer never completed. Either it was never started or it was
        // cut at the bound.
        EXPECT_FALSE(log.contains(QStringLiteral("SENT pub/wren.rar")));
        // Far less than the 24 MiB on offer: what one read brings past the bound at most.
        EXPECT_LT(mostReceived, rar.size() + (4 << 20));
        // A stopped transfer leaves neither the partial nor the finished file behind.
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("tmp/wren.rar.part"))));
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("tmp/wren.rar"))));
    }
}

// Installations of before the manifest keep their Setting.ini: any "ver"
// they hold, even none, takes a new signed release that sets no lowest version.
TEST_F(TUpdaterTest, AnOldInstallationTakesANewSignedRelease) {
    // "1.10" parses as 1.1, the empty ver is read as 1, and "1" is itself 1. All three are below
    // 4.
    for (const char* ver : {"1", "", "1.10"}) {
        SCOPED_TRACE(ver);
        install(QString::fromLatin1(ver));
        // publish is given no lowest version here, so no installation is below the release's
        // bound.
        publish(QStringLiteral("4"), WriteRar4(newRelease(kScript)));
        TUpdater updater(settings());
        updater.setPauseMilliseconds(0);
        EXPECT_EQ(updater.checkAndUpdate(), TUpdater::TOutcome::Updated) << qPrintable(updater.status());
        EXPECT_EQ(InstalledVersion(home()), QStringLiteral("4"));
        EXPECT_EQ(ReadBytes(path(QStringLiteral("client.bin"))), "new client");
    }
}

// Who may include whom. Every folder of the sources belongs to one layer;
// a file may include its own layer and the layers named for it below, never
// one above or beside it. Widgets live only in ui/ folders and in the top
// layers (a library below them does not link Qt Widgets, so such an include
// does not even compile there).
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

struct TLayer {
    const char* folder;
    std::set<QString> mayInclude; // besides itself
};

// From the bottom to the top. A folder not listed here fails the test, so a
// new folder is placed in the table when it is made.
const TLayer kLayers[] = {
    {"src/common", {}},
    // wrenxls, the helper that reads .xls workbooks for the workbook reader.
    {"src/sheethelper", {"common"}},
    {"src/common/ui", {"common"}},
    {"src/session", {"common"}},
    {"src/remote", {"common", "session"}},
    {"src/rules", {"common", "session", "remote"}},
    {"src/db", {"common", "session", "remote"}},
    {"src/db/ui", {"common", "common/ui", "session", "remote", "db"}},
    {"src/account", {"common", "session", "remote", "rules", "db"}},
    {"src/account/ui", {"common", "common/ui", "session", "remote", "rules", "db", "account"}},
    // The list machinery without widgets (rows, ticks, search, counts), and
    // the grid and its dialogs over it.
    {"src/lists", {"common", "session", "remote", "rules", "db"}},
    {"src/ui/listframe", {"common", "common/ui", "session", "remote", "rules", "db", "lists"}},
    {"src/ui",
     {"common", "common/ui", "session", "remote", "rules", "db", "db/ui", "account", "account/ui", "lists",
      "ui/listframe"}},
    // A feature's logic stands on the layers without widgets; its ui/ folder
    // puts windows over it.
    {"src/contacts", {"common", "session", "remote", "rules", "db", "account", "lists"}},
    {"src/contacts/ui",
     {"common", "common/ui", "session", "remote", "rules", "db", "db/ui", "account", "account/ui", "lists",
      "ui/listframe", "ui", "contacts"}},
    {"src/sms", {"common", "session", "remote", "rules", "db", "account", "lists"}},
    {"src/sms/ui",
     {"common", "common/ui", "session", "remote", "rules", "db", "db/ui", "account", "account/ui", "lists",
      "ui/listframe", "ui", "sms", "mms"}},
    {"src/receive", {"common", "session", "remote", "rules", "db", "account", "lists", "sms"}},
    {"src/receive/ui",
     {"common", "common/ui", "session", "remote", "rules", "db", "db/ui", "account", "account/ui", "lists",
      "ui/listframe", "ui", "sms", "sms/ui", "receive"}},
    // The MMS model, package and editor window are shared with mmsloom, so
    // they stand on common alone; the client's MMS windows go above them.
    {"src/mms", {"common"}},
    {"src/mms/ui", {"common", "common/ui", "mms"}},
    {"src/modem", {"common", "session", "remote", "rules", "db", "account", "lists", "sms"}},
    {"src/modem/ui",
     {"common", "common/ui", "session", "remote", "rules", "db", "db/ui", "account", "account/ui", "lists",
      "ui/listframe", "ui", "sms", "sms/ui", "modem"}},
    {"src/app",
     {"common",     "common/ui",  "session",      "remote", "rules",    "db",          "db/ui", "account",
      "account/ui", "lists",      "ui/listframe", "ui",     "contacts", "contacts/ui", "sms",   "sms/ui",
      "receive",    "receive/ui", "mms",          "mms/ui", "modem",    "modem/ui"}},
    {"src/updater", {"common", "common/ui"}},
    {"src/editor_app", {"common", "common/ui", "mms", "mms/ui"}},
    {"src/viewer_app", {"common", "common/ui", "mms", "mms/ui"}},
    {"server", {"common"}},
};

// The layer of a path below the source root: the longest folder of the table
// it lies in ("" when none).
QString LayerOf(const QString& path) {
    QString best;
    for (const TLayer& layer : kLayers) {
        const QString folder = QString::fromLatin1(layer.folder);
        if ((path.startsWith(folder + QLatin1Char('/'))) && folder.size() > best.size())
            best = folder;
    }
    return best;
}

const TLayer* FindLayer(const QString& folder) {
    for (const TLayer& layer : kLayers)
        if (QString::fromLatin1(layer.folder) == folder)
            return &layer;
    return nullptr;
}

// The layer an include names ("common/ui/skins.h" is "src/common/ui"), or ""
// for an include that is not one of ours (a header of the same folder, a
// generated file).
QString IncludedLayer(const QString& include) {
    const QString layer = LayerOf(QStringLiteral("src/") + include);
    if (!layer.isEmpty() && QFile::exists(QStringLiteral(WREN_SOURCE_DIR "/src/") + include))
        return layer;
    return {};
}

// "file: includes x (layer → layer)" for every include a file may not make.
QStringList ForbiddenIncludes(const QString& relativePath, const QByteArray& text) {
    QStringList found;
    const QString own = LayerOf(relativePath);
    const TLayer* layer = FindLayer(own);
    if (!layer)
        return {relativePath + QStringLiteral(": its folder is in no layer")};
    static const QRegularExpression includeLine(QStringLiteral(R"re(^\s*#\s*include\s+"([^"]+)")re"),
                                                QRegularExpression::MultilineOption);
    auto it = includeLine.globalMatch(QString::fromUtf8(text));
    while (it.hasNext()) {
        const QString include = it.next().captured(1);
        const QString target = IncludedLayer(include);
        if (target.isEmpty() || target == own)
            continue;
        if (!layer->mayInclude.count(target.mid(target.startsWith(QStringLiteral("src/")) ? 4 : 0)))
            found << QStringLiteral("%1: includes %2 (%3 → %4)").arg(relativePath, include, own, target);
    }
    return found;
}

QStringList ForbiddenIncludesInTree() {
    QStringList found;
    const QDir root(QStringLiteral(WREN_SOURCE_DIR));
    for (const char* top : {"src", "server"}) {
        QDirIterator files(root.filePath(QString::fromLatin1(top)),
                           {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                found << path + QStringLiteral(": cannot be read");
                continue;
            }
            found << ForbiddenIncludes(root.relativeFilePath(path), file.readAll());
        }
    }
    return found;
}

TEST(Layers, EveryIncludeGoesDownOrStaysInItsLayer) {
    const QStringList found = ForbiddenIncludesInTree();
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

TEST(Layers, TheRuleCatchesIncludesUpwardsAndSideways) {
    const struct {
        const char* file;
        const char* include;
        bool allowed;
    } cases[] = {
        {"src/common/text.cpp", "session/global.h", false}, // utilities know no session
        {"src/common/text.cpp", "common/files.h", true},
        {"src/remote/channel.cpp", "rules/msgrules.h", false}, // rules sit above the channel
        {"src/rules/balance.cpp", "remote/remotecall.h", true},
        {"src/sms/sendservice.cpp", "ui/listframe/listgrid.h", false}, // logic knows no grid
        {"src/lists/listmodel.cpp", "ui/listframe/listgrid.h", false}, // nor does the list model
        {"src/db/dm.cpp", "lists/listmodel.h", false},                 // the data layer knows no lists
        {"src/db/dm.cpp", "common/ui/skins.h", false},                 // nor widgets
        {"src/db/ui/importolddialog.cpp", "db/dm.h", true},
        {"src/account/accountlogic.cpp", "account/ui/frmlogin.h", false},
        {"src/ui/frmmain.cpp", "account/ui/accountdialogs.h", true},
        {"src/app/clientparts.cpp", "ui/frmmain.h", true},
        {"src/ui/frmmain.cpp", "contacts/ui/framepeople.h", false},     // frames come through the registry
        {"src/contacts/contactgroups.cpp", "common/ui/named.h", false}, // the logic knows no widgets
        {"src/contacts/ui/framepeople.cpp", "contacts/contactgroups.h", true},
        {"server/procedures.cpp", "common/text.h", true},
        {"server/procedures.cpp", "db/dm.h", false},   // the server shares utilities only
        {"src/nowhere/x.cpp", "common/text.h", false}, // an unplaced folder
    };
    for (const auto& c : cases) {
        const QByteArray text = QByteArray("#include \"") + c.include + "\"\n";
        const QStringList found = ForbiddenIncludes(QString::fromLatin1(c.file), text);
        EXPECT_EQ(found.isEmpty(), c.allowed)
            << c.file << " -> " << c.include << ": " << found.join(QLatin1Char(' ')).toStdString();
    }
}

} // namespace

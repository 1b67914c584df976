/*
 * Finds skin files and turns them into style-sheet text. Files are read through the text-encoding
 * detector, so both UTF-8 and GB18030 skins load. A missing or unreadable skin falls back to the
 * stylesheet compiled into the resources. SkinIconTheme then picks the icon theme out of whichever
 * text was chosen.
 */
#include "common/ui/skins.h"

#include "common/text.h"
#include "common/textdecode.h"
#include "common/ui/appearance.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

QString SkinFolder(const QString& appPath) {
    // Either spelling of the folder is accepted, as on a desktop that ignores case.
    const QDir program(appPath);
    // The first folder whose name matches case-insensitively is used. With none, the plain Skins
    // path is returned even though it does not exist, and listings of it come back empty.
    for (const QString& name : program.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (name.compare(QStringLiteral("Skins"), Qt::CaseInsensitive) == 0)
            return program.filePath(name);
    return program.filePath(QStringLiteral("Skins"));
}

} // namespace

QStringList SkinNames(const QString& appPath) {
    QStringList names;
    const QDir folder(SkinFolder(appPath));
    for (const QString& file : folder.entryList({QStringLiteral("*.skn")}, QDir::Files, QDir::Name))
        names << file.left(file.size() - 4);
    return names;
}

QString SkinStyleSheet(const QString& appPath, const QString& skinName) {
    QFile file(SkinFolder(appPath) + u'/' + skinName + QStringLiteral(".skn"));
    if (!file.open(QIODevice::ReadOnly))
        return BuiltInStyleSheet();
    return DecodeTextFile(file.readAll());
}

// The built-in skin is a resource of a static library: it must be registered by hand.
static void InitSkinResources() {
    Q_INIT_RESOURCE(skins);
}

QString BuiltInStyleSheet() {
    // The static initializer registers the resource exactly once, before the first read.
    static const bool registered = (InitSkinResources(), true);
    Q_UNUSED(registered);
    QFile file(QStringLiteral(":/skins/builtin.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString SkinIconTheme(const QString& styleSheet) {
    static const QRegularExpression named(QStringLiteral("icon-theme:\\s*([A-Za-z0-9_.-]+)"));
    const QRegularExpressionMatch match = named.match(styleSheet);
    return match.hasMatch() ? match.captured(1) : DefaultIconTheme();
}

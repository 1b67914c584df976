/*
 * Prepares the application's appearance before the first window. It installs Qt's Chinese
 * catalogues, searching Qt's own translation folder before the program's translations folder. It
 * also registers icon-theme search paths and activates the named theme when an index.theme for it
 * is found. Only the qtbase catalogue decides the result; the other two are optional.
 */
#include "common/ui/appearance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <QtDebug>

#include <memory>

namespace {

// Installs one translation catalogue found in the first folder that has it.
bool InstallCatalogue(const QString& name, const QStringList& folders) {
    for (const QString& folder : folders) {
        // The translator is parented to the application. If the load or the install fails, the
        // unique_ptr deletes it; on success, release hands ownership to that parent.
        auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
        // The file looked for is NAME_zh_CN, e.g. qtbase_zh_CN.qm. Folders are tried in order and
        // the first that loads wins.
        if (!translator->load(name + QStringLiteral("_zh_CN"), folder))
            continue;
        if (!QCoreApplication::installTranslator(translator.get())) {
            qWarning("Cannot install the translation %s from %s", qPrintable(name), qPrintable(folder));
            return false;
        }
        translator.release(); // owned by the application
        return true;
    }
    return false;
}

} // namespace

bool LoadQtTranslations(const QString& appPath) {
    const QStringList folders = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                 QDir(appPath).filePath(QStringLiteral("translations"))};
    const bool base = InstallCatalogue(QStringLiteral("qtbase"), folders);
    if (!base)
        qWarning(
            "Qt's Chinese translation qtbase_zh_CN.qm was not found in %s: Qt's own buttons stay in English",
            qPrintable(folders.join(QStringLiteral(", "))));
    InstallCatalogue(QStringLiteral("qtmultimedia"), folders);
    InstallCatalogue(QStringLiteral("qtserialport"), folders);
    return base;
}

QString DefaultIconTheme() {
    return QStringLiteral("breeze");
}

bool SetIconTheme(const QString& appPath, const QString& themeName) {
    QStringList paths = QIcon::themeSearchPaths();
    // Adds the system icon folder and the program's icons folder after the existing paths,
    // skipping duplicates, so earlier paths keep priority.
    for (const QString& folder :
         {QStringLiteral("/usr/share/icons"), QDir(appPath).filePath(QStringLiteral("icons"))})
        if (!paths.contains(folder))
            paths << folder;
    QIcon::setThemeSearchPaths(paths);
    // Icons the chosen theme lacks are looked up in hicolor next.
    QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
    for (const QString& folder : paths) {
        // A theme counts as installed only if some search path holds THEME/index.theme. If none
        // does, the theme name is left unchanged.
        if (QFileInfo::exists(QDir(folder).filePath(themeName + QStringLiteral("/index.theme")))) {
            QIcon::setThemeName(themeName);
            return true;
        }
    }
    qWarning("The icon theme %s is not installed: the style's own icons are used", qPrintable(themeName));
    return false;
}

QIcon ThemeIcon(const QString& name, const QIcon& fallback) {
    return QIcon::fromTheme(name, fallback);
}

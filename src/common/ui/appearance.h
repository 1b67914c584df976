#pragma once
// What every program of the suite sets up before its first window: Qt's own
// Chinese texts (message-box buttons, file pickers) and the icon theme.
#include <QIcon>
#include <QString>

// Loads Qt's Chinese translations (qtbase, and qtmultimedia/qtserialport when
// present) from Qt's translation folder, or else from the program folder's
// translations/ folder. False when qtbase_zh_CN.qm is found in neither (a
// warning is logged and Qt's English texts remain).
bool LoadQtTranslations(const QString& appPath);

// The icon theme the suite's icons come from unless a skin names another.
QString DefaultIconTheme();
// Makes the packaged freedesktop icon theme available without a desktop
// (offscreen, Xvfb): search paths of the system and the program folder's
// icons/ folder, and the theme name. False when the theme is not installed;
// the icons then fall back to the style's own.
bool SetIconTheme(const QString& appPath, const QString& themeName = DefaultIconTheme());

// The theme icon of that name, or the fallback when the theme lacks it.
QIcon ThemeIcon(const QString& name, const QIcon& fallback = {});

#pragma once
// Skins are Qt style sheets: Skins/NAME.skn in the program folder, and one
// built into the program.
#include <QString>
#include <QStringList>

// Names of the skin files in the program's Skins folder, without ".skn", sorted.
QStringList SkinNames(const QString& appPath);
// The style sheet of a skin: the file's text, or the built-in skin when the
// file is missing or cannot be read.
QString SkinStyleSheet(const QString& appPath, const QString& skinName);
QString BuiltInStyleSheet();

// The icon theme a skin names in a comment ("icon-theme: NAME"), or the default one.
QString SkinIconTheme(const QString& styleSheet);

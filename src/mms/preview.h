#pragma once
// Starting the MMS viewer on a package: the viewer is the program
// "MmsGlance" in the program folder, given the package path as its one
// argument. Nobody waits for it, and a missing viewer is not reported.
#include <QByteArray>
#include <QString>

// Program folder + "MmsGlance" (+ ".exe" on Windows).
QString PreviewViewerPath(const QString& programFolder);

// Starts the viewer on the package file; does not wait, ignores failure.
void StartPreview(const QString& programFolder, const QString& packagePath);

// Writes the package to program folder + "tms/tmp.tms" (the folder is made
// when missing, the file replaced whole) and starts the viewer on it.
// Returns the file written. Throws TFileError when it cannot be written.
QString PreviewPackage(const QString& programFolder, const QByteArray& content);

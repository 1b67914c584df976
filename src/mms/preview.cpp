/*
 * Finds the MmsGlance viewer next to the program and starts it without waiting, giving it a
 * package file. PreviewPackage first writes the bytes to a fixed file in the tms subfolder and
 * then starts the viewer on it.
 */
#include "mms/preview.h"

#include "common/files.h"
#include "common/system.h"

#include <QDir>
#include <QProcess>

QString PreviewViewerPath(const QString& programFolder) {
    return PathSlash(programFolder, true) + QStringLiteral("MmsGlance") + ExecutableSuffix();
}

void StartPreview(const QString& programFolder, const QString& packagePath) {
    // The outcome is ignored on purpose: a missing or failing viewer leaves
    // the caller's work untouched.
    QProcess::startDetached(PreviewViewerPath(programFolder), {QDir::toNativeSeparators(packagePath)});
}

QString PreviewPackage(const QString& programFolder, const QByteArray& content) {
    const QString folder = PathSlash(programFolder, true) + QStringLiteral("tms");
    if (!QDir().mkpath(folder))
        throw TFileError(QStringLiteral("无法创建文件夹 %1").arg(folder));
    // The file name is the same on every call, so each preview overwrites the one before it.
    const QString file = folder + QStringLiteral("/tmp.tms");
    SaveBufferToFile(content, file);
    StartPreview(programFolder, file);
    return file;
}

#pragma once
// The working folder of one editor: a folder of its own under the program
// folder's "Editor/", held by a lock file beside it ("Editor/NAME.lock")
// for as long as the editor lives. Every editor that shares a program folder
// (the client's editor window, any number of mmsloom) works in its own
// folder, so starting one never empties another's. The folder goes when its
// editor ends; a folder whose editor died (its lock is no longer held) is
// removed by the next editor that starts there.
//
// Thread affinity: the thread that made it.
#include <QString>
#include <QStringList>

#include <memory>

class QLockFile;

class TEditorWorkFolder {
public:
    // Claims a new, empty folder under programFolder + "Editor/", after
    // removing what dead editors left there. Throws TFileError when the
    // folder cannot be made or locked.
    explicit TEditorWorkFolder(const QString& programFolder);
    // Removes the folder with everything in it, then its lock.
    ~TEditorWorkFolder();
    TEditorWorkFolder(const TEditorWorkFolder&) = delete;
    TEditorWorkFolder& operator=(const TEditorWorkFolder&) = delete;

    // The folder, with a trailing "/".
    QString path() const { return path_; }

    // The parent of every editor's folder: programFolder + "Editor/".
    static QString RootOf(const QString& programFolder);
    // Removes, under root, every folder whose lock no living editor holds
    // (with its lock) and the loose files an older version kept directly in
    // root. Folders of living editors stay. Returns the names removed.
    static QStringList RemoveLeftovers(const QString& root);

private:
    std::unique_ptr<QLockFile> lock_;
    QString path_;
};

#pragma once
// The editor window on a program folder with the shipped smil.tpl, and what
// its tests look at: its controls, its working folder, packages, pictures
// and sounds made on the spot.
#include "common/errors.h"
#include "common/text.h"
#include "mms/tmspackage.h"
#include "mms/ui/frmmaineditor.h"
#include "mmsfolder.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>

class MmsEditor : public TMmsFolderTest {
protected:
    std::unique_ptr<TFrmMainEditor> open(bool standalone = false) {
        auto editor = std::make_unique<TFrmMainEditor>(TEditorOptions{home(), standalone});
        editor->show();
        work_ = editor->document().workFolder();
        return editor;
    }

    // Adds a frame of the layout as two quick clicks on its picture do.
    static void doubleClickTemplate(TFrmMainEditor& editor, TFrameTemplate layout) {
        editor.ImgSel(layout);
        editor.ImgSel(layout);
    }

    template <typename T = QWidget> static T* child(QWidget& window, const char* name) {
        T* found = window.findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Files of the working folder of the editor the test opened last.
    QByteArray editorFile(const QString& name) const {
        QFile file(work_ + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList workFiles() const { return QDir(work_).entryList(QDir::Files, QDir::Name); }

    QString picture(const QString& name, int width, int height) const {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(0x30, 0x90, 0xD0));
        const QString file = path(name);
        EXPECT_TRUE(image.save(file));
        return file;
    }

    // A valid WAV of silence, short unless asked otherwise.
    QString wav(const QString& name, int samples = 800) const {
        QByteArray bytes;
        auto u32 = [&bytes](quint32 v) {
            for (int i = 0; i < 4; ++i)
                bytes.append(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        auto u16 = [&bytes](quint16 v) {
            bytes.append(static_cast<char>(v & 0xFF));
            bytes.append(static_cast<char>(v >> 8));
        };
        bytes.append("RIFF");
        u32(36 + samples * 2);
        bytes.append("WAVEfmt ");
        u32(16);
        u16(1);
        u16(1);
        u32(8000);
        u32(16000);
        u16(2);
        u16(16);
        bytes.append("data");
        u32(samples * 2);
        bytes.append(QByteArray(samples * 2, '\0'));
        writeFile(name, bytes);
        return path(name);
    }

    static QString regionAttr(TFrmMainEditor& editor, const QString& id, const char* name) {
        return GetAttr(editor.document().LayoutRegion(id), name);
    }

    // The SMIL tab's text with the document's line breaks.
    static QString smilTab(QWidget& editor) {
        return child<QPlainTextEdit>(editor, "Memo1")
            ->toPlainText()
            .replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    }

    QString work_;

    static TTmsPackage readPackage(const QByteArray& bytes) {
        TTmsPackage package;
        QString error;
        EXPECT_TRUE(ReadTmsPackage(bytes, &package, &error)) << error.toStdString();
        return package;
    }

    static QStringList entryNames(const TTmsPackage& package) {
        QStringList names;
        for (const TTmsEntry& entry : package.entries)
            names << entry.name;
        return names;
    }
};

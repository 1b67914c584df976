#pragma once
// A program folder with the shipped smil.tpl and a new presentation on it.
#include "common/errors.h"
#include "common/text.h"
#include "mms/smildocument.h"
#include "mmsfolder.h"

#include <QDir>
#include <QFile>
#include <QImage>

class TMmsTest : public TMmsFolderTest {
protected:
    void SetUp() override {
        TMmsFolderTest::SetUp();
        if (HasFatalFailure())
            return;
        document = std::make_unique<TSmilDocument>(home());
    }

    void newPresentation() { document->NewPresentation(global); }

    // Adds a frame as the editor's frame buttons do.
    void addFrame(TFrameTemplate layout, TFramePlace where = TFramePlace::End) {
        document->AddFrameBox(document->currentFrame() < 0 ? TFramePlace::End : where);
        document->ApplyFrameTemplate(layout, global.duration);
    }

    // A file of the document's working folder.
    QString work(const QString& name) const { return document->workFolder() + name; }
    QByteArray editorFile(const QString& name) const {
        QFile file(work(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The region ids of the par at position n, in element order.
    QStringList parRegions(int n) const {
        QStringList ids;
        for (pugi::xml_node child = document->FrameElementAt(n).first_child(); child;
             child = child.next_sibling())
            if (child.type() == pugi::node_element)
                ids << GetAttr(child, "region");
        return ids;
    }

    QStringList layoutRegionIds() const {
        QStringList ids;
        for (const auto& found : document->xdoc().select_nodes("//head/layout/region"))
            ids << GetAttr(found.node(), "id");
        return ids;
    }

    QString picture(const QString& name, int width, int height, Qt::GlobalColor color = Qt::red) const {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        const QString file = path(name);
        EXPECT_TRUE(image.save(file));
        return file;
    }

    TGlobalFields global;
    std::unique_ptr<TSmilDocument> document;
};

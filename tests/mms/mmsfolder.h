#pragma once
// A program folder with the shipped smil.tpl, where every MMS test starts.
#include "testsupport.h"

#include <QFile>

class TMmsFolderTest : public TProgramFolderTest {
protected:
    void SetUp() override {
        TProgramFolderTest::SetUp();
        QFile shipped(SourceFolder() + QStringLiteral("/share/smil.tpl"));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        writeFile(QStringLiteral("smil.tpl"), shipped.readAll());
    }
};

// Renders the dialogs and the main window offscreen to build/screenshots,
// so their look can be reviewed; checks that every label fits its text.
#include "account/accountdialogs.h"
#include "account/frmlogin.h"
#include "app/global.h"
#include "db/dm.h"
#include "ui/frmmain.h"
#include "ui/frmsetting.h"

#include "testsupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>

#include <memory>

namespace {

class ScreenshotTest : public TProgramFolderTest {
protected:
    void SetUp() override {
        TProgramFolderTest::SetUp();
        global = std::make_unique<TGlobal>();
        global->UID = QStringLiteral("10001");
        global->UNAME = QStringLiteral("10001");
        global->Cell = QStringLiteral("1065710001");
        global->IsTry = false;
        global->CanReport = 1;
        dm = std::make_unique<TDM>(*global);
        ASSERT_TRUE(dm->SetData());
        folder = BuiltProgramFolder() + QStringLiteral("/../screenshots");
        QDir().mkpath(folder);
    }
    void TearDown() override {
        dm.reset();
        global.reset();
        TProgramFolderTest::TearDown();
    }

    // Saves the widget and checks that no label or button cuts its text.
    void Shoot(QWidget& widget, const QString& name, bool fitContents = true) {
        widget.show();
        if (fitContents)
            widget.adjustSize();
        QCoreApplication::processEvents();
        EXPECT_TRUE(widget.grab().save(folder + u'/' + name + QStringLiteral(".png"))) << name.toStdString();
        for (QLabel* label : widget.findChildren<QLabel*>()) {
            if (!label->isVisible() || label->wordWrap() || label->text().isEmpty())
                continue;
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
                << name.toStdString() << ": " << label->text().toStdString();
        }
        for (QAbstractButton* button : widget.findChildren<QAbstractButton*>()) {
            if (!button->isVisible() || button->text().isEmpty())
                continue;
            EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
                << name.toStdString() << ": " << button->text().toStdString();
        }
    }

    std::unique_ptr<TGlobal> global;
    std::unique_ptr<TDM> dm;
    QString folder;
};

TEST_F(ScreenshotTest, DialogsAndMainWindow) {
    {
        TFrmLogin login;
        Shoot(login, QStringLiteral("login"));
    }
    {
        TFrmAccCharge charge;
        Shoot(charge, QStringLiteral("recharge"));
        TFrmChgPass password;
        Shoot(password, QStringLiteral("password"));
        TFrmAccReg profile(nullptr, true);
        Shoot(profile, QStringLiteral("profile"));
        TFrmAbout about;
        Shoot(about, QStringLiteral("about"));
        TFrmSetting setting;
        Shoot(setting, QStringLiteral("settings"));
    }
    TFrmMain main;
    main.resize(1100, 700);
    main.InitSession();
    Shoot(main, QStringLiteral("mainwindow"), false);
}

} // namespace

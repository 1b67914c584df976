// Renders the dialogs and the main window offscreen to build/screenshots
// under every shipped skin, so their look can be reviewed, and checks what a
// picture can show: every label and button fits its text, its text stands
// out from its background, and a label sits on its window's background.
#include "account/ui/accountdialogs.h"
#include "account/ui/frmlogin.h"
#include "common/ui/appearance.h"
#include "common/ui/skins.h"
#include "contacts/contactlist.h"
#include "contacts/ui/framepeople.h"
#include "contacts/ui/frmcust.h"
#include "contacts/ui/frmpeople.h"
#include "db/dm.h"
#include "lists/listmodel.h"
#include "session/global.h"
#include "ui/frmmain.h"
#include "ui/frmsetting.h"

#include "localsession.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>

#include <cmath>
#include <memory>

namespace {

// Turns grabbed pictures into numbers that the tests can check. Luminance linearises each 0–255
// channel (255 gives 1, 0 gives 0) and weights green most, so white is 1.0 and black is 0.
// Contrast turns two luminances into a ratio from 1 for equal colours to (1+0.05)/(0+0.05)=21 for
// black on white. Background, Surrounding and TextContrast count the pixels of a widget's
// rectangle to find its commonest colour, the colour of the ring around it, and its strongest
// pixel against that background. The fixture logs user 10001 into a local session, and Shoot shows
// a widget, grabs and saves it, then applies these measures to every visible captioned child. The
// first two tests repeat that for the built-in style sheet and each shipped skin; the third checks
// that Qt's own dialogs show translated captions.
double Luminance(QRgb rgb) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// Adding 0.05 to both luminances keeps the ratio finite when one colour is pure black.
double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour counted most often.
QRgb Commonest(const QHash<QRgb, int>& counts) {
    // Ties go to whichever colour the hash iterates first, and QHash gives no fixed order.
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}

// The commonest colour of a part of the picture: its background.
QRgb Background(const QImage& image, const QRect& rect) {
    QHash<QRgb, int> counts;
    // Forcing alpha to opaque counts pixels that differ only in transparency as one colour.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    return Commonest(counts);
}

// The commonest colour of the ring just outside a part: what it sits on.
QRgb Surrounding(const QImage& image, const QRect& rect) {
    QHash<QRgb, int> counts;
    // The ring is three pixels wide and is clipped to the picture, so a part touching the
    // picture's edge is judged on a thinner ring.
    const QRect outer = rect.adjusted(-3, -3, 3, 3).intersected(image.rect());
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x)
            if (!rect.contains(x, y))
                ++counts[image.pixel(x, y) | 0xff000000u];
    return Commonest(counts);
}

// The strongest contrast of any pixel against the background: the text's.
double TextContrast(const QImage& image, const QRect& rect) {
    const QRgb background = Background(image, rect);
    // The search starts at 1, the ratio of a colour to itself, so a blank rectangle scores 1 and
    // fails any threshold above it.
    double best = 1;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            best = std::max(best, Contrast(background, image.pixel(x, y)));
    return best;
}

class ScreenshotTest : public TProgramFolderTest, protected TLocalSession {
protected:
    // The login happens only after the session fields are filled. Contact frames are registered
    // before any window that might show them is built.
    void SetUp() override {
        TProgramFolderTest::SetUp();
        begin();
        global->session.UNAME = QStringLiteral("10001");
        global->session.Cell = QStringLiteral("1065710001");
        global->billing.CanReport = true;
        ASSERT_TRUE(logIn(QStringLiteral("10001")));
        RegisterContactFrames();
        // Pictures land in a screenshots folder beside the built program folder, and mkpath
        // creates it if it is missing.
        folder = BuiltProgramFolder() + QStringLiteral("/../screenshots");
        QDir().mkpath(folder);
        SetIconTheme(home());
    }
    void TearDown() override {
        // Clears the application-wide style sheet that a test left behind, so the next test starts
        // unskinned. Then the steps of SetUp are undone in reverse order.
        qApp->setStyleSheet(QString());
        end();
        TProgramFolderTest::TearDown();
    }

    // Saves the window and checks every label and button on it.
    QImage Shoot(QWidget& widget, const QString& name, bool fitContents = true) {
        // Unless fitContents is false, the window is shrunk or grown to its size hint. Passing
        // false keeps a size the caller set with resize.
        widget.show();
        if (fitContents)
            widget.adjustSize();
        // Lets pending layout and paint events run so the grab shows the settled window.
        QCoreApplication::processEvents();
        const QImage image = widget.grab().toImage();
        EXPECT_TRUE(image.save(folder + u'/' + name + QStringLiteral(".png"))) << name.toStdString();
        const auto where = [&](QWidget* child) {
            // Gives the child's rectangle in the grabbed window's coordinates, clipped so no pixel
            // lookup falls outside the image.
            return QRect(child->mapTo(&widget, QPoint(0, 0)), child->size()).intersected(image.rect());
        };
        for (QLabel* label : widget.findChildren<QLabel*>()) {
            // Hidden, empty and picture-only labels have no text to measure.
            if (!label->isVisible() || label->text().isEmpty() || !label->pixmap().isNull())
                continue;
            const std::string what = name.toStdString() + ": " + label->text().toStdString();
            // Wrapping labels may break their text over lines, so only a single-line label must be
            // as wide as its whole text.
            if (!label->wordWrap()) {
                const QString shown =
                    QString(label->text()).remove(u'&'); // mnemonics are underlined, not shown
                EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(shown)) << what;
            }
            const QRect rect = where(label);
            // The strongest pixel is taken as the text colour, and it must reach a ratio of at
            // least 3 against the label's commonest colour.
            EXPECT_GE(TextContrast(image, rect), 3.0) << what;
            // A label has no box of its own, except the pane caption that a skin names.
            if (label->objectName() != QStringLiteral("Panel3")) {
                // The label's own commonest colour must equal that of the ring around it;
                // otherwise it is painted on a panel of its own.
                EXPECT_EQ(Background(image, rect), Surrounding(image, rect))
                    << what << " sits in a box of its own";
            }
        }
        for (QAbstractButton* button : widget.findChildren<QAbstractButton*>()) {
            if (!button->isVisible() || button->text().isEmpty())
                continue;
            const std::string what = name.toStdString() + ": " + button->text().toStdString();
            EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text())) << what;
            // The three-pixel inset keeps the button's frame and focus edge out of the contrast
            // measure.
            QRect rect = where(button).adjusted(3, 3, -3, -3);
            if (auto* tool = qobject_cast<QToolButton*>(button);
                tool && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon)
                rect.setTop(rect.bottom() - tool->fontMetrics().height()); // the caption only
            EXPECT_GE(TextContrast(image, rect), 3.0) << what;
        }
        // The image is returned so callers can measure other regions of the same shot.
        return image;
    }

    // The built-in skin, then every skin the program folder ships.
    static QStringList Skins() { return QStringList{QString()} + SkinNames(BuiltProgramFolder()); }

    QString folder;
};

TEST_F(ScreenshotTest, EveryWindowIsReadableUnderEveryShippedSkin) {
    {
        // Seeds the group found here with 300 contacts, so the contact grid has many rows to draw.
        QSqlQuery sql(dm->Conn());
        sql.exec(QStringLiteral("SELECT ID FROM PeopleCat WHERE UID='10001' AND CatName='同事'"));
        ASSERT_TRUE(sql.next());
        const qint64 colleagues = sql.value(0).toLongLong();
        static const QString family = QStringLiteral("张王李赵刘陈杨黄周吴徐孙胡朱高林何郭马罗");
        static const QString given = QStringLiteral("伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀英华");
        // One transaction wraps all 300 inserts, which are committed together.
        dm->Conn().transaction();
        QSqlQuery insert(dm->Conn());
        insert.prepare(
            QStringLiteral("INSERT INTO People (UID, TID, IsSelect, PeopleName, Sex, Phone1, Company, "
                           "CompanyDept, Born, Email) VALUES ('10001', ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (int i = 0; i < 300; ++i) {
            insert.addBindValue(colleagues);
            // Every third contact (i = 0, 3, 6, …) is ticked.
            insert.addBindValue(i % 3 == 0 ? 1 : 0);
            // Names cycle through the two character lists. For i = 4, for example, they are
            // family[4], given[(4·7) mod 20 = 8] and given[4/3 = 1].
            insert.addBindValue(QString(family[i % family.size()]) + given[(i * 7) % given.size()] +
                                given[(i / 3) % given.size()]);
            insert.addBindValue(i % 2 ? QStringLiteral("男") : QStringLiteral("女"));
            insert.addBindValue(QString::number(13800138000LL + i * 17));
            insert.addBindValue(QStringLiteral("鸿图科技有限公司%1分公司").arg(i % 9 + 1));
            insert.addBindValue(i % 4 ? QStringLiteral("市场部") : QStringLiteral("研发中心"));
            // Months run 1–12 and days 1–28, so every date is valid. For i = 13, for example, the
            // date is 1985-02-14.
            insert.addBindValue(QStringLiteral("1985-%1-%2")
                                    .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                    .arg(1 + i % 28, 2, 10, QLatin1Char('0')));
            insert.addBindValue(QStringLiteral("user%1@example.com").arg(i));
            ASSERT_TRUE(insert.exec());
        }
        dm->Conn().commit();
    }
    // At least four entries means the built-in sheet plus three or more shipped skins.
    ASSERT_GE(Skins().size(), 4) << "the build lays the skins beside the programs";
    for (const QString& skin : Skins()) {
        const QString tag = skin.isEmpty() ? QStringLiteral("默认") : skin;
        SCOPED_TRACE(tag.toStdString());
        // The skin's style sheet is written as a .skn file where the main window can find it by
        // the name set just below.
        if (!skin.isEmpty())
            writeFile(QStringLiteral("Skins/") + skin + QStringLiteral(".skn"),
                      SkinStyleSheet(BuiltProgramFolder(), skin).toUtf8());
        global->settings.SkinFile = tag; // the main window dresses the whole client in it
        {
            TFrmMain main;
            // A fixed size is used with fitContents off, so every skin is shot at 1100×700.
            main.resize(1100, 700);
            main.InitSession();
            // The main window must have installed the expected sheet application-wide; otherwise
            // the shots would not show that skin.
            ASSERT_EQ(qApp->styleSheet(),
                      skin.isEmpty() ? BuiltInStyleSheet() : SkinStyleSheet(BuiltProgramFolder(), skin));
            Shoot(main, tag + QStringLiteral("-mainwindow"), false);
            // The contact list of a group with a few hundred contacts, some ticked.
            auto* tree = main.findChild<QTreeView*>(QStringLiteral("Tree1"));
            // A recursive exact match on the group's display text must find a single node.
            const QModelIndexList colleagues =
                tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("同事"), 1,
                                     Qt::MatchExactly | Qt::MatchRecursive);
            ASSERT_EQ(colleagues.size(), 1);
            tree->setCurrentIndex(colleagues.first());
            // Selecting the node and calling ShowNodeFrame brings up that group's contact frame
            // before the second shot.
            main.ShowNodeFrame(tree);
            const QImage contacts = Shoot(main, tag + QStringLiteral("-contacts"), false);
            // The grid's text stands out on plain and alternate rows alike.
            auto* grid = main.findChild<QTableView*>(QStringLiteral("GridView"));
            ASSERT_NE(grid, nullptr);
            // Rows 0 and 1 are both checked because a grid with alternating row colours paints
            // them differently.
            for (int row : {0, 1}) {
                QModelIndex cell;
                // The name column is found by its header text, so the check does not depend on
                // column order.
                for (int column = 0; column < grid->model()->columnCount() && !cell.isValid(); ++column)
                    if (grid->model()->headerData(column, Qt::Horizontal).toString() ==
                        QStringLiteral("姓名"))
                        cell = grid->model()->index(row, column);
                ASSERT_TRUE(cell.isValid());
                // visualRect is in viewport coordinates and is mapped onto the main window, where
                // the contacts image was grabbed.
                const QRect rect(grid->viewport()->mapTo(&main, grid->visualRect(cell).topLeft()),
                                 grid->visualRect(cell).size());
                // A two-pixel inset keeps grid lines out of the measure.
                EXPECT_GE(TextContrast(contacts, rect.adjusted(2, 2, -2, -2)), 3.0) << "grid row " << row;
            }
            // "更换用户": the login dialog over the main window, inside the skin.
            TFrmLogin login(&main);
            // The login dialog is parented to the main window and shot while it still exists.
            login.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(true); // both states show
            Shoot(login, tag + QStringLiteral("-login"));
        }
        // The windows below are built without a parent after the main window's scope has ended.
        TFrmAccCharge charge;
        Shoot(charge, tag + QStringLiteral("-recharge"));
        TFrmChgPass password;
        Shoot(password, tag + QStringLiteral("-password"));
        TFrmAccReg profile(nullptr, true);
        Shoot(profile, tag + QStringLiteral("-profile"));
        TFrmAbout about;
        Shoot(about, tag + QStringLiteral("-about"));
        TFrmSetting setting;
        Shoot(setting, tag + QStringLiteral("-settings"));
        QMessageBox box(QMessageBox::Question, QStringLiteral("信息"),
                        QStringLiteral("删除无法撤销,是否继续"), QMessageBox::Ok | QMessageBox::Cancel);
        Shoot(box, tag + QStringLiteral("-messagebox"));
    }
}

// The contact editor's two tabs (with some custom fields switched on) and
// the custom-field dialog, under every shipped skin.
TEST_F(ScreenshotTest, ContactEditorTabsAreReadable) {
    // Five custom fields are switched on, and Cust11 gets a comma-separated choice list, so the
    // custom tab has something to draw.
    QSqlQuery sql(dm->Conn());
    ASSERT_TRUE(sql.exec(QStringLiteral("UPDATE xCust SET Visible=1 WHERE UID='10001' AND FLD IN "
                                        "('Cust1','Cust4','Cust7','Cust11','Cust12')")));
    ASSERT_TRUE(sql.exec(
        QStringLiteral("UPDATE xCust SET sList='金卡,银卡,普通' WHERE UID='10001' AND FLD='Cust11'")));
    // INSERT…SELECT files the contact under the group row that matches by name; with no such row,
    // nothing is inserted.
    ASSERT_TRUE(sql.exec(QStringLiteral(
        "INSERT INTO People (UID, TID, PeopleName, Sex, Phone1, Born, isSendBorn, Company, CompanyCat, "
        "Email, sMemo, Cust11, Cust12) SELECT '10001', ID, '张晓明', '男', '13800138000', '1985-06-01', 1, "
        "'鸿笺科技有限公司', '信息技术', 'zhang@example.com', '老客户,每月联系', '金卡', 'VIP' "
        "FROM PeopleCat WHERE UID='10001' AND CatName='同事'")));
    const qint64 id = sql.lastInsertId().toLongLong();
    // The group ID is read back from the new row so the list query and the editor get the same
    // group.
    ASSERT_TRUE(sql.exec(QStringLiteral("SELECT TID FROM People WHERE ID=") + QString::number(id)) &&
                sql.next());
    const QString group = sql.value(0).toString();
    for (const QString& skin : Skins()) {
        const QString tag = skin.isEmpty() ? QStringLiteral("默认") : skin;
        SCOPED_TRACE(tag.toStdString());
        // No main window is built in this test, so the skin's sheet is installed directly.
        qApp->setStyleSheet(skin.isEmpty() ? BuiltInStyleSheet()
                                           : SkinStyleSheet(BuiltProgramFolder(), skin));
        // Each answer must be registered before the call that opens its modal dialog, because that
        // call blocks until the dialog closes. Clicking the close button is what lets the call
        // return.
        AnswerNextModal([&](QWidget* dialog) {
            auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
            ASSERT_NE(tabs, nullptr);
            tabs->setCurrentIndex(0);
            Shoot(*dialog, tag + QStringLiteral("-contact-info"));
            tabs->setCurrentIndex(1);
            Shoot(*dialog, tag + QStringLiteral("-contact-custom"));
            dialog->findChild<QAbstractButton*>(QStringLiteral("BtnClose"))->click();
        });
        TListModel list(dm->Conn());
        list.open(ContactListQuery(QStringLiteral("10001"), group));
        EditContactInList(nullptr, list, list.rowOfId(id), group);
        AnswerNextModal([&](QWidget* dialog) {
            Shoot(*dialog, tag + QStringLiteral("-customfields"), false);
            dialog->findChild<QAbstractButton*>(QStringLiteral("BtnCancel"))->click();
        });
        EditCustomFields(nullptr, QStringLiteral("1"));
        // Zero pending answers shows that both modal dialogs actually opened and consumed their
        // callbacks.
        EXPECT_EQ(PendingModalAnswers(), 0);
    }
}

TEST_F(ScreenshotTest, QtsOwnBoxesAndPickersSpeakChinese) {
    // Without Qt's translations loaded, the standard buttons keep their untranslated captions.
    ASSERT_TRUE(LoadQtTranslations(BuiltProgramFolder())) << "bootstrap installs qt6-translations-l10n";
    QMessageBox box(QMessageBox::Question, QStringLiteral("信息"), QStringLiteral("退出前是否备份数据库?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    Shoot(box, QStringLiteral("messagebox"));
    QStringList captions;
    // Mnemonic ampersands are stripped, and the captions are sorted so button layout order does
    // not matter.
    for (QAbstractButton* button : box.buttons())
        captions << button->text().remove(u'&');
    captions.sort();
    EXPECT_EQ(captions.join(u'|'), QStringLiteral("取消|否(N)|是(Y)")) << captions.join(u'|').toStdString();

    QFileDialog picker(nullptr, QStringLiteral("导出Excel"), home(), QStringLiteral("Excel 文件 (*.xlsx)"));
    // Qt's own dialog widgets are used instead of a native one, so its labels and buttons can be
    // found and read.
    picker.setOption(QFileDialog::DontUseNativeDialog);
    picker.resize(760, 480);
    Shoot(picker, QStringLiteral("filepicker"), false);
    QStringList texts;
    for (QLabel* label : picker.findChildren<QLabel*>())
        if (label->isVisible())
            texts << label->text();
    // Only push buttons are collected, which leaves the picker's tool buttons out of the text
    // check.
    for (QAbstractButton* button : picker.findChildren<QPushButton*>())
        if (button->isVisible())
            texts << button->text();
    const QString all = texts.join(u'|');
    // Neither untranslated caption may remain, and the translated file-name caption must appear.
    EXPECT_FALSE(all.contains(QStringLiteral("File name"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Look in"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("文件名"))) << all.toStdString();
}

} // namespace

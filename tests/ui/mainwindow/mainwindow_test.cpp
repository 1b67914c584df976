/*
 * Exercises the main window and its settings dialog against a logged-in local session in a scratch
 * program folder. The fixture logs in once per test, builds a TFrmMain only when a test first asks
 * for it, and drives the navigation tree Tree1 by making a node current and calling ShowNodeFrame,
 * as a click would. Tests change global session, account and settings fields, then reset the
 * window so the next Window() call builds one that sees them. Database refusals are provoked with
 * SQLite triggers that RAISE(ABORT), and the shared prompter both queues answers to questions and
 * records every message shown.
 */
#include "common/files.h"
#include "common/registry.h"
#include "common/ui/appearance.h"
#include "common/ui/skins.h"
#include "db/datamodel.h"
#include "db/dm.h"
#include "db/maintenance.h"
#include "remote/channel.h"
#include "session/global.h"
#include "ui/framehost.h"
#include "ui/frmmain.h"

#include "lists/modelops.h"
#include "localsession.h"
#include "ui/frmsetting.h"
#include "ui/navigation.h"

#include "testsupport.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTcpServer>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <memory>

namespace {

// The fixture is both the program folder test and the local session. SetUp and TearDown nest their
// steps so the folder outlives the session and the session outlives the window.
class MainWindowTest : public TProgramFolderTest, protected TLocalSession {
protected:
    // The session fields are filled before logIn, and the login must succeed. A fatal failure in
    // SetUp keeps gtest from running the test body.
    void SetUp() override {
        TProgramFolderTest::SetUp();
        begin();
        global->session.UNAME = QStringLiteral("1001");
        global->session.Cell = QStringLiteral("10657001");
        global->session.Flag = 1;
        ASSERT_TRUE(logIn(QStringLiteral("1001")));
    }
    // The window is destroyed first, while the session and folder it writes to still exist.
    // Destroying it stores the pane sizes, as PaneSizesSurviveARestart relies on.
    void TearDown() override {
        window.reset();
        end();
        TProgramFolderTest::TearDown();
    }

    // Builds the window lazily and calls InitSession once for each new window. After
    // window.reset() the next call builds a fresh one from the current globals.
    TFrmMain& Window() {
        if (!window) {
            window = std::make_unique<TFrmMain>();
            window->InitSession();
        }
        return *window;
    }

    // Captions of the whole navigation tree, depth first.
    QStringList Captions() {
        QStringList captions;
        auto* tree = Window().findChild<QTreeView*>(QStringLiteral("Tree1"));
        // A std::function is needed so the lambda can call itself. Calling it with an empty index
        // starts at the invisible root, so the top-level rows come first and each subtree follows
        // its node.
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int row = 0; row < tree->model()->rowCount(parent); ++row) {
                const QModelIndex index = tree->model()->index(row, 0, parent);
                captions << index.data().toString();
                walk(index);
            }
        };
        walk({});
        return captions;
    }

    // Searches the whole tree from the first top-level row for the first exact caption match.
    // QList::value returns an invalid QModelIndex when nothing matches.
    QModelIndex FindNode(const QString& caption) {
        auto* tree = Window().findChild<QTreeView*>(QStringLiteral("Tree1"));
        const QModelIndexList found = tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole,
                                                           caption, 1, Qt::MatchExactly | Qt::MatchRecursive);
        return found.value(0);
    }

    // The ASSERT inside this void helper returns only from Click. The calling test carries on, but
    // gtest has recorded the fatal failure with the caption.
    void Click(const QString& caption) {
        auto* tree = Window().findChild<QTreeView*>(QStringLiteral("Tree1"));
        const QModelIndex index = FindNode(caption);
        ASSERT_TRUE(index.isValid()) << caption.toStdString();
        tree->setCurrentIndex(index);
        Window().ShowNodeFrame(tree);
    }

    // Null until Window() is first called. Tests reset it to force a rebuild.
    std::unique_ptr<TFrmMain> window;
};

// Each case gives the rights passed to BuildNavigationModel and which captions must appear. Report
// nodes need a nonzero canReport, the MMS report also needs isMMS, and the modem node needs ptype
// 1. For example, {1, 1, true} yields reports, the MMS report, the modem and MMS.
TEST_F(MainWindowTest, NavigationFollowsTheSessionsRights) {
    const struct {
        int canReport;
        int ptype;
        bool isMMS;
        bool reports;
        bool modem;
        bool mms;
    } cases[] = {
        {0, 0, true, false, false, true},
        {1, 0, true, true, false, true},
        {1, 1, true, true, true, true},
        {1, 0, false, true, false, false},
    };
    for (const auto& c : cases) {
        QStandardItemModel model;
        // In Fatal mode the tester aborts at the first inconsistent signal or index the model
        // produces while it is filled.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        BuildNavigationModel(model, {global->session.UID, c.isMMS, c.ptype, c.canReport});
        // True when any node at any depth has exactly this caption.
        const auto has = [&](const char* caption) {
            return !model
                        .match(model.index(0, 0), Qt::DisplayRole, QString::fromUtf8(caption), 1,
                               Qt::MatchExactly | Qt::MatchRecursive)
                        .isEmpty();
        };
        EXPECT_EQ(has("短信报告"), c.reports);
        EXPECT_EQ(has("彩信报告"), c.reports && c.isMMS);
        EXPECT_EQ(has("短信猫"), c.modem);
        EXPECT_EQ(has("彩信"), c.mms);
        EXPECT_TRUE(has("本地地址簿"));
        EXPECT_TRUE(has("服务器地址簿"));
    }
}

// Deletes every category of the user; at least one row must have existed. Building the window then
// has to recreate both top groups, and exactly two UPID=0 rows must exist afterwards, so none is
// doubled.
TEST_F(MainWindowTest, MissingTopGroupsAreRepaired) {
    ASSERT_GE(dm->ExecSql(QStringLiteral("DELETE FROM PeopleCat WHERE UID=?"), {global->session.UID}), 1);
    const QStringList captions = Captions();
    EXPECT_TRUE(captions.contains(QStringLiteral("本地地址簿")));
    EXPECT_TRUE(captions.contains(QStringLiteral("服务器地址簿")));
    EXPECT_EQ(dm->GetValue(QStringLiteral("SELECT COUNT(*) FROM PeopleCat WHERE UID=? AND UPID=0"),
                           {global->session.UID})
                  .toInt(),
              2);
    // The contacts node holds the groups.
    const QModelIndex local = FindNode(QStringLiteral("本地地址簿"));
    // Captions() starts with the first top-level row, so this checks that the local group sits
    // directly under the first node.
    EXPECT_EQ(local.parent(), FindNode(Captions().first()));
}

// Frames are compared by pointer. Two nodes served by TFrameSMS must leave the very same frame
// current.
TEST_F(MainWindowTest, FramesOfOneClassAreReused) {
    Click(QStringLiteral("发送成功"));
    TListFrameBase* sms = Window().currentFrame();
    ASSERT_NE(sms, nullptr);
    EXPECT_EQ(sms->className(), QStringLiteral("TFrameSMS"));
    EXPECT_EQ(ShownFrame(), sms);
    Click(QStringLiteral("发送失败"));
    EXPECT_EQ(Window().currentFrame(), sms);
    Click(QStringLiteral("本地地址簿"));
    EXPECT_EQ(Window().currentFrame()->className(), QStringLiteral("TFramePeople"));
    EXPECT_EQ(ShownFrame(), Window().currentFrame());
    // A heading without a template opens nothing and keeps the frame.
    TListFrameBase* people = Window().currentFrame();
    Click(QStringLiteral("服务器记录"));
    EXPECT_EQ(Window().currentFrame(), people);
}

// Timer1Timer is called directly for ticks 1 to 22, and each case lists the ticks on which a
// receive fires. A receive comes every interval+1 ticks: interval 2 fires at 3, 6, …, 21, and
// interval 10 at 11 and 22. An interval of 0, AutoRev off, or a guest session fires none.
TEST_F(MainWindowTest, AutomaticReceiveEveryIntervalPlusOneMinute) {
    const struct {
        int interval;
        const char* autoRev;
        bool guest;
        std::vector<int> receivingTicks;
    } cases[] = {
        {10, "1", false, {11, 22}},
        {0, "1", false, {}},
        {2, "0", false, {}},
        {2, "1", true, {}},
        {2, "1", false, {3, 6, 9, 12, 15, 18, 21}},
    };
    for (const auto& c : cases) {
        global->account.AutoRevTime = c.interval;
        global->account.AutoRev = qstrcmp(c.autoRev, "1") == 0;
        global->session.IsTry = c.guest;
        // Each case gets a new window, so no ticks counted in the previous case carry over.
        window.reset();
        std::vector<int> ticks;
        int tick = 0;
        // The recorder replaces the real receive. Timer-driven receives must run without progress,
        // and each call stores the tick number current at that moment through the captured tick.
        Window().setReceive([&](bool withProgress) {
            EXPECT_FALSE(withProgress);
            ticks.push_back(tick);
        });
        for (tick = 1; tick <= 22; ++tick)
            Window().Timer1Timer();
        EXPECT_EQ(ticks, c.receivingTicks) << c.interval;
    }
}

// With interval 1 every second counted tick receives. The channel points at a listening socket
// that never replies, so Call blocks until its timeout throws TRemoteError. Meanwhile the QTimer
// fires Timer1Timer every 10 ms, which needs Call to process events while it waits.
TEST_F(MainWindowTest, AutomaticReceiveSkipsTicksWhileACallWaits) {
    global->account.AutoRevTime = 1;
    global->account.AutoRev = true;
    int received = 0;
    Window().setReceive([&](bool) { ++received; });
    // A server that takes the connection and never answers keeps the call waiting.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // The previous channel settings are kept so they can be put back after the blocked call.
    const TChannelSettings saved = RemoteChannel().Settings();
    TChannelSettings settings;
    settings.url = QStringLiteral("http://127.0.0.1:%1/rpc").arg(silent.serverPort());
    RemoteChannel().Configure(settings);
    RemoteChannel().SetTimeouts(5000, 300);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        Window().Timer1Timer();
    });
    timer.start(10);
    EXPECT_THROW(RemoteChannel().Call(QStringLiteral("GetValue"), QJsonObject{}), TRemoteError);
    timer.stop();
    // The channel is restored before the checks, so a failing EXPECT leaves it set for the
    // remaining calls.
    RemoteChannel().SetTimeouts(10000, 60000);
    RemoteChannel().Configure(saved);
    EXPECT_GT(ticks, 3);
    EXPECT_EQ(received, 0);
    // More than three ticks passed during the wait, yet none received and none counted toward the
    // interval.
    EXPECT_EQ(Window().autoReceiveTicks(), 0) << "the ticks during the wait are not counted";
    // Afterwards the ticks count again: the second one receives.
    Window().Timer1Timer();
    Window().Timer1Timer();
    EXPECT_EQ(received, 1);
}

// Each case sets NoticeBackup and the answer queued for the close question. Cancel keeps the
// window open, No closes it without a backup, and Yes closes it leaving exactly one file in
// Backup. With the notice off, no question is asked and the window just closes.
TEST_F(MainWindowTest, ClosingAsksAboutTheBackupOnlyWhenSet) {
    const struct {
        const char* notice;
        TAnswer answer;
        bool asked;
        bool closed;
        bool backedUp;
    } cases[] = {
        {"1", TAnswer::Cancel, true, false, false},
        {"1", TAnswer::No, true, true, false},
        {"1", TAnswer::Yes, true, true, true},
        {"0", TAnswer::Ok, false, true, false},
    };
    for (const auto& c : cases) {
        // The Backup folder is emptied before each case, so the single-file check sees only this
        // case's backup.
        QDir(path(QStringLiteral("Backup"))).removeRecursively();
        prompter.messages.clear();
        global->account.NoticeBackup = qstrcmp(c.notice, "1") == 0;
        window.reset();
        Window().show();
        // The answer is queued before quit() because the question is asked during the close.
        if (c.asked)
            prompter.answer(c.answer);
        Window().quit();
        EXPECT_EQ(!prompter.messages.empty(), c.asked);
        EXPECT_EQ(Window().isVisible(), !c.closed) << c.notice;
        EXPECT_EQ(QDir(path(QStringLiteral("Backup"))).entryList(QDir::Files).size() == 1, c.backedUp);
    }
}

// The window is shown at a fixed size so the panes get real widths. Destroying it writes
// panel1.Width to the user registry, and a new window at the same size must give Panel1 that
// stored width after InitSession.
TEST_F(MainWindowTest, PaneSizesSurviveARestart) {
    Window().resize(1200, 800);
    Window().show();
    auto* panel = Window().findChild<QWidget*>(QStringLiteral("Panel1"));
    window.reset(); // saves the sizes
    const int saved = ReadUserRegInt(QStringLiteral("main"), QStringLiteral("panel1.Width"));
    EXPECT_EQ(saved > 0, true);
    Q_UNUSED(panel);
    Window().resize(1200, 800);
    Window().show();
    Window().InitSession();
    EXPECT_EQ(Window().findChild<QWidget*>(QStringLiteral("Panel1"))->width(), saved);
}

// Edits in the dialog only matter once btnApply is clicked. The block scope destroys the dialog
// before the checks. The padded text " abc " is not a number, so the stored interval becomes 10;
// it stays 10 after dm->SetParam(), and a new dialog shows "10".
TEST_F(MainWindowTest, SettingsAreStoredAndAnIntervalThatIsNotANumberBecomesTen) {
    {
        TFrmSetting dialog;
        dialog.findChild<QCheckBox*>(QStringLiteral("EAutoRev"))->setChecked(true);
        dialog.findChild<QLineEdit*>(QStringLiteral("EAutoRevTime"))->setText(QStringLiteral(" abc "));
        dialog.findChild<QCheckBox*>(QStringLiteral("ENoticeBackup"))->setChecked(true);
        dialog.findChild<QPushButton*>(QStringLiteral("btnApply"))->click();
    }
    EXPECT_EQ(prompter.lastText(), QStringLiteral("保存成功"));
    EXPECT_EQ(global->account.AutoRevTime, 10);
    EXPECT_TRUE(global->account.AutoRev);
    EXPECT_TRUE(global->account.NoticeBackup);
    dm->SetParam();
    EXPECT_EQ(global->account.AutoRevTime, 10);
    TFrmSetting again;
    EXPECT_EQ(again.findChild<QLineEdit*>(QStringLiteral("EAutoRevTime"))->text(), QStringLiteral("10"));
}

// Industry entries are rows of xSetting with TID 0. The second add differs from the first only by
// surrounding spaces and must not create a row, so three clicks add two. Deleting both selected
// entries brings the count back to where it started.
TEST_F(MainWindowTest, IndustryListAddsOnceAndDeletesSelected) {
    TFrmSetting dialog;
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"));
    auto* add = dialog.findChild<QPushButton*>(QStringLiteral("BtnAddList"));
    const auto count = [&] {
        return dm
            ->GetValue(QStringLiteral("SELECT COUNT(*) FROM xSetting WHERE UID=? AND TID=0"),
                       {global->session.UID})
            .toInt();
    };
    const int before = count();
    edit->setText(QStringLiteral("航空航天"));
    add->click();
    edit->setText(QStringLiteral(" 航空航天 "));
    add->click();
    edit->setText(QStringLiteral("远洋渔业"));
    add->click();
    EXPECT_EQ(count(), before + 2);
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("ListBox1"));
    for (int row = 0; row < list->count(); ++row)
        list->item(row)->setSelected(list->item(row)->text() == QStringLiteral("航空航天") ||
                                     list->item(row)->text() == QStringLiteral("远洋渔业"));
    dialog.findChild<QPushButton*>(QStringLiteral("BtnDelList"))->click();
    EXPECT_EQ(count(), before);
}

} // namespace

namespace {

// The trigger refuses any update of the AutoRev row in xSet, even though this dialog leaves that
// checkbox untouched. The failure message must start with 保存失败. Neither the interval nor
// NoticeBackup may change in memory or in the database as dm->SetParam() sees it.
TEST_F(MainWindowTest, SettingsThatCannotBeStoredAreToldAndChangeNothing) {
    dm->ExecSql(QStringLiteral("CREATE TRIGGER Refuse BEFORE UPDATE ON xSet WHEN NEW.sName='AutoRev' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const int interval = global->account.AutoRevTime;
    {
        TFrmSetting dialog;
        dialog.findChild<QLineEdit*>(QStringLiteral("EAutoRevTime"))->setText(QStringLiteral("99999999999"));
        dialog.findChild<QCheckBox*>(QStringLiteral("ENoticeBackup"))->setChecked(true);
        dialog.findChild<QPushButton*>(QStringLiteral("btnApply"))->click();
    }
    EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("保存失败")))
        << prompter.lastText().toStdString();
    EXPECT_EQ(global->account.AutoRevTime, interval);
    EXPECT_FALSE(global->account.NoticeBackup);
    dm->SetParam();
    EXPECT_FALSE(global->account.NoticeBackup) << "the earlier stores were rolled back";

    // An interval beyond the integers is the longest one, not "off".
    dm->ExecSql(QStringLiteral("DROP TRIGGER Refuse"));
    {
        TFrmSetting dialog;
        dialog.findChild<QLineEdit*>(QStringLiteral("EAutoRevTime"))->setText(QStringLiteral("99999999999"));
        dialog.findChild<QPushButton*>(QStringLiteral("btnApply"))->click();
    }
    EXPECT_EQ(prompter.lastText(), QStringLiteral("保存成功"));
    // 99999999999 is larger than the 32-bit maximum 2147483647, and it is stored as
    // kMaxAutoRevTime.
    EXPECT_EQ(global->account.AutoRevTime, kMaxAutoRevTime);
}

// Covers the sort order of the list and deletion of exactly the selected rows. The expected order
// is 保留, 工业, 建筑, 农业.
TEST_F(MainWindowTest, IndustryListDeletesExactlyTheSelectedEntriesAndSortsByPinyin) {
    // Removes all of the user's xSetting rows, of every TID, so the list holds only the six rows
    // inserted below.
    dm->ExecSql(QStringLiteral("DELETE FROM xSetting WHERE UID=?"), {global->session.UID});
    for (const char* value : {"农业", "工业", "建筑", "abc", "ABC", "保留"})
        ASSERT_EQ(dm->ExecSql(QStringLiteral("INSERT INTO xSetting (UID, TID, sValue) VALUES (?, 0, ?)"),
                              {global->session.UID, QString::fromUtf8(value)}),
                  1);
    TFrmSetting dialog;
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("ListBox1"));
    QStringList shown;
    for (int row = 0; row < list->count(); ++row)
        shown << list->item(row)->text();
    EXPECT_LT(shown.indexOf(QStringLiteral("工业")), shown.indexOf(QStringLiteral("建筑")));
    EXPECT_LT(shown.indexOf(QStringLiteral("建筑")), shown.indexOf(QStringLiteral("农业")));
    EXPECT_LT(shown.indexOf(QStringLiteral("保留")), shown.indexOf(QStringLiteral("工业")));

    // Reads every value the user has stored, whatever its TID, straight from the connection rather
    // than from the list.
    const auto values = [&] {
        QStringList stored;
        QSqlQuery query(dm->Conn());
        query.prepare(QStringLiteral("SELECT sValue FROM xSetting WHERE UID=? ORDER BY sValue"));
        query.addBindValue(global->session.UID);
        query.exec();
        while (query.next())
            stored << query.value(0).toString();
        return stored;
    };
    // Selects exactly the rows whose text is in the list and deselects all others.
    const auto select = [&](const QStringList& texts) {
        for (int row = 0; row < list->count(); ++row)
            list->item(row)->setSelected(texts.contains(list->item(row)->text()));
    };
    // "abc" only, not "ABC".
    select({QStringLiteral("abc")});
    dialog.findChild<QPushButton*>(QStringLiteral("BtnDelList"))->click();
    EXPECT_TRUE(values().contains(QStringLiteral("ABC")));
    EXPECT_FALSE(values().contains(QStringLiteral("abc")));

    // An entry the database keeps stays in the list, and the operator is told.
    dm->ExecSql(QStringLiteral("CREATE TRIGGER Keep BEFORE DELETE ON xSetting WHEN OLD.sValue='保留' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    select({QStringLiteral("保留"), QStringLiteral("农业")});
    dialog.findChild<QPushButton*>(QStringLiteral("BtnDelList"))->click();
    EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("删除失败")))
        << prompter.lastText().toStdString();
    EXPECT_EQ(list->findItems(QStringLiteral("保留"), Qt::MatchExactly).size(), 1);
    EXPECT_TRUE(list->findItems(QStringLiteral("农业"), Qt::MatchExactly).isEmpty());
    EXPECT_TRUE(values().contains(QStringLiteral("保留")));
}

// One person with an ID card and one message to that person's phone give both jobs something to
// update. R1 and R2 refuse every update on People and on SMS.
TEST_F(MainWindowTest, ContactJobsThatFailSaySoAndChangeNothing) {
    ASSERT_EQ(dm->ExecSql(QStringLiteral("INSERT INTO People (UID, TID, PeopleName, Phone1, PIDX) "
                                         "VALUES (?,1,'张三','13800000001','11010519850312123X')"),
                          {global->session.UID}),
              1);
    ASSERT_EQ(dm->ExecSql(QStringLiteral(
                              "INSERT INTO SMS (UID, TID, Phone1, PeopleName) VALUES (?,0,'13800000001','')"),
                          {global->session.UID}),
              1);
    dm->ExecSql(QStringLiteral(
        "CREATE TRIGGER R1 BEFORE UPDATE ON People BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    dm->ExecSql(
        QStringLiteral("CREATE TRIGGER R2 BEFORE UPDATE ON SMS BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // Ok is queued for each job's question before the action is triggered. The job must report a
    // message starting with 操作失败 and leave the main window enabled.
    for (const char* action : {"MuPIDXtoBorn", "muUpdatePeople"}) {
        SCOPED_TRACE(action);
        prompter.answer(TAnswer::Ok);
        Window().findChild<QAction*>(QLatin1String(action))->trigger();
        EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("操作失败")))
            << prompter.lastText().toStdString();
        EXPECT_TRUE(Window().isEnabled());
    }
    // Born and PeopleName stay empty, showing that neither refused job wrote anything.
    EXPECT_TRUE(dm->GetValue(QStringLiteral("SELECT Born FROM People")).toString().isEmpty());
    EXPECT_TRUE(dm->GetValue(QStringLiteral("SELECT PeopleName FROM SMS")).toString().isEmpty());
}

// Guest sessions disable receiving and account charging. BtnWaveCom shows only when PTYPE is 1,
// and BtnSendMMS only with IsMMS. The window must be shown, since isVisible is false for a child
// of a hidden window. The title carries the user name "1001" set in SetUp.
TEST_F(MainWindowTest, GuestAndBuildConstantsShapeTheToolbar) {
    const struct {
        bool guest;
        int ptype;
        bool isMMS;
    } cases[] = {{false, 0, true}, {true, 0, true}, {false, 1, false}};
    for (const auto& c : cases) {
        global->session.IsTry = c.guest;
        global->settings.PTYPE = c.ptype;
        global->settings.IsMMS = c.isMMS;
        window.reset();
        Window().show();
        EXPECT_EQ(Window().findChild<QWidget*>(QStringLiteral("BtnRev"))->isEnabled(), !c.guest);
        EXPECT_EQ(Window().findChild<QAction*>(QStringLiteral("muAccountCharge"))->isEnabled(), !c.guest);
        EXPECT_EQ(Window().findChild<QWidget*>(QStringLiteral("BtnWaveCom"))->isVisible(), c.ptype == 1);
        EXPECT_EQ(Window().findChild<QWidget*>(QStringLiteral("BtnSendMMS"))->isVisible(), c.isMMS);
        EXPECT_TRUE(Window().windowTitle().contains(QStringLiteral("[企业号：") + global->session.UNAME));
    }
}

} // namespace

namespace {

// An 18-digit ID card holds the birth date in digits 7 to 14, so 11010519850312123X yields
// 1985-03-12. The card "bad" leaves Born empty. Only the first ten characters of Born are
// compared, so any time part the column holds is ignored.
TEST_F(MainWindowTest, BirthdaysFromIdCardsAndNamesInMessages) {
    const QString uid = global->session.UID;
    const auto addPerson = [&](const char* name, const char* phone, const char* idCard) {
        ASSERT_EQ(
            dm->ExecSql(
                QStringLiteral("INSERT INTO People (UID, TID, PeopleName, Phone1, PIDX) VALUES (?,?,?,?,?)"),
                {uid, 1, QString::fromUtf8(name), QString::fromUtf8(phone), QString::fromUtf8(idCard)}),
            1);
    };
    addPerson("张三", "13800000001", "11010519850312123X");
    addPerson("李四", "13800000002", "bad");
    const auto addSms = [&](const char* phones) {
        ASSERT_EQ(
            dm->ExecSql(QStringLiteral("INSERT INTO SMS (UID, TID, Phone1, PeopleName) VALUES (?,0,?,'')"),
                        {uid, QString::fromUtf8(phones)}),
            1);
    };
    addSms("13800000001");
    // The second message has three numbers, the last matching no person.
    addSms("13800000001,13800000002,13900000000");

    prompter.answer(TAnswer::Ok);
    Window().findChild<QAction*>(QStringLiteral("MuPIDXtoBorn"))->trigger();
    EXPECT_EQ(prompter.lastText(), QStringLiteral("操作成功"));
    EXPECT_EQ(
        dm->GetValue(QStringLiteral("SELECT Born FROM People WHERE PeopleName='张三'")).toString().left(10),
        QStringLiteral("1985-03-12"));
    EXPECT_TRUE(
        dm->GetValue(QStringLiteral("SELECT Born FROM People WHERE PeopleName='李四'")).toString().isEmpty());

    // Matching phones to people fills PeopleName. The single-number message gets 张三 and a nonzero
    // PID. The three-number message gets "张三,李四, [1未知]" and PID "0".
    prompter.answer(TAnswer::Ok);
    Window().findChild<QAction*>(QStringLiteral("muUpdatePeople"))->trigger();
    QSqlQuery rows(QStringLiteral("SELECT PeopleName, PID FROM SMS ORDER BY ID"), dm->Conn());
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(0).toString(), QStringLiteral("张三"));
    EXPECT_NE(rows.value(1).toString(), QStringLiteral("0"));
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(0).toString(), QStringLiteral("张三,李四, [1未知]"));
    EXPECT_EQ(rows.value(1).toString(), QStringLiteral("0"));
}

} // namespace

namespace {

// Two skin files are written to Skins and 测试 is chosen. The menu must hold exactly those two
// entries, with only 测试 checked. Triggering 另一个 applies its sheet and stores the name under
// Setting/SkinFile.
TEST_F(MainWindowTest, SkinsComeFromTheSkinsFolderOrTheBuiltInOne) {
    writeFile(QStringLiteral("Skins/测试.skn"), "QWidget { color: #123456; }");
    writeFile(QStringLiteral("Skins/另一个.skn"), "QWidget { color: #654321; }");
    global->SetSkinFile(QStringLiteral("测试"));
    Window().LoadSkinMenu();
    Window().ApplySkin();
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("#123456")));
    auto* menu = Window().findChild<QMenu*>(QStringLiteral("PopupSkin"));
    ASSERT_EQ(menu->actions().size(), 2);
    for (QAction* action : menu->actions())
        EXPECT_EQ(action->isChecked(), action->text() == QStringLiteral("测试"));

    // Choosing another skin from the menu stores it for the next start.
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("另一个"))
            action->trigger();
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("#654321")));
    EXPECT_EQ(ReadUserReg(QStringLiteral("Setting"), QStringLiteral("SkinFile")), QStringLiteral("另一个"));

    // An unknown skin name still leaves a non-empty sheet, without the color of the previous skin.
    // The sheet is cleared at the end because qApp outlives this test.
    global->settings.SkinFile = QStringLiteral("不存在");
    Window().ApplySkin();
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
    EXPECT_FALSE(qApp->styleSheet().contains(QStringLiteral("#654321")));
    qApp->setStyleSheet(QString());
}

// A category inserted through the shared QLetterCat model with UPID 0 must add one top-level row
// to Tree2 once the insert is submitted.
TEST_F(MainWindowTest, PhraseCategoriesAddedLaterShowInTheTree) {
    auto* tree = Window().findChild<QTreeView*>(QStringLiteral("Tree2"));
    const int before = tree->model()->rowCount();
    TDataSetModel* cats = dm->QLetterCat;
    QSqlRecord row = cats->record();
    row.setValue(QStringLiteral("ID"), 901);
    row.setValue(QStringLiteral("CatName"), QStringLiteral("节日问候"));
    row.setValue(QStringLiteral("UPID"), 0);
    row.setValue(QStringLiteral("IsSys"), 0);
    row.setValue(QStringLiteral("UID"), global->session.UID);
    ASSERT_TRUE(cats->insertRecord(-1, row));
    ASSERT_TRUE(cats->submitAll()) << cats->lastError().text().toStdString();
    EXPECT_EQ(tree->model()->rowCount(), before + 1);
    EXPECT_FALSE(tree->model()
                     ->match(tree->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("节日问候"), 1,
                             Qt::MatchExactly | Qt::MatchRecursive)
                     .isEmpty());

    // A category written by a statement shows once the shared query reads again.
    ASSERT_EQ(
        dm->ExecSql(QStringLiteral("UPDATE LetterCat SET CatName=? WHERE ID=901"), {QStringLiteral("春节")}),
        1);
    ASSERT_TRUE(cats->Requery());
    EXPECT_FALSE(tree->model()
                     ->match(tree->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("春节"), 1,
                             Qt::MatchExactly | Qt::MatchRecursive)
                     .isEmpty());
}

// Row 3 under 彩信 must be 收件箱 before it is opened. RepairDatabase runs BuildNavigation as its
// callback, and afterwards the same caption under the same parent is current again. A new
// InitSession moves the current node back to the first top-level row.
TEST_F(MainWindowTest, ARepairReturnsToTheNodeTheOperatorHad) {
    auto* tree = Window().findChild<QTreeView*>(QStringLiteral("Tree1"));
    const QModelIndex sent = FindNode(QStringLiteral("彩信"));
    ASSERT_TRUE(sent.isValid());
    const QModelIndex inbox = tree->model()->index(3, 0, sent);
    ASSERT_EQ(inbox.data().toString(), QStringLiteral("收件箱"));
    tree->setCurrentIndex(inbox);
    Window().ShowNodeFrame(tree);
    ASSERT_TRUE(RepairDatabase([this] { Window().BuildNavigation(); }));
    EXPECT_EQ(tree->currentIndex().data().toString(), QStringLiteral("收件箱"));
    EXPECT_EQ(tree->currentIndex().parent().data().toString(), QStringLiteral("彩信"));

    // A new session starts at the first node.
    Window().InitSession();
    EXPECT_EQ(tree->currentIndex().row(), 0);
    EXPECT_FALSE(tree->currentIndex().parent().isValid());
}

TEST_F(MainWindowTest, CommandsThatCannotRunSayWhy) {
    // The test's program folder has no skins, no help page and no updater.
    Window().LoadSkinMenu();
    const struct {
        const char* button;
        const char* says;
    } cases[] = {
        {"BtnSkin", "没有可更换的皮肤"},
        {"BtnHelp", "找不到使用说明"},
    };
    // Each button click must show exactly one message, starting with the expected reason.
    for (const auto& c : cases) {
        prompter.messages.clear();
        Window().findChild<QToolButton*>(QLatin1String(c.button))->click();
        ASSERT_EQ(prompter.texts().size(), 1) << c.button;
        EXPECT_TRUE(prompter.texts().first().startsWith(QString::fromUtf8(c.says)))
            << prompter.texts().first().toStdString();
    }
    prompter.messages.clear();
    Window().findChild<QAction*>(QStringLiteral("muupdate"))->trigger();
    ASSERT_EQ(prompter.texts().size(), 1);
    EXPECT_TRUE(prompter.texts().first().startsWith(QStringLiteral("无法检查更新:找不到升级程序")));

    // With skins the button opens the menu instead.
    writeFile(QStringLiteral("Skins/测试.skn"), "QWidget { color: #123456; }");
    Window().LoadSkinMenu();
    EXPECT_NE(Window().findChild<QToolButton*>(QStringLiteral("BtnSkin"))->menu(), nullptr);
}

// Checks the folder the build produced: the help page, at least three skins and wrenmms.
TEST_F(MainWindowTest, TheBuildLaysOutACompleteProgramFolder) {
    const QDir folder(BuiltProgramFolder());
    EXPECT_TRUE(folder.exists(QStringLiteral("使用说明.html")));
    EXPECT_GE(SkinNames(folder.absolutePath()).size(), 3) << folder.absolutePath().toStdString();
    EXPECT_TRUE(folder.exists(QStringLiteral("wrenmms")));
}

// The theme from home() must install. Toolbar buttons with no text or no object name are skipped.
// Every other button must be 32×32 with a named theme icon. BtnAccount and BtnPeople must use
// different icons, and BtnSendMMS uses mail-send.
TEST_F(MainWindowTest, ToolbarAndTreeIconsComeFromOneThemeAtOneSize) {
    ASSERT_TRUE(SetIconTheme(home())) << "bootstrap installs the icon theme";
    auto& main = Window();
    auto* bar = main.findChild<QToolBar*>(QStringLiteral("ToolBar1"));
    for (QToolButton* button : bar->findChildren<QToolButton*>()) {
        if (button->text().isEmpty() || button->objectName().isEmpty())
            continue;
        EXPECT_EQ(button->iconSize(), QSize(32, 32)) << button->objectName().toStdString();
        EXPECT_FALSE(button->icon().name().isEmpty())
            << button->objectName().toStdString() << " has a theme icon";
    }
    const auto iconOf = [&](const char* name) {
        return main.findChild<QToolButton*>(QLatin1String(name))->icon().name();
    };
    EXPECT_NE(iconOf("BtnAccount"), iconOf("BtnPeople"));
    EXPECT_EQ(iconOf("BtnSendMMS"), QStringLiteral("mail-send"));

    // Every node of the navigation tree shows an icon.
    auto* tree = main.findChild<QTreeView*>(QStringLiteral("Tree1"));
    // Every tree node, at any depth, needs a non-null icon that also renders a 16×16 pixmap.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < tree->model()->rowCount(parent); ++row) {
            const QModelIndex index = tree->model()->index(row, 0, parent);
            const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
            EXPECT_FALSE(icon.isNull()) << index.data().toString().toStdString();
            EXPECT_FALSE(icon.pixmap(16, 16).isNull()) << index.data().toString().toStdString();
            walk(index);
        }
    };
    walk({});
}

} // namespace

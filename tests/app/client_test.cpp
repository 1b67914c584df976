// The client's start-up and change of user with its real windows, against a
// real wnserver.
#include "account/credentials.h"
#include "app/clientparts.h"
#include "app/startup.h"
#include "common/activesend.h"
#include "contacts/contactrecord.h"
#include "db/dm.h"
#include "remote/remotecall.h"
#include "session/global.h"
#include "ui/framehost.h"
#include "ui/frmmain.h"

#include "testsupport.h"
#include "wnserverprocess.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <memory>

namespace {

// Each test gets a fresh program folder from TProgramFolderTest, a running wnserver with accounts
// 1001 and 2002, and a Setting.ini that points the client at that server.
class ClientTest : public TProgramFolderTest {
protected:
    void SetUp() override {
        TProgramFolderTest::SetUp();
        // SetCredentialStore hands back the store that was in place; it is kept so TearDown can
        // put it back once the fixture's own store is no longer used.
        previousStore = SetCredentialStore(&store);
        ASSERT_TRUE(
            server.addAccount(QStringLiteral("1001"), QStringLiteral("1065701"), QStringLiteral("pw1")));
        // Account 2002 is made with the extra arguments --flag 0; the tests below log in with it
        // to reach the FrmAccReg profile dialog.
        ASSERT_TRUE(server.addAccount(QStringLiteral("2002"), QStringLiteral("1065702"),
                                      QStringLiteral("pw2"),
                                      {QStringLiteral("--flag"), QStringLiteral("0")}));
        ASSERT_TRUE(server.start());
        writeFile(QStringLiteral("Setting.ini"),
                  QStringLiteral("[Setting]\r\nURL=%1\r\n").arg(server.url()).toUtf8());
    }
    void TearDown() override {
        // startup is destroyed before windows because it was built from a reference to *windows.
        // The server connection is dropped and the credential store restored before the base class
        // tears down the folder.
        startup.reset();
        windows.reset();
        DisconnectServer();
        SetCredentialStore(previousStore);
        TProgramFolderTest::TearDown();
    }

    // Answers the next login dialog with a user and password ("" = cancel it).
    static void AnswerLogin(const QString& user, const QString& password) {
        // The lambda captures user and password by value because it runs later, when the next
        // modal dialog opens, after AnswerLogin has returned.
        AnswerNextModal([user, password](QWidget* dialog) {
            if (user.isEmpty()) {
                dialog->findChild<QPushButton*>(QStringLiteral("BtnCancel"))->click();
                return;
            }
            dialog->findChild<QComboBox*>(QStringLiteral("EUSER"))->setCurrentText(user);
            dialog->findChild<QLineEdit*>(QStringLiteral("EPASS"))->setText(password);
            dialog->findChild<QPushButton*>(QStringLiteral("BtnOk"))->click();
        });
    }

    // The client's parts and its start-up sequence, as the program makes them.
    void makeClient() {
        // windows and startup point at each other: startup is built from *windows, then windows is
        // given startup's pointer. SetStartup must run before Start.
        windows = std::make_unique<TClientWindows>();
        startup = std::make_unique<TClientStartup>(*windows);
        windows->SetStartup(startup.get());
    }
    // Starts the client logged in as 1001; main is its main window.
    void startAs1001(TFrmMain** main) {
        makeClient();
        AnswerLogin(QStringLiteral("1001"), QStringLiteral("pw1"));
        // If Start fails, the message joins every prompter text with '|' so the failure shows what
        // the client reported.
        ASSERT_TRUE(startup->Start()) << prompter.texts().join(u'|').toStdString();
        *main = MainWindow();
        ASSERT_NE(*main, nullptr);
    }

    TNoCredentialStore store;
    TCredentialStore* previousStore = nullptr;
    TWnServerProcess server;
    std::unique_ptr<TClientWindows> windows;
    std::unique_ptr<TClientStartup> startup;
};

TEST_F(ClientTest, LoginShowsTheMainWindowAndACancelledChangeOfUserKeepsEverything) {
    TFrmMain* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startAs1001(&main));
    EXPECT_TRUE(main->isVisible());
    const QString caption = main->windowTitle();
    // The title carries the corporate number and the service number given to account 1001 in
    // SetUp.
    EXPECT_TRUE(caption.contains(QStringLiteral("[企业号：1001,特服号:1065701]"))) << caption.toStdString();
    // The first node, the address book, shows the real contact list.
    ASSERT_NE(main->currentFrame(), nullptr);
    const auto* path = main->currentFrame()->findChild<QLabel*>(QStringLiteral("LPATH"));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->text(), QStringLiteral("所有联系人--合计(0)"));

    // An empty user makes the queued answer press BtnCancel, so ChangeUser returns false. UID,
    // title and the consumed answer show nothing changed.
    AnswerLogin(QString(), QString());
    EXPECT_FALSE(startup->ChangeUser());
    EXPECT_EQ(Global()->session.UID, QStringLiteral("1001"));
    EXPECT_EQ(main->windowTitle(), caption);
    EXPECT_EQ(PendingModalAnswers(), 0);
}

TEST_F(ClientTest, AnAccountWithoutProfileMustRegisterOrTheClientEnds) {
    makeClient();
    AnswerLogin(QStringLiteral("2002"), QStringLiteral("pw2"));
    AnswerNextModal([](QWidget* profile) {
        EXPECT_EQ(profile->objectName(), QStringLiteral("FrmAccReg"));
        // Button2 in FrmAccReg leaves registration. The test expects Start to fail, Global() to be
        // freed and no main window to exist.
        profile->findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    });
    EXPECT_FALSE(startup->Start());
    EXPECT_EQ(Global(), nullptr) << "the settings object is freed";
    EXPECT_EQ(MainWindow(), nullptr);
}

// The main window is made after the login, so the login dialog comes up
// without waiting for it; the dialog's database restore works all the same.
TEST_F(ClientTest, LoginComesBeforeTheMainWindowAndCanRestoreTheDatabase) {
    makeClient();
    // Starts true, so the EXPECT_FALSE below also fails if the dialog handler never ran.
    bool mainWindowMade = true;
    // Queues a file choice for the restore. missing.db is never written into the folder, so the
    // restore reports the 文件不存在 text checked below.
    prompter.pick(path(QStringLiteral("missing.db")));
    AnswerNextModal([this, &mainWindowMade](QWidget* dialog) {
        mainWindowMade = MainWindow() != nullptr;
        // Button1 starts the restore, which uses the picked path; the same dialog then goes on to
        // log in as 1001.
        dialog->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        dialog->findChild<QComboBox*>(QStringLiteral("EUSER"))->setCurrentText(QStringLiteral("1001"));
        dialog->findChild<QLineEdit*>(QStringLiteral("EPASS"))->setText(QStringLiteral("pw1"));
        dialog->findChild<QPushButton*>(QStringLiteral("BtnOk"))->click();
    });
    ASSERT_TRUE(startup->Start()) << prompter.texts().join(u'|').toStdString();
    EXPECT_FALSE(mainWindowMade);
    EXPECT_TRUE(prompter.texts().contains(QStringLiteral("文件不存在")))
        << "the restore ran: " << prompter.texts().join(u'|').toStdString();
    ASSERT_NE(MainWindow(), nullptr);
    EXPECT_TRUE(MainWindow()->isVisible());
}

TEST_F(ClientTest, AChangeOfUserThatEndsTheClientOutlivesTheClickOnItsButton) {
    TFrmMain* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startAs1001(&main));
    auto* button = main->findChild<QToolButton*>(QStringLiteral("BtnChgUser"));
    ASSERT_NE(button, nullptr);

    // A new account without a profile whose registration is cancelled.
    AnswerLogin(QStringLiteral("2002"), QStringLiteral("pw2"));
    AnswerNextModal(
        [](QWidget* profile) { profile->findChild<QPushButton*>(QStringLiteral("Button2"))->click(); });
    // A press and a release are sent directly instead of calling click(), so the change of user
    // runs inside the button's own release handling, as a real mouse click would.
    const QPointF centre = QRectF(button->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, button->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, button->mapToGlobal(centre), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &press);
    QCoreApplication::sendEvent(button, &release);
    // Both queued answers, the login and the cancelled registration, have been used.
    EXPECT_EQ(PendingModalAnswers(), 0);
    // The button's own release handler is still running when the handler
    // returns: the window that owns it must still be there.
    EXPECT_EQ(MainWindow(), main);
    EXPECT_NE(Global(), nullptr);

    // The client's teardown was deferred to the event loop, so one processEvents pass removes the
    // main window and Global().
    QCoreApplication::processEvents();
    EXPECT_EQ(MainWindow(), nullptr) << "the client ends from the event loop";
    EXPECT_EQ(Global(), nullptr);
}

TEST_F(ClientTest, SendSmsOpensTheComposerFromTheMainWindowTheContactListAndAContact) {
    TFrmMain* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startAs1001(&main));
    QStringList titles;
    // The same handler is queued before each of the three triggers. It records the dialog's title
    // and closes the dialog.
    const auto closeComposer = [&titles](QWidget* dialog) {
        titles << dialog->windowTitle();
        dialog->findChild<QPushButton*>(QStringLiteral("BtnClose"))->click();
    };
    AnswerNextModal(closeComposer);
    main->findChild<QToolButton*>(QStringLiteral("BtnSendSMS"))->click();
    ASSERT_NE(main->currentFrame(), nullptr);
    // The contact list frame has its own BtnSendSMS, with the same name as the toolbar button;
    // searching from currentFrame finds the frame's button.
    auto* listButton = main->currentFrame()->findChild<QPushButton*>(QStringLiteral("BtnSendSMS"));
    ASSERT_NE(listButton, nullptr);
    ASSERT_TRUE(listButton->isEnabled());
    AnswerNextModal(closeComposer);
    listButton->click();
    // ContactComposer gives back the callable registered for Sms. It is checked for being set
    // before it is called with 1.
    const TContactComposer& composer = ContactComposer(TComposerKind::Sms);
    ASSERT_TRUE(composer);
    AnswerNextModal(closeComposer);
    composer(1);
    EXPECT_EQ(titles, QStringList(3, QStringLiteral("发送短信")));
    EXPECT_EQ(PendingModalAnswers(), 0);
    // No message box was raised by any of the three openings.
    EXPECT_TRUE(prompter.messages.empty()) << prompter.texts().join(u'|').toStdString();
}

// While a resend from a list runs, the frame it started from stays, the user
// does not change and the client does not quit; everything comes back after.
TEST_F(ClientTest, AResendHoldsTheFrameTheUserAndTheClientUntilItEnds) {
    // exitCode starts at -1, so a server command that never reports an exit code fails the assert.
    // The command gives corp 1001 a balance of 100 before the client starts.
    int exitCode = -1;
    server.run({QStringLiteral("account"), QStringLiteral("set"), QStringLiteral("--corp"),
                QStringLiteral("1001"), QStringLiteral("--balance"), QStringLiteral("100")},
               &exitCode);
    ASSERT_EQ(exitCode, 0);
    TFrmMain* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startAs1001(&main));
    {
        // Three SMS rows for UID 1001 go straight into the client's database, each with sFlag 失败
        // and its own number in content and phone. The final count expects these 3 to be sent.
        QSqlQuery insert(DM()->Conn());
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(insert.exec(
                QStringLiteral(
                    "INSERT INTO SMS(UID,TID,sFlag,Content,PHONE1,LCNT,SmsCnt,IsSelect,SendTime) "
                    "VALUES('1001',3,'失败','第%1批通知','1380000000%1',1,1,1,datetime('now','localtime'))")
                    .arg(i)));
    }
    auto* tree = main->findChild<QTreeView*>(QStringLiteral("Tree1"));
    ASSERT_NE(tree, nullptr);
    // Searches every row, at any depth, whose text equals folder, and keeps the first one whose
    // parent is 短信. It returns an invalid index if none matches.
    const auto node = [tree](const QString& folder) {
        const QModelIndexList found = tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole,
                                                           folder, -1, Qt::MatchExactly | Qt::MatchRecursive);
        for (const QModelIndex& index : found)
            if (index.parent().data().toString() == QStringLiteral("短信"))
                return index;
        return QModelIndex();
    };
    tree->setCurrentIndex(node(QStringLiteral("发送失败")));
    main->ShowNodeFrame(tree);
    QPointer<TListFrameBase> frame = main->currentFrame();
    ASSERT_NE(frame, nullptr);

    // Answers are used in order: the resend confirmation, then the time dialog (BtnNow sends at
    // once), then the message box with the counts.
    prompter.answer(TAnswer::Ok); // 重新发送?
    AnswerNextModal([](QWidget* time) { time->findChild<QPushButton*>(QStringLiteral("BtnNow"))->click(); });
    prompter.answer(TAnswer::Ok); // the counts
    bool tried = false;
    bool toolbarOff = false;
    QTimer during;
    // Acts only on the first tick while TActiveSend reports a running send. It records whether
    // BtnChgUser is off, then tries to switch frames and to quit; both must wait for the send.
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (tried || !TActiveSend::instance().running())
            return;
        tried = true;
        toolbarOff = !main->findChild<QToolButton*>(QStringLiteral("BtnChgUser"))->isEnabled();
        // A click on the address book and the tray's 退出 wait.
        tree->setCurrentIndex(tree->model()->index(0, 0));
        main->ShowNodeFrame(tree);
        main->findChild<QAction*>(QStringLiteral("muexit"))->trigger();
    });
    // A 0 ms timer fires on each pass of the event loop, so it can only fire if the send turns the
    // loop. It is stopped once click() returns.
    during.start(0);
    frame->findChild<QPushButton*>(QStringLiteral("BtnSend"))->click();
    during.stop();
    ASSERT_TRUE(tried) << "the send ran without turning the event loop";
    EXPECT_TRUE(toolbarOff);
    EXPECT_EQ(main->currentFrame(), frame.data()) << "the frame lives until the send ends";
    EXPECT_EQ(MainWindow(), main);
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(Global()->session.UID, QStringLiteral("1001"));
    // BusyText appears among the prompter texts, showing that the blocked actions were reported.
    EXPECT_TRUE(prompter.texts().contains(TActiveSend::BusyText()))
        << prompter.texts().join(u'|').toStdString();
    EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("发送3条记录,成功3,失败0")))
        << prompter.lastText().toStdString();
    EXPECT_TRUE(main->findChild<QToolButton*>(QStringLiteral("BtnChgUser"))->isEnabled());
    // Afterwards the other folder opens as usual.
    main->ShowNodeFrame(tree);
    EXPECT_NE(main->currentFrame(), frame.data());
    EXPECT_EQ(PendingModalAnswers(), 0);
}

} // namespace

namespace {

// The import windows and Excel短信 open from their buttons once the client runs.
TEST_F(ClientTest, ImportAndSpreadsheetWindowsOpenFromTheirButtons) {
    TFrmMain* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startAs1001(&main));
    QStringList opened;
    const auto closeIt = [&opened](QWidget* window) {
        opened << window->objectName();
        window->findChild<QPushButton*>(QStringLiteral("BtnExit"))->click();
    };
    AnswerNextModal(closeIt);
    main->findChild<QToolButton*>(QStringLiteral("BtnExcelSMS"))->click();
    ASSERT_NE(main->currentFrame(), nullptr);
    // Both import buttons on the Excel frame are opened and closed in turn, each with its own
    // queued answer.
    for (const char* button : {"BtnImport", "BtnImportT"}) {
        auto* importButton = main->currentFrame()->findChild<QPushButton*>(QLatin1String(button));
        ASSERT_NE(importButton, nullptr);
        EXPECT_TRUE(importButton->isEnabled()) << button;
        AnswerNextModal(closeIt);
        importButton->click();
    }
    // The expected order is the toolbar's window first, then BtnImport's, then BtnImportT's.
    EXPECT_EQ(opened, (QStringList{QStringLiteral("FrmExcelSMS"), QStringLiteral("FrmImportE"),
                                   QStringLiteral("FrmImportT")}));
    EXPECT_EQ(PendingModalAnswers(), 0);
}

} // namespace

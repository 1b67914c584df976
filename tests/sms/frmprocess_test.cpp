/*
 * Drives the progress window that a send shows. The first test runs SendSmsBatches with
 * MakeProcessWindowProgress while a zero-interval timer, served by the send loop's event
 * processing, records each visible window's status text and presses Escape once the first batch is
 * reported. The test then checks that the send stops early and that the window is gone. The other
 * tests check the window's frameless, stay-on-top 517×40 shape and its bar and status. They also
 * check how FillPersonalFieldCombo replaces a combo's items with 「<无>」 followed by the account's
 * placeholders.
 */
#include "sms/ui/frmprocess.h"

#include "session/global.h"

#include "smsfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

namespace {

class SmsProgressWindowTest : public TSmsTest {};

TEST_F(SmsProgressWindowTest, ShowsEachBatchStopsOnEscapeAndGoesWithTheSend) {
    // Three rows with one number each, so the send has three batches, and the status line moves
    // from 「已经发送[0]批」 toward 「[3]批」.
    TSendRows rows(TSendTable::Sms);
    for (int i = 0; i < 3; ++i) {
        AppendSmsRow(rows, QStringLiteral("第%1批通知").arg(i), QString(), QString());
        FinishSmsRow(rows, 1, 1, QStringLiteral("0"), QString(), QStringLiteral("1380000000%1").arg(i));
    }
    QPointer<TFrmProcess> window;
    QStringList shown;
    const TSendProgressFactory factory = &MakeProcessWindowProgress;
    // Watch the window from the send loop's event processing.
    QObject watcher;
    QTimer poll;
    // The watcher context ties the lambda's life to this scope, so the timer cannot call it after
    // the locals are gone.
    QObject::connect(&poll, &QTimer::timeout, &watcher, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* frame = qobject_cast<TFrmProcess*>(top); frame && frame->isVisible()) {
                window = frame;
                shown << frame->findChild<QStatusBar*>(QStringLiteral("StatusBar1"))->currentMessage();
                // The stopAsked check presses Escape only once: later ticks still see the 「[1]批」
                // message in shown, but the window has already been asked to stop.
                if (shown.contains(QStringLiteral("共[3]批，已经发送[1]批")) && !frame->stopAsked()) {
                    // WREN_SCREENSHOT_DIR keeps the picture of the window mid-send.
                    const QString folder = qEnvironmentVariable("WREN_SCREENSHOT_DIR", home());
                    EXPECT_TRUE(frame->grab().save(folder + QStringLiteral("/frmprocess.png")));
                    QTest::keyClick(frame, Qt::Key_Escape);
                }
            }
    });
    poll.start(0);
    const TSendTotals totals = SendSmsBatches(rows, factory);
    poll.stop();
    // Lets events that are still pending after the send returns be handled before the QPointer is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(totals.cancelled);
    // Escape came after the first batch, so fewer than all three batches were sent.
    EXPECT_LT(totals.total, 3);
    EXPECT_TRUE(window.isNull()) << "the window goes when the send ends";
    EXPECT_TRUE(shown.contains(QStringLiteral("共[3]批，已经发送[1]批"))) << shown.join(u'|').toStdString();
}

TEST_F(SmsProgressWindowTest, WindowIsABorderlessStripWithBarAndStatus) {
    auto* window = new TFrmProcess;
    QPointer<TFrmProcess> guard(window);
    EXPECT_EQ(window->size(), QSize(517, 40));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    window->setMaximum(4);
    window->Process(3, QStringLiteral("共[4]批，已经发送[3]批"));
    EXPECT_EQ(window->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"))->value(), 3);
    EXPECT_EQ(window->findChild<QStatusBar*>(QStringLiteral("StatusBar1"))->currentMessage(),
              QStringLiteral("共[4]批，已经发送[3]批"));
    window->show();
    window->close();
    // Runs the deferred deletions that close() queued, so the QPointer turns null only if closing
    // deletes the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull()) << "closing frees it";
}

TEST_F(SmsProgressWindowTest, PersonalFieldComboListsNoneThenThePlaceholders) {
    QComboBox combo;
    combo.addItem(QStringLiteral("旧的"));
    // The 「旧的」 item put in first must be gone, which is why the count is exactly the placeholders
    // plus one for 「<无>」, and 「<无>」 is left selected.
    FillPersonalFieldCombo(&combo);
    ASSERT_EQ(combo.count(), global->account.TSPeople.size() + 1);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("<无>"));
    EXPECT_EQ(combo.itemText(1), global->account.TSPeople.value(0));
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_TRUE(global->account.TSPeople.contains(QStringLiteral("<%姓名%>")));
}

} // namespace

/*
 * Drives the send-time dialog behind AskSendTime through queued modal answers. Each answer sets
 * the calendar and time boxes and clicks a button by object name. The test then checks the return
 * value, the delay text written through the out-pointer, and the prompts the fixture's prompter
 * recorded.
 */
#include "sms/ui/frmtime.h"

#include "db/dm.h"

#include "testsupport.h"

#include <QCalendarWidget>
#include <QPushButton>
#include <QTimeEdit>

namespace {

class SendTimeDialogTest : public TProgramFolderTest {};

// Sets the dialog's date and time and presses one of its buttons.
void Choose(QWidget* dialog, const QDateTime& when, const char* button) {
    // The widgets are looked up by object name, and the date and time are set before the click so
    // the pressed button reads them.
    dialog->findChild<QCalendarWidget*>(QStringLiteral("Calendar1"))->setSelectedDate(when.date());
    dialog->findChild<QTimeEdit*>(QStringLiteral("Time1"))->setTime(when.time());
    dialog->findChild<QPushButton*>(QString::fromLatin1(button))->click();
}

TEST_F(SendTimeDialogTest, NowTimedAndCancelGiveTheDelayText) {
    struct Case {
        const char* name;
        const char* button;
        int secondsFromNow;
        bool accepted;
        bool timed;
    };
    const Case cases[] = {
        {"立即 sends at once, whatever the boxes show", "BtnNow", -3600, true, false},
        {"定时 later today", "BtnTimed", 3600, true, true},
        {"定时 tomorrow", "BtnTimed", 86400 + 60, true, true},
        {"取消", "BtnCancel", 3600, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime when = QDateTime::currentDateTime().addSecs(c.secondsFromNow);
        AnswerNextModal([&](QWidget* dialog) { Choose(dialog, when, c.button); });
        // The sentinel tells an emptied delay from one never written. A cancel is only checked for
        // its false return, so it may leave the sentinel in place.
        QString delay = QStringLiteral("untouched");
        EXPECT_EQ(AskSendTime(nullptr, &delay), c.accepted);
        if (c.timed) {
            EXPECT_EQ(delay, ToDbDateTime(when));
        } else if (c.accepted) {
            EXPECT_TRUE(delay.isEmpty());
        }
        // No answer left pending shows that the dialog really opened and used the queued answer.
        EXPECT_EQ(PendingModalAnswers(), 0);
    }
    EXPECT_TRUE(prompter.messages.empty()) << prompter.texts().join(u'|').toStdString();
}

TEST_F(SendTimeDialogTest, APastTimeIsRefusedAndTheDialogStaysOpen) {
    const QDateTime past = QDateTime::currentDateTime().addSecs(-60);
    AnswerNextModal([&](QWidget* dialog) {
        Choose(dialog, past, "BtnTimed");
        // Checked inside the answer, after the click: a refused time must not end the modal loop,
        // so the cancel below has to end it.
        EXPECT_TRUE(dialog->isVisible()) << "a refused time keeps the dialog open";
        dialog->findChild<QPushButton*>(QStringLiteral("BtnCancel"))->click();
    });
    QString delay;
    EXPECT_FALSE(AskSendTime(nullptr, &delay));
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("定时时间不能小于现在")});
}

} // namespace

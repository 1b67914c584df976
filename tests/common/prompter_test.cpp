/*
 * Tests of the user-prompt layer against the recording prompter that the TProgramFolderTest
 * fixture installs. An action run through RunUserAction can end quietly after an information
 * message, questions consume answers queued beforehand, and any exception escaping an action is
 * shown with its text unchanged. With no prompter installed, questions return Cancel at once.
 */
#include "common/prompter.h"

#include "common/errors.h"
#include "common/files.h"

#include "testsupport.h"

#include <stdexcept>

namespace {

using PrompterTest = TProgramFolderTest;

// ShowInfoAndAbort leaves the action by unwinding, so the flag is never set. busyDepth back at 0
// shows that the TWaitCursor's destructor ran during that unwind.
TEST_F(PrompterTest, AbortingInfoEndsTheActionSilently) {
    bool reachedAfterAbort = false;
    RunUserAction([&] {
        TWaitCursor wait;
        ShowInfoAndAbort(QStringLiteral("请输入号码"));
        reachedAfterAbort = true;
    });
    EXPECT_FALSE(reachedAfterAbort);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].title, QStringLiteral("信息"));
    EXPECT_EQ(prompter.busyDepth, 0) << "the wait cursor must be restored when the action aborts";
}

TEST_F(PrompterTest, QuestionsTakeScriptedAnswersAndErrorsAreShown) {
    // Queued answers are consumed in order: the first question gets No, the second Ok. Each
    // recorded message keeps the button set of the question that produced it.
    prompter.answer(TAnswer::No);
    prompter.answer(TAnswer::Ok);
    EXPECT_EQ(AskYesNoCancel(QStringLiteral("备份数据库吗?")), TAnswer::No);
    EXPECT_EQ(AskOkCancel(QStringLiteral("确定删除吗?")), TAnswer::Ok);
    EXPECT_EQ(prompter.messages[0].buttons, TButtons::YesNoCancel);
    EXPECT_EQ(prompter.messages[1].buttons, TButtons::OkCancel);

    // The exception is caught inside RunUserAction, and its message becomes the last text shown.
    RunUserAction([] { throw std::runtime_error("磁盘已满"); });
    EXPECT_EQ(prompter.lastText(), QStringLiteral("磁盘已满"));
}

TEST_F(PrompterTest, AnErrorsTextComesBackAsItWasWritten) {
    // Every layer's error carries its text one way; the action's guard reads it the same way.
    const QString text = QStringLiteral("无法写入文件 D:\\短信\\备份.db: 磁盘已满 ✓");
    // Backslashes, Chinese text and a non-BMP-free symbol must all survive the error's own
    // accessor, ErrorText, and the action guard alike.
    const TFileError error(text);
    EXPECT_EQ(error.text(), text);
    EXPECT_EQ(ErrorText(error), text);
    RunUserAction([&] { throw TFileError(text); });
    EXPECT_EQ(prompter.lastText(), text);
}

TEST(SilentPrompter, AnswersCancelWithoutBlocking) {
    // SetPrompter returns the prompter it replaces, so the test can put it back afterwards.
    TPrompter* previous = SetPrompter(nullptr);
    EXPECT_EQ(AskOkCancel(QStringLiteral("x")), TAnswer::Cancel);
    SetPrompter(previous);
}

} // namespace

/*
 * Drives the group commands of the main window through its tree Tree1 and its popup menu. Window()
 * builds TFrmMain on first use, so rows a test seeds before its first Select are in place when the
 * window starts, and TearDown destroys it before the session ends. Select finds a node by caption,
 * makes it current and calls ShowNodeFrame to show that node's frame. Tests then call
 * PopupMenu1Popup, which reports whether the node gets a menu, before reading or triggering items.
 * Dialogs are answered by queuing a lambda before the item is triggered.
 */
#include "contacts/ui/framepeople.h"
#include "ui/frmgroup.h"
#include "ui/frmmain.h"
#include "ui/navigation.h"

#include "contactsfixture.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>

#include <memory>

namespace {

class GroupCommandTest : public TContactsTest {
protected:
    void SetUp() override {
        TContactsTest::SetUp();
        RegisterContactFrames();
    }
    void TearDown() override {
        // The window is released before TContactsTest::TearDown ends the session.
        window.reset();
        TContactsTest::TearDown();
    }
    TFrmMain& Window() {
        if (!window) {
            window = std::make_unique<TFrmMain>();
            window->InitSession();
        }
        return *window;
    }
    QTreeView* Tree() { return Window().findChild<QTreeView*>(QStringLiteral("Tree1")); }
    // Searches the whole tree from the first top-level row for one exact caption match. value(0)
    // gives an invalid index when nothing matched, which Select asserts against and DeletionRules
    // uses to confirm removal.
    QModelIndex Node(const QString& caption) {
        const QModelIndexList found = Tree()->model()->match(
            Tree()->model()->index(0, 0), Qt::DisplayRole, caption, 1, Qt::MatchExactly | Qt::MatchRecursive);
        return found.value(0);
    }
    void Select(const QString& caption) {
        const QModelIndex index = Node(caption);
        ASSERT_TRUE(index.isValid()) << caption.toStdString();
        Tree()->setCurrentIndex(index);
        Window().ShowNodeFrame(Tree());
    }
    QAction* Item(const char* name) { return Window().findChild<QAction*>(QLatin1String(name)); }
    // Answers "用户分组" with a name and 确定.
    static void NameGroup(const QString& name) {
        AnswerNextModal([name](QWidget* dialog) {
            ASSERT_NE(qobject_cast<TFrmGroup*>(dialog), nullptr);
            dialog->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(name);
            dialog->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        });
    }
    // Empty when the current frame is not a contact list.
    QString ShownTid() {
        auto* frame = qobject_cast<TFramePeople*>(Window().currentFrame());
        return frame ? frame->tid() : QString();
    }

    std::unique_ptr<TFrmMain> window;
};

// The two books and server groups get a menu with every group item off. A local child such as 同事
// gets all three items, while a top-level group like 外部 may only gain children. 通讯录 and 草稿箱 get no
// menu.
TEST_F(GroupCommandTest, MenuFollowsTheNode) {
    addGroup(QStringLiteral("服务器组"), group(QStringLiteral("服务器地址簿")), 9);
    // A top-level group that is not one of the two books.
    insert(QStringLiteral("PeopleCat"), {{QStringLiteral("UID"), QStringLiteral("1001")},
                                         {QStringLiteral("CatName"), QStringLiteral("外部")},
                                         {QStringLiteral("UPID"), 0},
                                         {QStringLiteral("ImgIdx"), 1}});
    const struct {
        const char* node;
        bool menu, add, rename, remove;
    } cases[] = {
        {"通讯录", false, false, false, false},
        {"本地地址簿", true, false, false, false},
        {"服务器地址簿", true, false, false, false},
        {"服务器组", true, false, false, false},
        {"同事", true, true, true, true},
        {"外部", true, true, false, false},
        {"草稿箱", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        Select(QString::fromUtf8(c.node));
        EXPECT_EQ(Window().PopupMenu1Popup(), c.menu);
        if (!c.menu)
            continue;
        EXPECT_EQ(Item("muaddgroup")->isEnabled(), c.add);
        EXPECT_EQ(Item("muudgroup")->isEnabled(), c.rename);
        EXPECT_EQ(Item("mudelgroup")->isEnabled(), c.remove);
    }
    // A server group is shown with every editing button off.
    Select(QStringLiteral("服务器组"));
    auto* frame = qobject_cast<TFramePeople*>(Window().currentFrame());
    ASSERT_NE(frame, nullptr);
    for (const char* button : {"BtnAdd", "BtnDel", "BtnCM", "BtnExport"})
        EXPECT_FALSE(frame->findChild<QPushButton*>(QLatin1String(button))->isEnabled()) << button;
}

// 同事 is refused because it has the child 下级, and 有人 because it holds 张三. 空组 is removed without any
// question, and the sibling created after it becomes current.
TEST_F(GroupCommandTest, DeletionRules) {
    const qint64 colleagues = group(QStringLiteral("同事"));
    addGroup(QStringLiteral("下级"), colleagues);
    const qint64 friends = group(QStringLiteral("朋友"));
    addContact(QStringLiteral("张三"), QStringLiteral("13800000001"),
               addGroup(QStringLiteral("有人"), friends));
    const qint64 empty = addGroup(QStringLiteral("空组"), friends);
    const qint64 after = addGroup(QStringLiteral("其后"), friends);
    const struct {
        const char* node;
        const char* message;
        bool deleted;
    } cases[] = {
        {"同事", "必须先删除下级分组", false},
        {"有人", "必须先清空分组联系人", false},
        {"空组", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        Select(QString::fromUtf8(c.node));
        ASSERT_TRUE(Window().PopupMenu1Popup());
        prompter.messages.clear();
        Item("mudelgroup")->trigger();
        // Joining every prompt with '|' makes any extra question, such as a confirmation, show up
        // in the compared text.
        EXPECT_EQ(prompter.texts().join(u'|'), QString::fromUtf8(c.message)); // no question asked
        EXPECT_EQ(Node(QString::fromUtf8(c.node)).isValid(), !c.deleted);
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM PeopleCat WHERE CatName=?"),
                        {QString::fromUtf8(c.node)})
                      .toInt(),
                  c.deleted ? 0 : 1);
    }
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM PeopleCat WHERE ID=?"), {empty}).toInt(), 0);
    // The node after the deleted one is selected and shown.
    EXPECT_EQ(Tree()->currentIndex().data().toString(), QStringLiteral("其后"));
    EXPECT_EQ(ShownTid(), QString::number(after));
}

TEST_F(GroupCommandTest, AddAndRename) {
    const qint64 colleagues = group(QStringLiteral("同事"));
    Select(QStringLiteral("同事"));
    ASSERT_TRUE(Window().PopupMenu1Popup());
    // An empty name keeps the dialog open; a name is trimmed.
    AnswerNextModal([this](QWidget* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("   "));
        dialog->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        EXPECT_EQ(prompter.lastText(), QStringLiteral("请输入分组名称"));
        EXPECT_TRUE(dialog->isVisible());
        dialog->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("  客户 "));
        dialog->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    });
    Item("muaddgroup")->trigger();
    const qint64 added = group(QStringLiteral("客户"));
    ASSERT_GT(added, 0);
    // The new group sits under the selected 同事 with ImgIdx 1, and it becomes current and shown.
    EXPECT_EQ(value(QStringLiteral("SELECT UPID FROM PeopleCat WHERE ID=?"), {added}).toLongLong(),
              colleagues);
    EXPECT_EQ(value(QStringLiteral("SELECT ImgIdx FROM PeopleCat WHERE ID=?"), {added}).toInt(), 1);
    EXPECT_EQ(Tree()->currentIndex().data().toString(), QStringLiteral("客户"));
    EXPECT_EQ(Tree()->currentIndex().parent().data().toString(), QStringLiteral("同事"));
    EXPECT_EQ(ShownTid(), QString::number(added));
    // The new group is at once a place to move contacts to and a group with commands.
    ASSERT_TRUE(Window().PopupMenu1Popup());
    EXPECT_TRUE(Item("mudelgroup")->isEnabled());

    NameGroup(QStringLiteral("大客户"));
    Item("muudgroup")->trigger();
    EXPECT_EQ(value(QStringLiteral("SELECT CatName FROM PeopleCat WHERE ID=?"), {added}).toString(),
              QStringLiteral("大客户"));
    EXPECT_EQ(Tree()->currentIndex().data().toString(), QStringLiteral("大客户"));
    // Both queued answers were consumed, so each dialog opened exactly when expected.
    EXPECT_EQ(PendingModalAnswers(), 0);
}

} // namespace

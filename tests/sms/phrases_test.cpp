/*
 * Tests the phrase library against a fake server whose rows the fixture seeds: two public groups
 * owned by "-1", one group owned by the account's company "acme01", and one owned by another
 * company. Each test builds a TFrameLetter, drives it through its download button, group
 * selection, grid and combo box, and checks the local Letter and LetterCat tables through the
 * fixture's query helpers and the texts the prompter records. The last test goes through
 * PickPhrase, answering its modal dialog with AnswerNextModal.
 */
#include "sms/phrasebook.h"
#include "sms/ui/frameletter.h"
#include "sms/ui/frmselsmsletter.h"

#include "serverrows.h"
#include "smsfixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

// Seeds the server in SetUp and gives tests readable snapshots of the local library, so that a
// whole download can be checked with one string comparison.
class PhraseLibraryTest : public TSmsTest {
protected:
    void SetUp() override {
        TSmsTest::SetUp();
        // A fatal failure in the base setup means there may be no usable server, so nothing more
        // is seeded.
        if (HasFatalFailure())
            return;
        // rows is built only after the base setup, because it wraps the server that the base
        // fixture provides.
        rows = std::make_unique<TServerRows>(server);
        // Groups owned by "-1" are the public ones, which publicLibrary expects to find locally
        // under UID '-1' with IsSys=1.
        greetings = addServerGroup(QStringLiteral("-1"), QStringLiteral("节日祝福"),
                                   {QStringLiteral("新春快乐"), QStringLiteral("中秋快乐")});
        notices =
            addServerGroup(QStringLiteral("-1"), QStringLiteral("商务通知"), {QStringLiteral("订单已发货")});
        // The company's own group must arrive as user phrases under TID=-1 rather than as a group
        // of its own, which is the shape ownPhrases filters for.
        const qint64 own = addServerGroup(QStringLiteral("acme01"), QStringLiteral("公司常用"),
                                          {QStringLiteral("欢迎光临"), QStringLiteral("感谢支持")});
        // The phrases are inserted in order, so the lowest ID in the group belongs to 欢迎光临;
        // ownPhrases shows it as the SYSID of the downloaded row.
        ownFirst =
            rows->value(QStringLiteral("SELECT MIN(ID) FROM PX_Content WHERE TID=?"), {own}).toLongLong();
        // Another company's phrases never reach this account.
        addServerGroup(QStringLiteral("other"), QStringLiteral("别家"), {QStringLiteral("别家的短语")});
    }
    void TearDown() override {
        // rows is released before the base teardown, in the reverse of the order SetUp built them.
        rows.reset();
        TSmsTest::TearDown();
    }

    // Adds one server group and its phrases in the order given, and returns the group ID that exec
    // reports for the insert; the phrases use that ID as their TID.
    qint64 addServerGroup(const QString& owner, const QString& name, const QStringList& phrases) {
        const qint64 id =
            rows->exec(QStringLiteral("INSERT INTO PX_ContentType(CorpID,sType) VALUES(?,?)"), {owner, name});
        for (const QString& phrase : phrases)
            rows->exec(QStringLiteral("INSERT INTO PX_Content(TID,Content) VALUES(?,?)"), {id, phrase});
        return id;
    }
    // Returns the first column of the first row, or an invalid QVariant when the query fails or
    // finds nothing, so a failed COUNT reads as 0 through toInt().
    QVariant local(const QString& sql, const QVariantList& values = {}) const {
        QSqlQuery query(db());
        query.prepare(sql);
        for (const QVariant& value : values)
            query.addBindValue(value);
        return query.exec() && query.next() ? query.value(0) : QVariant();
    }
    // Writes a user phrase (IsSys=0) straight into the local library, as if it had been typed in.
    // EXPECT rather than ASSERT lets the caller go on, and a failed insert returns whatever
    // lastInsertId gives.
    qint64 addLocalPhrase(const QString& content, qint64 group = kOwnPhraseGroup,
                          const QString& uid = QStringLiteral("acme01")) {
        QSqlQuery query(db());
        query.prepare(QStringLiteral("INSERT INTO Letter(Content,TID,UID,IsSys) VALUES(?,?,?,0)"));
        query.addBindValue(content);
        query.addBindValue(group);
        query.addBindValue(uid);
        EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
        return query.lastInsertId().toLongLong();
    }
    // Public phrases and groups as the local library holds them.
    QString publicLibrary() const {
        QStringList texts;
        QSqlQuery query(db());
        query.exec(
            QStringLiteral("SELECT C.ID || ':' || C.CatName || '=' || IFNULL(GROUP_CONCAT(L.Content,'|'),'') "
                           "FROM LetterCat C LEFT JOIN Letter L ON L.TID=C.ID AND L.UID='-1' AND L.IsSys=1 "
                           "WHERE C.UID='-1' AND C.IsSys=1 GROUP BY C.ID ORDER BY C.ID"));
        while (query.next())
            texts << query.value(0).toString();
        return texts.join(u';');
    }
    // Lists the company's phrases as "ID/SYSID=Content" in ID order, so a download that deleted
    // and re-inserted rows would show new IDs even if the texts matched.
    QString ownPhrases() const {
        QStringList texts;
        QSqlQuery query(db());
        query.exec(QStringLiteral("SELECT ID || '/' || SYSID || '=' || Content FROM Letter "
                                  "WHERE UID='acme01' AND TID=-1 AND IsSys=0 ORDER BY ID"));
        while (query.next())
            texts << query.value(0).toString();
        return texts.join(u';');
    }
    // Maps a Letter ID to the row it occupies in the frame's list model.
    int modelRow(TFrameLetter& frame, qint64 id) { return frame.list().rowOfId(id); }

    std::unique_ptr<TServerRows> rows;
    qint64 greetings = 0;
    qint64 notices = 0;
    // The server ID of the company group's first phrase, which is 欢迎光临.
    qint64 ownFirst = 0;
};

TEST_F(PhraseLibraryTest, DownloadTwiceKeepsOneCopyOfPublicPhrasesAndUpdatesTheCompanysOwnInPlace) {
    // Written locally before any download; both downloads must leave it untouched.
    const qint64 written = addLocalPhrase(QStringLiteral("自己写的"));
    TFrameLetter frame;
    // "-1" is the company's own group in the frame's tree.
    frame.SetTID(QStringLiteral("-1"), QString());
    frame.BtnDownClick();
    EXPECT_EQ(prompter.lastText(), QStringLiteral("更新成功"));
    const QString expectedPublic =
        QStringLiteral("%1:节日祝福=新春快乐|中秋快乐;%2:商务通知=订单已发货").arg(greetings).arg(notices);
    EXPECT_EQ(publicLibrary(), expectedPublic);
    const QString firstOwn = ownPhrases();
    // The downloaded phrase keeps the server row's ID as its SYSID, and that link is what lets the
    // second download update it in place.
    EXPECT_TRUE(firstOwn.contains(QStringLiteral("/%1=欢迎光临").arg(ownFirst))) << firstOwn.toStdString();
    // Two separators mean three entries.
    EXPECT_EQ(firstOwn.count(u';'), 2) << "the phrase written here and the two downloaded";
    EXPECT_EQ(local(QStringLiteral("SELECT COUNT(*) FROM Letter WHERE Content='别家的短语'")).toInt(), 0);
    // The list shows the first group of the refreshed tree: the company's own.
    EXPECT_EQ(frame.tid(), QStringLiteral("-1"));
    // The three rows are the local phrase and the two downloaded ones.
    EXPECT_EQ(frame.list().count(), 3);

    // Only the server text changes. A second download must rewrite the existing row rather than
    // add another, while the public groups must not double.
    rows->exec(QStringLiteral("UPDATE PX_Content SET Content='欢迎再次光临' WHERE ID=?"), {ownFirst});
    frame.BtnDownClick();
    EXPECT_EQ(prompter.lastText(), QStringLiteral("更新成功"));
    EXPECT_EQ(publicLibrary(), expectedPublic);
    // Built from the first snapshot, so any change of ID or SYSID between the downloads fails this
    // check.
    QString expectedOwn = firstOwn;
    expectedOwn.replace(QStringLiteral("=欢迎光临"), QStringLiteral("=欢迎再次光临"));
    EXPECT_EQ(ownPhrases(), expectedOwn) << "same rows, same ids, new text";
    EXPECT_EQ(local(QStringLiteral("SELECT Content FROM Letter WHERE ID=?"), {written}).toString(),
              QStringLiteral("自己写的"));

    // WREN_SCREENSHOT_DIR keeps pictures of the own group and a public one.
    const QString folder = qEnvironmentVariable("WREN_SCREENSHOT_DIR", home());
    // A fixed size keeps the pictures comparable; the short waits let the frame paint before each
    // grab.
    frame.resize(900, 420);
    frame.show();
    QTest::qWait(20);
    EXPECT_TRUE(frame.grab().save(folder + QStringLiteral("/frameletter-own.png")));
    frame.SetTID(QString::number(greetings), QString());
    QTest::qWait(20);
    EXPECT_TRUE(frame.grab().save(folder + QStringLiteral("/frameletter-public.png")));
}

TEST_F(PhraseLibraryTest, FailedServerCallLeavesTheLibraryAsItWasAndSaysSo) {
    TFrameLetter frame;
    frame.SetTID(QStringLiteral("-1"), QString());
    // The first download fills the library, so that the failing one has something to leave
    // unchanged.
    frame.BtnDownClick();
    const QString before = publicLibrary() + u'#' + ownPhrases();
    // An empty library would make the comparison below pass trivially.
    ASSERT_FALSE(publicLibrary().isEmpty());
    // Cleared so that texts() holds only the message from the failing download.
    prompter.messages.clear();

    server.stop();
    frame.BtnDownClick();
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("连接错误,请重试")});
    EXPECT_EQ(publicLibrary() + u'#' + ownPhrases(), before);
}

TEST_F(PhraseLibraryTest, FailedLocalWriteIsRolledBackAndReportedAsFailure) {
    TFrameLetter frame;
    frame.SetTID(QStringLiteral("-1"), QString());
    frame.BtnDownClick();
    const QString before = publicLibrary() + u'#' + ownPhrases();
    // A new server phrase in the notices group, which the trigger below rejects partway through
    // the download.
    rows->exec(QStringLiteral("INSERT INTO PX_Content(TID,Content) VALUES(?,?)"),
               {notices, QStringLiteral("坏短语")});
    QSqlQuery trigger(db());
    // The trigger makes SQLite abort that single insert with its own message. The download must
    // report the message and undo everything else it had already written.
    ASSERT_TRUE(
        trigger.exec(QStringLiteral("CREATE TRIGGER NoBad BEFORE INSERT ON Letter WHEN NEW.Content='坏短语' "
                                    "BEGIN SELECT RAISE(ABORT,'磁盘已满'); END")));
    prompter.messages.clear();

    frame.BtnDownClick();
    ASSERT_EQ(prompter.texts().size(), 1);
    EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("更新失败")))
        << prompter.lastText().toStdString();
    EXPECT_TRUE(prompter.lastText().contains(QStringLiteral("磁盘已满")));
    // The library is identical, so no row from before or after the rejected insert survived.
    EXPECT_EQ(publicLibrary() + u'#' + ownPhrases(), before);
}

TEST_F(PhraseLibraryTest, OnlyTheCompanysOwnGroupCanBeEdited) {
    TFrameLetter frame;
    // No group is chosen here; the download fills the tree, and each case then picks its group.
    frame.BtnDownClick();
    const struct {
        QString group;
        bool editable;
    } cases[] = {
        {QString::number(greetings), false}, {QStringLiteral("-1"), true}, {QString::number(notices), false}};
    for (const auto& one : cases) {
        SCOPED_TRACE(one.group.toStdString());
        frame.SetTID(one.group, QString());
        // ASSERT because index(0, …) below needs at least one row.
        ASSERT_GT(frame.list().count(), 0);
        const int content = frame.list().fieldIndex(QStringLiteral("Content"));
        const QModelIndex cell = frame.list().index(0, content);
        EXPECT_EQ(bool(frame.list().flags(cell) & Qt::ItemIsEditable), one.editable);
        // The new-item row and the navigator are shown only where editing is allowed.
        EXPECT_EQ(frame.grid().newItemRowVisible(), one.editable);
        EXPECT_EQ(frame.grid().navigatorVisible(), one.editable);
        // The tick stays usable everywhere.
        const QModelIndex tick = frame.list().index(0, frame.list().selectField());
        EXPECT_TRUE(frame.list().flags(tick) & Qt::ItemIsUserCheckable);
    }
}

// Covers both ways in: the new-item line and an edit of an existing cell.
TEST_F(PhraseLibraryTest, NewAndEditedPhrasesMustHaveContent) {
    const qint64 kept = addLocalPhrase(QStringLiteral("原来的短语"));
    TFrameLetter frame;
    frame.SetTID(QStringLiteral("-1"), QString());
    QLineEdit* newItem = frame.grid().newItemEdit();

    // Spaces alone count as empty, so the text is trimmed before it is checked.
    newItem->setText(QStringLiteral("   "));
    QTest::keyClick(newItem, Qt::Key_Return);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("必须输入内容"));
    // Only the phrase added by addLocalPhrase is in the table.
    EXPECT_EQ(local(QStringLiteral("SELECT COUNT(*) FROM Letter")).toInt(), 1);

    const int row = modelRow(frame, kept);
    const QModelIndex cell = frame.list().index(row, frame.list().fieldIndex(QStringLiteral("Content")));
    prompter.messages.clear();
    // setData refuses the empty text and the database keeps the old content.
    EXPECT_FALSE(frame.list().setData(cell, QString()));
    EXPECT_EQ(prompter.lastText(), QStringLiteral("必须输入内容"));
    EXPECT_EQ(local(QStringLiteral("SELECT Content FROM Letter WHERE ID=?"), {kept}).toString(),
              QStringLiteral("原来的短语"));

    newItem->setText(QStringLiteral("明天见"));
    QTest::keyClick(newItem, Qt::Key_Return);
    // A successful add clears the line for the next phrase.
    EXPECT_TRUE(newItem->text().isEmpty());
    EXPECT_EQ(frame.list().count(), 2);
    // The new phrase is stored as a user phrase of acme01 in group -1, not ticked.
    EXPECT_EQ(local(QStringLiteral("SELECT UID || '|' || TID || '|' || IsSys || '|' || IsSelect FROM Letter "
                                   "WHERE Content='明天见'"))
                  .toString(),
              QStringLiteral("acme01|-1|0|0"));
}

TEST_F(PhraseLibraryTest, InsertFieldAppendsThePlaceholderAndNoneChangesNothing) {
    const qint64 id = addLocalPhrase(QStringLiteral("您好"));
    // The combo offers these placeholders after its first item, "<无>".
    global->account.TSPeople = QStringList{QStringLiteral("<%姓名%>"), QStringLiteral("<%手机号码%>")};
    TFrameLetter frame;
    frame.SetTID(QStringLiteral("-1"), QString());
    // The field is added to the current row, so that row must be chosen first.
    frame.grid().setCurrentId(id, true);
    auto* combo = frame.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->itemText(0), QStringLiteral("<无>"));
    const int name = combo->findText(QStringLiteral("<%姓名%>"));
    ASSERT_GT(name, 0);
    const struct {
        int index;
        QString expected;
    } cases[] = {{0, QStringLiteral("您好")}, {name, QStringLiteral("您好<%姓名%>")}};
    for (const auto& one : cases) {
        frame.ComboBox1Change(one.index);
        EXPECT_EQ(local(QStringLiteral("SELECT Content FROM Letter WHERE ID=?"), {id}).toString(),
                  one.expected);
    }
}

// The search ignores case and surrounding spaces (" birthday " finds Happy Birthday). "hy", the
// pinyin initials of 会议, finds nothing, so only the text itself is searched. An empty search shows
// every row again.
TEST_F(PhraseLibraryTest, QuickSearchLooksInTheText) {
    addLocalPhrase(QStringLiteral("会议通知"));
    addLocalPhrase(QStringLiteral("Happy Birthday"));
    TFrameLetter frame;
    frame.SetTID(QStringLiteral("-1"), QString());
    auto* search = frame.findChild<QLineEdit*>(QStringLiteral("Edit1"));
    const struct {
        QString text;
        int rows;
    } cases[] = {{QStringLiteral("通知"), 1},
                 {QStringLiteral(" birthday "), 1},
                 {QStringLiteral("hy"), 0},
                 {QString(), 2}};
    for (const auto& one : cases) {
        search->setText(one.text);
        EXPECT_EQ(frame.grid().rowCount(), one.rows) << one.text.toStdString();
    }
}

TEST_F(PhraseLibraryTest, DoubleClickOpensTheComposerOnlyOutsideTheGuestSession) {
    const qint64 id = addLocalPhrase(QStringLiteral("试试看"));
    TFrameLetter frame;
    frame.SetTID(QStringLiteral("-1"), QString());
    frame.grid().setCurrentId(id, true);
    bool opened = false;
    // Whatever the composer shows is closed and noted.
    AnswerNextModal([&opened](QWidget* dialog) {
        opened = true;
        dialog->close();
    });
    // With IsTry set, a double click must neither open a dialog nor show a message.
    global->session.IsTry = true;
    frame.View1DblClick();
    // Gives any queued dialog time to appear before the check.
    QTest::qWait(50);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(prompter.messages.empty());

    global->session.IsTry = false;
    frame.View1DblClick();
    // Either outcome shows that the double click got past the guest check.
    EXPECT_TRUE(opened || !prompter.messages.empty()) << "the composer (or its placeholder) was reached";
}

TEST_F(PhraseLibraryTest, PickerListsOwnAndPublicGroupsAndReturnsTheTrimmedPhrase) {
    TFrameLetter frame;
    // The download fills the public groups that the picker's tree lists.
    frame.BtnDownClick();
    // Stored with surrounding spaces and a newline, which the picker must trim off.
    addLocalPhrase(QStringLiteral("  周末愉快 \n"));
    QStringList groups;
    AnswerNextModal([&groups](QWidget* dialog) {
        auto* picker = qobject_cast<TFrmSelSmsLetter*>(dialog);
        ASSERT_NE(picker, nullptr);
        auto* tree = picker->findChild<QTreeView*>(QStringLiteral("Tree1"));
        for (int row = 0; row < tree->model()->rowCount(); ++row)
            groups << tree->model()->index(row, 0).data().toString();
        // Group -1 comes first; its last phrase is the one written here.
        tree->setCurrentIndex(tree->model()->index(0, 0));
        auto* grid = picker->findChild<QTableView*>(QStringLiteral("View1"));
        const QModelIndex last = grid->model()->index(grid->model()->rowCount() - 1, 0);
        grid->scrollTo(last);
        const QRect cell = grid->visualRect(last);
        // The first click selects the cell, and the double click chooses it, which should close
        // the picker. If it stays open it is rejected, so that PickPhrase returns instead of
        // blocking.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        if (picker->isVisible()) {
            ADD_FAILURE() << "the double click chose nothing " << cell.x() << "," << cell.y() << " "
                          << grid->model()->rowCount();
            picker->reject();
        }
    });
    QString content;
    EXPECT_TRUE(PickPhrase(nullptr, &content));
    EXPECT_EQ(content, QStringLiteral("周末愉快"));
    // The company's group comes first under the name 自定义短语, then the two public groups; the other
    // company's group is absent.
    EXPECT_EQ(groups, (QStringList{QStringLiteral("自定义短语"), QStringLiteral("节日祝福"),
                                   QStringLiteral("商务通知")}));

    // Closing without a choice makes PickPhrase return false and leave content as it was.
    AnswerNextModal([](QWidget* dialog) { dialog->close(); });
    content = QStringLiteral("不变");
    EXPECT_FALSE(PickPhrase(nullptr, &content));
    EXPECT_EQ(content, QStringLiteral("不变"));
}

} // namespace

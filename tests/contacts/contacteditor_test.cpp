// The contact editor and the custom-field dialogs on a real database: the
// dialogs are opened as the contact list opens them and answered through
// their controls.
#include "contacts/contactrecord.h"
#include "contacts/ui/frmcust.h"
#include "contacts/ui/frmpeople.h"

#include "../ui/listframe/listfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

namespace {

// The test fails when the child is missing, but the null pointer is still returned so the caller
// can decide whether to go on.
template <typename T> T* Find(QWidget* dialog, const char* name) {
    T* child = dialog->findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// A missing button is skipped after Find has recorded the failure, so the dialog handler still
// reaches its close.
void Click(QWidget* dialog, const char* name) {
    if (auto* button = Find<QAbstractButton>(dialog, name))
        button->click();
}

// setText changes the field without typing, so whatever the dialog does on edits follows from this
// one call.
void Type(QWidget* dialog, const char* name, const QString& text) {
    if (auto* edit = Find<QLineEdit>(dialog, name))
        edit->setText(text);
}

// Runs the contact editor on a database logged in as account 1001 with one group, "客户". The list
// model is opened the way the contact list opens it. Dialogs are answered through queued
// AnswerNextModal handlers, which run while the modal dialog is open and before the editing call
// returns.
class ContactEditorTest : public TListFrameTest {
protected:
    void SetUp() override {
        TListFrameTest::SetUp();
        ASSERT_TRUE(logIn(QStringLiteral("1001"))) << dm->LastError().toStdString();
        group = addGroup(QStringLiteral("客户"), 1);
    }
    void TearDown() override {
        // Clears the composer hook first, because a test can set a lambda that captures its local
        // list by reference and that list is gone after the test.
        SetContactComposer(TComposerKind::Sms, {});
        list.close();
        // Detaches the model from the connection before the base fixture tears down the database.
        list.setDatabase(QSqlDatabase());
        TListFrameTest::TearDown();
    }

    void openGroup(qint64 id) {
        list.setDatabase(db());
        // The group id is passed as text, as the editor calls below also take it.
        list.open(ContactListQuery(QStringLiteral("1001"), QString::number(id)));
    }
    int contacts() const { return storedCount(QStringLiteral("SELECT COUNT(*) FROM People")); }
    void setCustom(const QString& field, bool visible, const QString& caption) {
        QSqlQuery sql(db());
        // Updates the definition of one custom field for account 1001. Visible is stored as 0 or
        // 1.
        sql.prepare(QStringLiteral("UPDATE xCust SET Visible=?, Caption=? WHERE UID='1001' AND FLD=?"));
        sql.addBindValue(visible ? 1 : 0);
        sql.addBindValue(caption);
        sql.addBindValue(field);
        ASSERT_TRUE(sql.exec());
    }
    QList<int> customVisibility() const {
        QList<int> flags;
        QSqlQuery sql(db());
        // The Visible flags of account 1001's TID=1 definitions in ID order, so two readings can
        // be compared element by element.
        sql.exec(QStringLiteral("SELECT Visible FROM xCust WHERE UID='1001' AND TID=1 ORDER BY ID"));
        while (sql.next())
            flags << sql.value(0).toInt();
        return flags;
    }

    TListModel list;
    qint64 group = 0;
};

// A number the check refuses keeps every row as it was, for a new contact
// and for a changed one.
TEST_F(ContactEditorTest, BadNumberIsRefusedAndNothingIsWritten) {
    const qint64 kept = addContact(QStringLiteral("张三"), QStringLiteral("13800138000"), int(group));
    openGroup(group);
    // An empty number, one that is too short, ten digits starting with 2, one with a letter, and
    // twelve digits: all are refused by the phone check.
    for (const QString& bad : {QString(), QStringLiteral("12345"), QStringLiteral("2380013800"),
                               QStringLiteral("1380013800a"), QStringLiteral("138001380001")}) {
        SCOPED_TRACE(bad.toStdString());
        // -1 opens the editor for a new contact, and 0 opens it for the existing row, which holds
        // the contact kept.
        for (const int row : {-1, 0}) {
            prompter.messages.clear();
            AnswerNextModal([&](QWidget* dialog) {
                Type(dialog, "EPeopleName", QStringLiteral("李四"));
                Type(dialog, "EPhone1", bad);
                Click(dialog, "BtnSave");
                EXPECT_EQ(prompter.lastText(), QStringLiteral("手机号不正确"));
                // The values stay for the operator to put right.
                EXPECT_EQ(Find<QLineEdit>(dialog, "EPeopleName")->text(), QStringLiteral("李四"));
                Click(dialog, "BtnClose");
            });
            // false means nothing was saved, and the row count and stored values below confirm it
            // for both the new and the existing case.
            EXPECT_FALSE(EditContactInList(nullptr, list, row, QString::number(group)));
            EXPECT_EQ(contacts(), 1);
            EXPECT_EQ(stored(QStringLiteral("People"), kept, QStringLiteral("PeopleName")).toString(),
                      QStringLiteral("张三"));
            EXPECT_EQ(stored(QStringLiteral("People"), kept, QStringLiteral("Phone1")).toString(),
                      QStringLiteral("13800138000"));
        }
    }
    // Zero means every queued handler was used up by a dialog that actually opened.
    EXPECT_EQ(PendingModalAnswers(), 0);
}

// A new contact lands in the list's group and account without a word; its
// ticks start off, and it can be sent to only once it is saved.
TEST_F(ContactEditorTest, NewContactGetsGroupAndAccountSilently) {
    openGroup(group);
    QList<qint64> composed;
    // Records each id handed to the SMS composer, so the test can see exactly which contact the
    // button sends to.
    SetContactComposer(TComposerKind::Sms, [&](qint64 id) { composed << id; });
    AnswerNextModal([&](QWidget* dialog) {
        auto* sms = Find<QToolButton>(dialog, "BtnSendSMS");
        EXPECT_FALSE(sms->isEnabled()) << "not saved yet";
        Type(dialog, "EPeopleName", QStringLiteral("王五"));
        Type(dialog, "EPhone1", QStringLiteral("13900139000"));
        EXPECT_FALSE(sms->isEnabled());
        Click(dialog, "BtnSave");
        // Sending becomes possible only once the save has given the contact an id.
        EXPECT_TRUE(sms->isEnabled());
        sms->click();
        Click(dialog, "BtnClose");
    });
    EXPECT_TRUE(EditContactInList(nullptr, list, -1, QString::number(group)));
    EXPECT_TRUE(prompter.messages.empty()) << prompter.texts().join(u'|').toStdString();
    ASSERT_EQ(list.count(), 1) << "the list shows the saved contact";
    const qint64 id = list.id(0);
    // One click gives exactly one call, with the id of the row that was saved.
    EXPECT_EQ(composed, QList<qint64>{id});
    EXPECT_EQ(stored(QStringLiteral("People"), id, QStringLiteral("TID")).toLongLong(), group);
    EXPECT_EQ(stored(QStringLiteral("People"), id, QStringLiteral("UID")).toString(), QStringLiteral("1001"));
    EXPECT_EQ(stored(QStringLiteral("People"), id, QStringLiteral("PeopleName")).toString(),
              QStringLiteral("王五"));
    // Every tick and yes/no custom flag on the new row starts at 0.
    for (const char* flag :
         {"IsSelect", "isSendBorn", "isSend1", "isSend2", "isSend3", "Cust7", "Cust8", "Cust9"})
        EXPECT_EQ(stored(QStringLiteral("People"), id, QLatin1String(flag)).toInt(), 0) << flag;
}

// Cancel and close drop what was typed, for a changed and for a new contact.
TEST_F(ContactEditorTest, CancelWritesNothing) {
    const qint64 id = addContact(QStringLiteral("张三"), QStringLiteral("13800138000"), int(group),
                                 {{QStringLiteral("Company"), QStringLiteral("甲公司")}});
    openGroup(group);
    AnswerNextModal([&](QWidget* dialog) {
        EXPECT_EQ(Find<QLineEdit>(dialog, "ECompany")->text(), QStringLiteral("甲公司"));
        Type(dialog, "ECompany", QStringLiteral("乙公司"));
        Type(dialog, "EPhone1", QStringLiteral("13700137000"));
        // Cancel puts back the stored values but keeps the dialog open, as the next check shows.
        Click(dialog, "BtnCancel");
        EXPECT_EQ(Find<QLineEdit>(dialog, "ECompany")->text(), QStringLiteral("甲公司"));
        // A change typed after cancelling is dropped by closing without saving.
        Type(dialog, "EPeopleName", QStringLiteral("改名"));
        Click(dialog, "BtnClose");
    });
    // Both editors return false because nothing was written.
    EXPECT_FALSE(EditContactInList(nullptr, list, 0, QString::number(group)));
    AnswerNextModal([&](QWidget* dialog) {
        Type(dialog, "EPeopleName", QStringLiteral("赵六"));
        Type(dialog, "EPhone1", QStringLiteral("13600136000"));
        Click(dialog, "BtnClose");
    });
    EXPECT_FALSE(EditContactInList(nullptr, list, -1, QString::number(group)));
    EXPECT_EQ(contacts(), 1);
    EXPECT_EQ(stored(QStringLiteral("People"), id, QStringLiteral("Company")).toString(),
              QStringLiteral("甲公司"));
    EXPECT_EQ(stored(QStringLiteral("People"), id, QStringLiteral("PeopleName")).toString(),
              QStringLiteral("张三"));
    EXPECT_TRUE(prompter.messages.empty()) << prompter.texts().join(u'|').toStdString();
}

// A contact deleted meanwhile is reported and never saved again: on opening
// by its id, and when it goes while the editor is open.
TEST_F(ContactEditorTest, DeletedContactCannotBeSaved) {
    const qint64 id = addContact(QStringLiteral("张三"), QStringLiteral("13800138000"), int(group));
    // For an id with no row, the handler checks that saving, cancelling and sending are all
    // switched off.
    AnswerNextModal([&](QWidget* dialog) {
        EXPECT_FALSE(Find<QWidget>(dialog, "BtnSave")->isEnabled());
        EXPECT_FALSE(Find<QWidget>(dialog, "BtnCancel")->isEnabled());
        EXPECT_FALSE(Find<QWidget>(dialog, "BtnSendSMS")->isEnabled());
        Click(dialog, "BtnClose");
    });
    // No contact has this id, so the editor reports it as deleted as soon as it opens.
    EXPECT_FALSE(EditContactById(nullptr, id + 100));
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("联系人信息已经被删除")});

    prompter.messages.clear();
    AnswerNextModal([&](QWidget* dialog) {
        // Deletes the row while the editor is still showing it. The save that follows must report
        // it and must not insert it again.
        db().exec(QStringLiteral("DELETE FROM People WHERE ID=") + QString::number(id));
        Type(dialog, "EPeopleName", QStringLiteral("李四"));
        Click(dialog, "BtnSave");
        Click(dialog, "BtnClose");
    });
    EXPECT_FALSE(EditContactById(nullptr, id));
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("联系人信息已经被删除")});
    EXPECT_EQ(contacts(), 0);
}

// A downloaded contact is edited like any other, and the editor says which
// of its fields the next download writes over; a contact made here is not
// told so. New and delete stay off in the server address book, as in its list.
TEST_F(ContactEditorTest, DownloadedContactsAreEditedAndToldWhatADownloadKeeps) {
    // A group of kind 4 whose SYSID marks it as coming from the server.
    const qint64 server = addGroup(QStringLiteral("服务器分组"), 4);
    db().exec(QStringLiteral("UPDATE PeopleCat SET SYSID=77 WHERE ID=") + QString::number(server));
    const qint64 downloaded = addContact(QStringLiteral("张三"), QStringLiteral("13800138000"), int(server));
    // Only this contact gets a SYSID, which makes it downloaded. The one added next stays a local
    // contact in the same group.
    db().exec(QStringLiteral("UPDATE People SET SYSID=555 WHERE ID=") + QString::number(downloaded));
    const qint64 made = addContact(QStringLiteral("李四"), QStringLiteral("13800138001"), int(server));
    openGroup(server);
    const struct {
        qint64 id;
        bool told;
    } cases[] = {{downloaded, true}, {made, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        AnswerNextModal([&](QWidget* dialog) {
            auto* note = Find<QLabel>(dialog, "LServerNote");
            // The note shows only for the contact with a SYSID. Its text is the one
            // DownloadOverwriteNote builds from the database in both cases.
            EXPECT_EQ(note->isVisibleTo(dialog), c.told);
            EXPECT_EQ(note->text(), DownloadOverwriteNote(db()));
            // New and delete stay off for both contacts because of the group, while the fields
            // stay editable.
            for (const char* name : {"NavInsert", "NavDelete"})
                EXPECT_FALSE(Find<QWidget>(dialog, name)->isEnabled()) << name;
            for (const char* name : {"EPhone1", "EsMemo", "BtnSetCompanyCat"})
                EXPECT_TRUE(Find<QWidget>(dialog, name)->isEnabled()) << name;
            Type(dialog, "ECompanyDept", QStringLiteral("销售部"));
            Click(dialog, "BtnSave");
            Click(dialog, "BtnClose");
        });
        // rowOfId finds each contact's row, so the edit goes through the list as a click on that
        // row would.
        EXPECT_TRUE(EditContactInList(nullptr, list, list.rowOfId(c.id), QString::number(server)));
        EXPECT_EQ(stored(QStringLiteral("People"), c.id, QStringLiteral("CompanyDept")).toString(),
                  QStringLiteral("销售部"));
    }
    EXPECT_TRUE(prompter.messages.empty()) << prompter.texts().join(u'|').toStdString();
}

// Saving one contact reads that row again, not the list: an edit shows in
// place, a new contact joins a list read to its end or waits for its
// window; an edit that takes the row out of the search reads the list again.
TEST_F(ContactEditorTest, SavingOneContactReadsOnlyItsRow) {
    const struct {
        const char* what;
        // With a window of n, the list reads n rows and reads more only when asked.
        int window; // 0: every row read at once
        const char* search;
        int row; // -1: a new contact
        const char* name;
        int resets;  // readings of the whole list
        bool listed; // the saved contact among the rows read
    } cases[] = {
        {"an edit", 0, "", 1, "王五", 0, true},
        {"an edit, read in windows", 2, "", 1, "王五", 0, true},
        {"an edit the search still finds", 2, "138", 0, "王五", 0, true},
        {"an edit the search no longer finds", 2, "张", 0, "王五", 1, false},
        {"a new contact", 0, "", -1, "赵六", 0, true},
        {"a new contact, list read to its end", 5, "", -1, "赵六", 0, true},
        {"a new contact, more to read", 2, "", -1, "赵六", 0, false},
    };
    // Traced, "an edit the search no longer finds": the search "张" matches all three names;
    // renaming row 0 to 王五 drops it from the search, so the list is read again once and the
    // contact is no longer among the rows. In "a new contact, more to read", a window of 2 over 3
    // rows leaves the new contact unread until fetchAll.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same three contacts, all of which match both searches.
        db().exec(QStringLiteral("DELETE FROM People"));
        for (const char* name : {"张三", "张四", "张五"})
            addContact(QString::fromUtf8(name), QStringLiteral("13800138000"), int(group));
        list.setFetchWindow(c.window);
        openGroup(group);
        ApplyQuickFilter(QString::fromUtf8(c.search), list);
        int resets = 0;
        // Counts whole-list readings only during the edit, from just after the filter until the
        // disconnect below.
        const auto counter =
            QObject::connect(&list, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
        AnswerNextModal([&](QWidget* dialog) {
            Type(dialog, "EPeopleName", QString::fromUtf8(c.name));
            Type(dialog, "EPhone1", QStringLiteral("13800138000"));
            Click(dialog, "BtnSave");
            Click(dialog, "BtnClose");
        });
        EXPECT_TRUE(EditContactInList(nullptr, list, c.row, QString::number(group)));
        QObject::disconnect(counter);
        EXPECT_EQ(resets, c.resets);
        // The single value of this query is taken as the saved contact's ID.
        const qint64 saved = storedCount(QStringLiteral("SELECT ID FROM People WHERE PeopleName=?"),
                                         {QString::fromUtf8(c.name)});
        const int row = list.rowOfId(saved);
        EXPECT_EQ(row >= 0, c.listed);
        if (row >= 0) {
            EXPECT_EQ(list.value(row, QStringLiteral("PeopleName")).toString(), QString::fromUtf8(c.name));
            EXPECT_EQ(list.value(row, QStringLiteral("TID")).toLongLong(), group);
        }
        list.fetchAll();
        // After reading everything the contact is present, unless the search dropped it; -1 lets
        // that case pass.
        EXPECT_GE(list.rowOfId(saved), c.resets ? -1 : 0) << "read with the rest of the list";
        // Clears the search so the next case opens without it.
        ApplyQuickFilter(QString(), list);
    }
    // Sets the window back to 0 for the tests that follow.
    list.setFetchWindow(0);
}

// "设置" opens the settings on the industry list; afterwards the drop-down
// holds the list once, with what was added there.
TEST_F(ContactEditorTest, IndustrySettingsRefillTheListOnce) {
    // The account's own list instead of the industries it got as a new account.
    db().exec(QStringLiteral("DELETE FROM xSetting WHERE UID='1001'"));
    // "金融保险" is stored twice, and the drop-down below must show it only once.
    for (const char* industry : {"金融保险", "教育培训", "金融保险"})
        db().exec(QStringLiteral("INSERT INTO xSetting (UID, TID, sValue) VALUES ('1001', 0, '%1')")
                      .arg(QString::fromUtf8(industry)));
    openGroup(group);
    QStringList first, second;
    const auto items = [](QWidget* dialog) {
        QStringList texts;
        auto* combo = Find<QComboBox>(dialog, "CBCompanyCat");
        for (int at = 0; at < combo->count(); ++at)
            texts << combo->itemText(at);
        return texts;
    };
    AnswerNextModal([&](QWidget* dialog) {
        // Two entries, because the duplicate is collapsed.
        EXPECT_EQ(items(dialog).size(), 2) << items(dialog).join(u',').toStdString();
        // Queued from inside the editor's handler, so it answers the settings dialog that the
        // button click opens next.
        AnswerNextModal([&](QWidget* settings) {
            Type(settings, "Edit1", QStringLiteral("医疗卫生"));
            Click(settings, "BtnAddList");
            settings->close();
        });
        Click(dialog, "BtnSetCompanyCat");
        first = items(dialog);
        AnswerNextModal([&](QWidget* settings) { settings->close(); });
        Click(dialog, "BtnSetCompanyCat");
        second = items(dialog);
        Click(dialog, "BtnClose");
    });
    // The result is not checked because nothing is saved; the test only needs the lists gathered
    // inside the handler.
    EditContactInList(nullptr, list, -1, QString::number(group));
    EXPECT_EQ(first.size(), 3) << first.join(u',').toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("医疗卫生")));
    // Opening the settings again without changes gives the same list, so refilling replaces the
    // entries and does not append them.
    EXPECT_EQ(second, first);
    EXPECT_EQ(PendingModalAnswers(), 0);
}

// Switching a custom field off in "自定义属性" takes it out of the editor and
// out of the column chooser; one that stays on shows under its caption.
TEST_F(ContactEditorTest, SwitchedOffCustomFieldLeavesEditorAndChooser) {
    setCustom(QStringLiteral("Cust12"), true, QStringLiteral("客户等级"));
    setCustom(QStringLiteral("Cust13"), true, QStringLiteral("介绍人"));
    setCustom(QStringLiteral("Cust8"), true, QStringLiteral("节日问候"));
    const qint64 id = addContact(QStringLiteral("张三"), QStringLiteral("13800138000"), int(group));

    AnswerNextModal([&](QWidget* dialog) {
        // Column 1 of the grid holds each field's caption and column 0 holds its enabled tick.
        auto* grid = Find<QTableWidget>(dialog, "DBGrid1");
        for (int row = 0; row < grid->rowCount(); ++row)
            if (grid->item(row, 1)->text() == QStringLiteral("介绍人"))
                grid->item(row, 0)->setCheckState(Qt::Unchecked);
        Click(dialog, "BtnOK");
    });
    ASSERT_TRUE(EditCustomFields(nullptr, QStringLiteral("1")));
    // The account's TSPeople holds a "<%caption%>" placeholder only for custom fields that are
    // switched on.
    EXPECT_TRUE(global->account.TSPeople.contains(QStringLiteral("<%客户等级%>")));
    EXPECT_FALSE(global->account.TSPeople.contains(QStringLiteral("<%介绍人%>")));

    AnswerNextModal([&](QWidget* dialog) {
        // Cust12 and Cust13 are edited in a line edit with a separate label, while Cust8 and Cust9
        // are check boxes that carry their own caption.
        EXPECT_FALSE(Find<QWidget>(dialog, "EC12")->isHidden());
        EXPECT_EQ(Find<QLabel>(dialog, "LC12")->text(), QStringLiteral("客户等级"));
        EXPECT_TRUE(Find<QWidget>(dialog, "EC13")->isHidden());
        EXPECT_TRUE(Find<QWidget>(dialog, "LC13")->isHidden());
        EXPECT_FALSE(Find<QCheckBox>(dialog, "EC8")->isHidden());
        EXPECT_EQ(Find<QCheckBox>(dialog, "EC8")->text(), QStringLiteral("节日问候"));
        // Cust9 was never switched on, so it stays hidden.
        EXPECT_TRUE(Find<QWidget>(dialog, "EC9")->isHidden());
        Click(dialog, "BtnClose");
    });
    EditContactById(nullptr, id);

    openGroup(group);
    TListGrid grid;
    BuildGridColumns(list, grid, QStringLiteral("1"), false, true);
    QStringList offered;
    AnswerNextModal([&](QWidget* dialog) {
        // Each entry keeps its field name under Qt::UserRole; the text shown is not used.
        auto* available = Find<QListWidget>(dialog, "ListBox1");
        for (int row = 0; row < available->count(); ++row)
            offered << available->item(row)->data(Qt::UserRole).toString();
        // Show only the company and the enabled custom field.
        Click(dialog, "BtnClear");
        for (int row = 0; row < available->count(); ++row) {
            const QString field = available->item(row)->data(Qt::UserRole).toString();
            available->item(row)->setSelected(field == QStringLiteral("Company") ||
                                              field == QStringLiteral("Cust12"));
        }
        // Moves the selected fields across, and OK applies the choice to the grid.
        Click(dialog, "BtnAdd");
        Click(dialog, "BtnOK");
    });
    ASSERT_TRUE(ChooseVisibleColumns(nullptr, grid));
    EXPECT_TRUE(offered.contains(QStringLiteral("Cust12")));
    EXPECT_TRUE(offered.contains(QStringLiteral("Company")));
    // Switched-off custom fields are never offered. The tick, name and phone columns are not
    // offered either, because they are always shown.
    for (const char* never : {"Cust13", "Cust9", "IsSelect", "PeopleName", "Phone1"})
        EXPECT_FALSE(offered.contains(QLatin1String(never))) << never;
    QStringList visible;
    for (int column = 0; column < grid.columnCount(); ++column)
        if (grid.column(column).visible)
            visible << grid.column(column).field;
    visible.sort();
    // The always-shown columns stay visible next to the two chosen fields; sorting makes the check
    // independent of column order.
    EXPECT_EQ(visible.join(u','), QStringLiteral("Company,Cust12,IsSelect,PeopleName,Phone1"));
    // The choice reaches the model's own field visibility as well as the grid columns.
    EXPECT_TRUE(list.fieldVisible(list.fieldIndex(QStringLiteral("Cust12"))));
    EXPECT_FALSE(list.fieldVisible(list.fieldIndex(QStringLiteral("Sex"))));
}

// The header "启用" switches every definition the other way; "确定" keeps
// that, "取消" forgets it.
TEST_F(ContactEditorTest, EnabledHeaderFlipsEveryField) {
    setCustom(QStringLiteral("Cust2"), true, QStringLiteral("入职日期"));
    const QList<int> before = customVisibility();
    // Account 1001 has 20 custom field definitions of this kind, read in ID order.
    ASSERT_EQ(before.size(), 20);
    QList<int> flipped;
    for (int flag : before)
        flipped << (flag ? 0 : 1);
    struct TCase {
        const char* button;
        bool accepted;
    };
    // Cancel runs first, so the OK case still starts from before, and flipped, derived from
    // before, is the right expectation for it.
    for (const TCase& one : {TCase{"BtnCancel", false}, TCase{"BtnOK", true}}) {
        SCOPED_TRACE(one.button);
        AnswerNextModal([&](QWidget* dialog) {
            auto* grid = Find<QTableWidget>(dialog, "DBGrid1");
            QHeaderView* header = grid->horizontalHeader();
            // The click lands in the middle of the first header section, which is the enabled
            // column.
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(0) + header->sectionSize(0) / 2,
                                     header->height() / 2));
            QList<int> shown;
            for (int row = 0; row < grid->rowCount(); ++row)
                shown << (grid->item(row, 0)->checkState() == Qt::Checked ? 1 : 0);
            EXPECT_EQ(shown, flipped);
            Click(dialog, one.button);
        });
        EXPECT_EQ(EditCustomFields(nullptr, QStringLiteral("1")), one.accepted);
        // OK stores the flipped flags, while cancel leaves the stored flags as they were.
        EXPECT_EQ(customVisibility(), one.accepted ? flipped : before);
    }
}

} // namespace

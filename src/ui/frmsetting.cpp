/*
 * A settings dialog that shows the account's auto-receive switch, its interval in minutes and the
 * backup prompt, taken from Global()'s account state, and the entries of one drop-down list read
 * from xSetting for the session UID. "应用" writes the three values to xSet in one transaction
 * through StoreSetting, copies them into the in-memory account only after the commit succeeds, and
 * then emits settingsApplied. "新增" and "删除" change xSetting rows directly and keep the list widget
 * in step, requerying DM()->QxSetting when it exists. Each entry carries its row ID in
 * Qt::UserRole, and TPinyinItem sorts the entries by Chinese collation.
 */
#include "ui/frmsetting.h"

#include "common/prompter.h"
#include "common/text.h"
#include "common/ui/named.h"
#include "db/dm.h"
#include "session/global.h"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QListWidgetItem>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Writes one xSet value of the account, adding the row when the account
// lacks it. False with the reason when a statement fails.
bool StoreSetting(QSqlDatabase& db, const QString& name, const QString& value, QString* errorText) {
    // Every row read or written here is scoped to the logged-in session's UID; errorText is
    // dereferenced on failure, so it must not be null.
    const QString uid = Global()->session.UID;
    QSqlQuery query(db);
    // COLLATE NOCASE makes "autorev" match a stored "AutoRev", so a differently cased name updates
    // the existing row instead of adding a second one.
    query.prepare(QStringLiteral("UPDATE xSet SET sValue=? WHERE UID=? AND sName=? COLLATE NOCASE"));
    query.addBindValue(value);
    query.addBindValue(uid);
    query.addBindValue(name);
    // Zero affected rows means the account has no row for this name yet, as on its first save, so
    // control falls through to the insert.
    if (query.exec() && query.numRowsAffected() > 0)
        return true;
    // Only a clean miss inserts; if the update itself failed, its error is kept and reported
    // instead.
    if (query.lastError().type() == QSqlError::NoError) {
        query.prepare(QStringLiteral("INSERT INTO xSet (UID, sName, sValue) VALUES (?, ?, ?)"));
        query.addBindValue(uid);
        query.addBindValue(name);
        query.addBindValue(value);
        if (query.exec())
            return true;
    }
    *errorText = query.lastError().text();
    return false;
}

// List entries sort as operators read Chinese: by pinyin.
class TPinyinItem : public QListWidgetItem {
public:
    // The xSetting ID rides along in Qt::UserRole so that deletion can remove exactly this row.
    TPinyinItem(const QString& text, qlonglong id) : QListWidgetItem(text) { setData(Qt::UserRole, id); }
    bool operator<(const QListWidgetItem& other) const override {
        // The collator is built on the first comparison and reused for every later sort.
        static const QCollator collator = [] {
            QCollator chinese(QLocale(QLocale::Chinese, QLocale::China));
            // Numeric mode orders digit runs by value, so "项目2" sorts before "项目10".
            chinese.setNumericMode(true);
            return chinese;
        }();
        return collator.compare(text(), other.text()) < 0;
    }
};

} // namespace

TFrmSetting::TFrmSetting(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmSetting"));
    setWindowTitle(QStringLiteral("系统设置"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const TGlobal* g = Global();

    autoReceiveCheck_ = Named(new QCheckBox(QStringLiteral("自动接收 时间间隔(分钟)"), this), "EAutoRev");
    autoReceiveMinutesEdit_ = Named(new QLineEdit(this), "EAutoRevTime");
    autoReceiveMinutesEdit_->setMaximumWidth(80);
    backupNoticeCheck_ = Named(new QCheckBox(QStringLiteral("退出时提示备份数据库"), this), "ENoticeBackup");
    applyButton_ = Named(new QPushButton(QStringLiteral("应用"), this), "btnApply");
    // The combo box's index is used as the TID of xSetting rows, so index 0 stands for this list
    // in FillList and BtnAddListClick.
    listKindBox_ = Named(new QComboBox(this), "ComboBox1");
    listKindBox_->addItem(QStringLiteral("联系人-公司行业"));
    listItemEdit_ = Named(new QLineEdit(this), "Edit1");
    addItemButton_ = Named(new QPushButton(QStringLiteral("新增"), this), "BtnAddList");
    listItems_ = Named(new QListWidget(this), "ListBox1");
    // With sorting on, rows appear in TPinyinItem order, not in the ID order in which FillList
    // reads them.
    listItems_->setSortingEnabled(true);
    // Extended selection lets one "删除" remove several entries.
    listItems_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    deleteItemButton_ = Named(new QPushButton(QStringLiteral("删除"), this), "BtnDelList");

    auto* page = new QWidget;
    auto* general = new QGroupBox(QStringLiteral("常规"), page);
    auto* generalLayout = new QGridLayout(general);
    generalLayout->addWidget(autoReceiveCheck_, 0, 0);
    generalLayout->addWidget(autoReceiveMinutesEdit_, 0, 1);
    generalLayout->addWidget(backupNoticeCheck_, 1, 0, 1, 2);
    generalLayout->addWidget(applyButton_, 2, 1);
    auto* lists = new QGroupBox(QStringLiteral("下拉列表"), page);
    auto* listLayout = new QGridLayout(lists);
    listLayout->addWidget(Named(new QLabel(QStringLiteral("下拉列表"), lists), "Label3"), 0, 0);
    listLayout->addWidget(listKindBox_, 0, 1, 1, 2);
    listLayout->addWidget(Named(new QLabel(QStringLiteral("数据"), lists), "Label2"), 1, 0);
    listLayout->addWidget(listItemEdit_, 1, 1);
    listLayout->addWidget(addItemButton_, 1, 2);
    listLayout->addWidget(listItems_, 2, 0, 1, 3);
    listLayout->addWidget(deleteItemButton_, 3, 2);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(general);
    pageLayout->addWidget(lists);
    auto* tabs = new QTabWidget(this);
    tabs->addTab(page, QStringLiteral("系统设置"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    resize(420, 460);

    // The boxes start from the in-memory account values, which btnApplyClick keeps equal to what
    // was last saved.
    backupNoticeCheck_->setChecked(g->account.NoticeBackup);
    autoReceiveMinutesEdit_->setText(QString::number(g->account.AutoRevTime));
    autoReceiveCheck_->setChecked(g->account.AutoRev);
    FillList();

    connect(applyButton_, &QPushButton::clicked, this, GuardedAction([this] { btnApplyClick(); }));
    connect(addItemButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnAddListClick(); }));
    connect(deleteItemButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnDelListClick(); }));
    // Switching the list kind reloads the entries for the new TID.
    connect(listKindBox_, &QComboBox::currentIndexChanged, this, [this] { FillList(); });
}

// Clears first, so a failed read leaves an empty list after the message rather than the previous
// kind's entries.
void TFrmSetting::FillList() {
    listItems_->clear();
    QSqlQuery query(DM()->Conn());
    query.prepare(QStringLiteral("SELECT ID, sValue FROM xSetting WHERE UID=? AND TID=? ORDER BY ID"));
    query.addBindValue(Global()->session.UID);
    query.addBindValue(listKindBox_->currentIndex());
    if (!query.exec()) {
        ShowInfo(QStringLiteral("读取下拉列表失败：") + query.lastError().text());
        return;
    }
    while (query.next())
        listItems_->addItem(new TPinyinItem(query.value(1).toString(), query.value(0).toLongLong()));
}

void TFrmSetting::btnApplyClick() {
    TGlobal* g = Global();
    // The trimmed text is written back into the box before it is parsed.
    autoReceiveMinutesEdit_->setText(autoReceiveMinutesEdit_->text().trimmed());
    const QString notice = backupNoticeCheck_->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // The minutes that are stored, put into the account and shown again in the box all come from
    // this one parse.
    const int minutes = AutoRevTimeFromText(autoReceiveMinutesEdit_->text());
    const QString interval = QString::number(minutes);
    const QString autoRev = autoReceiveCheck_->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    QSqlDatabase db = DM()->Conn();
    QString error;
    // If the transaction cannot start, ok stays false and the && chain below runs no write at all.
    bool ok = db.transaction();
    if (!ok)
        error = db.lastError().text();
    // The chain stops at the first failing StoreSetting, so error holds that statement's text and
    // the later settings are not attempted.
    ok = ok && StoreSetting(db, QStringLiteral("NoticeBackup"), notice, &error) &&
         StoreSetting(db, QStringLiteral("AutoRevTime"), interval, &error) &&
         StoreSetting(db, QStringLiteral("AutoRev"), autoRev, &error);
    if (ok && !db.commit()) {
        error = db.lastError().text();
        ok = false;
    }
    // A failure at any step, commit included, rolls back, so the database keeps all three old
    // values together.
    if (!ok) {
        db.rollback();
        ShowInfo(QStringLiteral("保存失败，设置没有更改：") + error);
        return;
    }
    // The in-memory account changes only after a successful commit, so a failed save leaves both
    // the account and the database as they were, as the message says.
    g->account.NoticeBackup = backupNoticeCheck_->isChecked();
    g->account.AutoRevTime = minutes;
    g->account.AutoRev = autoReceiveCheck_->isChecked();
    autoReceiveMinutesEdit_->setText(interval);
    emit settingsApplied();
    ShowInfo(QStringLiteral("保存成功"));
}

void TFrmSetting::BtnAddListClick() {
    const QString value = listItemEdit_->text().trimmed();
    listItemEdit_->setText(value);
    // MatchFixedString is a case-insensitive whole-text match, so "abc" is refused while "ABC" is
    // listed; empty text is refused too.
    if (value.isEmpty() || !listItems_->findItems(value, Qt::MatchFixedString).isEmpty())
        return;
    QSqlQuery insert(DM()->Conn());
    insert.prepare(QStringLiteral("INSERT INTO xSetting (sValue, TID, UID) VALUES (?, ?, ?)"));
    insert.addBindValue(value);
    insert.addBindValue(listKindBox_->currentIndex());
    insert.addBindValue(Global()->session.UID);
    if (!insert.exec())
        ShowInfoAndAbort(QStringLiteral("保存失败：") + insert.lastError().text());
    // lastInsertId supplies the ID that a later deletion uses.
    listItems_->addItem(new TPinyinItem(value, insert.lastInsertId().toLongLong()));
    if (DM()->QxSetting)
        DM()->QxSetting->Requery();
}

void TFrmSetting::BtnDelListClick() {
    QString failure;
    // The walk runs from the last row upward, so takeItem never shifts a row that has not been
    // visited yet.
    for (int row = listItems_->count() - 1; row >= 0; --row) {
        QListWidgetItem* item = listItems_->item(row);
        if (!item->isSelected())
            continue;
        // Only the selected entry: another spelling of the same word stays.
        QSqlQuery remove(DM()->Conn());
        remove.prepare(QStringLiteral("DELETE FROM xSetting WHERE ID=? AND UID=?"));
        remove.addBindValue(item->data(Qt::UserRole));
        remove.addBindValue(Global()->session.UID);
        if (!remove.exec()) {
            // Only the last failure's text is kept; earlier failures are not shown separately.
            failure = remove.lastError().text();
            continue; // the entry stays in the list as it stays in the database
        }
        // takeItem hands ownership back to the caller, so the item is deleted here.
        delete listItems_->takeItem(row);
    }
    if (DM()->QxSetting)
        DM()->QxSetting->Requery();
    if (!failure.isEmpty())
        ShowInfo(QStringLiteral("删除失败：") + failure);
}

/*
 * Shows the phrases of one group in a ticked grid: only the company's own group can be edited,
 * gets a new-item row and can take inserted fields. The constructor builds the toolbar and
 * connects every control through GuardedAction or RunUserAction; SetTID opens a group and sets
 * what may be edited, and the handlers act on list_ and grid_ from TGridFrame. BtnDownClick
 * replaces the library from the server and then reopens the list on the first group of the data
 * module's group query.
 */
#include "sms/ui/frameletter.h"

#include "common/prompter.h"
#include "common/ui/named.h"
#include "db/dm.h"
#include "session/global.h"
#include "sms/listrules.h"
#include "sms/phrasebook.h"
#include "sms/ui/frmprocess.h"
#include "sms/ui/frmsendsms.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>

namespace {

// tid_ is text, so the own group's number is compared in its text form.
const QString kOwnGroup = QString::number(kOwnPhraseGroup);

QString SessionUid() {
    // Without a session the phrases are written and downloaded under the account "0".
    return Global() ? Global()->session.UID : QStringLiteral("0");
}

bool IsGuest() {
    // No session counts as guest, so downloading and opening the composer are refused.
    return !Global() || Global()->session.IsTry;
}

// Matches the key regardless of case and gives an empty string when the record has no such key.
QString ContentOf(const QVariantMap& record) {
    for (auto it = record.constBegin(); it != record.constEnd(); ++it)
        if (it.key().compare(QLatin1String("Content"), Qt::CaseInsensitive) == 0)
            return it.value().toString();
    return {};
}

} // namespace

TFrameLetter::TFrameLetter(QWidget* parent) : TGridFrame(PhraseListRules(), 0, parent) {
    // Phrases have no name or number: the search looks in the text.
    list_->setSearchFields({QStringLiteral("Content")});
    list_->setPostCheck([](const QVariantMap& record) { return PhrasePostCheck(ContentOf(record)); });
    grid_->setNewItemRow(QStringLiteral("Content"), QStringLiteral("在此输入新短语,按回车保存"));
    // A double click opens the composer; a click on the current cell or a key edits.
    grid_->view()->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                                   QAbstractItemView::AnyKeyPressed);

    deleteButton_ = addButton("BtnDel", QStringLiteral("删除记录"));
    exportButton_ = addButton("BtnExport", QStringLiteral("导出Excel"));
    refreshButton_ = addButton("BtnRefresh", QStringLiteral("刷新"));
    addSelectButton(TSelectionMenu::WithoutDate);
    addCountLabel();
    downButton_ = addButton("BtnDown", QStringLiteral("从服务器下载"));
    fieldCombo_ = Named(new QComboBox(this), "ComboBox1");
    fieldCombo_->setEditable(false);
    fieldCombo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    const QString hint = QStringLiteral("输入内容");
    addSearchBox(hint, TSearchHint::AlsoTooltip, 0);
    search_->setMinimumWidth(searchTextWidth(hint) * 3);

    // The toolbar row is laid out here in this order; the search box takes all the spare width
    // (stretch 1).
    auto* top = new QHBoxLayout;
    for (QWidget* widget : {static_cast<QWidget*>(deleteButton_), static_cast<QWidget*>(exportButton_),
                            static_cast<QWidget*>(refreshButton_), static_cast<QWidget*>(selectButton_),
                            static_cast<QWidget*>(countLabel_), static_cast<QWidget*>(downButton_)})
        top->addWidget(widget);
    top->addSpacing(12);
    top->addWidget(new QLabel(QStringLiteral("插入字段"), this));
    top->addWidget(fieldCombo_);
    top->addSpacing(12);
    top->addWidget(new QLabel(QStringLiteral("查询"), this));
    top->addWidget(search_, 1);

    stackRows({top});

    connect(deleteButton_, &QPushButton::clicked, this,
            GuardedAction([this] { DeleteSelectedRows(*list_, *grid_, rules().table); }));
    connect(exportButton_, &QPushButton::clicked, this, GuardedAction([this] {
                ExportGridToExcel(ownGroup() ? QStringLiteral("所有短语列表") : QStringLiteral("短语列表"),
                                  *grid_);
            }));
    connect(refreshButton_, &QPushButton::clicked, this, GuardedAction([this] { refreshList(); }));
    connect(downButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnDownClick(); }));
    // The combo passes its index, so it goes through RunUserAction directly instead of
    // GuardedAction.
    connect(fieldCombo_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { RunUserAction([this, index] { ComboBox1Change(index); }); });
    connect(grid_->view(), &QTableView::doubleClicked, this, GuardedAction([this] { View1DblClick(); }));
    connect(grid_, &TListGrid::newItemEntered, this, [this](const QString&, const QString& text) {
        RunUserAction([this, text] { addPhrase(text); });
    });
    countChanges(TCountTiming::AtOnce);
}

bool TFrameLetter::ownGroup() const {
    return tid_.trimmed() == kOwnGroup;
}

void TFrameLetter::SetTID(const QString& id, const QString&) {
    openNode(id.trimmed());
    // Only the company's own phrases are written here; the public ones are read-only.
    const bool own = ownGroup();
    // Only the Content column of the own group is editable; the IsSelect tick column is left as
    // the grid set it, so ticking works in every group.
    for (int column = 0; column < grid_->columnCount(); ++column) {
        const QString field = grid_->column(column).field;
        if (field.compare(QLatin1String("IsSelect"), Qt::CaseInsensitive) != 0)
            grid_->setColumnEditable(
                column, own && field.compare(QLatin1String("Content"), Qt::CaseInsensitive) == 0);
    }
    grid_->setNewItemRowVisible(own);
    grid_->setNavigatorVisible(own);
    downButton_->setEnabled(!IsGuest());
    {
        // Refilling the combo would otherwise fire currentIndexChanged and insert a field into the
        // current phrase.
        const QSignalBlocker quiet(fieldCombo_);
        FillPersonalFieldCombo(fieldCombo_);
    }
    updateCount();
}

void TFrameLetter::refreshList() {
    search_->clear();
    // The search is cleared even when no group is open yet.
    if (tid_.isEmpty())
        return;
    RefreshFrameList(*list_, *grid_);
}

void TFrameLetter::addPhrase(const QString& content) {
    if (!ownGroup())
        return;
    // A pending cell edit is stored before the insert, so it is neither lost nor mixed into the
    // new row.
    grid_->postEdits();
    // A refused phrase stays in the new-item row to be corrected.
    const qint64 id = list_->insertRow({{QStringLiteral("UID"), SessionUid()},
                                        {QStringLiteral("TID"), kOwnPhraseGroup},
                                        {QStringLiteral("IsSelect"), false},
                                        {QStringLiteral("IsSys"), false},
                                        {QStringLiteral("Content"), content}});
    SyncFieldLabels(*list_, *grid_);
    grid_->newItemEdit()->clear();
    grid_->setCurrentId(id, true);
}

void TFrameLetter::ComboBox1Change(int index) {
    if (index <= 0)
        return;
    // The field's text is taken before the combo is reset, because the reset changes the current
    // item.
    const QString placeholder = fieldCombo_->itemText(index);
    {
        // The combo goes back to "<无>", so the same field can be inserted again.
        const QSignalBlocker quiet(fieldCombo_);
        fieldCombo_->setCurrentIndex(0);
    }
    grid_->postEdits();
    if (IsDataSetEmpty(*list_))
        return;
    // The field is appended to the end of the current phrase; with no current row (id -1) it goes
    // to the first row the grid shows, and an empty grid takes nothing.
    qint64 id = grid_->currentId();
    int row = id == -1 ? -1 : list_->rowOfId(id);
    if (row < 0) {
        if (grid_->rowCount() == 0)
            return;
        row = grid_->sourceRow(0);
    }
    const int field = list_->fieldIndex(QStringLiteral("Content"));
    list_->setValue(row, field, list_->value(row, field).toString() + placeholder);
}

void TFrameLetter::View1DblClick() {
    if (IsGuest() || IsDataSetEmpty(*list_))
        return;
    const QModelIndex current = grid_->view()->currentIndex();
    // The view's row is mapped to the data set's row, since the grid may show rows sorted or
    // filtered.
    const int row = current.isValid() ? grid_->sourceRow(current.row()) : -1;
    if (row < 0)
        return;
    OpenSmsComposer(this, list_->value(row, QStringLiteral("Content")).toString(), TSmsComposerMode::Phrase,
                    QString());
}

void TFrameLetter::BtnDownClick() {
    if (IsGuest()) {
        ShowInfo(QStringLiteral("试用无此功能"));
        return;
    }
    // Unsaved edits are stored before the download replaces the library.
    grid_->postEdits();
    TPhraseDownload result;
    {
        // The wait cursor lasts only for the download, so it is gone before any message is shown.
        TWaitCursor wait;
        result = DownloadPhrases(list_->database(), SessionUid());
    }
    if (result.outcome == TPhraseDownloadOutcome::ConnectionFailed) {
        ShowInfo(QStringLiteral("连接错误,请重试"));
        return;
    }
    if (result.outcome == TPhraseDownloadOutcome::Failed) {
        ShowInfo(QStringLiteral("更新失败:") + result.error);
        refreshList();
        return;
    }
    // The groups' tree follows the data module's query; the list reopens on its first group.
    QString first = kOwnGroup;
    if (DM() && DM()->QLetterCat) {
        DM()->QLetterCat->Requery();
        if (DM()->QLetterCat->rowCount() > 0)
            first = DM()->QLetterCat->Value(0, QStringLiteral("ID")).toString();
    }
    // A list already open is read again even when its group stays the same.
    if (!tid_.isEmpty())
        tid_ = QStringLiteral("0");
    SetTID(first, QString());
    ShowInfo(QStringLiteral("更新成功"));
}

void RegisterPhraseFrames() {
    TFrameRegistry::instance().add(PhraseListRules().name,
                                   [](QWidget* parent) { return new TFrameLetter(parent); });
}

/*
 * Shows one row of a message list read-only in a dialog and lets the operator step through the
 * list from there. The constructor builds one label and box per field into `boxes_`, lays them
 * out, and wires the buttons and the list's reset and insert signals. `row_` and `id_` together
 * track the shown row: `id_` is the lasting key, and `row_` is found again from it whenever the
 * list is reread. `moveTo` turns a grid position into a source row and id, moves the grid's
 * current row, and calls `showRow`. `showRow` fills every box, hides the fields that do not apply
 * to the row, and enables the buttons.
 */
#include "sms/ui/frmsmsd.h"

#include "common/prompter.h"
#include "common/ui/named.h"
#include "lists/listproxy.h"
#include "mms/preview.h"
#include "session/global.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Fields shown only for what was sent (hidden for received rows).
const QStringList kSendFields = {
    QStringLiteral("LCNT"),     QStringLiteral("SmsCnt"),    QStringLiteral("SCNT"), QStringLiteral("FCNT"),
    QStringLiteral("SendTime"), QStringLiteral("SenddTime"), QStringLiteral("sErr")};

} // namespace

TFrmMessageDetail::TFrmMessageDetail(QWidget* owner, TMessageKind kind, TListModel& list, TListGrid& grid)
    : QDialog(owner), kind_(kind), list_(list), grid_(grid) {
    const bool sms = kind == TMessageKind::Sms;
    setObjectName(sms ? QStringLiteral("FrmSMSD") : QStringLiteral("FrmMMSD"));
    setWindowTitle(sms ? QStringLiteral("短信详细") : QStringLiteral("彩信详细"));
    resize(630, 493);

    auto* fields = new QGridLayout;
    fields->setColumnStretch(1, 1);
    fields->setColumnStretch(3, 1);
    setLayout(new QVBoxLayout);
    static_cast<QVBoxLayout*>(layout())->addLayout(fields);
    addField("sFlag", QStringLiteral("分类"));
    addField("ExtCode", QStringLiteral("扩展号"));
    addField("PeopleName", QStringLiteral("人员"));
    addField("Phone1", QStringLiteral("号码"));
    // The MMS window also shows a title, and its content box is a single line rather than a memo.
    if (!sms)
        addField("Title", QStringLiteral("标题"));
    addField("Content", QStringLiteral("内容"), sms);
    addField("SendTime", QStringLiteral("发送时间"));
    addField("SenddTime", QStringLiteral("发送定时"));
    addField("RevTime", QStringLiteral("接收时间"));
    addField("LCNT", QStringLiteral("号码个数"));
    if (sms)
        addField("SmsCnt", QStringLiteral("计费条数"));
    addField("SCNT", QStringLiteral("发送成功"), false, QStringLiteral("blue"));
    addField("FCNT", QStringLiteral("发送失败"), false, QStringLiteral("red"));
    addField("sErr", QStringLiteral("错误信息"), true);
    addField("sMemo", QStringLiteral("备注"), true);
    // Each short field fills the next half row of the two-column grid. With 11 fields (SMS has no
    // Title, MMS has no SmsCnt), `at` runs from 0 to 10: field 0 goes to row 0, columns 0 and 1;
    // field 1 goes to row 0, columns 2 and 3; field 10 goes to row 5, column 0.
    int at = 0;
    for (const char* name : {"sFlag", "ExtCode", "PeopleName", "Phone1", "Title", "SendTime", "SenddTime",
                             "RevTime", "LCNT", "SmsCnt", "SCNT", "FCNT"}) {
        const auto found = boxes_.constFind(QLatin1String(name));
        // Fields this kind did not add are skipped, so they take no cell.
        if (found == boxes_.constEnd())
            continue;
        fields->addWidget(found->label, at / 2, (at % 2) * 2);
        fields->addWidget(found->box, at / 2, (at % 2) * 2 + 1);
        ++at;
    }
    // The long fields start on the first row after the short ones: (11 + 1) / 2 = 6. Each one
    // spans columns 1 to 3.
    int line = (at + 1) / 2;
    for (const char* name : {"Content", "sErr", "sMemo"}) {
        const auto found = boxes_.constFind(QLatin1String(name));
        if (found == boxes_.constEnd())
            continue;
        fields->addWidget(found->label, line, 0, Qt::AlignTop);
        fields->addWidget(found->box, line, 1, 1, 3);
        // The text takes the room; a hidden error row leaves no gap.
        fields->setRowStretch(line, QLatin1String(name) == QLatin1String("Content") ? 1 : 0);
        ++line;
    }

    auto* buttons = new QHBoxLayout;
    const auto button = [this, buttons](const char* name, const QString& caption) {
        auto* made = Named(new QPushButton(caption, this), name);
        made->setAutoDefault(false);
        buttons->addWidget(made);
        return made;
    };
    QPushButton* first = button("BtnFirst", QStringLiteral("|<"));
    QPushButton* prior = button("BtnPrior", QStringLiteral("<"));
    QPushButton* next = button("BtnNext", QStringLiteral(">"));
    QPushButton* last = button("BtnLast", QStringLiteral(">|"));
    buttons->addStretch(1);
    peopleButton_ = button("BtnPeople", QStringLiteral("联系人信息"));
    backButton_ = button("BtnBack", QStringLiteral("短信回复"));
    backMmsButton_ = button("BtnBackMMS", QStringLiteral("彩信回复"));
    if (!sms) {
        previewButton_ = button("BtnPreview", QStringLiteral("预览彩信"));
        connect(previewButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnPreviewClick(); }));
    }
    QPushButton* close = button("BtnClose", QStringLiteral("关闭"));
    static_cast<QVBoxLayout*>(layout())->addLayout(buttons);
    // With no global session the MMS reply button stays visible. Otherwise the account's IsMMS
    // setting decides.
    backMmsButton_->setVisible(!Global() || Global()->settings.IsMMS);

    connect(first, &QPushButton::clicked, this, GuardedAction([this] { First(); }));
    connect(prior, &QPushButton::clicked, this, GuardedAction([this] { Prior(); }));
    connect(next, &QPushButton::clicked, this, GuardedAction([this] { Next(); }));
    connect(last, &QPushButton::clicked, this, GuardedAction([this] { Last(); }));
    connect(peopleButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnPeopleClick(); }));
    connect(backButton_, &QPushButton::clicked, this, GuardedAction([this] { reply(TMessageKind::Sms); }));
    connect(backMmsButton_, &QPushButton::clicked, this, GuardedAction([this] { reply(TMessageKind::Mms); }));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // A reread list may hold the same message at another row, so the row is found again by its id.
    connect(&list_, &QAbstractItemModel::modelReset, this, [this] {
        row_ = id_ < 0 ? -1 : list_.rowOfId(id_);
        showRow();
    });
    // The row shown lies past the window read again: it comes back with a
    // later window.
    connect(&list_, &QAbstractItemModel::rowsInserted, this, [this] {
        // This acts only when the shown row was lost (`row_` is -1) and an id is known. Once the
        // row turns up, the window shows it again.
        if (row_ >= 0 || id_ < 0)
            return;
        row_ = list_.rowOfId(id_);
        if (row_ >= 0)
            showRow();
    });

    // The window opens on the grid's current row. With no current row, `id_` is negative and every
    // box stays empty.
    id_ = grid_.currentId();
    row_ = id_ < 0 ? -1 : list_.rowOfId(id_);
    showRow();
}

TFrmMessageDetail::~TFrmMessageDetail() = default;

// Each box is named "E" plus the field name, so "Content" gives "EContent". A colour tints both
// the label and the box. Adding the same field twice replaces the earlier entry in `boxes_`.
void TFrmMessageDetail::addField(const char* field, const QString& caption, bool memo,
                                 const QString& colour) {
    auto* label = new QLabel(caption, this);
    QWidget* box = nullptr;
    if (memo) {
        // Ctrl+A selects all in a read-only memo as in any text box.
        auto* edit = new QPlainTextEdit(this);
        edit->setReadOnly(true);
        edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        box = edit;
    } else {
        auto* edit = new QLineEdit(this);
        edit->setReadOnly(true);
        box = edit;
    }
    box->setObjectName(QStringLiteral("E") + QLatin1String(field));
    if (!colour.isEmpty()) {
        box->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    }
    boxes_.insert(QLatin1String(field), {label, box});
}

// Maps the source row to its place in the grid's proxy, which is where the step buttons count
// from. With no row shown this gives -1, so Next moves to grid row 0 and Prior asks for -2, which
// `moveTo` ignores.
int TFrmMessageDetail::gridRow() const {
    return row_ < 0 ? -1 : grid_.proxy()->rowOfSource(row_);
}

void TFrmMessageDetail::moveTo(int at) {
    // Stepping past the rows read so far reads the next window.
    while (at >= grid_.rowCount() && list_.canFetchMore({})) {
        const int before = grid_.rowCount();
        list_.fetchMore({});
        if (grid_.rowCount() == before)
            break;
    }
    // A target outside the grid leaves the row and the window as they were.
    if (at < 0 || at >= grid_.rowCount())
        return;
    row_ = grid_.sourceRow(at);
    id_ = list_.id(row_);
    // The grid follows the window, so the list's current row matches what is shown.
    grid_.setCurrentId(id_, true);
    showRow();
}

void TFrmMessageDetail::First() {
    moveTo(0);
}

void TFrmMessageDetail::Prior() {
    moveTo(gridRow() - 1);
}

void TFrmMessageDetail::Next() {
    moveTo(gridRow() + 1);
}

void TFrmMessageDetail::Last() {
    // The last row of the whole list, not of the rows read so far.
    if (!list_.fullyFetched()) {
        TWaitCursor wait;
        list_.fetchAll();
    }
    moveTo(grid_.rowCount() - 1);
}

// Returns an empty string for a field this kind does not show.
QString TFrmMessageDetail::shown(const QString& field) const {
    const auto found = boxes_.constFind(field);
    if (found == boxes_.constEnd())
        return {};
    if (const auto* line = qobject_cast<const QLineEdit*>(found->box))
        return line->text();
    return static_cast<const QPlainTextEdit*>(found->box)->toPlainText();
}

// Checks the box's own hidden flag, so it works while the dialog itself is not shown.
bool TFrmMessageDetail::fieldVisible(const QString& field) const {
    const auto found = boxes_.constFind(field);
    return found != boxes_.constEnd() && !found->box->isHidden();
}

void TFrmMessageDetail::showRow() {
    // Returns at once while `setValue` below is marking the row read. Any call that the list's
    // signals make from inside that write therefore does nothing.
    if (changing_)
        return;
    // A stale `row_` (past the end, or now holding another id) is looked up again by `id_`.
    if (row_ >= list_.count() || (row_ >= 0 && list_.id(row_) != id_))
        row_ = id_ < 0 ? -1 : list_.rowOfId(id_);
    const bool any = row_ >= 0;
    for (auto entry = boxes_.begin(); entry != boxes_.end(); ++entry) {
        // A field the list has no column for gets empty text, as do all fields when there is no
        // row.
        const int field = list_.fieldIndex(entry.key());
        const QString text = any && field >= 0 ? list_.displayText(row_, field) : QString();
        if (auto* line = qobject_cast<QLineEdit*>(entry->box))
            line->setText(text);
        else
            static_cast<QPlainTextEdit*>(entry->box)->setPlainText(text);
    }
    // With no row, `folder` is -1. The code treats a TID of 4 as received.
    const int folder = any ? list_.value(row_, QStringLiteral("TID")).toInt() : -1;
    const bool received = folder == 4;
    for (const QString& field : kSendFields) {
        const auto found = boxes_.constFind(field);
        if (found == boxes_.constEnd())
            continue;
        // Send-only fields are hidden for received rows. SendTime is also hidden when TID is 0.
        const bool visible = !received && !(field == QLatin1String("SendTime") && folder == 0);
        found->label->setVisible(visible);
        found->box->setVisible(visible);
    }
    boxes_[QStringLiteral("RevTime")].label->setVisible(received);
    boxes_[QStringLiteral("RevTime")].box->setVisible(received);
    // The contact button needs a row with a positive PID.
    peopleButton_->setEnabled(any && list_.value(row_, QStringLiteral("PID")).toLongLong() > 0);
    if (previewButton_)
        previewButton_->setEnabled(any);
    backButton_->setEnabled(any && TMessageFrame::HasReplyComposer(TMessageKind::Sms));
    backMmsButton_->setEnabled(any && TMessageFrame::HasReplyComposer(TMessageKind::Mms));
    // A received unread row is read once it is shown.
    const int readField = list_.fieldIndex(QStringLiteral("IsRead"));
    // `received` is only true when a row exists, so `row_` is valid here. The row is written only
    // when IsRead is currently false.
    if (received && readField >= 0 && !list_.value(row_, readField).toBool()) {
        const QScopedValueRollback changing(changing_, true);
        list_.setValue(row_, readField, true);
    }
}

void TFrmMessageDetail::BtnPreviewClick() {
    if (row_ < 0)
        return;
    // The list leaves the package out of its columns; read it by the row's id.
    QSqlQuery query(list_.database());
    query.prepare(QStringLiteral("SELECT Content FROM MMS WHERE ID=?"));
    query.addBindValue(id_);
    if (!query.exec())
        ShowInfoAndAbort(QStringLiteral("读取彩信内容失败:") + query.lastError().text());
    if (!query.next() || query.value(0).toByteArray().isEmpty())
        ShowInfoAndAbort(QStringLiteral("彩信内容为空，无法预览"));
    // Each failure above goes through `ShowInfoAndAbort` with its message. The package bytes come
    // from the query's single column.
    PreviewPackage(Global() ? Global()->settings.AppPath : QString(), query.value(0).toByteArray());
}

void TFrmMessageDetail::BtnPeopleClick() {
    if (row_ < 0)
        return;
    const qint64 contact = list_.value(row_, QStringLiteral("PID")).toLongLong();
    if (contact <= 0)
        return;
    // Keeps the row's id, because the contact editor may reread the list.
    const qint64 id = list_.id(row_);
    TMessageFrame::EditContact(this, contact);
    // The row may have moved while the editor was open.
    row_ = list_.rowOfId(id);
    if (row_ < 0)
        return;
    QSqlQuery query(list_.database());
    query.prepare(QStringLiteral("SELECT 1 FROM People WHERE ID=? AND UID=?"));
    query.addBindValue(contact);
    query.addBindValue(AccountUid());
    // Only a query that ran and found no matching contact for this account clears the row's PID to
    // 0. A failed query changes nothing.
    if (query.exec() && !query.next())
        list_.setValue(row_, list_.fieldIndex(QStringLiteral("PID")), 0);
    showRow();
}

// A known contact is replied to by id with no numbers. Without one, the ids are "0" and the row's
// Phone1 is the number. PID 12 gives ids "12" and empty numbers; PID 0 gives ids "0" and the row's
// phone.
void TFrmMessageDetail::reply(TMessageKind composer) {
    if (row_ < 0)
        return;
    const qint64 contact = list_.value(row_, QStringLiteral("PID")).toLongLong();
    const QString ids = QString::number(contact > 0 ? contact : 0);
    const QString numbers = contact > 0 ? QString() : list_.value(row_, QStringLiteral("Phone1")).toString();
    TMessageFrame::OpenReplyComposer(composer, this, numbers, ids);
}

/*
 * Builds the grid frame shared by the modem outbox (SMSW) and inbox (SMSGW). The kind given to the
 * constructor picks the list rules, buttons, columns and row styling. The rules are built once per
 * kind and kept in statics. Their query limits rows to the account and to an optional day range on
 * the creation or fetch time. The constructor lays out and wires the buttons. SetTID sets the
 * account, resets both dates to today and reloads; on its first call it also adds the columns,
 * restores the stored layout and hooks the current-row change.
 */
#include "modem/ui/framemodem.h"

#include "common/prompter.h"
#include "modem/smsworker.h"
#include "sms/ui/framesms.h"

#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>

namespace {

// The modem's outbox or inbox of the account, limited by the day each row
// was made (outbox) or fetched (inbox); it has no navigation nodes.
TListRules ModemRules(TModemList kind) {
    TListRules list;
    const bool outbox = kind == TModemList::Outbox;
    list.name = outbox ? QStringLiteral("TFrameSMSW") : QStringLiteral("TFrameSMSGW");
    list.table = outbox ? QStringLiteral("SMSW") : QStringLiteral("SMSGW");
    const QString timeField = outbox ? QStringLiteral("CREATETIME") : QStringLiteral("GETTIME");
    // The lambda captures the table name and time field by value, so it stays valid after
    // ModemRules returns; its second argument is ignored. Example for the outbox with start S and
    // end E: the condition becomes "UID=? AND CREATETIME>=? AND CREATETIME<date(?,'+1 day')" and
    // the values are uid, S, E.
    list.query = [table = list.table, timeField](const QString& uid, const QString&, const QString& end,
                                                 const QString& start) {
        TListQuery query = TableList(table, QStringLiteral("UID=?"), {uid});
        // An empty start or end leaves that side of the range open, so with both empty every row
        // of the account is listed.
        if (!start.isEmpty()) {
            query.condition += QStringLiteral(" AND ") + timeField + QStringLiteral(">=?");
            query.values << start;
        }
        if (!end.isEmpty()) {
            // Up to the start of the next day: the whole end day is listed.
            query.condition += QStringLiteral(" AND ") + timeField + QStringLiteral("<date(?,'+1 day')");
            query.values << end;
        }
        return query;
    };
    return list;
}

// Both statics are initialised on the first call, whichever kind is asked for. The references
// returned stay valid for the life of the program, and RegisterModemFrames reads each frame's name
// through this same function.
const TListRules& ModemListRules(TModemList kind) {
    static const TListRules outbox = ModemRules(TModemList::Outbox);
    static const TListRules inbox = ModemRules(TModemList::Inbox);
    return kind == TModemList::Outbox ? outbox : inbox;
}

} // namespace

TModemFrame::TModemFrame(TModemList kind, QWidget* parent)
    : TGridFrame(ModemListRules(kind), 0, parent), kind_(kind) {
    addDateFilter(false);
    QPushButton* remove = addButton("BtnDel", QStringLiteral("删除记录"));
    QPushButton* people = addButton("BtnPeople", QStringLiteral("加入到联系人"));
    QPushButton* exporter = addButton("BtnExport", QStringLiteral("导出Excel"));
    addSearchBox(QStringLiteral("姓名/手机/ 拼音首字母"), TSearchHint::PlaceholderOnly, 0);
    addSelectButton(TSelectionMenu::WithoutDate);
    addCountLabel();

    // The label names the time the filter acts on, matching timeField in ModemRules: creation time
    // for the outbox, fetch time for the inbox.
    auto* dateRow = dateFilterRow(kind_ == TModemList::Outbox ? QStringLiteral("生成日期从")
                                                              : QStringLiteral("获取日期从"));
    dateRow->addWidget(remove);
    dateRow->addWidget(people);
    dateRow->addWidget(exporter);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(search_);
    searchRow->addWidget(selectButton_);
    searchRow->addWidget(countLabel_);
    searchRow->addStretch(1);
    // Re-send exists only for the outbox; marking read, the duplicate filter and both replies
    // exist only for the inbox.
    if (kind_ == TModemList::Outbox) {
        QPushButton* send = addButton("BtnSend", QStringLiteral("重发送"));
        searchRow->addWidget(send);
        connect(send, &QPushButton::clicked, this, GuardedAction([this] { BtnSendClick(); }));
    } else {
        QPushButton* read = addButton("BtnRead", QStringLiteral("标记为已读"));
        QPushButton* filter = addButton("BtnF", QStringLiteral("过滤重复号码"));
        QPushButton* back = addButton("BtnBack", QStringLiteral("短信回复"));
        QPushButton* backMms = addButton("BtnBackMMS", QStringLiteral("彩信回复"));
        dateRow->addWidget(filter);
        for (QPushButton* button : {read, back, backMms})
            searchRow->addWidget(button);
        // A reply needs its composer; the MMS one may not be there.
        back->setEnabled(TMessageFrame::HasReplyComposer(TMessageKind::Sms));
        backMms->setEnabled(TMessageFrame::HasReplyComposer(TMessageKind::Mms));
        connect(read, &QPushButton::clicked, this, GuardedAction([this] { BtnReadClick(); }));
        connect(filter, &QPushButton::clicked, this,
                GuardedAction([this] { FilterDuplicateNumbers(*list_, *grid_); }));
        connect(back, &QPushButton::clicked, this, GuardedAction([this] { reply(false); }));
        connect(backMms, &QPushButton::clicked, this, GuardedAction([this] { reply(true); }));
    }
    dateRow->addStretch(1);
    stackRows({dateRow, searchRow});

    // The count is refreshed after deleting because the grid has fewer rows.
    connect(remove, &QPushButton::clicked, this, GuardedAction([this] {
                DeleteSelectedRows(*list_, *grid_, rules().table);
                updateCount();
            }));
    connect(exporter, &QPushButton::clicked, this, GuardedAction([this] {
                ExportGridToExcel(kind_ == TModemList::Outbox ? QStringLiteral("短信猫短信列表")
                                                              : QStringLiteral("短信猫回复短信列表"),
                                  *grid_);
            }));
    connect(people, &QPushButton::clicked, this, GuardedAction([this] { BtnPeopleClick(); }));
    countChanges(TCountTiming::AtOnce);

    if (kind_ == TModemList::Outbox) {
        // A row claimed for sending while no worker runs here was cut off
        // by a crash: whether it went out is not known.
        list_->setDisplayFormat(QStringLiteral("sFlag"), [](const QVariant& value) {
            // The flag is compared trimmed, but any other flag is returned as stored.
            const QString flag = value.toString();
            return flag.trimmed() == kModemSending && !ModemWorkerRunning() ? kModemUnknown : flag;
        });
        // The colour is chosen from the trimmed display text of sFlag. A flag matching none of the
        // four values, or a list without sFlag, keeps the default colour.
        list_->setRowStyler([](const TListModel& list, int row) {
            TRowStyle style;
            const int field = list.fieldIndex(QStringLiteral("sFlag"));
            const QString flag = field >= 0 ? list.displayText(row, field).trimmed() : QString();
            if (flag == QStringLiteral("待发"))
                style.foreground = QColor(Qt::blue);
            else if (flag == kModemSent)
                style.foreground = QColor(0, 128, 0);
            else if (flag == kModemFailed)
                style.foreground = QColor(Qt::red);
            else if (flag == kModemUnknown)
                style.foreground = QColor(204, 102, 0);
            return style;
        });
    } else {
        list_->setRowStyler([](const TListModel& list, int row) {
            TRowStyle style;
            const int field = list.fieldIndex(QStringLiteral("IsRead"));
            // A row is bold while IsRead is false; a list without an IsRead field shows nothing
            // bold.
            style.bold = field >= 0 && !list.value(row, field).toBool();
            return style;
        });
    }
}

// Clears the grid, then adds the fixed columns of the kind, then adds the editable, unsortable
// IsSelect tick column last. SetTID calls it once, before RestoreGridLayout, so the stored layout
// is applied to exactly these columns.
void TModemFrame::buildColumns() {
    grid_->clearColumns();
    struct TColumn {
        const char* field;
        const char* caption;
        int width;
    };
    const std::vector<TColumn> outbox = {{"ID", "序号", 50},
                                         {"PHONE1", "号码", 110},
                                         {"Content", "内容", 220},
                                         {"CREATETIME", "生成时间", 130},
                                         {"DELAYTIME", "定时时间", 130},
                                         {"SENDTIME", "发送时间", 130},
                                         {"sFlag", "标志", 50},
                                         {"Status", "状态", 140},
                                         {"PeopleName", "用户", 70}};
    const std::vector<TColumn> inbox = {{"ID", "序号", 50},           {"PHONE1", "号码", 110},
                                        {"Content", "内容", 220},     {"SENDTIME", "回复时间", 130},
                                        {"GETTIME", "获取时间", 130}, {"PeopleName", "用户", 70},
                                        {"IsRead", "已读", 40}};
    for (const TColumn& c : kind_ == TModemList::Outbox ? outbox : inbox) {
        TGridColumn column;
        // Field names are plain ASCII, so Latin-1 is enough; captions are Chinese text held as
        // UTF-8 bytes and must be decoded with fromUtf8.
        column.field = QLatin1String(c.field);
        column.caption = QString::fromUtf8(c.caption);
        column.width = c.width;
        grid_->addColumn(column);
    }
    TGridColumn tick;
    tick.field = QStringLiteral("IsSelect");
    tick.caption = QStringLiteral("选择");
    tick.editable = true;
    tick.sortable = false;
    tick.width = 40;
    grid_->addColumn(tick);
}

// first is read before tid_ changes; a blank id is stored as "-1". Each call resets both dates to
// today, so the list shows only today's rows until the user widens the range. The data reloads
// before the columns exist on the first call.
void TModemFrame::SetTID(const QString& id, const QString&) {
    const bool first = tid_.isEmpty();
    tid_ = id.trimmed().isEmpty() ? QStringLiteral("-1") : id.trimmed();
    startDate_->setDate(QDate::currentDate());
    endDate_->setDate(QDate::currentDate());
    BtnRefreshClick();
    if (first) {
        buildColumns();
        SyncFieldLabels(*list_, *grid_);
        RestoreGridLayout(*grid_, layoutKey(), rules().storedHides);
        // This is connected only once, inside the first-call branch; a later SetTID adds no second
        // handler.
        connect(grid_->view()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                GuardedAction([this] { View1SelectionChanged(); }));
    }
    updateCount();
}

// The search text is cleared first so that the reopened list is not filtered by stale input.
void TModemFrame::BtnRefreshClick() {
    search_->clear();
    reopenNode();
    updateCount();
}

// Walks the grid's rows in display order and maps each to its model row, giving indices that
// list_->id and list_->value expect.
std::vector<int> TModemFrame::tickedRows() const {
    std::vector<int> rows;
    for (int row = 0; row < grid_->rowCount(); ++row) {
        const int source = grid_->sourceRow(row);
        if (list_->isSelected(source))
            rows.push_back(source);
    }
    return rows;
}

// postEdits makes a tick still being edited count. Every ticked row gets sFlag set to kModemDraft.
// When a transaction could be opened, any failed update or commit rolls back all of them and the
// error is rethrown. Without a transaction, updates already executed stay.
void TModemFrame::BtnSendClick() {
    grid_->postEdits();
    if (IsDataSetEmpty(*list_))
        return;
    if (AskOkCancel(QStringLiteral("你将要发送选中的记录,不管是否发送成功都将重新发送,是否继续?")) !=
        TAnswer::Ok)
        return;
    // The refresh reloads the rows, so the current id is kept and restored afterwards.
    const qint64 current = grid_->currentId();
    QSqlDatabase db = list_->database();
    const bool inTransaction = db.transaction();
    try {
        for (int row : tickedRows()) {
            QSqlQuery update(db);
            update.prepare(QStringLiteral("UPDATE SMSW SET sFlag=? WHERE ID=?"));
            update.addBindValue(kModemDraft);
            update.addBindValue(list_->id(row));
            if (!update.exec())
                throw TListError(QStringLiteral("保存修改失败"));
        }
        if (inTransaction && !db.commit())
            throw TListError(QStringLiteral("保存修改失败"));
    } catch (...) {
        if (inTransaction)
            db.rollback();
        throw;
    }
    BtnRefreshClick();
    grid_->setCurrentId(current);
}

// Returns quietly when the list has no IsRead field. Only ticked rows that are still unread are
// written, and the current row is put back afterwards.
void TModemFrame::BtnReadClick() {
    grid_->postEdits();
    const int readField = list_->fieldIndex(QStringLiteral("IsRead"));
    if (readField < 0 || IsDataSetEmpty(*list_))
        return;
    const qint64 current = grid_->currentId();
    for (int row : tickedRows())
        if (!list_->value(row, readField).toBool())
            list_->setValue(row, readField, true);
    grid_->setCurrentId(current);
}

// Only the inbox marks a row read when it becomes current; markingRead_ is handed over by
// reference.
void TModemFrame::View1SelectionChanged() {
    if (kind_ == TModemList::Inbox)
        MarkCurrentRowRead(*this, markingRead_, [](int) { return true; });
}

// Passes PID and PHONE1 of the ticked rows to ReplyToRows, together with the text to show when
// none is ticked.
void TModemFrame::reply(bool mms) {
    grid_->postEdits();
    if (IsDataSetEmpty(*list_))
        return;
    ReplyToRows(*this, mms ? TMessageKind::Mms : TMessageKind::Sms,
                TickedRecords(*list_, *grid_, {QStringLiteral("PID"), QStringLiteral("PHONE1")}),
                QStringLiteral("没有选中短信"));
}

void TModemFrame::BtnPeopleClick() {
    AddTickedNumbersToGroup(*this);
}

// Each factory is registered under its rule name, so the registry builds the matching subclass.
void RegisterModemFrames() {
    TFrameRegistry::instance().add(ModemListRules(TModemList::Outbox).name,
                                   [](QWidget* parent) { return new TFrameSMSW(parent); });
    TFrameRegistry::instance().add(ModemListRules(TModemList::Inbox).name,
                                   [](QWidget* parent) { return new TFrameSMSGW(parent); });
}

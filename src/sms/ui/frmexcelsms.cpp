/*
 * Import dialog that loads the first sheet of a workbook into a preview grid and lets the operator
 * map the number, content, extension code and time columns. sendClick reads the account's contacts
 * for the names, filters the rows, counts the billing and appends the rows inside a draft-writing
 * scope. It then sends them, leaves them saved, or reports the modem rows saved. While a send
 * runs, done turns a close into a stop request, and the exit button's caption follows the active
 * send.
 */
#include "sms/ui/frmexcelsms.h"

#include "common/activesend.h"
#include "common/errors.h"
#include "common/prompter.h"
#include "common/sheetmodel.h"
#include "common/text.h"
#include "common/ui/named.h"
#include "db/dm.h"
#include "rules/msgrules.h"
#include "session/global.h"
#include "sms/sendservice.h"
#include "sms/ui/frmtime.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// A send time as the rows store it, from any date-time text the check accepts.
QString StoredTime(const QString& text) {
    // The database form is tried first, then the slash, dash and dot forms with and without
    // seconds or time, then eight compact digits. Text that matches none of them is returned
    // unchanged.
    const QDateTime at = FromDbDateTime(text);
    if (at.isValid())
        return ToDbDateTime(at);
    for (const char* format :
         {"yyyy/M/d H:m:s", "yyyy/M/d H:m", "yyyy-M-d H:m:s", "yyyy-M-d H:m", "yyyy.M.d H:m:s",
          "yyyy.M.d H:m", "yyyy/M/d", "yyyy-M-d", "yyyy.M.d", "yyyyMMdd"}) {
        const QDateTime parsed = QDateTime::fromString(text, QLatin1String(format));
        if (parsed.isValid())
            return ToDbDateTime(parsed);
    }
    return text;
}

// The id and name of the first contact found for a number.
struct TContactHit {
    QString id;
    QString name;
};

} // namespace

TFrmExcelSMS::TFrmExcelSMS(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmExcelSMS"));
    setWindowTitle(QStringLiteral("导入Excel"));
    sourceButton_ = Named(new QPushButton(QStringLiteral("选择资料来源"), this), "BtnSource");
    numberBox_ = Named(new QComboBox(this), "ComboBox1");
    contentBox_ = Named(new QComboBox(this), "ComboBox2");
    extCodeBox_ = Named(new QComboBox(this), "ComboBox3");
    timeBox_ = Named(new QComboBox(this), "ComboBox4");
    exitButton_ = Named(new QPushButton(QStringLiteral("退出"), this), "BtnExit");
    sendBar_ = new QWidget(this);
    signature_ = Named(new QLineEdit(sendBar_), "Edit1");
    signature_->setReadOnly(true);
    sendButton_ = Named(new QPushButton(QStringLiteral("立即发送"), sendBar_), "BtnSend");
    delayButton_ = Named(new QPushButton(QStringLiteral("定时发送"), sendBar_), "BtnSendDelay");
    draftButton_ = Named(new QPushButton(QStringLiteral("存为草稿"), sendBar_), "BtnSendDraft");
    filterCheck_ = Named(new QCheckBox(QStringLiteral("过滤重复号码"), sendBar_), "CheckBox2");
    filterCheck_->setChecked(true);
    info_ = Named(new QLabel(QStringLiteral("共0条记录"), sendBar_), "LINFO");
    modemCheck_ = Named(new QCheckBox(QStringLiteral("使用短信猫"), sendBar_), "UseWaveCom");
    preview_ = new TSheetModel(this);
    grid_ = Named(new QTableView(this), "DBGrid1");
    grid_->setModel(preview_);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->horizontalHeader()->setDefaultSectionSize(200);

    auto* top = new QHBoxLayout;
    top->addWidget(sourceButton_);
    for (auto [caption, box] : {std::pair{"手机号码列", numberBox_}, std::pair{"内容列", contentBox_},
                                std::pair{"扩展码列", extCodeBox_}, std::pair{"定时时间列", timeBox_}}) {
        top->addWidget(new QLabel(QString::fromUtf8(caption), this));
        top->addWidget(box);
        box->setMinimumWidth(90);
    }
    top->addStretch(1);
    top->addWidget(exitButton_);
    auto* bar = new QHBoxLayout(sendBar_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(new QLabel(QStringLiteral("企业签名"), sendBar_));
    bar->addWidget(signature_);
    bar->addWidget(sendButton_);
    bar->addWidget(delayButton_);
    bar->addWidget(draftButton_);
    bar->addWidget(filterCheck_);
    bar->addWidget(info_);
    bar->addWidget(modemCheck_);
    bar->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(sendBar_);
    layout->addWidget(grid_, 1);
    resize(812, 502);

    // The signature is shown in brackets only when billing turns it on and gives one. The modem
    // box shows only for PTYPE 1.
    const TGlobal* global = Global();
    if (global && global->billing.IsQm && !global->billing.Qm.isEmpty())
        signature_->setText(u'[' + global->billing.Qm + u']');
    modemCheck_->setVisible(global && global->settings.PTYPE == 1);
    // Nothing can be sent before a source is loaded.
    enableSendBar(false);

    connect(sourceButton_, &QPushButton::clicked, this, GuardedAction([this] { chooseSource(); }));
    connect(sendButton_, &QPushButton::clicked, this,
            GuardedAction([this] { sendClick(TExcelSendAction::Now); }));
    connect(delayButton_, &QPushButton::clicked, this,
            GuardedAction([this] { sendClick(TExcelSendAction::Timed); }));
    connect(draftButton_, &QPushButton::clicked, this,
            GuardedAction([this] { sendClick(TExcelSendAction::Draft); }));
    connect(exitButton_, &QPushButton::clicked, this, &QDialog::reject);
    // While its send runs 退出 stops the send.
    connect(&TActiveSend::instance(), &TActiveSend::runningChanged, this, [this](bool running) {
        exitButton_->setText(running ? QStringLiteral("停止发送") : QStringLiteral("退出"));
    });
}

TFrmExcelSMS::~TFrmExcelSMS() = default;

void TFrmExcelSMS::done(int result) {
    // 退出 during a send stops it after the batch under way; the window stays until it has ended.
    if (TActiveSend::instance().running()) {
        TActiveSend::instance().requestStop();
        return;
    }
    QDialog::done(result);
}

void TFrmExcelSMS::enableSendBar(bool enabled) {
    sendBar_->setEnabled(enabled);
    // For a trial session, or when there is no global state, immediate and timed send stay off
    // even when the bar is on; 存为草稿 stays usable.
    const bool guest = !Global() || Global()->session.IsTry;
    sendButton_->setEnabled(!guest);
    delayButton_->setEnabled(!guest);
}

// Resets the boxes, preview, table and workbook, so a failed load leaves nothing from the previous
// file.
void TFrmExcelSMS::clearSource() {
    for (QComboBox* box : {numberBox_, contentBox_, extCodeBox_, timeBox_})
        box->clear();
    enableSendBar(false);
    info_->clear();
    table_ = TSheetTable();
    preview_->clear();
    workbook_.close();
}

void TFrmExcelSMS::chooseSource() {
    const QString file = Prompter().openFileName(QStringLiteral("选择资料来源"), QString(),
                                                 QStringLiteral("Excel文件 (*.xls *.xlsx)"));
    if (!file.isEmpty())
        loadFile(file);
}

// Only sheet 0 is read. The number box defaults to the first column and the content box to the
// second. The extension code and time boxes default to the kNone entry added last, which means the
// column is not used.
bool TFrmExcelSMS::loadFile(const QString& file) {
    clearSource();
    QString error;
    {
        TWaitCursor wait;
        if (!workbook_.open(file, &error)) {
            ShowInfo(error);
            return false;
        }
    }
    if (workbook_.sheetNames().isEmpty()) {
        workbook_.close();
        ShowInfo(QStringLiteral("没有数据"));
        return false;
    }
    {
        TWaitCursor wait;
        if (!workbook_.readTable(0, &table_, &error)) {
            ShowInfo(QStringLiteral("不能打开文件:") + error);
            return false;
        }
    }
    std::vector<QStringList> rows;
    rows.reserve(table_.rows.size());
    for (const TSheetRow& row : table_.rows)
        rows.push_back(row.cells);
    preview_->setTable(table_.columns, std::move(rows));
    for (int column = 0; column < preview_->columnCount(); ++column)
        grid_->setColumnWidth(column, 200);
    for (QComboBox* box : {numberBox_, contentBox_, extCodeBox_, timeBox_})
        box->addItems(table_.columns);
    extCodeBox_->addItem(kNone);
    timeBox_->addItem(kNone);
    numberBox_->setCurrentIndex(table_.columns.isEmpty() ? -1 : 0);
    contentBox_->setCurrentIndex(table_.columns.size() >= 2 ? 1 : -1);
    extCodeBox_->setCurrentIndex(extCodeBox_->count() - 1);
    timeBox_->setCurrentIndex(timeBox_->count() - 1);
    enableSendBar(true);
    info_->setText(QStringLiteral("共有[") + QString::number(table_.rows.size()) + QStringLiteral("]条记录"));
    return true;
}

void TFrmExcelSMS::sendClick(TExcelSendAction action) {
    // Reset first, so a click that stops early leaves zero written.
    written_ = 0;
    const int numberColumn = numberBox_->currentIndex();
    const int contentColumn = contentBox_->currentIndex();
    if (numberColumn < 0)
        ShowInfoAndAbort(QStringLiteral("请选择号码列"));
    if (contentColumn < 0)
        ShowInfoAndAbort(QStringLiteral("请选择内容列"));
    // The modem is used only when its box is both shown and ticked.
    const bool modem = modemCheck_->isVisible() && modemCheck_->isChecked();
    QString delayText;
    // One send at a time; the buttons stay off until this one has ended.
    RefuseWhileSending();
    sendBar_->setEnabled(false);
    sourceButton_->setEnabled(false);
    // The guard turns the source button and send bar back on at every exit, including the early
    // returns and the prompts that stop the click.
    const auto barBack = qScopeGuard([this] {
        sourceButton_->setEnabled(true);
        enableSendBar(true);
    });
    if (action == TExcelSendAction::Timed && !AskSendTime(this, &delayText))
        return;
    // With the modem ticked, 存为草稿 returns before any row is read or written.
    if (action == TExcelSendAction::Draft && modem)
        return;
    if (!DM() || !DM()->IsOpen())
        ShowInfoAndAbort(QStringLiteral("数据库没有打开"));
    // kNone maps to -1. Because kNone comes after the columns, a real entry's index is also its
    // table column index.
    const int extCodeColumn = extCodeBox_->currentText() == kNone ? -1 : extCodeBox_->currentIndex();
    const int timeColumn = timeBox_->currentText() == kNone ? -1 : timeBox_->currentIndex();

    TSendRows rows(modem ? TSendTable::Modem : TSendTable::Sms);
    int billed = 0;
    int billedLong = 0;
    {
        TWaitCursor wait;
        // The account's contacts by number, for the names of the rows.
        QHash<QString, TContactHit> contacts;
        {
            QSqlQuery lookup(DM()->Conn());
            lookup.prepare(
                QStringLiteral("SELECT ID, PeopleName, Phone1 FROM People WHERE UID=? ORDER BY ID"));
            lookup.addBindValue(Global()->session.UID);
            if (!lookup.exec())
                throw TTextError(QStringLiteral("读取联系人失败:") + lookup.lastError().text());
            while (lookup.next()) {
                const QString phone = lookup.value(2).toString();
                // Only the first contact per number is kept; with ORDER BY ID that is the one with
                // the lowest id.
                if (!contacts.contains(phone))
                    contacts.insert(phone, {lookup.value(0).toString(), lookup.value(1).toString()});
            }
        }
        QSet<QString> used;
        const int total = static_cast<int>(table_.rows.size());
        std::unique_ptr<TSendProgress> progress;
        if (SendProgressFactory())
            progress = SendProgressFactory()();
        if (progress)
            progress->start(total);
        const QString pattern =
            QStringLiteral("共[") + QString::number(total) + QStringLiteral("]条，正处理[%1]条");
        TDraftWriting writing;
        for (int row = 0; row < total; ++row) {
            const QString number = table_.cell(static_cast<size_t>(row), numberColumn).trimmed();
            const QString content = table_.cell(static_cast<size_t>(row), contentColumn).trimmed();
            // A row is taken when its number passes IsPhoneNumber and its content is not empty,
            // and, with filtering on, when its number was not taken before. Only taken numbers
            // enter used, so a rejected row does not block a later row with the same number.
            const bool take = IsPhoneNumber(number) &&
                              !(filterCheck_->isChecked() && used.contains(number)) && !content.isEmpty();
            if (take) {
                QString extCode;
                if (extCodeColumn >= 0) {
                    extCode = table_.cell(static_cast<size_t>(row), extCodeColumn).trimmed();
                    // A non-integer extension code is dropped and the row is still taken.
                    if (!IsValueOfKind(extCode, TValueKind::Integer))
                        extCode.clear();
                }
                QString sendTime = delayText;
                // With a time column, the row's own time replaces the dialog's delay. A time that
                // is not a valid date-time leaves it empty.
                if (timeColumn >= 0) {
                    sendTime = table_.cell(static_cast<size_t>(row), timeColumn).trimmed();
                    sendTime =
                        IsValueOfKind(sendTime, TValueKind::DateTime) ? StoredTime(sendTime) : QString();
                }
                used.insert(number);
                // The table's own text, before the billing counts are made.
                const QString text = ReplacePersonalFields(
                    table_.cell(static_cast<size_t>(row), contentColumn), number, QString());
                // A number with no contact gets id "0" and an empty name.
                const TContactHit contact = contacts.value(number, {QStringLiteral("0"), QString()});
                if (modem) {
                    AppendModemRow(rows, text, sendTime);
                    FinishModemRow(rows, number, contact.name, contact.id);
                } else {
                    // What the provider bills, with the signature it adds.
                    const int length = static_cast<int>(BilledSmsText(text).size());
                    const bool mobile = IsMobileNumber(number);
                    // The part counts depend on the billed length and on whether the number is
                    // mobile. The totals add up across rows for the confirmation question.
                    const int parts = CountBilledSms(length, mobile);
                    billed += parts;
                    billedLong += CountLongSmsParts(length, mobile);
                    AppendSmsRow(rows, text, sendTime, extCode);
                    FinishSmsRow(rows, 1, parts, contact.id, contact.name, number);
                }
            }
            if (progress) {
                progress->Process(row + 1, pattern.arg(row + 1));
                // A cancel from the progress stops after the current row; the rows already
                // appended stay in rows and are counted.
                if (progress->cancelled())
                    break;
            }
            // Events are processed every 200 rows, starting at row 0, so the window repaints and a
            // cancel can reach the progress.
            if (row % 200 == 0)
                QCoreApplication::processEvents();
        }
        // commit is reached only after the loop, not when the contact query throws.
        writing.commit();
    }
    written_ = rows.count();

    if (modem) {
        ShowInfo(QStringLiteral("共保存[") + QString::number(written_) +
                 QStringLiteral("]个手机号码,请开启短信猫发送"));
        return;
    }
    // A draft skips the question, and a cancelled question falls through to the saved message, so
    // the rows stay unsent either way.
    if (action != TExcelSendAction::Draft) {
        const QString question = QStringLiteral("共发送[") + QString::number(written_) +
                                 QStringLiteral("]个手机号码,计费条数[") + QString::number(billed) +
                                 QStringLiteral("],长短信计费条数[") + QString::number(billedLong) +
                                 QStringLiteral("]\r\n点确定发送，取消存为草稿");
        if (AskOkCancel(question) == TAnswer::Ok) {
            // The send service reports what was sent, failed and not attempted.
            SendSmsBatches(rows);
            // Brings the dialog back to the front once the batches return.
            raise();
            activateWindow();
            return;
        }
    }
    ShowInfo(QStringLiteral("成功保存") + QString::number(written_) + QStringLiteral("条记录"));
}

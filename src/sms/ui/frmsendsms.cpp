/*
 * Runs the SMS composer dialog: it lays out recipients, content tools and send buttons, preloads
 * them by mode, and keeps a live count of billed parts. A send goes through BtnSendClick, which
 * locks the send buttons and restores the panel afterwards, into sendNow. sendNow validates the
 * input, writes every row as a draft inside one TDraftWriting, and asks the operator to confirm.
 * It then checks the balance, the keywords and the review count on the server, and hands the rows
 * to SendSmsBatches. keptContent_ records the last content written to rows, so done() asks before
 * dropping other text. done() also turns closing into a stop request while TActiveSend runs.
 */
#include "sms/ui/frmsendsms.h"

#include "common/activesend.h"
#include "common/files.h"
#include "common/prompter.h"
#include "common/text.h"
#include "common/ui/named.h"
#include "db/dm.h"
#include "lists/modelops.h"
#include "remote/remotecall.h"
#include "rules/balance.h"
#include "rules/msgrules.h"
#include "session/global.h"
#include "sms/sendservice.h"
#include "sms/ui/frmprocess.h"
#include "sms/ui/frmselsmsletter.h"
#include "sms/ui/frmtime.h"
#include "sms/ui/recipients.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Every use of session data goes through here, so a missing login surfaces as a TTextError instead
// of a null dereference.
TGlobal& Session() {
    TGlobal* global = Global();
    if (!global)
        throw TTextError(QStringLiteral("没有登录"));
    return *global;
}

// The content box: Ctrl+A selects all.
class TContentMemo : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    // Select-all is handled before the base class sees the key.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::SelectAll)) {
            selectAll();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
};

// Contact id and name of a number, as the address book has them.
struct TContactOfNumber {
    // "0" stands for a number with no contact; a missing hash lookup yields exactly this default.
    QString id = QStringLiteral("0");
    QString name;
};

// The account's contacts by number (the first contact of a number wins).
QHash<QString, TContactOfNumber> ContactsByNumber() {
    // Forward-only is enough because the rows are read once. Ordering by ID makes the lowest ID
    // the contact a number maps to. Numbers are trimmed before they are used as keys, and empty
    // ones are skipped.
    QSqlQuery query(DM()->Conn());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT ID, PeopleName, Phone1 FROM People WHERE UID=? ORDER BY ID"));
    query.addBindValue(Session().session.UID);
    if (!query.exec())
        throw TTextError(QStringLiteral("读取联系人失败:") + query.lastError().text());
    QHash<QString, TContactOfNumber> contacts;
    while (query.next()) {
        const QString number = query.value(2).toString().trimmed();
        if (!number.isEmpty() && !contacts.contains(number))
            contacts.insert(number, {query.value(0).toString(), query.value(1).toString()});
    }
    return contacts;
}

// Progress of a long loop over recipients, when the windows installed one.
class TLoopProgress {
public:
    // A progress window is made only when a factory is installed and there is at least one step;
    // otherwise step does nothing. The pattern keeps a literal %1 for the position, so
    // "号码共[3]条，正处理[%1]条" becomes "号码共[3]条，正处理[2]条" on step(2).
    TLoopProgress(int maximum, QString pattern) : pattern_(std::move(pattern)) {
        if (const TSendProgressFactory& factory = SendProgressFactory(); factory && maximum > 0)
            progress_ = factory();
        if (progress_)
            progress_->start(maximum);
    }
    // The window repaints itself; no events run while the drafts are written
    // in their one transaction.
    void step(int position) {
        if (progress_)
            progress_->Process(position, pattern_.arg(position));
    }

private:
    QString pattern_;
    std::unique_ptr<TSendProgress> progress_;
};

// The text of the current balance for the tip: the number or "查询失败".
QString ReadBalance() {
    // A TSilentAbort from the remote call and a null answer both end as "查询失败". Other exceptions
    // pass to the caller.
    QVariant answer;
    try {
        answer = RemoteGetValue(QStringLiteral("SELECT TOP 1 Balance From Account WHERE CorpID=") +
                                SqlStr(Session().session.UID));
    } catch (const TSilentAbort&) {
        answer = QVariant();
    }
    return answer.isNull() ? QStringLiteral("查询失败") : answer.toString();
}

} // namespace

TFrmSendSMS::TFrmSendSMS(QWidget* owner, const QString& text, TSmsComposerMode mode, const QString& ids)
    : QDialog(owner) {
    setWindowTitle(QStringLiteral("发送短信"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    resize(900, 640);
    // Throws before any widget is built when nobody is logged in.
    const TGlobal& global = Session();

    tip_ = Named(new QLabel(this), "Ltip");
    tip_->setAlignment(Qt::AlignCenter);
    tip_->setStyleSheet(QStringLiteral("QLabel { color: #d00000; }"));
    recipients_ = Named(new TRecipientPanel(this), "Recipients");

    auto* contentBox = Named(new QGroupBox(QStringLiteral("短信内容"), this), "GroupBox2");
    const auto button = [this](const char* name, const QString& caption) {
        auto* made = Named(new QPushButton(caption, this), name);
        made->setAutoDefault(false);
        return made;
    };
    auto* letterButton = button("BtnLetter", QStringLiteral("短语库选取"));
    auto* loadButton = button("Button1", QStringLiteral("从文件读入内容"));
    auto* saveFileButton = button("Button2", QStringLiteral("保存内容到文件"));
    auto* insertLabel = Named(new QLabel(QStringLiteral("插入"), this), "Label2");
    fields_ = Named(new QComboBox(this), "ComboBox1");
    auto* saveButton = button("BtnSave", QStringLiteral("存入短语库"));
    auto* clearButton = button("BtnClear", QStringLiteral("清除内容"));
    counter_ = Named(new QLabel(QStringLiteral("短信内容"), this), "LINFO");
    content_ = Named(new TContentMemo(contentBox), "Memo2");

    auto* signatureLabel = Named(new QLabel(QStringLiteral("企业签名"), this), "Label1");
    signature_ = Named(new QLineEdit(this), "Edit1");
    signature_->setReadOnly(true);
    modem_ = Named(new QCheckBox(QStringLiteral("使用短信猫"), this), "UseWaveCom");
    auto* extLabel = Named(new QLabel(QStringLiteral("扩展号"), this), "Label5");
    extCode_ = Named(new QLineEdit(this), "EEXTCODE");
    auto* extHint =
        Named(new QLabel(QStringLiteral("提供商需要支持才能使用扩展号，请联系客服"), this), "Label6");
    // The extension code widgets are never shown or enabled in this dialog, so the operator cannot
    // type a code here.
    for (QWidget* hidden :
         {static_cast<QWidget*>(extLabel), static_cast<QWidget*>(extCode_), static_cast<QWidget*>(extHint)}) {
        hidden->setVisible(false);
        hidden->setEnabled(false);
    }
    sendButton_ = button("BtnSend", QStringLiteral("立即发送"));
    sendButton_->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    timedButton_ = button("BtnSendDelay", QStringLiteral("定时发送"));
    timedButton_->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    draftButton_ = button("BtnSendDraft", QStringLiteral("存为草稿"));
    auto* closeButton = button("BtnClose", QStringLiteral("关闭"));

    auto* contentTools = new QHBoxLayout;
    for (QWidget* widget : {static_cast<QWidget*>(letterButton), static_cast<QWidget*>(loadButton),
                            static_cast<QWidget*>(saveFileButton), static_cast<QWidget*>(insertLabel),
                            static_cast<QWidget*>(fields_), static_cast<QWidget*>(saveButton),
                            static_cast<QWidget*>(clearButton)})
        contentTools->addWidget(widget);
    contentTools->addStretch(1);
    auto* contentLayout = new QVBoxLayout(contentBox);
    contentLayout->addLayout(contentTools);
    contentLayout->addWidget(counter_);
    contentLayout->addWidget(content_, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(signatureLabel);
    bottom->addWidget(signature_);
    bottom->addWidget(modem_);
    bottom->addWidget(extLabel);
    bottom->addWidget(extCode_);
    bottom->addWidget(extHint);
    bottom->addStretch(1);
    for (QPushButton* widget : {sendButton_, timedButton_, draftButton_, closeButton})
        bottom->addWidget(widget);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tip_);
    layout->addWidget(recipients_, 3);
    layout->addWidget(contentBox, 2);
    layout->addLayout(bottom);

    // What the mode preloads.
    switch (mode) {
    case TSmsComposerMode::Group: {
        bool number = false;
        // For example, ids " 12 " parses to 12 and unticks the contacts outside group 12. "-1",
        // "0" or text that is not a number leave the ticks as they are. Either way the ticked
        // contacts are then shown.
        const qint64 group = ids.trimmed().toLongLong(&number);
        if (number && group != -1 && group != 0)
            TRecipientPanel::UntickOutsideGroup(group);
        recipients_->showTickedContacts();
        break;
    }
    case TSmsComposerMode::Contacts: {
        QList<qint64> contacts;
        // Empty parts are dropped and parts that do not parse are skipped: "0,15, x,,22" gives ids
        // 0, 15 and 22.
        for (const QString& part : ids.split(u',', Qt::SkipEmptyParts)) {
            bool number = false;
            const qint64 id = part.trimmed().toLongLong(&number);
            if (number)
                contacts << id;
        }
        recipients_->showContacts(contacts);
        recipients_->setNumbersText(text);
        break;
    }
    case TSmsComposerMode::Phrase:
        recipients_->showNoContacts();
        content_->setPlainText(text);
        break;
    case TSmsComposerMode::Numbers:
        recipients_->showNoContacts();
        recipients_->setNumbersText(text);
        break;
    }

    // What the caller passed (a phrase) is nothing the operator could lose.
    keptContent_ = content_->toPlainText();
    // Whether the signature goes out is said in the box, not left to guess.
    if (const QString signature = ProviderSignature(); !signature.isEmpty()) {
        signature_->setText(signature + QStringLiteral(" 发送时自动加在末尾,计入计费字数"));
    } else if (!global.billing.Qm.trimmed().isEmpty()) {
        // With no provider signature but a Qm value, the box says the signature is not added. With
        // neither, the box stays empty.
        signature_->setText(u'[' + global.billing.Qm + QStringLiteral("] 不会自动加上,需要时请写在内容末尾"));
    }
    signature_->setCursorPosition(0);
    signature_->setToolTip(signature_->text());
    // The modem box appears only for PTYPE 1, and sendNow also requires PTYPE 1 before it honours
    // the check.
    modem_->setVisible(global.settings.PTYPE == 1);
    // A trial session can still save drafts. Only immediate and timed sending are off, and the
    // balance is not queried.
    sendButton_->setEnabled(!global.session.IsTry);
    timedButton_->setEnabled(!global.session.IsTry);
    {
        // Blocked so that filling the combo emits no signals.
        QSignalBlocker quiet(fields_);
        FillPersonalFieldCombo(fields_);
    }
    updateCounter();
    if (!global.session.IsTry)
        showBalance();

    connect(content_, &QPlainTextEdit::textChanged, this, [this] { updateCounter(); });
    connect(fields_, &QComboBox::activated, this,
            GuardedAction([this] { ComboBox1Change(fields_->currentIndex()); }));
    connect(letterButton, &QPushButton::clicked, this, GuardedAction([this] { BtnLetterClick(); }));
    connect(loadButton, &QPushButton::clicked, this, GuardedAction([this] { Button1Click(); }));
    connect(saveFileButton, &QPushButton::clicked, this, GuardedAction([this] { Button2Click(); }));
    connect(saveButton, &QPushButton::clicked, this, GuardedAction([this] { BtnSaveClick(); }));
    connect(clearButton, &QPushButton::clicked, content_, &QPlainTextEdit::clear);
    connect(sendButton_, &QPushButton::clicked, this,
            GuardedAction([this] { BtnSendClick(TSendAction::Now); }));
    connect(timedButton_, &QPushButton::clicked, this,
            GuardedAction([this] { BtnSendClick(TSendAction::Timed); }));
    connect(draftButton_, &QPushButton::clicked, this,
            GuardedAction([this] { BtnSendClick(TSendAction::Draft); }));
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    // While its send runs the composer only takes the stop: 关闭 says so.
    connect(&TActiveSend::instance(), &TActiveSend::runningChanged, this,
            [this, closeButton, contentBox](bool running) {
                // While a send runs, the recipients and the content cannot change. The same signal
                // restores them and the close caption when the send ends.
                recipients_->setEnabled(!running);
                contentBox->setEnabled(!running);
                closeButton->setText(running ? QStringLiteral("停止发送") : QStringLiteral("关闭"));
            });
}

TFrmSendSMS::~TFrmSendSMS() = default;

void TFrmSendSMS::done(int result) {
    // Escape and 关闭 during a send stop it after the batch under way; the
    // dialog stays until the send has ended.
    if (TActiveSend::instance().running()) {
        TActiveSend::instance().requestStop();
        return;
    }
    // The content is compared untrimmed with keptContent_. Any edit made after the last write,
    // even whitespace, triggers the question unless the box is blank.
    const QString content = content_->toPlainText();
    if (!content.trimmed().isEmpty() && content != keptContent_ &&
        AskOkCancel(QStringLiteral("短信内容还没有发送或保存,确定关闭吗?")) != TAnswer::Ok)
        return;
    // After any send or draft, the open SMS list frame is refreshed so it shows the new rows.
    if (isSend_)
        RefreshOpenFrame(TFrameKind::SmsList);
    QDialog::done(result);
}

void TFrmSendSMS::showBalance() {
    // MAXNO is the same per-batch limit that sendNow enforces.
    tip_->setText(QStringLiteral("特别提醒，大量发送前请先单条测试(现在短信剩余%1条),每批最多(%2)条")
                      .arg(ReadBalance())
                      .arg(Session().billing.MAXNO));
}

void TFrmSendSMS::updateCounter() {
    // The parts the provider bills, with the signature it adds.
    const QString text = content_->toPlainText();
    const int length = static_cast<int>(text.size());
    // BilledSmsText can add characters, so billed can exceed length. For example, if it returns 16
    // characters for 10 typed ones, the label reads "短信内容:10字符(加企业签名共16字符)" and the parts are
    // counted from 16. An empty box shows 0 parts for both number kinds.
    const int billed = static_cast<int>(BilledSmsText(text).size());
    counter_->setText(
        QStringLiteral("短信内容:") + QString::number(length) + QStringLiteral("字符") +
        (billed != length && length > 0 ? QStringLiteral("(加企业签名共%1字符)").arg(billed) : QString()) +
        QStringLiteral(",手机将分为") + QString::number(length > 0 ? CountBilledSms(billed, true) : 0) +
        QStringLiteral("条,小灵通分为") + QString::number(length > 0 ? CountBilledSms(billed, false) : 0) +
        QStringLiteral("条"));
}

void TFrmSendSMS::ComboBox1Change(int index) {
    // Index 0 and no selection insert nothing. Any other entry is inserted at the cursor as
    // written.
    if (index <= 0)
        return;
    content_->insertPlainText(fields_->itemText(index));
    content_->moveCursor(QTextCursor::End);
    content_->setFocus();
}

void TFrmSendSMS::BtnSaveClick() {
    // The text is trimmed, so whitespace-only content is not saved. A negative ExecSql result
    // counts as failure.
    const QString text = content_->toPlainText().trimmed();
    if (text.isEmpty())
        return;
    // Group -1 is the account's own phrases ("自定义短信").
    if (DM()->ExecSql(QStringLiteral("INSERT INTO Letter(TID,UID,Content) VALUES(-1,?,?)"),
                      {Session().session.UID, text}) < 0) {
        ShowInfo(QStringLiteral("保存失败"));
        return;
    }
    ShowInfo(QStringLiteral("已保存到自定义短信"));
}

void TFrmSendSMS::BtnLetterClick() {
    QString phrase;
    // The picked phrase replaces the whole content instead of being inserted.
    if (PickPhrase(this, &phrase))
        content_->setPlainText(phrase.trimmed());
}

void TFrmSendSMS::Button1Click() {
    const QString file = Prompter().openFileName(QStringLiteral("从文件读入内容"), QString(),
                                                 QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
    if (file.isEmpty())
        return;
    QString text;
    QString why;
    // The reason from ReadTextFile is not shown. On failure the box keeps its text.
    if (!ReadTextFile(file, &text, &why)) {
        ShowInfo(QStringLiteral("打开文件错误"));
        return;
    }
    content_->setPlainText(text);
}

void TFrmSendSMS::Button2Click() {
    const QString file = Prompter().saveFileName(QStringLiteral("保存内容到文件"), QString(),
                                                 QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
    if (file.isEmpty())
        return;
    // A name without a suffix gets ".txt": "notes" becomes "notes.txt", while "list.csv" stays as
    // it is.
    const QString target = QFileInfo(file).suffix().isEmpty() ? file + QStringLiteral(".txt") : file;
    QString why;
    if (!SaveTextFile(target, content_->toPlainText(), &why))
        ShowInfo(QStringLiteral("保存文件错误"));
}

void TFrmSendSMS::BtnSendClick(TSendAction action) {
    // Whatever happens, the dialog comes back as it was, contents kept.
    const auto restore = qScopeGuard([this] {
        recipients_->setSending(false);
        recipients_->setWaitShown(false);
        raise();
        activateWindow();
    });
    // One send at a time: the send loop lets events through between batches.
    std::vector<QPushButton*> turnedOff;
    const auto turnBackOn = qScopeGuard([&turnedOff] {
        for (QPushButton* button : turnedOff)
            button->setEnabled(true);
    });
    // Only buttons that were enabled are turned off and back on, so a trial session keeps send and
    // timed send disabled.
    for (QPushButton* button : {sendButton_, timedButton_, draftButton_})
        if (button->isEnabled()) {
            button->setEnabled(false);
            turnedOff.push_back(button);
        }
    sendNow(action);
}

void TFrmSendSMS::sendNow(TSendAction action) {
    TGlobal& global = Session();
    // 1. The extension code.
    const QString extCode = extCode_->text().trimmed();
    // Checked before anything is written. An empty code is allowed.
    if (!extCode.isEmpty() && !IsValueOfKind(extCode, TValueKind::Integer)) {
        ShowInfo(QStringLiteral("扩展码必须为整数"));
        return;
    }
    // 2. The content rule.
    QString content = content_->toPlainText();
    // Any content error stops the send with nothing written.
    if (const QString error = CheckSmsContent(content); !error.isEmpty()) {
        content_->setPlainText(content);
        ShowInfo(error);
        return;
    }
    // 3. Now, at a time, or a draft.
    QString delayTime;
    if (action == TSendAction::Timed) {
        // Cancelling the time dialog stops the send, and an empty time sends now.
        if (!AskSendTime(this, &delayTime))
            return;
        if (delayTime.isEmpty())
            action = TSendAction::Now;
    }
    const bool toModem = global.settings.PTYPE == 1 && modem_->isChecked();
    // 4. The modem sends what it holds at once.
    if (action == TSendAction::Draft && toModem) {
        ShowInfo(QStringLiteral("短信猫不能存草稿"));
        return;
    }
    // 5. Prepare.
    recipients_->setSending(true);
    // isSend_ is set before the confirmations, so done() refreshes the SMS list even if the
    // operator cancels below. The restore guard undoes setSending on those returns.
    isSend_ = true;
    // A personal message writes one row per recipient with its fields replaced. The modem always
    // takes this path.
    const bool personal =
        toModem || content.contains(QStringLiteral("<%")) || content.contains(QStringLiteral("%>"));
    if (personal && AskOkCancel(QStringLiteral("个性短信较慢，数量最好小于1000，确定发送")) != TAnswer::Ok)
        return;
    TWaitCursor wait;
    const int length = static_cast<int>(content.size());
    const int billedLength = static_cast<int>(BilledSmsText(content).size());
    // Only the plain path shows the wait panel; the personal path reports through TLoopProgress
    // instead.
    if (!personal)
        recipients_->setWaitShown(true);

    // 6. The rows, written as drafts in one go.
    TSendRows rows(toModem ? TSendTable::Modem : TSendTable::Sms);
    QHash<QString, TContactOfNumber> byNumber;
    if (personal)
        byNumber = ContactsByNumber();
    // 7. The recipients.
    const TRecipients recipients = recipients_->recipients();
    // More numbers than one batch may hold: the operator may split them.
    const int maxNumbers = global.billing.MAXNO;
    // Splitting is offered only for the SMS table, a positive MAXNO and more numbers than MAXNO.
    // For example, 2500 numbers with MAXNO 1000 offers (2500+999)/1000 = 3 batches.
    const bool split =
        !toModem && maxNumbers > 0 && recipients.numbers.size() > maxNumbers &&
        AskOkCancel(QStringLiteral("共[%1]个手机号码,每批最多[%2]个。\r\n点确定分成%3批发送(每批一条记录),"
                                   "取消不分批")
                        .arg(recipients.numbers.size())
                        .arg(maxNumbers)
                        .arg((recipients.numbers.size() + maxNumbers - 1) / maxNumbers)) == TAnswer::Ok;
    int totalParts = 0;
    int totalLongParts = 0;
    {
        // The rows are committed only if the block finishes without an exception.
        TDraftWriting writing;
        // Parts are counted per number by its kind, because the same text can split differently
        // for mobile and other numbers. Modem rows carry no part counts.
        const auto writeOne = [&](const QString& number, const QString& contactId, const QString& name) {
            const QString text = ReplacePersonalFields(content, number, contactId);
            if (toModem) {
                AppendModemRow(rows, text, delayTime);
                FinishModemRow(rows, number, name, contactId);
                return;
            }
            // What the provider bills: with its signature, by the number's kind.
            const int size = static_cast<int>(BilledSmsText(text).size());
            const bool mobile = IsMobileNumber(number);
            const int rowParts = CountBilledSms(size, mobile);
            totalParts += rowParts;
            totalLongParts += CountLongSmsParts(size, mobile);
            AppendSmsRow(rows, text, delayTime, extCode);
            FinishSmsRow(rows, 1, rowParts, contactId, name, number);
        };
        if (personal) {
            // 8. Typed numbers, each with the contact that has it.
            TLoopProgress typed(static_cast<int>(recipients.typed.size()),
                                QStringLiteral("号码共[%1]条，正处理[%2]条")
                                    .arg(recipients.typed.size())
                                    .arg(QStringLiteral("%1")));
            int position = 0;
            for (const QString& number : recipients.typed) {
                // A typed number that is not in the address book gets contact id "0" and an empty
                // name from the default TContactOfNumber.
                const TContactOfNumber contact = byNumber.value(number);
                writeOne(number, contact.id, contact.name);
                typed.step(++position);
            }
            // 9. Ticked contacts, each with its own fields.
            TLoopProgress ticked(static_cast<int>(recipients.contacts.size()),
                                 QStringLiteral("联系人共[%1]条，正处理[%2]条")
                                     .arg(recipients.contacts.size())
                                     .arg(QStringLiteral("%1")));
            position = 0;
            for (const TContactRecipient& contact : recipients.contacts) {
                // A contact without a number has nothing to send to.
                if (!contact.number.isEmpty())
                    writeOne(contact.number, contact.id, contact.name);
                ticked.step(++position);
            }
        }
        // 10. A plain message is one row for every number.
        const int count = static_cast<int>(recipients.numbers.size());
        if (!personal && count > 0) {
            // 13. One recipient keeps its contact: a ticked contact's ID, "0" for a typed number.
            QString contactId = QStringLiteral("0");
            // For example, a single number matching no ticked contact keeps "0". With two or more
            // numbers the row never carries a contact id.
            if (count == 1)
                for (const TContactRecipient& contact : recipients.contacts)
                    if (contact.number == recipients.numbers.first()) {
                        contactId = contact.id;
                        break;
                    }
            // Without splitting, the whole list is one row. With 2500 numbers and a batch of 1000,
            // the rows hold 1000, 1000 and 500 numbers. Split rows leave the names empty.
            const qsizetype batch = split ? maxNumbers : count;
            for (qsizetype first = 0; first < count; first += batch) {
                const QStringList numbers = recipients.numbers.mid(first, batch);
                int rowParts = 0;
                for (const QString& number : numbers) {
                    const bool mobile = IsMobileNumber(number);
                    // The plain path bills billedLength of the unchanged content, by each number's
                    // kind.
                    rowParts += CountBilledSms(billedLength, mobile);
                    totalLongParts += CountLongSmsParts(billedLength, mobile);
                }
                totalParts += rowParts;
                AppendSmsRow(rows, content, delayTime, extCode);
                FinishSmsRow(rows, static_cast<int>(numbers.size()), rowParts, contactId,
                             split ? QString() : recipients.names.join(u','), numbers.join(u','));
            }
        }
        writing.commit();
    }
    // keptContent_ moves only when rows were written, so closing afterwards does not ask again
    // about the same text.
    if (rows.count() > 0)
        keptContent_ = content;
    // 11. Someone to send to.
    const int count = static_cast<int>(recipients.numbers.size());
    // Both paths are judged by recipients.numbers here, after the writing block has run.
    if (count == 0) {
        ShowInfo(QStringLiteral("请选择联系人或输入合法手机号码"));
        return;
    }
    // 12. The batch limit; the rows stay drafts.
    if (!toModem && !split && count > global.billing.MAXNO) {
        ShowInfo(QStringLiteral("每批数量不能大于") + QString::number(global.billing.MAXNO));
        return;
    }
    // 14. The modem worker sends the outbox.
    if (toModem) {
        // The modem rows are left for the modem worker. Nothing is billed or checked on the server
        // here.
        recipients_->clearNumbers();
        ShowInfo(QStringLiteral("信息内容约为[") + QString::number(length) + QStringLiteral("]字") + kCrLf +
                 QStringLiteral("共发送[") + QString::number(count) + QStringLiteral("]个手机号码") + kCrLf +
                 QStringLiteral("保存成功，请开启短信猫发送"));
        return;
    }
    // 15. The counts, once more, before anything is billed.
    if (action != TSendAction::Draft &&
        AskOkCancel(QStringLiteral("信息内容约为[") + QString::number(length) + QStringLiteral("]字") +
                    kCrLf + QStringLiteral("共发送[") + QString::number(count) +
                    QStringLiteral("]个手机号码,计费条数[") + QString::number(totalParts) +
                    QStringLiteral("],长短信计费条数[") + QString::number(totalLongParts) +
                    QStringLiteral("]") + kCrLf + QStringLiteral("点确定发送，取消存为草稿")) != TAnswer::Ok)
        action = TSendAction::Draft;
    // 16. A draft.
    if (action == TSendAction::Draft) {
        ShowInfo(QStringLiteral("保存成功"));
        return;
    }
    // 17. Balance, forbidden words, the review count, then the batches.
    if (const QString error = CheckSmsBalance(totalParts); !error.isEmpty()) {
        ShowInfo(error);
        return;
    }
    // The server answers with the first keyword found in the content. A null answer means the
    // query failed.
    const QVariant word =
        RemoteGetValue(QStringLiteral("SELECT TOP 1 keyWord FROM PX_keyword WHERE (CHARINDEX(keyWord, ") +
                       SqlStr(content) + QStringLiteral(") > 0)"));
    if (word.isNull()) {
        ShowInfo(QStringLiteral("查询失败，请重试"));
        return;
    }
    // Any answer other than the fixed marker text is taken as a matched word and cancels the send.
    if (word.toString() != QLatin1String("REC0")) {
        ShowInfo(QStringLiteral("发送内容包含黑字典关键字[") + word.toString() +
                 QStringLiteral("] 发送取消"));
        return;
    }
    const QVariant review = RemoteGetValue(QStringLiteral("SELECT SHCount FROM Account WHERE CorpID=") +
                                           SqlStr(global.session.UID));
    if (review.isNull()) {
        ShowInfo(QStringLiteral("查询失败，请重试"));
        return;
    }
    // The fresh review count is stored in the session before SendSmsBatches runs.
    global.billing.SHCount = review.toInt();
    SendSmsBatches(rows);
    // Afterwards the tip shows the new balance and the numbers are cleared, while the content
    // stays.
    showBalance();
    recipients_->clearNumbers();
}

void OpenSmsComposer(QWidget* owner, const QString& text, TSmsComposerMode mode, const QString& ids) {
    // exec blocks until the dialog closes through done.
    TFrmSendSMS dialog(owner, text, mode, ids);
    dialog.exec();
}

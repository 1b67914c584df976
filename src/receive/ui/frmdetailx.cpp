/*
 * Shows one row of a log data set in a read-only dialog and moves through the rows. The
 * constructor builds the fields (content for SMS, title and length for MMS), a flag button group,
 * the navigator and the action buttons, then showRecord fills them from the data set's current
 * row. Every move goes through moveTo. It sets the data set's current row, calls follow so the
 * caller's grid keeps up, and shows the record again. position maps the current row back into the
 * walk: the order from setRowOrder, or the data set's own rows when no order is set. The dialog
 * keeps a reference to the data set, which must outlive it.
 */
#include "receive/ui/frmdetailx.h"

#include "common/prompter.h"
#include "common/ui/named.h"
#include "session/global.h"
#include "sms/serverlogs.h"
#include "sms/ui/frmsendsms.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace {
// A named line edit parented to the given widget, made read-only.
QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name) {
    auto* edit = Named(new QLineEdit(parent), name);
    edit->setReadOnly(true);
    return edit;
}
} // namespace

TFrmDetailXBase::TFrmDetailXBase(TClientDataSet& dataSet, bool mms, QWidget* parent)
    : QDialog(parent), dataSet_(dataSet), mms_(mms) {
    setObjectName(mms ? QStringLiteral("FrmMmsDetailX") : QStringLiteral("FrmSmsDetailX"));
    setWindowTitle(mms ? QStringLiteral("彩信详细") : QStringLiteral("短信详细"));
    // Clears the context-help button from the title bar.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    phones_ = Named(new QPlainTextEdit(this), "MemoPhone");
    phones_->setReadOnly(true);
    // Long lines scroll sideways instead of wrapping.
    phones_->setLineWrapMode(QPlainTextEdit::NoWrap);
    created_ = ReadOnlyEdit(this, "EditCreateDate");
    sent_ = ReadOnlyEdit(this, "EditSendDate");
    delayed_ = ReadOnlyEdit(this, "EditDelayDate");
    status_ = ReadOnlyEdit(this, "EditStatus");

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("手机号"), phones_);
    if (mms) {
        title_ = ReadOnlyEdit(this, "EditTitle");
        length_ = ReadOnlyEdit(this, "EditLen");
        fields->addRow(QStringLiteral("标题"), title_);
        fields->addRow(QStringLiteral("内容长度"), length_);
    } else {
        // Read-only; Ctrl+A selects the whole text for copying.
        content_ = Named(new QPlainTextEdit(this), "MemoContent");
        content_->setReadOnly(true);
        // Only selection flags are set, so with read-only on the text can be selected and copied
        // but not edited.
        content_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        fields->addRow(QStringLiteral("内容"), content_);
    }
    fields->addRow(QStringLiteral("提交时间"), created_);
    fields->addRow(QStringLiteral("发送时间"), sent_);
    fields->addRow(QStringLiteral("定时时间"), delayed_);
    fields->addRow(QStringLiteral("状态"), status_);

    // The row's Flag, shown but not changed.
    auto* flagBox = Named(new QGroupBox(QStringLiteral("状态"), this), "RadioGroup1");
    flags_ = new QButtonGroup(this);
    // Not exclusive, so showRecord can set each button's checked state on its own, including
    // leaving all of them unchecked when the flag matches no code.
    flags_->setExclusive(false);
    auto* flagGrid = new QGridLayout(flagBox);
    int at = 0;
    // One button per flag choice, four to a row: the fifth choice (at 4) goes to row 1, column 0.
    for (const auto& [code, caption] : SendFlagChoices()) {
        auto* button = new QRadioButton(caption, flagBox);
        button->setObjectName(QStringLiteral("RadioFlag") + code);
        // Mouse events pass through and the button takes no focus, so the operator cannot change
        // the flag that is shown.
        button->setAttribute(Qt::WA_TransparentForMouseEvents);
        button->setFocusPolicy(Qt::NoFocus);
        // The button id is the code as a number; a code that is not a number gets id 0 from toInt.
        flags_->addButton(button, code.toInt());
        flagGrid->addWidget(button, at / 4, at % 4);
        ++at;
    }

    auto navButton = [this](const char* name, const QString& icon, const QString& tip) {
        auto* button = Named(new QToolButton(this), name);
        button->setIcon(QIcon::fromTheme(icon));
        button->setToolTip(tip);
        // The caption serves as both tooltip and text.
        button->setText(tip);
        return button;
    };
    first_ = navButton("BtnFirst", QStringLiteral("go-first"), QStringLiteral("第一条"));
    prior_ = navButton("BtnPrior", QStringLiteral("go-previous"), QStringLiteral("上一条"));
    next_ = navButton("BtnNext", QStringLiteral("go-next"), QStringLiteral("下一条"));
    last_ = navButton("BtnLast", QStringLiteral("go-last"), QStringLiteral("最后一条"));
    connect(first_, &QToolButton::clicked, this, GuardedAction([this] { BtnFirstClick(); }));
    connect(prior_, &QToolButton::clicked, this, GuardedAction([this] { BtnPriorClick(); }));
    connect(next_, &QToolButton::clicked, this, GuardedAction([this] { BtnNextClick(); }));
    connect(last_, &QToolButton::clicked, this, GuardedAction([this] { BtnLastClick(); }));

    smsButton_ = Named(
        new QPushButton(QIcon::fromTheme(QStringLiteral("mail-message-new")), QStringLiteral("发短信"), this),
        "BtnSMS");
    smsButton_->setToolTip(QStringLiteral("给这些号码发送新短信"));
    mmsButton_ =
        Named(new QPushButton(QIcon::fromTheme(QStringLiteral("mail-send")), QStringLiteral("发彩信"), this),
              "BtnMMS");
    // The MMS composer is not part of this build yet.
    mmsButton_->setEnabled(false);
    mmsButton_->setToolTip(QStringLiteral("彩信发送暂不可用"));
    // Shown for MMS windows, or for an SMS window when the account has MMS; it stays disabled
    // either way.
    mmsButton_->setVisible(mms || (Global() && Global()->settings.IsMMS));
    auto* closeButton = Named(new QPushButton(QStringLiteral("关闭"), this), "BtnClose");
    connect(smsButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnSMSClick(); }));
    // Close rejects, which ends exec().
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* navigator = new QHBoxLayout;
    for (QToolButton* button : {first_, prior_, next_, last_})
        navigator->addWidget(button);
    navigator->addStretch(1);
    navigator->addWidget(smsButton_);
    navigator->addWidget(mmsButton_);
    navigator->addWidget(closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(flagBox);
    layout->addLayout(navigator);
    resize(520, mms ? 420 : 480);
    // Fills the fields for the row that is current when the dialog is made; setRowOrder shows the
    // record again once the order is known.
    showRecord();
}

QString TFrmDetailXBase::text(const char* field) const {
    // Reads the named field of the current row. An invalid or null value gives an empty string,
    // and a date-time is shown with seconds.
    const QVariant value = dataSet_.Value(dataSet_.CurrentRow(), QLatin1String(field));
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return value.toString();
}

void TFrmDetailXBase::showRecord() {
    phones_->setPlainText(text("Phone"));
    created_->setText(text("CreateDate"));
    sent_->setText(text("SendDate"));
    delayed_->setText(text("DelayDate"));
    status_->setText(text("Status"));
    if (content_)
        content_->setPlainText(text("sContent"));
    if (title_)
        title_->setText(text("sTitle"));
    if (length_)
        length_->setText(text("iLen"));
    // The trimmed flag is compared with each button id as text: " 3" matches id 3, but "03"
    // matches no button.
    const QString flag = text("Flag").trimmed();
    for (QAbstractButton* button : flags_->buttons())
        button->setChecked(flag == QString::number(flags_->id(button)));
    const int row = position();
    // last is the final position of the walk: with five rows in the order it is 4, so next and
    // last turn off at position 4. If the current row is not in the order, position is -1 and all
    // four navigator buttons are off.
    const int last = (order_.empty() ? dataSet_.RecordCount() : static_cast<int>(order_.size())) - 1;
    first_->setEnabled(row > 0);
    prior_->setEnabled(row > 0);
    next_->setEnabled(row >= 0 && row < last);
    last_->setEnabled(row >= 0 && row < last);
    // The SMS button needs a current row.
    smsButton_->setEnabled(dataSet_.CurrentRow() >= 0);
}

void TFrmDetailXBase::setRowOrder(std::vector<int> rows, std::function<void(int)> follow) {
    order_ = std::move(rows);
    follow_ = std::move(follow);
    showRecord();
}

int TFrmDetailXBase::position() const {
    // Without an order, the position is the data-set row itself.
    if (order_.empty())
        return dataSet_.CurrentRow();
    const auto found = std::find(order_.cbegin(), order_.cend(), dataSet_.CurrentRow());
    // -1 when the current row is not in the order.
    return found == order_.cend() ? -1 : static_cast<int>(found - order_.cbegin());
}

void TFrmDetailXBase::moveTo(int at) {
    // The walk's length is the order's size when an order is set; an empty walk makes the move a
    // no-op.
    const int count = order_.empty() ? dataSet_.RecordCount() : static_cast<int>(order_.size());
    if (count == 0)
        return;
    // BtnLastClick passes INT_MAX, which becomes count - 1, and a move from position -1 to -2
    // becomes 0.
    at = std::clamp(at, 0, count - 1);
    // at is a walk position; with an order it is turned into the data-set row stored there.
    dataSet_.SetCurrentRow(order_.empty() ? at : order_[static_cast<size_t>(at)]);
    // follow receives the walk position, which is the grid row, not the data-set row.
    if (follow_)
        follow_(at);
    showRecord();
}

void TFrmDetailXBase::BtnFirstClick() {
    moveTo(0);
}

void TFrmDetailXBase::BtnPriorClick() {
    // From position 0 this asks for -1, which is clamped to 0, so the record stays the same.
    moveTo(position() - 1);
}

void TFrmDetailXBase::BtnNextClick() {
    moveTo(position() + 1);
}

void TFrmDetailXBase::BtnLastClick() {
    moveTo(std::numeric_limits<int>::max());
}

void TFrmDetailXBase::BtnSMSClick() {
    // Numbers the account may not see end in "****": they are no numbers to
    // send to, and the real ones never reached this window.
    const QString numbers = text("Phone");
    // Any '*' in the Phone text stops the send.
    if (numbers.contains(u'*')) {
        ShowInfo(QStringLiteral("号码的后四位已隐藏(****),不能向隐藏的号码发送"));
        return;
    }
    // The Phone text goes to the composer unchanged, in Numbers mode, with an empty last argument.
    OpenSmsComposer(this, numbers, TSmsComposerMode::Numbers, QString());
}

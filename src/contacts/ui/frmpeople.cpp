/*
 * Shows one contact's record in a modal dialog, opened either on a row of a contact list (with a
 * navigator) or on a single contact by its id. build creates every editor and records it in
 * bindings_ under its column name. showValues fills the editors from a record, collectValues reads
 * them back over stored_, and modified compares the two through Comparable. post saves the pending
 * record; moving, refresh, new and send call it first and stop when it is refused. stored_, id_,
 * row_, inserting_ and gone_ are the shared state every step reads, and saved_ tells the two entry
 * functions at the end whether anything changed.
 */
#include "contacts/ui/frmpeople.h"

#include "common/prompter.h"
#include "common/ui/appearance.h"
#include "common/ui/named.h"
#include "contacts/contactrecord.h"
#include "db/dm.h"
#include "lists/listmodel.h"
#include "session/global.h"
#include "ui/frmsetting.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

// A date box that may be empty: its lowest date stands for "no date".
class TDateBox : public QDateEdit {
public:
    // The minimum date together with the blank special value text makes the lowest date display as
    // an empty box, and the box starts there.
    explicit TDateBox(QWidget* parent) : QDateEdit(parent) {
        setCalendarPopup(true);
        setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        setMinimumDate(QDate(1900, 1, 1));
        setSpecialValueText(QStringLiteral(" "));
        setDate(minimumDate());
        setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 48);
    }
    // The lowest date reads back as a null value, so a record can carry "no date" through this
    // editor.
    QVariant value() const { return date() == minimumDate() ? QVariant() : QVariant(date()); }
    // A null or non-date value gives an invalid QDate, which falls back to the minimum and so
    // shows blank.
    void setValue(const QVariant& value) {
        const QDate day = value.toDate();
        setDate(day.isValid() ? day : minimumDate());
    }
};

// Null and empty text are the same to the operator.
QString Comparable(const QVariant& value) {
    // Null becomes empty text, and a false Bool also becomes empty, so an unchecked box equals a
    // null column. Doubles use the same 15-digit 'g' format as the number editors, so a stored 2.5
    // and an edited "2.5" compare equal.
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QString();
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

// Group ids that mean the all-contacts list: no new contact belongs there.
bool IsAllContacts(const QString& groupId) {
    // The id is trimmed first, so " 0 ", "-1" and an empty group id all count as the all-contacts
    // list.
    const QString id = groupId.trimmed();
    return id == QLatin1String("0") || id == QLatin1String("-1") || id.isEmpty();
}

} // namespace

// The navigator's state lives in row_ (the list row shown) and id_ (the contact shown). Without a
// list, the list-bound actions return early.
class TFrmPeople : public QDialog {
    Q_OBJECT
public:
    // On the contact list: row < 0 starts a new contact of the group.
    TFrmPeople(QWidget* parent, TListModel* list, int row, const QString& groupId)
        : QDialog(parent), list_(list), groupId_(groupId) {
        // The widgets must exist before the flags are set and a record is shown.
        build();
        allContacts_ = IsAllContacts(groupId);
        // New and delete follow the list's buttons: off in the server address book.
        serverGroup_ =
            !allContacts_ && IsServerGroup(DM()->Conn(), AccountUid(), groupId.trimmed().toLongLong());
        // In a server group these buttons stay visible; updateButtons disables them there.
        for (QToolButton* button : {newButton_, deleteButton_})
            button->setVisible(!allContacts_);
        // A row outside the list is handled like a request for a new contact.
        if (row < 0 || row >= list_->count())
            startNew();
        else
            showRow(row);
    }
    // On one contact by its id, without the navigator.
    TFrmPeople(QWidget* parent, qint64 contactId) : QDialog(parent) {
        // There is no list here, so the navigator is hidden and the list actions (moveTo, refresh,
        // delete) return at once.
        build();
        navigator_->setVisible(false);
        TContactValues values;
        QString error;
        // When the contact cannot be read, gone_ disables save and cancel and the form shows a
        // blank record. post then returns true without writing.
        if (!ReadContact(DM()->Conn(), AccountUid(), contactId, &values, &error)) {
            ShowInfo(error);
            gone_ = true;
            values = NewContactValues(AccountUid(), 0);
        }
        id_ = gone_ ? -1 : contactId;
        showValues(values);
    }

    // This becomes true after a successful save or delete.
    bool saved() const { return saved_; }

private:
    // Tells showValues and collectValues how to cast each bound widget and convert its value.
    enum class TKind { Text, Memo, Date, Check, Number, Combo };
    struct TBinding {
        TKind kind;
        QWidget* widget;
    };

    // Registers the editor under its column, so a repeated column replaces the earlier binding.
    // The widget comes back with its own type so the caller can go on configuring it.
    template <typename T> T* bind(const QString& column, T* widget, TKind kind, const char* name) {
        Named(widget, name);
        bindings_[column] = {kind, widget};
        return widget;
    }

    QLineEdit* lineEdit(const QString& column, const char* name) {
        // The widget is parented to the dialog; the layout it is put in reparents it later.
        return bind(column, new QLineEdit(this), TKind::Text, name);
    }

    // Order matters here. applyCustomFields places editors that buildCustomPage created, and
    // fillIndustryList needs the combo from buildInfoPage.
    void build() {
        setObjectName(QStringLiteral("FrmPeople"));
        setWindowTitle(QStringLiteral("联系人资料"));
        setWindowFlag(Qt::WindowContextHelpButtonHint, false);

        // Top bar: the navigator, the send buttons, save / cancel / close.
        navigator_ = Named(new QWidget(this), "Nav1");
        auto* navLayout = new QHBoxLayout(navigator_);
        navLayout->setContentsMargins(0, 0, 0, 0);
        navLayout->setSpacing(2);
        const auto navButton = [&](const QString& text, const char* name) {
            auto* button = Named(new QToolButton(navigator_), name);
            button->setText(text);
            navLayout->addWidget(button);
            return button;
        };
        firstButton_ = navButton(QStringLiteral("首条"), "NavFirst");
        priorButton_ = navButton(QStringLiteral("上一条"), "NavPrior");
        nextButton_ = navButton(QStringLiteral("下一条"), "NavNext");
        lastButton_ = navButton(QStringLiteral("末条"), "NavLast");
        newButton_ = navButton(QStringLiteral("新增"), "NavInsert");
        deleteButton_ = navButton(QStringLiteral("删除"), "NavDelete");
        refreshButton_ = navButton(QStringLiteral("刷新"), "NavRefresh");
        // Image buttons; what they do is in their tool tips.
        smsButton_ = Named(new QToolButton(this), "BtnSendSMS");
        smsButton_->setIcon(ThemeIcon(QStringLiteral("mail-message-new"),
                                      style()->standardIcon(QStyle::SP_FileDialogNewFolder)));
        smsButton_->setAccessibleName(QStringLiteral("发送短信"));
        mmsButton_ = Named(new QToolButton(this), "BtnSendMMS");
        mmsButton_->setIcon(
            ThemeIcon(QStringLiteral("mail-send"), style()->standardIcon(QStyle::SP_ArrowForward)));
        mmsButton_->setAccessibleName(QStringLiteral("发送彩信"));
        for (QToolButton* button : {smsButton_, mmsButton_})
            button->setIconSize(QSize(22, 22));
        // MMS is offered only when the global settings exist and enable it.
        mmsButton_->setVisible(Global() && Global()->settings.IsMMS);
        saveButton_ = Named(new QPushButton(QStringLiteral("保存"), this), "BtnSave");
        cancelButton_ = Named(new QPushButton(QStringLiteral("取消"), this), "BtnCancel");
        closeButton_ = Named(new QPushButton(QStringLiteral("关闭"), this), "BtnClose");
        auto* top = new QHBoxLayout;
        top->addWidget(navigator_);
        top->addSpacing(8);
        top->addWidget(smsButton_);
        top->addWidget(mmsButton_);
        top->addStretch(1);
        top->addWidget(saveButton_);
        top->addWidget(cancelButton_);
        top->addWidget(closeButton_);

        tabs_ = Named(new QTabWidget(this), "PageControl1");
        infoPage_ = Named(new QWidget, "TabSheet1");
        customPage_ = Named(new QWidget, "TabSheet2");
        tabs_->addTab(infoPage_, QStringLiteral("信息"));
        tabs_->addTab(customPage_, QStringLiteral("自定义信息"));
        buildInfoPage();
        buildCustomPage();

        // A downloaded contact can be edited here; the next download writes
        // some of its fields over, and the operator is told which.
        serverNote_ = Named(new QLabel(DownloadOverwriteNote(DM()->Conn()), this), "LServerNote");
        serverNote_->setWordWrap(true);
        serverNote_->setVisible(false);

        auto* layout = new QVBoxLayout(this);
        layout->addLayout(top);
        layout->addWidget(serverNote_);
        layout->addWidget(tabs_, 1);

        applyCustomFields();
        fillIndustryList();
        tabs_->setCurrentWidget(infoPage_);

        connect(firstButton_, &QToolButton::clicked, this, GuardedAction([this] { moveTo(0); }));
        connect(priorButton_, &QToolButton::clicked, this, GuardedAction([this] { moveTo(row_ - 1); }));
        connect(nextButton_, &QToolButton::clicked, this, GuardedAction([this] { moveTo(row_ + 1); }));
        // fetchAll loads every row first, so "last" is the list's real last row and not the last
        // one loaded so far.
        connect(lastButton_, &QToolButton::clicked, this, GuardedAction([this] {
                    if (list_)
                        list_->fetchAll();
                    moveTo(list_ ? list_->count() - 1 : 0);
                }));
        // A refused save leaves the current record on screen instead of starting a new one.
        connect(newButton_, &QToolButton::clicked, this, GuardedAction([this] {
                    if (post())
                        startNew();
                }));
        connect(deleteButton_, &QToolButton::clicked, this, GuardedAction([this] { deleteContact(); }));
        connect(refreshButton_, &QToolButton::clicked, this, GuardedAction([this] { refresh(); }));
        connect(saveButton_, &QPushButton::clicked, this, GuardedAction([this] { post(); }));
        connect(cancelButton_, &QPushButton::clicked, this, GuardedAction([this] { cancelEdit(); }));
        // reject closes without calling post, so pending edits are dropped.
        connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
        connect(industrySetButton_, &QPushButton::clicked, this, GuardedAction([this] { setIndustries(); }));
        connect(smsButton_, &QToolButton::clicked, this, GuardedAction([this] { send(TComposerKind::Sms); }));
        connect(mmsButton_, &QToolButton::clicked, this, GuardedAction([this] { send(TComposerKind::Mms); }));
    }

    // Puts a date box and its send switch in one grid cell. Each widget is bound to its own
    // column.
    QWidget* dateWithSwitch(const QString& dateColumn, const char* dateName, const QString& switchColumn,
                            const char* switchName) {
        auto* box = new QWidget(infoPage_);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(bind(dateColumn, new TDateBox(box), TKind::Date, dateName), 1);
        row->addWidget(
            bind(switchColumn, new QCheckBox(QStringLiteral("选为日期信息"), box), TKind::Check, switchName));
        return box;
    }

    // The grid has four columns, label/editor at 0-1 and 2-3. pair reads line by reference, so
    // each call uses the row reached so far.
    void buildInfoPage() {
        auto* grid = new QGridLayout(infoPage_);
        int line = 0;
        const auto label = [&](const QString& text, int row, int column) {
            grid->addWidget(new QLabel(text, infoPage_), row, column);
        };
        const auto pair = [&](const QString& text, QWidget* editor, int column) {
            label(text, line, column);
            grid->addWidget(editor, line, column + 1);
        };

        pair(QStringLiteral("姓名"), lineEdit(QStringLiteral("PeopleName"), "EPeopleName"), 0);
        auto* sexBox = Named(new QWidget(infoPage_), "RGSex");
        auto* sexLayout = new QHBoxLayout(sexBox);
        sexLayout->setContentsMargins(0, 0, 0, 0);
        maleButton_ = Named(new QRadioButton(QStringLiteral("男"), sexBox), "RSexMale");
        femaleButton_ = Named(new QRadioButton(QStringLiteral("女"), sexBox), "RSexFemale");
        sexGroup_ = new QButtonGroup(this);
        sexGroup_->addButton(maleButton_);
        sexGroup_->addButton(femaleButton_);
        sexLayout->addWidget(maleButton_);
        sexLayout->addWidget(femaleButton_);
        sexLayout->addStretch(1);
        pair(QStringLiteral("性别"), sexBox, 2);
        ++line;

        QLineEdit* phone = lineEdit(QStringLiteral("Phone1"), "EPhone1");
        phone->setMaxLength(12);
        pair(QStringLiteral("手机(小灵通)号*"), phone, 0);
        // The hint takes both right-hand columns of the phone row.
        grid->addWidget(
            Named(new QLabel(QStringLiteral("如有多个号码请新建联系人"), infoPage_), "LPhoneHint"), line, 2,
            1, 2);
        ++line;
        pair(QStringLiteral("身份证"), lineEdit(QStringLiteral("PIDX"), "EPIDX"), 0);
        ++line;
        pair(QStringLiteral("生日"),
             dateWithSwitch(QStringLiteral("Born"), "EBorn", QStringLiteral("isSendBorn"), "EisSendBorn"), 0);
        pair(QStringLiteral("特殊日期"),
             dateWithSwitch(QStringLiteral("sDate1"), "EsDate1", QStringLiteral("isSend1"), "EisSend1"), 2);
        ++line;
        pair(QStringLiteral("特殊日期2"),
             dateWithSwitch(QStringLiteral("sDate2"), "EsDate2", QStringLiteral("isSend2"), "EisSend2"), 0);
        pair(QStringLiteral("特殊日期3"),
             dateWithSwitch(QStringLiteral("sDate3"), "EsDate3", QStringLiteral("isSend3"), "EisSend3"), 2);
        ++line;
        pair(QStringLiteral("公司名称"), lineEdit(QStringLiteral("Company"), "ECompany"), 0);
        pair(QStringLiteral("公司职务"), lineEdit(QStringLiteral("CompanyLevel"), "ECompanyLevel"), 2);
        ++line;
        pair(QStringLiteral("所在部门"), lineEdit(QStringLiteral("CompanyDept"), "ECompanyDept"), 0);
        auto* industryBox = new QWidget(infoPage_);
        auto* industryLayout = new QHBoxLayout(industryBox);
        industryLayout->setContentsMargins(0, 0, 0, 0);
        industryCombo_ =
            bind(QStringLiteral("CompanyCat"), new QComboBox(industryBox), TKind::Combo, "CBCompanyCat");
        industryCombo_->setEditable(true);
        industrySetButton_ = Named(new QPushButton(QStringLiteral("设置"), industryBox), "BtnSetCompanyCat");
        industryLayout->addWidget(industryCombo_, 1);
        industryLayout->addWidget(industrySetButton_);
        pair(QStringLiteral("所属行业"), industryBox, 2);
        ++line;
        pair(QStringLiteral("公司电话"), lineEdit(QStringLiteral("CompanyTel"), "ECompanyTel"), 0);
        pair(QStringLiteral("公司传真"), lineEdit(QStringLiteral("CompanyFax"), "ECompanyFax"), 2);
        ++line;
        label(QStringLiteral("公司地址"), line, 0);
        // The address editor spans columns 1-3, the full width after its label.
        grid->addWidget(lineEdit(QStringLiteral("CompanyAddr"), "ECompanyAddr"), line, 1, 1, 3);
        ++line;
        pair(QStringLiteral("家庭电话"), lineEdit(QStringLiteral("HomeTel"), "EHomeTel"), 0);
        pair(QStringLiteral("QQ"), lineEdit(QStringLiteral("QQ"), "EQQ"), 2);
        ++line;
        pair(QStringLiteral("MSN"), lineEdit(QStringLiteral("MSN"), "EMSN"), 0);
        pair(QStringLiteral("Email"), lineEdit(QStringLiteral("Email"), "EEmail"), 2);
        ++line;
        label(QStringLiteral("家庭住址"), line, 0);
        grid->addWidget(lineEdit(QStringLiteral("HomeAddr"), "EHomeAddr"), line, 1, 1, 3);
        ++line;
        label(QStringLiteral("备注"), line, 0);
        auto* memo = bind(QStringLiteral("sMemo"), new QPlainTextEdit(infoPage_), TKind::Memo, "EsMemo");
        memo->setMinimumHeight(60);
        grid->addWidget(memo, line, 1, 1, 3);
        // Only the editor columns stretch, and the memo row takes any spare height.
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(3, 1);
        grid->setRowStretch(line, 1);
    }

    // Fixed kinds: 1-3 dates, 4-6 numbers, 7-9 check boxes, 10-11 drop-down
    // boxes, 12-20 text. Each field has its editor ECn and, except the check
    // boxes (which carry their caption), its label LCn; the enabled ones are
    // laid out in field order, two to a line.
    void buildCustomPage() {
        customGrid_ = new QGridLayout(customPage_);
        for (int n = 1; n <= 20; ++n) {
            const QString column = QStringLiteral("Cust") + QString::number(n);
            const QByteArray editorName = "EC" + QByteArray::number(n);
            QWidget* editor = nullptr;
            if (n <= 3) {
                editor = bind(column, new TDateBox(customPage_), TKind::Date, editorName.constData());
            } else if (n <= 6) {
                auto* number =
                    bind(column, new QLineEdit(customPage_), TKind::Number, editorName.constData());
                auto* validator = new QDoubleValidator(number);
                validator->setLocale(QLocale::c());
                number->setValidator(validator);
                editor = number;
            } else if (n <= 9) {
                // This caption is a placeholder that applyCustomFields replaces with the field's
                // own caption.
                editor = bind(column, new QCheckBox(QStringLiteral("自动发送短信"), customPage_),
                              TKind::Check, editorName.constData());
            } else if (n <= 11) {
                auto* combo = bind(column, new QComboBox(customPage_), TKind::Combo, editorName.constData());
                combo->setEditable(true);
                editor = combo;
            } else {
                editor = bind(column, new QLineEdit(customPage_), TKind::Text, editorName.constData());
            }
            editor->setVisible(false);
            // Check boxes carry their own caption, so customLabels_ has no entries for 7-9.
            if (n < 7 || n > 9) {
                auto* label = new QLabel(customPage_);
                label->setObjectName(QStringLiteral("LC") + QString::number(n));
                label->setVisible(false);
                customLabels_[n] = label;
            }
            customEditors_[n] = editor;
        }
        customGrid_->setColumnStretch(1, 1);
        customGrid_->setColumnStretch(3, 1);
    }

    // The account's definitions of kind "1": which fields show, their
    // captions and drop-down items.
    void applyCustomFields() {
        std::vector<TCustomField> fields;
        QString error;
        // If the read fails, every custom field stays hidden and the page stays empty.
        if (!ReadCustomFields(DM()->Conn(), AccountUid(), QStringLiteral("1"), &fields, &error)) {
            ShowInfo(error);
            return;
        }
        int place = 0;
        for (const TCustomField& field : fields) {
            // Definitions whose number has no editor, and hidden ones, are skipped without taking
            // a place.
            const int n = CustomFieldNumber(field.field);
            const auto editor = customEditors_.find(n);
            if (editor == customEditors_.end() || !field.visible)
                continue;
            const int line = place / 2;
            const int side = (place % 2) * 2;
            ++place;
            editor->second->setVisible(true);
            if (auto* check = qobject_cast<QCheckBox*>(editor->second)) {
                check->setText(field.caption);
                // A check box spans both columns of its side.
                customGrid_->addWidget(check, line, side, 1, 2);
                continue;
            }
            QLabel* label = customLabels_[n];
            label->setVisible(true);
            label->setText(field.caption);
            customGrid_->addWidget(label, line, side);
            customGrid_->addWidget(editor->second, line, side + 1);
            if (auto* combo = qobject_cast<QComboBox*>(editor->second)) {
                // The items are replaced but the typed or current text is kept.
                const QString text = combo->currentText();
                combo->clear();
                combo->addItems(CustomListItems(field.list));
                combo->setCurrentText(text);
            }
        }
        customGrid_->setRowStretch((place + 1) / 2, 1);
    }

    void fillIndustryList() {
        QString error;
        const QStringList items = IndustryList(DM()->Conn(), AccountUid(), &error);
        // The error is shown, yet the list is still replaced with whatever came back.
        if (!error.isEmpty())
            ShowInfo(error);
        const QString text = industryCombo_->currentText();
        industryCombo_->clear();
        industryCombo_->addItems(items);
        industryCombo_->setCurrentText(text);
    }

    // The record into the controls; it is then unchanged.
    void showValues(const TContactValues& values) {
        stored_ = values;
        for (const auto& [column, binding] : bindings_) {
            const QVariant value = values.value(column);
            switch (binding.kind) {
            case TKind::Text:
                static_cast<QLineEdit*>(binding.widget)->setText(value.toString());
                break;
            case TKind::Memo:
                static_cast<QPlainTextEdit*>(binding.widget)->setPlainText(value.toString());
                break;
            case TKind::Date:
                static_cast<TDateBox*>(binding.widget)->setValue(value);
                break;
            case TKind::Check:
                static_cast<QCheckBox*>(binding.widget)->setChecked(value.toBool());
                break;
            case TKind::Number:
                static_cast<QLineEdit*>(binding.widget)
                    ->setText(value.isNull() ? QString() : QString::number(value.toDouble(), 'g', 15));
                break;
            case TKind::Combo:
                static_cast<QComboBox*>(binding.widget)->setCurrentText(value.toString());
                break;
            }
        }
        // Sex is kept out of bindings_ and handled by the two radio buttons.
        const QString sex = values.value(QStringLiteral("Sex")).toString().trimmed();
        // An exclusive group will not uncheck its checked button. Turning exclusivity off lets
        // both end up unchecked when Sex is neither value.
        sexGroup_->setExclusive(false);
        maleButton_->setChecked(sex == QStringLiteral("男"));
        femaleButton_->setChecked(sex == QStringLiteral("女"));
        sexGroup_->setExclusive(true);
        // The SYSID check runs only when the record was read, not on a blank fallback.
        serverNote_->setVisible(!gone_ && values.value(QStringLiteral("SYSID")).toLongLong() > 0);
        updateButtons();
    }

    // The controls as a record: the stored one with the edited fields.
    TContactValues collectValues() const {
        TContactValues values = stored_;
        for (const auto& [column, binding] : bindings_) {
            QVariant value;
            switch (binding.kind) {
            case TKind::Text:
                // Text and combo values are trimmed; memo text is kept as typed.
                value = static_cast<QLineEdit*>(binding.widget)->text().trimmed();
                break;
            case TKind::Memo:
                value = static_cast<QPlainTextEdit*>(binding.widget)->toPlainText();
                break;
            case TKind::Date:
                value = static_cast<TDateBox*>(binding.widget)->value();
                break;
            case TKind::Check:
                value = static_cast<QCheckBox*>(binding.widget)->isChecked();
                break;
            // Empty or unparsable text becomes null. With the validator that covers a cleared box.
            case TKind::Number: {
                const QString text = static_cast<QLineEdit*>(binding.widget)->text().trimmed();
                bool ok = false;
                const double number = text.toDouble(&ok);
                value = ok ? QVariant(number) : QVariant();
                break;
            }
            case TKind::Combo:
                value = static_cast<QComboBox*>(binding.widget)->currentText().trimmed();
                break;
            }
            values.insert(column, value);
        }
        // With neither button checked, the stored Sex value stays.
        if (maleButton_->isChecked())
            values.insert(QStringLiteral("Sex"), QStringLiteral("男"));
        else if (femaleButton_->isChecked())
            values.insert(QStringLiteral("Sex"), QStringLiteral("女"));
        return values;
    }

    // A new record counts as modified even when untouched, so post saves it.
    bool modified() const {
        if (inserting_)
            return true;
        // Only keys of the collected record are compared. These include every stored column and
        // every bound one.
        const TContactValues now = collectValues();
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            if (Comparable(it.value()) != Comparable(stored_.value(it.key())))
                return true;
        return false;
    }

    // The caller must pass a row inside the list, because list_->id(row) is read directly.
    void showRow(int row) {
        inserting_ = false;
        row_ = row;
        id_ = list_->id(row);
        TContactValues values;
        QString error;
        // On a failed read the row stays current, but a blank record is shown and gone_ blocks
        // saving.
        if (!ReadContact(DM()->Conn(), AccountUid(), id_, &values, &error)) {
            ShowInfo(error);
            gone_ = true;
            values = NewContactValues(AccountUid(), 0);
        } else {
            gone_ = false;
        }
        showValues(values);
    }

    // Has no effect on the all-contacts list, in a server group, or without a list.
    void startNew() {
        if (allContacts_ || serverGroup_ || !list_)
            return;
        inserting_ = true;
        gone_ = false;
        id_ = -1;
        // The new record takes its group from the numeric group id.
        showValues(NewContactValues(AccountUid(), groupId_.trimmed().toLongLong()));
        tabs_->setCurrentWidget(infoPage_);
    }

    // Saves a pending edit or insert; false when it was refused (the values
    // stay for the operator to put right).
    bool post() {
        // An unreadable record or one with no changes counts as saved, so navigation goes on.
        if (gone_ || !modified())
            return true;
        QString error;
        const TContactValues values = collectValues();
        // Passing -1 inserts a new contact. A negative result means the save was refused.
        const qint64 saved = SaveContact(DM()->Conn(), inserting_ ? -1 : id_, values, &error);
        if (saved < 0) {
            ShowInfo(error);
            return false;
        }
        saved_ = true;
        id_ = saved;
        inserting_ = false;
        if (list_) {
            // The one row, not the whole list (an ordered list of many
            // contacts takes seconds to read again).
            try {
                // When the row cannot be refreshed in place, the whole list is read again.
                if (!list_->refreshRow(saved))
                    list_->requery();
            } catch (const TListError& failure) {
                ShowInfo(failure.text());
            }
            // row_ follows the saved contact, because an insert or a changed sort key can move it.
            row_ = list_->rowOfId(saved);
        }
        TContactValues stored;
        // Reading back shows what the store holds. If that read fails, the values just sent are
        // shown.
        if (ReadContact(DM()->Conn(), AccountUid(), saved, &stored, &error))
            showValues(stored);
        else
            showValues(values);
        return true;
    }

    void cancelEdit() {
        // For an existing contact, cancel restores the last stored values.
        if (!inserting_) {
            showValues(stored_);
            return;
        }
        // Discarding a new record returns to the row shown before it, or starts another new one.
        if (list_ && row_ >= 0 && row_ < list_->count())
            showRow(row_);
        else
            startNew();
    }

    void moveTo(int row) {
        if (!list_)
            return;
        // Contacts past those the list has read so far are read now.
        while (row >= list_->count() && list_->canFetchMore({}))
            list_->fetchMore({});
        if (list_->count() == 0)
            return;
        // Out-of-range targets are clamped: "prior" from row 0 stays at 0, and "next" on the last
        // row stays there.
        row = std::clamp(row, 0, list_->count() - 1);
        // A refused save keeps the operator on the current record.
        if (!post())
            return;
        showRow(row);
    }

    void refresh() {
        if (!list_)
            return;
        if (!post())
            return;
        list_->requery();
        // The same contact is found again by id after the requery. If it is gone the first row is
        // shown, and on an empty list a new record starts.
        const int row = list_->rowOfId(id_);
        if (row >= 0)
            showRow(row);
        else if (list_->count() > 0)
            showRow(0);
        else
            startNew();
    }

    void deleteContact() {
        if (!list_ || serverGroup_)
            return;
        // A new, unsaved record is simply discarded, with no confirmation.
        if (inserting_) {
            cancelEdit();
            return;
        }
        if (AskOkCancel(QStringLiteral("删除无法撤销,是否继续")) != TAnswer::Ok)
            return;
        QString error;
        // There is no post before deleting, so unsaved edits to this contact are dropped.
        if (!DeleteContact(DM()->Conn(), AccountUid(), id_, &error))
            ShowInfoAndAbort(error);
        saved_ = true; // the list changed
        // The position is kept across the requery. Deleting row 5 of 6 leaves 5 rows, and row 4 is
        // shown.
        const int at = row_;
        list_->requery();
        if (list_->count() > 0)
            showRow(std::min(at, list_->count() - 1));
        else
            startNew();
    }

    void setIndustries() {
        TFrmSetting settings(this);
        settings.exec();
        // The industry list is reloaded after the settings dialog, keeping the text already in the
        // box.
        fillIndustryList();
    }

    void send(TComposerKind kind) {
        const TContactComposer& composer = ContactComposer(kind);
        // A composer must be registered and the contact saved. The send buttons show the same rule
        // in their tool tips.
        if (!composer || id_ < 0 || inserting_)
            return;
        // Pending edits are saved first, so the composer works on the current record.
        if (!post())
            return;
        composer(id_);
    }

    void updateButtons() {
        // The navigator buttons are enabled only while the list has rows.
        const bool hasRow = list_ && list_->count() > 0;
        for (QToolButton* button : {firstButton_, priorButton_, nextButton_, lastButton_})
            button->setEnabled(hasRow);
        newButton_->setEnabled(!serverGroup_ && !allContacts_);
        deleteButton_->setEnabled(!serverGroup_ && !allContacts_ && !gone_);
        saveButton_->setEnabled(!gone_);
        cancelButton_->setEnabled(!gone_);
        const bool savedContact = !inserting_ && !gone_ && id_ >= 0;
        // The tool tip tells which condition blocks sending: no composer, then an unsaved contact.
        const auto sendRule = [&](QToolButton* button, TComposerKind kind, const QString& what) {
            const bool ready = static_cast<bool>(ContactComposer(kind));
            button->setEnabled(savedContact && ready);
            button->setToolTip(!ready          ? what + QStringLiteral("编写窗口尚未提供")
                               : !savedContact ? QStringLiteral("请先保存联系人")
                                               : QStringLiteral("给此联系人发") + what);
        };
        sendRule(smsButton_, TComposerKind::Sms, QStringLiteral("短信"));
        sendRule(mmsButton_, TComposerKind::Mms, QStringLiteral("彩信"));
    }

    TListModel* list_ = nullptr;
    QString groupId_;
    bool allContacts_ = false;
    // Stays -1 when no list row is shown.
    int row_ = -1;
    // Stays -1 for a new record or one that could not be read.
    qint64 id_ = -1;
    bool inserting_ = false;
    bool serverGroup_ = false;
    // Set when the shown contact could not be read.
    bool gone_ = false;
    bool saved_ = false;
    TContactValues stored_;

    std::map<QString, TBinding> bindings_;
    std::map<int, QWidget*> customEditors_;
    std::map<int, QLabel*> customLabels_;
    QGridLayout* customGrid_ = nullptr;
    QWidget* navigator_ = nullptr;
    QToolButton* firstButton_ = nullptr;
    QToolButton* priorButton_ = nullptr;
    QToolButton* nextButton_ = nullptr;
    QToolButton* lastButton_ = nullptr;
    QToolButton* newButton_ = nullptr;
    QToolButton* deleteButton_ = nullptr;
    QToolButton* refreshButton_ = nullptr;
    QToolButton* smsButton_ = nullptr;
    QToolButton* mmsButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QLabel* serverNote_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QWidget* infoPage_ = nullptr;
    QWidget* customPage_ = nullptr;
    QRadioButton* maleButton_ = nullptr;
    QRadioButton* femaleButton_ = nullptr;
    QButtonGroup* sexGroup_ = nullptr;
    QComboBox* industryCombo_ = nullptr;
    QPushButton* industrySetButton_ = nullptr;
};

bool EditContactInList(QWidget* parent, TListModel& list, int row, const QString& groupId) {
    // A new contact needs a real group, so the all-contacts list is refused with a message.
    if (row < 0 && IsAllContacts(groupId)) {
        ShowInfo(QStringLiteral("请先选择一个分组,再新增联系人"));
        return false;
    }
    TFrmPeople form(parent, &list, row, groupId);
    form.exec();
    // The caller learns whether a save or delete happened and so whether to reload.
    return form.saved();
}

bool EditContactById(QWidget* parent, qint64 contactId) {
    // The dialog is modal and works without a list. The result tells whether a save happened.
    TFrmPeople form(parent, contactId);
    form.exec();
    return form.saved();
}

#include "frmpeople.moc"

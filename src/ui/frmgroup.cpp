/*
 * Asks for a contact group's name, new or renamed. The edit starts with the given name. OK accepts
 * only a non-blank trimmed name, so groupName after an accepted exec is never empty.
 */
#include "ui/frmgroup.h"

#include "common/prompter.h"
#include "common/ui/named.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmGroup::TFrmGroup(QWidget* parent, const QString& name) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmGroup"));
    setWindowTitle(QStringLiteral("用户分组"));
    auto* label = Named(new QLabel(QStringLiteral("分组名称"), this), "Label1");
    nameEdit_ = Named(new QLineEdit(name, this), "Edit1");
    nameEdit_->setMinimumWidth(220);
    okButton_ = Named(new QPushButton(QStringLiteral("确定"), this), "Button1");
    okButton_->setDefault(true);
    cancelButton_ = Named(new QPushButton(QStringLiteral("取消"), this), "Button2");

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(nameEdit_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);

    connect(okButton_, &QPushButton::clicked, this, GuardedAction([this] { Button1Click(); }));
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

QString TFrmGroup::groupName() const {
    return nameEdit_->text();
}

void TFrmGroup::Button1Click() {
    // The trimmed text is written back into the edit, which is how groupName returns it trimmed: "
    // a  " leaves "a" there, and "   " leaves an empty edit.
    nameEdit_->setText(nameEdit_->text().trimmed());
    if (nameEdit_->text().isEmpty()) {
        ShowInfo(QStringLiteral("请输入分组名称"));
        // The dialog stays open with the cursor in the edit, so the name can be typed again
        // without a further click.
        nameEdit_->setFocus();
        return;
    }
    // Reached only with a non-empty name; exec then returns Accepted.
    accept();
}

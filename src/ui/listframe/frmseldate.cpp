#include "ui/listframe/frmseldate.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmSelDate::TFrmSelDate(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TFrmSelDate"));
    setWindowTitle(QStringLiteral("日期选择"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    const auto makeCheck = [this](const QString& name, const QString& caption, bool checked) {
        auto* box = new QCheckBox(caption, this);
        box->setObjectName(name);
        box->setChecked(checked);
        return box;
    };
    CheckBorn = makeCheck(QStringLiteral("CheckBorn"), QStringLiteral("生日"), true);
    CheckDate1 = makeCheck(QStringLiteral("CheckDate1"), QStringLiteral("特殊日期一"), false);
    CheckDate2 = makeCheck(QStringLiteral("CheckDate2"), QStringLiteral("特殊日期二"), false);
    CheckDate3 = makeCheck(QStringLiteral("CheckDate3"), QStringLiteral("特殊日期三"), false);
    CheckAllowed =
        makeCheck(QStringLiteral("CheckAllowed"), QStringLiteral("仅选择联系人资料中设置允许的"), false);
    grid->addWidget(CheckBorn, 0, 0);
    grid->addWidget(CheckDate1, 0, 1);
    grid->addWidget(CheckDate2, 1, 0);
    grid->addWidget(CheckDate3, 1, 1);
    layout->addLayout(grid);
    layout->addWidget(CheckAllowed);
    auto* days = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("提前天数"), this);
    EditDays = new QLineEdit(QStringLiteral("0"), this);
    EditDays->setObjectName(QStringLiteral("EditDays"));
    label->setBuddy(EditDays);
    days->addWidget(label);
    days->addWidget(EditDays, 1);
    layout->addLayout(days);
    auto* buttons = new QHBoxLayout;
    BtnOk = new QPushButton(QStringLiteral("确定"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("取消"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addStretch(1);
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    layout->addLayout(buttons);
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TSelDateOptions TFrmSelDate::options() const {
    TSelDateOptions result;
    result.born = CheckBorn->isChecked();
    result.date1 = CheckDate1->isChecked();
    result.date2 = CheckDate2->isChecked();
    result.date3 = CheckDate3->isChecked();
    result.onlyAllowed = CheckAllowed->isChecked();
    bool ok = false;
    const int days = EditDays->text().trimmed().toInt(&ok);
    result.daysAhead = ok ? days : 0;
    return result;
}

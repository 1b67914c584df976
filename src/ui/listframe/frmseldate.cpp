/*
 * The "日期选择" dialog offers four date checkboxes (only 生日 checked at the start), a switch that
 * limits ticking to contacts marked as allowed, and a days-ahead box that starts at "0". 确定
 * accepts and 取消 rejects, with the result read through options(), which reads the widgets at the
 * moment it is called.
 */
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
    // The lambda gives each box its object name and starting state, with the dialog as parent.
    const auto makeCheck = [this](const QString& name, const QString& caption, bool checked) {
        auto* box = new QCheckBox(caption, this);
        box->setObjectName(name);
        box->setChecked(checked);
        return box;
    };
    born_ = makeCheck(QStringLiteral("CheckBorn"), QStringLiteral("生日"), true);
    date1_ = makeCheck(QStringLiteral("CheckDate1"), QStringLiteral("特殊日期一"), false);
    date2_ = makeCheck(QStringLiteral("CheckDate2"), QStringLiteral("特殊日期二"), false);
    date3_ = makeCheck(QStringLiteral("CheckDate3"), QStringLiteral("特殊日期三"), false);
    onlyAllowed_ =
        makeCheck(QStringLiteral("CheckAllowed"), QStringLiteral("仅选择联系人资料中设置允许的"), false);
    grid->addWidget(born_, 0, 0);
    grid->addWidget(date1_, 0, 1);
    grid->addWidget(date2_, 1, 0);
    grid->addWidget(date3_, 1, 1);
    layout->addLayout(grid);
    layout->addWidget(onlyAllowed_);
    auto* days = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("提前天数"), this);
    daysAhead_ = new QLineEdit(QStringLiteral("0"), this);
    daysAhead_->setObjectName(QStringLiteral("EditDays"));
    label->setBuddy(daysAhead_);
    days->addWidget(label);
    days->addWidget(daysAhead_, 1);
    layout->addLayout(days);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("BtnOk"));
    // As the default button, 确定 is pressed by Enter in the days box.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TSelDateOptions TFrmSelDate::options() const {
    TSelDateOptions result;
    result.born = born_->isChecked();
    result.date1 = date1_->isChecked();
    result.date2 = date2_->isChecked();
    result.date3 = date3_->isChecked();
    result.onlyAllowed = onlyAllowed_->isChecked();
    bool ok = false;
    // The text is trimmed before parsing, so " 7 " gives 7 and "-3" gives -3, while empty or
    // non-numeric text fails to parse and becomes 0.
    const int days = daysAhead_->text().trimmed().toInt(&ok);
    result.daysAhead = ok ? days : 0;
    return result;
}

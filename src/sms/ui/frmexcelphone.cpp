/*
 * Dialog that opens a workbook in its constructor, lists its sheets, and reads the chosen sheet's
 * table to list its columns. On OK it collects the trimmed, non-empty cells of the chosen column
 * into numbers and Phone1. PickSpreadsheetNumbers runs the dialog modally and copies the numbers
 * out.
 */
#include "sms/ui/frmexcelphone.h"

#include "common/prompter.h"
#include "common/ui/named.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFrmExcelPhone::TFrmExcelPhone(QWidget* parent, const QString& file) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmExcelPhone"));
    setWindowTitle(QStringLiteral("打开Excel号码"));
    sheetBox_ = Named(new QComboBox(this), "ComboBox1");
    columnBox_ = Named(new QComboBox(this), "ComboBox2");
    okButton_ = Named(new QPushButton(QStringLiteral("确定"), this), "BtnOK");
    okButton_->setDefault(true);
    cancelButton_ = Named(new QPushButton(QStringLiteral("取消"), this), "BtnCancel");
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("SHEET"), this), 0, 0);
    grid->addWidget(sheetBox_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("号码字段"), this), 1, 0);
    grid->addWidget(columnBox_, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    resize(236, 108);

    connect(okButton_, &QPushButton::clicked, this, GuardedAction([this] { okClick(); }));
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    // If the workbook fails to open or has no sheets, OK and the sheet box are turned off and the
    // sheet signal is never connected, so the dialog can only be cancelled.
    QString error;
    bool opened = false;
    {
        TWaitCursor wait;
        opened = workbook_.open(file, &error);
    }
    if (!opened) {
        okButton_->setEnabled(false);
        sheetBox_->setEnabled(false);
        ShowInfo(error);
        return;
    }
    const QStringList sheets = workbook_.sheetNames();
    if (sheets.isEmpty()) {
        workbook_.close();
        okButton_->setEnabled(false);
        sheetBox_->setEnabled(false);
        ShowInfo(QStringLiteral("没有数据"));
        return;
    }
    sheetBox_->addItems(sheets);
    sheetBox_->setCurrentIndex(0);
    // The signal is connected after the box is filled, so filling it does not read a sheet;
    // selectSheet(0) then reads the first sheet. The index is -1 when the box is cleared, and that
    // is ignored.
    connect(sheetBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
        RunUserAction([this, index] {
            if (index >= 0)
                selectSheet(index);
        });
    });
    selectSheet(0);
}

TFrmExcelPhone::~TFrmExcelPhone() = default;

// sheetOpen_ is false while the sheet is read and stays false if the read fails, so OK is refused
// until a sheet has been read.
bool TFrmExcelPhone::selectSheet(int sheet) {
    okButton_->setEnabled(true);
    columnBox_->clear();
    sheetOpen_ = false;
    QString error;
    bool read = false;
    {
        TWaitCursor wait;
        read = workbook_.readTable(sheet, &table_, &error);
    }
    if (!read) {
        okButton_->setEnabled(false);
        ShowInfo(QStringLiteral("不能打开文件:") + error);
        return false;
    }
    sheetOpen_ = true;
    columnBox_->addItems(table_.columns);
    return true;
}

void TFrmExcelPhone::okClick() {
    if (!sheetOpen_)
        ShowInfoAndAbort(QStringLiteral("请选择SHEET"));
    const int column = columnBox_->currentIndex();
    if (column < 0)
        ShowInfoAndAbort(QStringLiteral("请选择号码列"));
    numbers.clear();
    // Empty cells are dropped, so numbers can have fewer entries than the sheet has rows; Phone1
    // is the same list joined with commas.
    for (size_t row = 0; row < table_.rows.size(); ++row) {
        const QString cell = table_.cell(row, column).trimmed();
        if (!cell.isEmpty())
            numbers << cell;
    }
    Phone1 = numbers.join(u',');
    accept();
}

bool PickSpreadsheetNumbers(QWidget* owner, const QString& file, QStringList* numbers) {
    TFrmExcelPhone dialog(owner, file);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // numbers may be null when the caller needs only to know whether OK was pressed.
    if (numbers)
        *numbers = dialog.numbers;
    return true;
}

/*
 * A dialog that collects file paths and packs them into one package. paths_ holds the list, kept
 * without duplicates and re-sorted after every addition, and the list widget is rebuilt from it,
 * so widget row i is always paths_[i]. Removing works on the selected rows, and "清除" empties the
 * list. "保存退出" passes the paths to BuildTmsFromFiles, keeps the result in Content and closes with
 * OK; any failure leaves the dialog open.
 */
#include "mms/ui/frmmaintms.h"

#include "common/errors.h"
#include "common/prompter.h"
#include "common/ui/named.h"
#include "mms/tmspackage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <set>

TFrmMainTms::TFrmMainTms(const QString& startFolder, QWidget* parent)
    : QDialog(parent), startFolder_(startFolder) {
    setObjectName(QStringLiteral("FrmMainTms"));
    setWindowTitle(QStringLiteral("Tms生成器"));
    auto* layout = new QVBoxLayout(this);
    auto* note = Named(
        new QLabel(QStringLiteral("说明：本程序把彩信SMIL文件及SMIL中引用文件打包成一个Tms文件以便发送"),
                   this),
        "Label1");
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addWidget(
        Named(new QLabel(QStringLiteral("请输入 SMIL及引用文件地址，顺序没有关系，有几个文件输入几个"), this),
              "Label2"));
    list_ = Named(new QListWidget(this), "ListBox1");
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    browseButton_ = Named(new QPushButton(QStringLiteral("浏览"), this), "BtnBrowse");
    removeButton_ = Named(new QPushButton(QStringLiteral("移除"), this), "BtnRemove");
    clearButton_ = Named(new QPushButton(QStringLiteral("清除"), this), "BtnClear");
    saveButton_ = Named(new QPushButton(QStringLiteral("保存退出"), this), "BtnSave");
    for (QPushButton* button : {browseButton_, removeButton_, clearButton_})
        buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(saveButton_);
    layout->addLayout(buttons);
    resize(520, 360);

    connect(browseButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnBrowseClick(); }));
    connect(removeButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnRemoveClick(); }));
    connect(clearButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnClearClick(); }));
    connect(saveButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnSaveClick(); }));
}

// Empty paths and exact duplicates are skipped, including duplicates inside the same call: adding
// ["b", "b", ""] to ["a"] leaves ["a", "b"] before sorting.
void TFrmMainTms::addPaths(const QStringList& paths) {
    for (const QString& path : paths)
        if (!path.isEmpty() && !paths_.contains(path))
            paths_ << path;
    paths_ = SortedPackagePaths(paths_);
    refill();
}

// Rebuilding from paths_ keeps the widget rows aligned with paths_ indices, which BtnRemoveClick
// relies on when it maps selected rows back to paths.
void TFrmMainTms::refill() {
    list_->clear();
    list_->addItems(paths_);
}

void TFrmMainTms::BtnBrowseClick() {
    addPaths(Prompter().openFileNames(QStringLiteral("打开"), startFolder_, QStringLiteral("所有文件(*.*)")));
}

void TFrmMainTms::BtnRemoveClick() {
    // The set removes duplicate rows and sorts them, and removing from the highest row down keeps
    // the lower indices valid: with rows 1 and 3 selected, 3 goes first and then 1.
    std::set<int> rows;
    for (QListWidgetItem* item : list_->selectedItems())
        rows.insert(list_->row(item));
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        paths_.removeAt(*row);
    refill();
}

void TFrmMainTms::BtnClearClick() {
    paths_.clear();
    refill();
}

void TFrmMainTms::BtnSaveClick() {
    // With nothing listed the click does nothing and the dialog stays open.
    if (paths_.isEmpty())
        return;
    QByteArray package;
    // A build error is shown to the operator, and the dialog stays open with the list unchanged.
    try {
        package = BuildTmsFromFiles(paths_);
    } catch (const std::exception& error) {
        ShowInfo(ErrorText(error));
        return;
    }
    if (package.isEmpty())
        return;
    // Content is set only when a non-empty package was built, just before the dialog closes with
    // OK.
    Content = package;
    accept();
}

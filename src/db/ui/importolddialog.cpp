/*
 * Lets the operator pick an old installation's database file and imports it into the logged-in
 * account. The constructor lays out a hint, a file box and three buttons as named widgets; browse
 * and OK run through GuardedAction, and Cancel rejects directly. Button2Click checks the path,
 * opens the file with OpenOldDatabase, and passes it to ImportOldDatabase with the data module and
 * the session's UID. A failure in either step shows its reason and leaves the dialog open; success
 * closes it with accept.
 */
#include "db/ui/importolddialog.h"

#include "common/files.h"
#include "common/prompter.h"
#include "common/ui/named.h"
#include "db/dm.h"
#include "db/importold.h"
#include "db/olddb.h"
#include "session/global.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmImportOld::TFrmImportOld(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmImportOld"));
    setWindowTitle(QStringLiteral("导入旧版数据"));
    hintLabel_ = Named(
        new QLabel(
            QStringLiteral(
                "选择旧版安装目录下的文件SMS.MDB,如数据库中已有手机号将不导入,最好在新联系人为空时导入"),
            this),
        "Label1");
    hintLabel_->setWordWrap(true);
    fileEdit_ = Named(new QLineEdit(this), "Edit1");
    browseButton_ = Named(new QPushButton(QStringLiteral("浏览"), this), "Button1");
    okButton_ = Named(new QPushButton(QStringLiteral("确定"), this), "Button2");
    okButton_->setDefault(true);
    cancelButton_ = Named(new QPushButton(QStringLiteral("取消"), this), "Button3");

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(fileEdit_, 1);
    fileRow->addWidget(browseButton_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hintLabel_);
    layout->addLayout(fileRow);
    layout->addLayout(buttons);
    resize(460, 150);

    connect(browseButton_, &QPushButton::clicked, this, GuardedAction([this] { Button1Click(); }));
    connect(okButton_, &QPushButton::clicked, this, GuardedAction([this] { Button2Click(); }));
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmImportOld::Button1Click() {
    // The file kind is decided from the file's header, not its name, so "all files" is offered
    // next to both known names.
    const QString file =
        Prompter().openFileName(QStringLiteral("选择旧版数据库"), QString(),
                                QStringLiteral("sms.mdb (sms.mdb SMS.MDB);;mms.db (mms.db);;所有文件 (*)"));
    // A cancelled picker returns an empty name, which leaves the box as it was.
    if (!file.isEmpty())
        fileEdit_->setText(file);
}

void TFrmImportOld::Button2Click() {
    const QString file = fileEdit_->text().trimmed();
    // The trimmed path is written back, so the box shows the path actually used.
    fileEdit_->setText(file);
    if (file.isEmpty())
        return;
    if (!QFileInfo(file).isFile())
        ShowInfoAndAbort(QStringLiteral("文件不存在"));
    // Its rows are already here: importing them again would double them.
    if (IsSameFile(file, DatabaseFileName()))
        ShowInfoAndAbort(QStringLiteral("所选文件是当前正在使用的数据库，不能导入自身"));

    QString error;
    bool ok = false;
    {
        // The wait cursor covers only the open and the import, so it is gone before any message
        // appears.
        TWaitCursor wait;
        std::unique_ptr<TOldDatabase> old = OpenOldDatabase(file, &error);
        if (old)
            ok = ImportOldDatabase(*old, *DM(), Global()->session.UID, nullptr, &error);
    }
    if (!ok) {
        ShowInfo(error);
        return;
    }
    ShowInfo(QStringLiteral("导入完成"));
    accept();
}

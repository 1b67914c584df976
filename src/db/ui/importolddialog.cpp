#include "db/ui/importolddialog.h"

#include "app/session/global.h"
#include "common/files.h"
#include "common/prompter.h"
#include "db/dm.h"
#include "db/importold.h"
#include "db/olddb.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmImportOld::TFrmImportOld(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmImportOld"));
    setWindowTitle(QStringLiteral("导入旧版数据"));
    Label1 = new QLabel(
        QStringLiteral(
            "选择旧版安装目录下的文件SMS.MDB,如数据库中已有手机号将不导入,最好在新联系人为空时导入"),
        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Button1 = new QPushButton(QStringLiteral("浏览"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("确定"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setDefault(true);
    Button3 = new QPushButton(QStringLiteral("取消"), this);
    Button3->setObjectName(QStringLiteral("Button3"));

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(Edit1, 1);
    fileRow->addWidget(Button1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(fileRow);
    layout->addLayout(buttons);
    resize(460, 150);

    connect(Button1, &QPushButton::clicked, this, GuardedAction([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, GuardedAction([this] { Button2Click(); }));
    connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmImportOld::Button1Click() {
    const QString file =
        Prompter().openFileName(QStringLiteral("选择旧版数据库"), QString(),
                                QStringLiteral("sms.mdb (sms.mdb SMS.MDB);;mms.db (mms.db);;所有文件 (*)"));
    if (!file.isEmpty())
        Edit1->setText(file);
}

void TFrmImportOld::Button2Click() {
    const QString file = Edit1->text().trimmed();
    Edit1->setText(file);
    if (file.isEmpty())
        return;
    if (!QFileInfo(file).isFile())
        ShowInfo(QStringLiteral("文件不存在"), true);
    // Its rows are already here: importing them again would double them.
    if (IsSameFile(file, DatabaseFileName()))
        ShowInfo(QStringLiteral("所选文件是当前正在使用的数据库，不能导入自身"), true);

    QString error;
    bool ok = false;
    {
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

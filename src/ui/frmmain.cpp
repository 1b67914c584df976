#include "ui/frmmain.h"

#include "account/accountdialogs.h"
#include "app/global.h"
#include "common/files.h"
#include "common/prompter.h"
#include "common/registry.h"
#include "common/system.h"
#include "common/text.h"
#include "common/widgets/skins.h"
#include "db/contactjobs.h"
#include "db/dm.h"
#include "ui/framehost.h"
#include "ui/frmsetting.h"
#include "ui/listframe/listops.h"
#include "ui/navigation.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSplitter>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

namespace {

TFrmMain* mainWindow = nullptr;

const QString kMainKey = QStringLiteral("main");

QString VersionCaption() {
    return ApplicationTitle() + QStringLiteral("(V") + GetFileVersionText() + u')';
}

} // namespace

TFrmMain* MainWindow() {
    return mainWindow;
}

TFrmMain::TFrmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("FrmMain"));
    mainWindow = this;
    RegisterStandardFrames();
    CreateMenus();
    CreateToolBar();
    CreatePanes();
    CreateTray();
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(60000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    resize(1024, 680);
}

TFrmMain::~TFrmMain() {
    SavePaneSizes();
    if (Global() && Global()->Frame == frame_)
        Global()->Frame = nullptr;
    if (mainWindow == this)
        mainWindow = nullptr;
}

QAction* TFrmMain::AddItem(QMenu* menu, const char* name, const QString& caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    const QString command = QLatin1String(name);
    connect(action, &QAction::triggered, this, GuardedAction([this, command] { RunCommand(command); }));
    return action;
}

void TFrmMain::CreateMenus() {
    PopupAccount = new QMenu(this);
    PopupAccount->setObjectName(QStringLiteral("PopupAccount"));
    muAccountInfo = AddItem(PopupAccount, "muAccountInfo", QStringLiteral("账号信息"));
    muAccountCharge = AddItem(PopupAccount, "muAccountCharge", QStringLiteral("账户充值"));
    muchgpass = AddItem(PopupAccount, "muchgpass", QStringLiteral("密码修改"));
    muAccReg = AddItem(PopupAccount, "muAccReg", QStringLiteral("注册信息"));

    PopupPeople = new QMenu(this);
    PopupPeople->setObjectName(QStringLiteral("PopupPeople"));
    muDownPeople = AddItem(PopupPeople, "muDownPeople", QStringLiteral("从服务器下载"));
    AddItem(PopupPeople, "MuPIDXtoBorn", QStringLiteral("身份证转日期"));
    AddItem(PopupPeople, "muUpdatePeople", QStringLiteral("更新联系人信息"));

    PopupSyS = new QMenu(this);
    PopupSyS->setObjectName(QStringLiteral("PopupSyS"));
    AddItem(PopupSyS, "MuImportOldx", QStringLiteral("导入旧版数据"));
    AddItem(PopupSyS, "muclear", QStringLiteral("删除所有记录"));
    AddItem(PopupSyS, "murepair", QStringLiteral("压缩修复数据库"));
    AddItem(PopupSyS, "mubackup", QStringLiteral("备份数据库"));
    AddItem(PopupSyS, "muupdate", QStringLiteral("检查更新"));
    AddItem(PopupSyS, "musysabout", QStringLiteral("关于"));

    PopupSkin = new QMenu(this);
    PopupSkin->setObjectName(QStringLiteral("PopupSkin"));

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    AddItem(PopupMenu1, "muaddgroup", QStringLiteral("增加分组"));
    AddItem(PopupMenu1, "muudgroup", QStringLiteral("重命名分组"));
    AddItem(PopupMenu1, "mudelgroup", QStringLiteral("删除分组"));

    PopupActionBar1 = new QMenu(this);
    PopupActionBar1->setObjectName(QStringLiteral("PopupActionBar1"));
    QAction* open = AddItem(PopupActionBar1, "muopen", QStringLiteral("打开"));
    PopupActionBar1->setDefaultAction(open);
    AddItem(PopupActionBar1, "muabout", QStringLiteral("关于"));
    AddItem(PopupActionBar1, "muexit", QStringLiteral("退出"));
}

QToolButton* TFrmMain::AddButton(const char* name, const QString& caption, QMenu* menu) {
    auto* button = new QToolButton(this);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    if (menu) {
        button->setMenu(menu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    const QString command = QLatin1String(name);
    connect(button, &QToolButton::clicked, this, GuardedAction([this, command] { RunCommand(command); }));
    return button;
}

void TFrmMain::CreateToolBar() {
    auto* bar = addToolBar(QStringLiteral("ToolBar1"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setIconSize(QSize(32, 32));
    QStyle* s = style();
    const auto add = [&](QToolButton* button, QStyle::StandardPixmap icon) {
        button->setIcon(s->standardIcon(icon));
        toolbarActions_[button] = bar->addWidget(button);
        return button;
    };
    BtnSendSMS = add(AddButton("BtnSendSMS", QStringLiteral("发送短信")), QStyle::SP_FileDialogNewFolder);
    BtnExcelSMS =
        add(AddButton("BtnExcelSMS", QStringLiteral("Excel短信")), QStyle::SP_FileDialogDetailedView);
    BtnSendMMS = add(AddButton("BtnSendMMS", QStringLiteral("发送彩信")), QStyle::SP_DialogSaveButton);
    BtnRev = add(AddButton("BtnRev", QStringLiteral("接收信息")), QStyle::SP_ArrowDown);
    BtnAccount =
        add(AddButton("BtnAccount", QStringLiteral("账户信息"), PopupAccount), QStyle::SP_DirHomeIcon);
    BtnPeople = add(AddButton("BtnPeople", QStringLiteral("联系人"), PopupPeople), QStyle::SP_DirIcon);
    BtnPeople->setPopupMode(QToolButton::InstantPopup);
    btnSetting = add(AddButton("btnSetting", QStringLiteral("系统设置")), QStyle::SP_FileDialogInfoView);
    BtnSkin = add(AddButton("BtnSkin", QStringLiteral("更换皮肤"), PopupSkin), QStyle::SP_DesktopIcon);
    BtnSkin->setPopupMode(QToolButton::InstantPopup);
    BtnChgUser = add(AddButton("BtnChgUser", QStringLiteral("更换用户")), QStyle::SP_BrowserReload);
    BtnSys = add(AddButton("BtnSys", QStringLiteral("系统工具"), PopupSyS), QStyle::SP_ComputerIcon);
    BtnSys->setPopupMode(QToolButton::InstantPopup);
    BtnWaveCom = add(AddButton("BtnWaveCom", QStringLiteral("短信猫")), QStyle::SP_DriveNetIcon);
    BtnHelp = add(AddButton("BtnHelp", QStringLiteral("使用说明")), QStyle::SP_DialogHelpButton);
    BtnExit = add(AddButton("BtnExit", QStringLiteral("退出")), QStyle::SP_DialogCloseButton);
}

void TFrmMain::CreatePanes() {
    navigation_ = new QStandardItemModel(this);
    letterCats_ = new QStandardItemModel(this);

    Tree1 = new QTreeView;
    Tree1->setObjectName(QStringLiteral("Tree1"));
    Tree1->setModel(navigation_);
    Tree1->setHeaderHidden(true);
    Tree1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree1->setSelectionBehavior(QAbstractItemView::SelectRows);
    Tree1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Tree1, &QTreeView::clicked, this, GuardedAction([this] { ShowNodeFrame(Tree1); }));
    connect(Tree1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(Tree1->viewport()->mapToGlobal(at)); });

    Tree2 = new QTreeView;
    Tree2->setObjectName(QStringLiteral("Tree2"));
    Tree2->setModel(letterCats_);
    Tree2->setHeaderHidden(true);
    Tree2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(Tree2, &QTreeView::clicked, this, GuardedAction([this] { ShowNodeFrame(Tree2); }));

    auto* panel2 = new QWidget;
    panel2->setObjectName(QStringLiteral("Panel2"));
    auto* panel2Layout = new QVBoxLayout(panel2);
    panel2Layout->setContentsMargins(0, 0, 0, 0);
    panel2Layout->addWidget(Tree1);

    PanelTree2 = new QWidget;
    PanelTree2->setObjectName(QStringLiteral("PanelTree2"));
    auto* tree2Layout = new QVBoxLayout(PanelTree2);
    tree2Layout->setContentsMargins(0, 0, 0, 0);
    tree2Layout->setSpacing(0);
    auto* panel3 = new QLabel(QStringLiteral("短语库"));
    panel3->setObjectName(QStringLiteral("Panel3"));
    tree2Layout->addWidget(panel3);
    tree2Layout->addWidget(Tree2);

    Splitter2 = new QSplitter(Qt::Vertical);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->addWidget(panel2);
    Splitter2->addWidget(PanelTree2);
    Splitter2->setSizes({420, 180});

    Panel1 = new QWidget;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* panel1Layout = new QVBoxLayout(Panel1);
    panel1Layout->setContentsMargins(0, 0, 0, 0);
    panel1Layout->addWidget(Splitter2);

    PanelMain = new QWidget;
    PanelMain->setObjectName(QStringLiteral("PanelMain"));
    auto* mainLayout = new QVBoxLayout(PanelMain);
    mainLayout->setContentsMargins(0, 0, 0, 0);

    cxSplitter1 = new QSplitter(Qt::Horizontal);
    cxSplitter1->setObjectName(QStringLiteral("cxSplitter1"));
    cxSplitter1->addWidget(Panel1);
    cxSplitter1->addWidget(PanelMain);
    cxSplitter1->setStretchFactor(1, 1);
    cxSplitter1->setSizes({220, 800});
    setCentralWidget(cxSplitter1);
}

void TFrmMain::CreateTray() {
    TrayIcon1 = new QSystemTrayIcon(this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    TrayIcon1->setContextMenu(PopupActionBar1);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            RestoreFromTray();
    });
    if (QSystemTrayIcon::isSystemTrayAvailable())
        TrayIcon1->show();
}

void TFrmMain::SetButtonVisible(QToolButton* button, bool visible) {
    // A tool bar shows its widgets through their actions.
    if (const auto found = toolbarActions_.find(button); found != toolbarActions_.end())
        found->second->setVisible(visible);
}

void TFrmMain::SetCommand(const QString& name, TCommand command) {
    commands_[name] = std::move(command);
}

void TFrmMain::RunCommand(const QString& name) {
    if (const auto custom = commands_.find(name); custom != commands_.end() && custom->second) {
        custom->second();
        return;
    }
    TGlobal* g = Global();
    if (name == QStringLiteral("BtnAccount") || name == QStringLiteral("muAccountInfo")) {
        ShowAccountInfo();
    } else if (name == QStringLiteral("muAccountCharge")) {
        TFrmAccCharge(this).exec();
    } else if (name == QStringLiteral("muchgpass")) {
        TFrmChgPass(this).exec();
    } else if (name == QStringLiteral("muAccReg")) {
        TFrmAccReg(this, false).exec();
    } else if (name == QStringLiteral("musysabout") || name == QStringLiteral("muabout")) {
        TFrmAbout(this).exec();
    } else if (name == QStringLiteral("btnSetting")) {
        TFrmSetting dialog(this);
        connect(&dialog, &TFrmSetting::settingsApplied, this,
                [this, g] { EnableTimer(!g->IsTry && g->AutoRev == QStringLiteral("1")); });
        dialog.exec();
    } else if (name == QStringLiteral("mubackup")) {
        BackupDatabase(true);
    } else if (name == QStringLiteral("muupdate")) {
        QProcess::startDetached(g->AppPath + g->PgNameupdate + ExecutableSuffix(), {}, g->AppPath);
    } else if (name == QStringLiteral("BtnHelp")) {
        const QString chm = g->AppPath + QStringLiteral("使用说明.CHM");
        const QString html = g->AppPath + QStringLiteral("使用说明.html");
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo::exists(chm) ? chm : html));
    } else if (name == QStringLiteral("BtnExit")) {
        Quit();
    } else if (name == QStringLiteral("muopen")) {
        RestoreFromTray();
    } else if (name == QStringLiteral("muexit")) {
        quitting_ = true;
        QCoreApplication::exit(0);
    } else if (name == QStringLiteral("BtnRev")) {
        ReceiveNow(true);
    } else if (name == QStringLiteral("BtnSendSMS")) {
        SendCommand(name, 1);
    } else if (name == QStringLiteral("BtnExcelSMS")) {
        SendCommand(name, 1);
    } else if (name == QStringLiteral("BtnSendMMS")) {
        SendCommand(name, 2);
    } else if (name == QStringLiteral("MuPIDXtoBorn")) {
        IdCardToBorn();
    } else if (name == QStringLiteral("muUpdatePeople")) {
        UpdateContactNames();
    } else {
        ShowInfo(QStringLiteral("此功能尚未完成"));
    }
}

void TFrmMain::SendCommand(const QString& name, int refreshKind) {
    Q_UNUSED(refreshKind);
    ShowInfo(QStringLiteral("此功能尚未完成"));
    Q_UNUSED(name);
}

void TFrmMain::ReceiveNow(bool withProgress) {
    if (!receive_) {
        if (withProgress)
            ShowInfo(QStringLiteral("此功能尚未完成"));
        return;
    }
    receive_(withProgress);
    raise();
    activateWindow();
}

void TFrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The first show sets the window up for the session; later shows (back
    // from the tray) keep what the operator left.
    if (event->spontaneous() || shownOnce_)
        return;
    shownOnce_ = true;
    SetButtonVisible(BtnWaveCom, Global()->PTYPE == 1);
    TrayIcon1->setToolTip(ApplicationTitle());
    LoadSkinMenu();
    InitSession();
}

void TFrmMain::InitSession() {
    TGlobal* g = Global();
    setWindowTitle(VersionCaption() + QStringLiteral("[企业号：") + g->UNAME + QStringLiteral(",特服号:") +
                   g->Cell + QStringLiteral("]--请定期备份数据库"));
    SetButtonVisible(BtnWaveCom, g->PTYPE == 1);
    const bool server = !g->IsTry;
    BtnRev->setEnabled(server);
    for (QAction* action : {muDownPeople, muAccountInfo, muAccountCharge, muchgpass, muAccReg})
        action->setEnabled(server);
    SetButtonVisible(BtnSendMMS, g->IsMMS);

    const int width = ReadUserRegInt(kMainKey, QStringLiteral("panel1.Width"));
    const int height = ReadUserRegInt(kMainKey, QStringLiteral("panelTree2.Height"));
    if (width != -1)
        cxSplitter1->setSizes({width, std::max(200, this->width() - width)});
    if (height != -1) {
        const QList<int> sizes = Splitter2->sizes();
        const int total = std::max(sizes.value(0) + sizes.value(1), height + 100);
        Splitter2->setSizes({total - height, height});
    }

    BuildNavigation();
    iAutoRev = 0;
    IsTimeing = false;
    EnableTimer(server && g->AutoRev == QStringLiteral("1"));
    ApplySkin();
}

void TFrmMain::BuildNavigation() {
    const TGlobal* g = Global();
    Tree1->setUpdatesEnabled(false);
    BuildNavigationModel(*navigation_, {g->UID, g->IsMMS, g->PTYPE, g->CanReport});
    Tree1->expandAll();
    Tree1->setUpdatesEnabled(true);

    letterCats_->clear();
    std::map<int, QStandardItem*> byId;
    QSqlQuery query(DM()->Conn());
    query.prepare(
        QStringLiteral("SELECT ID, CatName, UPID FROM LetterCat WHERE UID=? OR UID='-1' ORDER BY ID"));
    query.addBindValue(g->UID);
    if (query.exec()) {
        std::vector<std::pair<QStandardItem*, QVariant>> pending;
        while (query.next()) {
            auto* item = new QStandardItem(query.value(1).toString());
            item->setEditable(false);
            item->setData(query.value(0).toString(), NodeDataRole);
            byId[query.value(0).toInt()] = item;
            pending.emplace_back(item, query.value(2));
        }
        for (auto& [item, parentId] : pending) {
            const auto parent = parentId.isNull() ? byId.end() : byId.find(parentId.toInt());
            if (parent != byId.end() && parent->second != item)
                parent->second->appendRow(item);
            else
                letterCats_->appendRow(item);
        }
    }
    Tree2->expandAll();

    if (navigation_->rowCount() > 0) {
        Tree1->setCurrentIndex(navigation_->index(0, 0));
        ShowNodeFrame(Tree1);
    }
}

void TFrmMain::ShowNodeFrame(QTreeView* tree) {
    const QModelIndex index = tree->currentIndex();
    if (!index.isValid())
        return;
    if (tree == Tree2) {
        ShowFrame(QStringLiteral("TFrameLetter"), index.data(NodeDataRole).toString(), QString());
        return;
    }
    const TNodeData node = NodeDataOf(index);
    if (node.Tpl.isEmpty())
        return;
    ShowFrame(FrameClassOf(node.Tpl), node.ID, QString::number(node.SYSID));
}

void TFrmMain::ShowFrame(const QString& className, const QString& id, const QString& sysId) {
    if (!frame_ || frame_->className().compare(className, Qt::CaseInsensitive) != 0) {
        TListFrameBase* next = TFrameRegistry::Instance().Create(className, PanelMain);
        if (!next)
            return;
        if (frame_) {
            PanelMain->layout()->removeWidget(frame_);
            delete frame_;
        }
        frame_ = next;
        PanelMain->layout()->addWidget(frame_);
        frame_->show();
        Global()->Frame = frame_;
    }
    frame_->SetTID(id, sysId);
}

void TFrmMain::EnableTimer(bool enabled) {
    if (enabled && !Timer1->isActive())
        Timer1->start();
    else if (!enabled)
        Timer1->stop();
}

bool TFrmMain::TimerEnabled() const {
    return Timer1->isActive();
}

void TFrmMain::Timer1Timer() {
    const TGlobal* g = Global();
    if (g->IsTry || g->AutoRev != QStringLiteral("1") || IsTimeing)
        return;
    IsTimeing = true;
    struct TClear {
        bool& flag;
        ~TClear() { flag = false; }
    } clear{IsTimeing};
    if (g->AutoRevTime > 0) {
        if (iAutoRev < g->AutoRevTime) {
            ++iAutoRev;
        } else {
            iAutoRev = 0;
            ReceiveNow(false);
        }
    }
}

void TFrmMain::LoadSkinMenu() {
    PopupSkin->clear();
    auto* group = new QActionGroup(PopupSkin);
    for (const QString& name : SkinNames(Global()->AppPath)) {
        QAction* action = PopupSkin->addAction(name);
        action->setCheckable(true);
        action->setActionGroup(group);
        connect(action, &QAction::triggered, this, [this, name] {
            Global()->SetSkinFile(name);
            ApplySkin();
        });
    }
}

void TFrmMain::ApplySkin() {
    const QString skin = Global()->SkinFile;
    // A skin dresses every window of the client (the login dialog keeps the built-in one).
    qApp->setStyleSheet(SkinStyleSheet(Global()->AppPath, skin));
    for (QAction* action : PopupSkin->actions())
        action->setChecked(action->text() == skin);
}

void TFrmMain::Quit() {
    if (Global()->NoticeBackup == QStringLiteral("1")) {
        const TAnswer answer = AskYesNoCancel(QStringLiteral("退出前是否备份数据库?"));
        if (answer == TAnswer::Cancel)
            return;
        if (answer == TAnswer::Yes)
            BackupDatabase(false);
    }
    quitting_ = true;
    close();
}

void TFrmMain::closeEvent(QCloseEvent* event) {
    if (quitting_) {
        SavePaneSizes();
        event->accept();
        QCoreApplication::exit(0);
        return;
    }
    // The close box keeps the client running in the tray.
    event->ignore();
    HideToTray();
}

void TFrmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() &&
        QSystemTrayIcon::isSystemTrayAvailable())
        QTimer::singleShot(0, this, [this] { HideToTray(); });
}

void TFrmMain::HideToTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a tray the window can only be minimised.
        showMinimized();
        return;
    }
    hide();
    TrayIcon1->showMessage(ApplicationTitle(), QStringLiteral("正在运行..."), QSystemTrayIcon::Information,
                           2000);
}

void TFrmMain::RestoreFromTray() {
    showMaximized();
    raise();
    activateWindow();
}

void TFrmMain::SavePaneSizes() {
    if (!Global())
        return;
    WriteUserReg(QString::number(Panel1->width()), kMainKey, QStringLiteral("panel1.Width"));
    WriteUserReg(QString::number(PanelTree2->height()), kMainKey, QStringLiteral("panelTree2.Height"));
}

void TFrmMain::RunLongCommand(const QString& question, const std::function<QString()>& work) {
    if (AskOkCancel(question) != TAnswer::Ok)
        return;
    QString outcome;
    {
        setEnabled(false);
        struct TEnable {
            QWidget* window;
            ~TEnable() { window->setEnabled(true); }
        } enable{this};
        TWaitCursor wait;
        outcome = work();
    }
    // Told once the window works again.
    ShowInfo(outcome);
}

void TFrmMain::IdCardToBorn() {
    RunLongCommand(QStringLiteral("你是否要用身份证信息更新所有联系人生日信息,此操作可能耗时较长"), [] {
        QString error;
        if (!FillBirthDatesFromIdCards(DM()->Conn(), Global()->UID, &error, [] {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }))
            return QStringLiteral("操作失败，联系人生日信息没有更改：") + error;
        RefreshOpenFrame(3);
        return QStringLiteral("操作成功");
    });
}

void TFrmMain::UpdateContactNames() {
    RunLongCommand(QStringLiteral("你是否要更新所有【短信和彩信】联系人信息,此操作可能耗时较长"), [] {
        QString error;
        if (!UpdateMessageContactNames(DM()->Conn(), Global()->UID, &error, [] {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }))
            return QStringLiteral("操作失败，短信和彩信的联系人信息没有更改：") + error;
        RefreshOpenFrame(4);
        return QStringLiteral("操作成功");
    });
}

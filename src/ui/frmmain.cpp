#include "ui/frmmain.h"

#include "account/ui/accountdialogs.h"
#include "app/session/global.h"
#include "common/files.h"
#include "common/prompter.h"
#include "common/registry.h"
#include "common/system.h"
#include "common/text.h"
#include "common/ui/appearance.h"
#include "common/ui/skins.h"
#include "db/contactjobs.h"
#include "db/datamodel.h"
#include "db/dm.h"
#include "remote/channel.h"
#include "ui/framehost.h"
#include "ui/frmsetting.h"
#include "ui/listframe/listops.h"
#include "ui/listframe/modelops.h"
#include "ui/navigation.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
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

// The one size of the toolbar's icons.
constexpr int kToolBarIconSize = 32;

// Captions from the top of the tree down to the node: what finds the node
// again after the tree is rebuilt.
QStringList NodePath(QModelIndex index) {
    QStringList path;
    for (; index.isValid(); index = index.parent())
        path.prepend(index.data().toString());
    return path;
}

QModelIndex FindNodePath(const QStandardItemModel& model, const QStringList& path) {
    QModelIndex found;
    for (const QString& caption : path) {
        QModelIndex next;
        for (int row = 0; row < model.rowCount(found); ++row) {
            const QModelIndex child = model.index(row, 0, found);
            if (child.data().toString() == caption) {
                next = child;
                break;
            }
        }
        if (!next.isValid())
            return {};
        found = next;
    }
    return found;
}

// The theme icon of a navigation node, by the image index its row names.
QIcon NavigationIcon(int imageIndex) {
    static const std::map<int, const char*> names = {
        {0, "folder"},
        {3, "x-office-address-book"},
        {4, "mail-message"},
        {5, "document-edit"},
        {6, "mail-folder-sent"},
        {7, "mail-mark-important"},
        {8, "mail-folder-inbox"},
        {9, "insert-image"},
        {10, "document-edit"},
        {11, "mail-folder-sent"},
        {12, "mail-mark-important"},
        {13, "mail-folder-inbox"},
        {14, "view-list-text"},
        {15, "network-server"},
        {16, "view-list-details"},
        {17, "view-list-details"},
        {18, "office-chart-bar"},
        {19, "wallet-open"},
        {20, "view-statistics"},
        {21, "phone"},
        {22, "mail-folder-outbox"},
        {23, "mail-mark-read"},
        {24, "mail-mark-read"},
        {25, "mail-folder-inbox"},
    };
    const auto found = names.find(imageIndex);
    return ThemeIcon(QLatin1String(found == names.end() ? "folder" : found->second));
}

void SetNavigationIcons(QStandardItemModel& model, const QModelIndex& parent = {}) {
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        model.setData(index, NavigationIcon(index.data(ImageIndexRole).toInt()), Qt::DecorationRole);
        SetNavigationIcons(model, index);
    }
}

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
    if (ShownFrame() == frame_)
        SetShownFrame(nullptr);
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
    bar->setIconSize(QSize(kToolBarIconSize, kToolBarIconSize));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    QStyle* s = style();
    // Icons of the packaged theme; the style's own where the theme is missing.
    const auto add = [&](QToolButton* button, const char* icon, QStyle::StandardPixmap fallback) {
        button->setIcon(ThemeIcon(QLatin1String(icon), s->standardIcon(fallback)));
        button->setIconSize(QSize(kToolBarIconSize, kToolBarIconSize));
        toolbarActions_[button] = bar->addWidget(button);
        return button;
    };
    BtnSendSMS = add(AddButton("BtnSendSMS", QStringLiteral("发送短信")), "mail-message-new",
                     QStyle::SP_FileDialogNewFolder);
    BtnExcelSMS = add(AddButton("BtnExcelSMS", QStringLiteral("Excel短信")), "x-office-spreadsheet",
                      QStyle::SP_FileDialogDetailedView);
    BtnSendMMS =
        add(AddButton("BtnSendMMS", QStringLiteral("发送彩信")), "mail-send", QStyle::SP_ArrowForward);
    BtnRev = add(AddButton("BtnRev", QStringLiteral("接收信息")), "mail-receive", QStyle::SP_ArrowDown);
    BtnAccount = add(AddButton("BtnAccount", QStringLiteral("账户信息"), PopupAccount), "user-identity",
                     QStyle::SP_DirHomeIcon);
    BtnPeople = add(AddButton("BtnPeople", QStringLiteral("联系人"), PopupPeople), "view-pim-contacts",
                    QStyle::SP_DirIcon);
    BtnPeople->setPopupMode(QToolButton::InstantPopup);
    btnSetting = add(AddButton("btnSetting", QStringLiteral("系统设置")), "preferences-system",
                     QStyle::SP_FileDialogInfoView);
    BtnSkin = add(AddButton("BtnSkin", QStringLiteral("更换皮肤"), PopupSkin), "preferences-desktop-theme",
                  QStyle::SP_DesktopIcon);
    BtnSkin->setPopupMode(QToolButton::InstantPopup);
    BtnChgUser = add(AddButton("BtnChgUser", QStringLiteral("更换用户")), "system-switch-user",
                     QStyle::SP_BrowserReload);
    BtnSys = add(AddButton("BtnSys", QStringLiteral("系统工具"), PopupSyS), "applications-utilities",
                 QStyle::SP_ComputerIcon);
    BtnSys->setPopupMode(QToolButton::InstantPopup);
    BtnWaveCom = add(AddButton("BtnWaveCom", QStringLiteral("短信猫")), "phone", QStyle::SP_DriveNetIcon);
    BtnHelp =
        add(AddButton("BtnHelp", QStringLiteral("使用说明")), "help-contents", QStyle::SP_DialogHelpButton);
    BtnExit =
        add(AddButton("BtnExit", QStringLiteral("退出")), "application-exit", QStyle::SP_DialogCloseButton);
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
    TrayIcon1->setIcon(
        ThemeIcon(QStringLiteral("mail-message"), style()->standardIcon(QStyle::SP_MessageBoxInformation)));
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
                [this, g] { EnableTimer(!g->session.IsTry && g->account.AutoRev); });
        dialog.exec();
    } else if (name == QStringLiteral("mubackup")) {
        BackupDatabase(true);
    } else if (name == QStringLiteral("muupdate")) {
        StartUpdater();
    } else if (name == QStringLiteral("BtnHelp")) {
        OpenHelp();
    } else if (name == QStringLiteral("BtnSkin")) {
        // The button runs a command only when there is no skin to choose from.
        ShowInfo(QStringLiteral("没有可更换的皮肤:皮肤文件夹 %1 中没有皮肤文件(*.skn)")
                     .arg(QDir::toNativeSeparators(g->settings.AppPath + QStringLiteral("Skins"))));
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

void TFrmMain::StartUpdater() {
    const TGlobal* g = Global();
    const QString updater = g->settings.AppPath + g->settings.PgNameupdate + ExecutableSuffix();
    if (!QFileInfo(updater).isExecutable()) {
        ShowInfo(QStringLiteral("无法检查更新:找不到升级程序 %1").arg(QDir::toNativeSeparators(updater)));
        return;
    }
    if (!QProcess::startDetached(updater, {}, g->settings.AppPath))
        ShowInfo(QStringLiteral("无法检查更新:升级程序 %1 启动失败").arg(QDir::toNativeSeparators(updater)));
}

void TFrmMain::OpenHelp() {
    const TGlobal* g = Global();
    const QString chm = g->settings.AppPath + QStringLiteral("使用说明.CHM");
    const QString html = g->settings.AppPath + QStringLiteral("使用说明.html");
    const QString help = QFileInfo::exists(chm) ? chm : html;
    if (!QFileInfo::exists(help)) {
        ShowInfo(QStringLiteral("找不到使用说明:程序文件夹中没有 %1").arg(QDir::toNativeSeparators(html)));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(help)))
        ShowInfo(
            QStringLiteral("无法打开使用说明 %1:没有可以打开它的程序").arg(QDir::toNativeSeparators(help)));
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
    SetButtonVisible(BtnWaveCom, Global()->settings.PTYPE == 1);
    TrayIcon1->setToolTip(ApplicationTitle());
    LoadSkinMenu();
    InitSession();
}

void TFrmMain::InitSession() {
    TGlobal* g = Global();
    setWindowTitle(VersionCaption() + QStringLiteral("[企业号：") + g->session.UNAME +
                   QStringLiteral(",特服号:") + g->session.Cell + QStringLiteral("]--请定期备份数据库"));
    SetButtonVisible(BtnWaveCom, g->settings.PTYPE == 1);
    const bool server = !g->session.IsTry;
    BtnRev->setEnabled(server);
    for (QAction* action : {muDownPeople, muAccountInfo, muAccountCharge, muchgpass, muAccReg})
        action->setEnabled(server);
    SetButtonVisible(BtnSendMMS, g->settings.IsMMS);

    const int width = ReadUserRegInt(kMainKey, QStringLiteral("panel1.Width"));
    const int height = ReadUserRegInt(kMainKey, QStringLiteral("panelTree2.Height"));
    if (width != -1)
        cxSplitter1->setSizes({width, std::max(200, this->width() - width)});
    if (height != -1) {
        const QList<int> sizes = Splitter2->sizes();
        const int total = std::max(sizes.value(0) + sizes.value(1), height + 100);
        Splitter2->setSizes({total - height, height});
    }

    Tree1->setCurrentIndex({}); // a new session starts at the first node
    BuildNavigation();
    iAutoRev = 0;
    IsTimeing = false;
    EnableTimer(server && g->account.AutoRev);
    ApplySkin();
}

void TFrmMain::BuildNavigation() {
    const TGlobal* g = Global();
    // A rebuild (after a repair, an import, a change of groups) returns to
    // the node the operator had, while it still exists.
    const QStringList path = NodePath(Tree1->currentIndex());
    Tree1->setUpdatesEnabled(false);
    BuildNavigationModel(*navigation_,
                         {g->session.UID, g->settings.IsMMS, g->settings.PTYPE, g->billing.CanReport});
    SetNavigationIcons(*navigation_);
    Tree1->expandAll();
    Tree1->setUpdatesEnabled(true);

    WatchLetterCats();
    BuildLetterCats();

    if (navigation_->rowCount() > 0) {
        const QModelIndex kept = path.isEmpty() ? QModelIndex() : FindNodePath(*navigation_, path);
        Tree1->setCurrentIndex(kept.isValid() ? kept : navigation_->index(0, 0));
        ShowNodeFrame(Tree1);
    }
}

void TFrmMain::WatchLetterCats() {
    TDataSetModel* cats = DM() ? DM()->QLetterCat : nullptr;
    if (cats == watchedCats_)
        return;
    for (const QMetaObject::Connection& connection : catConnections_)
        disconnect(connection);
    catConnections_.clear();
    watchedCats_ = cats;
    if (!cats)
        return;
    // The phrase-category tree follows the data module's categories: a
    // category added, renamed or removed anywhere shows at once.
    const auto rebuild = [this] { BuildLetterCats(); };
    catConnections_ = {
        connect(cats, &QAbstractItemModel::modelReset, this, rebuild),
        connect(cats, &QAbstractItemModel::rowsInserted, this, rebuild),
        connect(cats, &QAbstractItemModel::rowsRemoved, this, rebuild),
        connect(cats, &QAbstractItemModel::dataChanged, this, rebuild),
        connect(cats, &QAbstractItemModel::layoutChanged, this, rebuild),
        connect(cats, &QObject::destroyed, this, [this] { watchedCats_ = nullptr; }),
    };
}

void TFrmMain::BuildLetterCats() {
    const QString current = Tree2->currentIndex().data(NodeDataRole).toString();
    letterCats_->clear();
    const TDataSetModel* cats = watchedCats_;
    if (!cats)
        return;
    std::map<QString, QStandardItem*> byId;
    std::vector<std::pair<QStandardItem*, QVariant>> pending;
    for (int row = 0; row < cats->rowCount(); ++row) {
        const QString id = cats->Value(row, QStringLiteral("ID")).toString();
        if (id.isEmpty())
            continue; // a row being added, before its values are set
        auto* item = new QStandardItem(cats->Value(row, QStringLiteral("CatName")).toString());
        item->setEditable(false);
        item->setData(id, NodeDataRole);
        item->setIcon(ThemeIcon(QStringLiteral("view-list-text")));
        byId[id] = item;
        pending.emplace_back(item, cats->Value(row, QStringLiteral("UPID")));
    }
    for (auto& [item, parentId] : pending) {
        const auto parent = parentId.isNull() ? byId.end() : byId.find(parentId.toString());
        if (parent != byId.end() && parent->second != item)
            parent->second->appendRow(item);
        else
            letterCats_->appendRow(item);
    }
    Tree2->expandAll();
    if (!current.isEmpty()) {
        const QModelIndexList found = letterCats_->match(letterCats_->index(0, 0), NodeDataRole, current, 1,
                                                         Qt::MatchExactly | Qt::MatchRecursive);
        if (!found.isEmpty())
            Tree2->setCurrentIndex(found.first());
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
        SetShownFrame(frame_);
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
    // A tick that comes while a server call waits (its wait turns the event
    // loop) is skipped: the channel takes one call at a time.
    if (g->session.IsTry || !g->account.AutoRev || IsTimeing || RemoteChannel().Busy())
        return;
    IsTimeing = true;
    struct TClear {
        bool& flag;
        ~TClear() { flag = false; }
    } clear{IsTimeing};
    if (g->account.AutoRevTime > 0) {
        if (iAutoRev < g->account.AutoRevTime) {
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
    const QStringList names = SkinNames(Global()->settings.AppPath);
    // Without skins the button says why instead of opening an empty menu.
    BtnSkin->setMenu(names.isEmpty() ? nullptr : PopupSkin);
    for (const QString& name : names) {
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
    const QString skin = Global()->settings.SkinFile;
    // A skin dresses every window of the client (the login dialog keeps the built-in one).
    const QString sheet = SkinStyleSheet(Global()->settings.AppPath, skin);
    SetIconTheme(Global()->settings.AppPath, SkinIconTheme(sheet));
    qApp->setStyleSheet(sheet);
    for (QAction* action : PopupSkin->actions())
        action->setChecked(action->text() == skin);
}

void TFrmMain::Quit() {
    if (Global()->account.NoticeBackup) {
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
        if (!FillBirthDatesFromIdCards(DM()->Conn(), Global()->session.UID, &error, [] {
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
        if (!UpdateMessageContactNames(DM()->Conn(), Global()->session.UID, &error, [] {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }))
            return QStringLiteral("操作失败，短信和彩信的联系人信息没有更改：") + error;
        RefreshOpenFrame(4);
        return QStringLiteral("操作成功");
    });
}

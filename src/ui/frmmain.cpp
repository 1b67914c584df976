/*
 * Runs the client's main window: a toolbar and pop-up menus whose items route by object name
 * through runCommand, a navigation tree and a phrase-category tree that choose the list frame in
 * the work area, a tray icon, and a one-minute timer that receives messages. Commands come from
 * two tables; entries features supplied before the window was built, copied in the constructor,
 * win over the window's own commandTable_. The first show calls InitSession, which titles the
 * window, restores pane sizes, builds the navigation tree and starts the receive timer.
 * BuildNavigation can run again later and returns to the node that was current. While a send runs,
 * panes and toolbars are disabled, frames are not switched and quitting waits.
 */
#include "ui/frmmain.h"

#include "account/ui/accountdialogs.h"
#include "common/activesend.h"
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
#include "db/maintenance.h"
#include "db/ui/importolddialog.h"
#include "lists/modelops.h"
#include "remote/channel.h"
#include "session/global.h"
#include "ui/framehost.h"
#include "ui/frmgroup.h"
#include "ui/frmsetting.h"
#include "ui/listframe/listops.h"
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
#include <QScopeGuard>
#include <QScopedValueRollback>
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

// The newest window built. Its destructor clears this only if it still points at that window, so
// MainWindow returns null before any window exists and after it is gone.
TFrmMain* mainWindow = nullptr;

// Registry key under which the pane sizes are written and read back.
const QString kMainKey = QStringLiteral("main");

// The one size of the toolbar's icons.
constexpr int kToolBarIconSize = 32;

// Captions from the top of the tree down to the node: what finds the node
// again after the tree is rebuilt.
QStringList NodePath(QModelIndex index) {
    QStringList path;
    // Walks up the parents and prepends each caption, so a node "A" > "B" > "C" gives ["A", "B",
    // "C"]; an invalid index gives an empty list.
    for (; index.isValid(); index = index.parent())
        path.prepend(index.data().toString());
    return path;
}

// Goes down one level per caption and takes the first child with that caption. If any level has no
// match, the whole search returns an invalid index. Among siblings with equal captions, the first
// one always wins. An empty path returns the invalid root index, which callers treat as not found.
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
    // Image indexes missing from this map fall back to the folder icon. 1 and 2 are missing, so a
    // group node added with image index 1 shows a folder.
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

// Recurses depth first over the whole tree and sets each node's decoration from its ImageIndexRole
// value; a node without that value reads as 0, the folder icon.
void SetNavigationIcons(QStandardItemModel& model, const QModelIndex& parent = {}) {
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        model.setData(index, NavigationIcon(index.data(ImageIndexRole).toInt()), Qt::DecorationRole);
        SetNavigationIcons(model, index);
    }
}

QString VersionCaption() {
    // The application title, then "(V", the file version and ")".
    return ApplicationTitle() + QStringLiteral("(V") + GetFileVersionText() + u')';
}

} // namespace

TFrmMain* MainWindow() {
    // Null until a window is constructed and again after it is destroyed.
    return mainWindow;
}

namespace {

// What the features supplied for every main window.
std::map<QString, TFrmMain::TWindowCommand>& FeatureCommands() {
    // Filled by SupplyCommand at registration and read only when a TFrmMain is constructed, so a
    // command supplied afterwards does not reach a window that already exists.
    static std::map<QString, TFrmMain::TWindowCommand> commands;
    return commands;
}

TFrmMain::TWindowReceive& FeatureReceive() {
    // The one receive routine a feature may supply; an empty function means receiving is not
    // available.
    static TFrmMain::TWindowReceive receive;
    return receive;
}

} // namespace

void TFrmMain::SupplyCommand(const QString& name, TWindowCommand command) {
    // A later supply under the same name replaces the earlier one. An empty function is stored,
    // but the constructor skips it.
    FeatureCommands()[name] = std::move(command);
}

void TFrmMain::SupplyReceive(TWindowReceive receive) {
    // Only one receiver is kept; a second call replaces the first.
    FeatureReceive() = std::move(receive);
}

TFrmMain::TFrmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("FrmMain"));
    // Any later TFrmMain takes over this pointer.
    mainWindow = this;
    // The window's own table is filled first. runCommand looks in suppliedCommands_ before it, so
    // a feature's "BtnSendSMS" takes over from the table's unfinished entry of the same name.
    fillCommandTable();
    // Each non-empty supplied command is wrapped to pass this window. Empty ones are left out, so
    // the window's own entry for that name still applies.
    for (const auto& [name, command] : FeatureCommands())
        if (command)
            suppliedCommands_[name] = [this, command = command] { command(*this); };
    // Without a supplied receiver, receive_ stays empty and receiveNow treats receiving as
    // unfinished.
    if (const TWindowReceive& receive = FeatureReceive())
        receive_ = [this, receive](bool withProgress) { receive(*this, withProgress); };
    // Menus come first because createToolBar hands them to its buttons, and createTray hands the
    // tray menu to the icon.
    createMenus();
    createToolBar();
    createPanes();
    createTray();
    receiveTimer_ = new QTimer(this);
    receiveTimer_->setObjectName(QStringLiteral("Timer1"));
    // One tick a minute. Timer1Timer counts ticks against AutoRevTime, so receiving happens every
    // AutoRevTime + 1 minutes: with AutoRevTime 3 the counter goes 1, 2, 3 and the fourth tick
    // receives.
    receiveTimer_->setInterval(60000);
    connect(receiveTimer_, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // While a send runs nothing here may change the user, the frame or the
    // program under it: the panes and the toolbar wait for its end.
    connect(&TActiveSend::instance(), &TActiveSend::runningChanged, this, [this](bool running) {
        for (QWidget* widget : {navigationPane_, phrasePane_})
            widget->setEnabled(!running);
        for (QToolBar* bar : findChildren<QToolBar*>())
            bar->setEnabled(!running);
    });
    resize(1024, 680);
}

TFrmMain::~TFrmMain() {
    savePaneSizes();
    // The list layer forgets the frame only if it still holds this window's frame, not one set in
    // the meantime.
    if (ShownFrame() == frame_)
        SetShownFrame(nullptr);
    if (mainWindow == this)
        mainWindow = nullptr;
}

QAction* TFrmMain::addItem(QMenu* menu, const char* name, const QString& caption) {
    // The object name also serves as the command name; enableServerCommands and PopupMenu1Popup
    // find the item again with findChild under that name.
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    const QString command = QLatin1String(name);
    // Every menu item only forwards its name to runCommand, so one table decides what it does.
    connect(action, &QAction::triggered, this, GuardedAction([this, command] { runCommand(command); }));
    return action;
}

void TFrmMain::createMenus() {
    accountMenu_ = new QMenu(this);
    accountMenu_->setObjectName(QStringLiteral("PopupAccount"));
    addItem(accountMenu_, "muAccountInfo", QStringLiteral("账号信息"));
    addItem(accountMenu_, "muAccountCharge", QStringLiteral("账户充值"));
    addItem(accountMenu_, "muchgpass", QStringLiteral("密码修改"));
    addItem(accountMenu_, "muAccReg", QStringLiteral("注册信息"));

    peopleMenu_ = new QMenu(this);
    peopleMenu_->setObjectName(QStringLiteral("PopupPeople"));
    addItem(peopleMenu_, "muDownPeople", QStringLiteral("从服务器下载"));
    addItem(peopleMenu_, "MuPIDXtoBorn", QStringLiteral("身份证转日期"));
    addItem(peopleMenu_, "muUpdatePeople", QStringLiteral("更新联系人信息"));

    toolsMenu_ = new QMenu(this);
    toolsMenu_->setObjectName(QStringLiteral("PopupSyS"));
    addItem(toolsMenu_, "MuImportOldx", QStringLiteral("导入旧版数据"));
    addItem(toolsMenu_, "muclear", QStringLiteral("删除所有记录"));
    addItem(toolsMenu_, "murepair", QStringLiteral("压缩修复数据库"));
    addItem(toolsMenu_, "mubackup", QStringLiteral("备份数据库"));
    addItem(toolsMenu_, "muupdate", QStringLiteral("检查更新"));
    addItem(toolsMenu_, "musysabout", QStringLiteral("关于"));

    // Left empty here; LoadSkinMenu fills it on the first show.
    skinMenu_ = new QMenu(this);
    skinMenu_->setObjectName(QStringLiteral("PopupSkin"));

    groupMenu_ = new QMenu(this);
    groupMenu_->setObjectName(QStringLiteral("PopupMenu1"));
    addItem(groupMenu_, "muaddgroup", QStringLiteral("增加分组"));
    addItem(groupMenu_, "muudgroup", QStringLiteral("重命名分组"));
    addItem(groupMenu_, "mudelgroup", QStringLiteral("删除分组"));

    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName(QStringLiteral("PopupActionBar1"));
    // The tray menu's default action is "打开", the same command a double click on the tray icon
    // runs.
    QAction* open = addItem(trayMenu_, "muopen", QStringLiteral("打开"));
    trayMenu_->setDefaultAction(open);
    addItem(trayMenu_, "muabout", QStringLiteral("关于"));
    addItem(trayMenu_, "muexit", QStringLiteral("退出"));
}

QToolButton* TFrmMain::addButton(const char* name, const QString& caption, QMenu* menu) {
    // With a menu, MenuButtonPopup keeps the button's own click for its command and the arrow for
    // the menu. createToolBar switches some buttons to InstantPopup, where pressing opens the menu
    // instead.
    auto* button = new QToolButton(this);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    if (menu) {
        button->setMenu(menu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    const QString command = QLatin1String(name);
    connect(button, &QToolButton::clicked, this, GuardedAction([this, command] { runCommand(command); }));
    return button;
}

void TFrmMain::createToolBar() {
    auto* bar = addToolBar(QStringLiteral("ToolBar1"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setIconSize(QSize(kToolBarIconSize, kToolBarIconSize));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The style gives each button a fallback icon for when the theme has no icon of that name.
    QStyle* s = style();
    // Icons of the packaged theme; the style's own where the theme is missing.
    const auto add = [&](QToolButton* button, const char* icon, QStyle::StandardPixmap fallback) {
        button->setIcon(ThemeIcon(QLatin1String(icon), s->standardIcon(fallback)));
        button->setIconSize(QSize(kToolBarIconSize, kToolBarIconSize));
        // The tool bar's action for each button is kept, since a widget on a tool bar is shown and
        // hidden through that action.
        toolbarActions_[button] = bar->addWidget(button);
        return button;
    };
    add(addButton("BtnSendSMS", QStringLiteral("发送短信")), "mail-message-new",
        QStyle::SP_FileDialogNewFolder);
    add(addButton("BtnExcelSMS", QStringLiteral("Excel短信")), "x-office-spreadsheet",
        QStyle::SP_FileDialogDetailedView);
    // Kept so InitSession can hide it when MMS is off.
    mmsButton_ =
        add(addButton("BtnSendMMS", QStringLiteral("发送彩信")), "mail-send", QStyle::SP_ArrowForward);
    add(addButton("BtnRev", QStringLiteral("接收信息")), "mail-receive", QStyle::SP_ArrowDown);
    add(addButton("BtnAccount", QStringLiteral("账户信息"), accountMenu_), "user-identity",
        QStyle::SP_DirHomeIcon);
    add(addButton("BtnPeople", QStringLiteral("联系人"), peopleMenu_), "view-pim-contacts",
        QStyle::SP_DirIcon)
        ->setPopupMode(QToolButton::InstantPopup);
    add(addButton("btnSetting", QStringLiteral("系统设置")), "preferences-system",
        QStyle::SP_FileDialogInfoView);
    // Kept so LoadSkinMenu can take the menu away when there are no skins. With no menu, a click
    // runs the BtnSkin command, showNoSkins.
    skinButton_ = add(addButton("BtnSkin", QStringLiteral("更换皮肤"), skinMenu_),
                      "preferences-desktop-theme", QStyle::SP_DesktopIcon);
    skinButton_->setPopupMode(QToolButton::InstantPopup);
    add(addButton("BtnChgUser", QStringLiteral("更换用户")), "system-switch-user", QStyle::SP_BrowserReload);
    add(addButton("BtnSys", QStringLiteral("系统工具"), toolsMenu_), "applications-utilities",
        QStyle::SP_ComputerIcon)
        ->setPopupMode(QToolButton::InstantPopup);
    // Kept so only sessions with settings.PTYPE equal to 1 show the modem button.
    modemButton_ = add(addButton("BtnWaveCom", QStringLiteral("短信猫")), "phone", QStyle::SP_DriveNetIcon);
    add(addButton("BtnHelp", QStringLiteral("使用说明")), "help-contents", QStyle::SP_DialogHelpButton);
    add(addButton("BtnExit", QStringLiteral("退出")), "application-exit", QStyle::SP_DialogCloseButton);
}

void TFrmMain::createPanes() {
    // Both tree models are owned by the window and rebuilt in place, so the views keep their
    // models for the whole session.
    navigation_ = new QStandardItemModel(this);
    letterCats_ = new QStandardItemModel(this);

    // Made without a parent; the layouts and splitters below give each pane its owner.
    navigationTree_ = new QTreeView;
    navigationTree_->setObjectName(QStringLiteral("Tree1"));
    navigationTree_->setModel(navigation_);
    navigationTree_->setHeaderHidden(true);
    navigationTree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    navigationTree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    navigationTree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(navigationTree_, &QTreeView::clicked, this,
            GuardedAction([this] { ShowNodeFrame(navigationTree_); }));
    connect(navigationTree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        RunUserAction([this, at] {
            // A right click selects the node it is on, as a left click would.
            const QModelIndex index = navigationTree_->indexAt(at);
            if (index.isValid() && index != navigationTree_->currentIndex()) {
                navigationTree_->setCurrentIndex(index);
                ShowNodeFrame(navigationTree_);
            }
            // PopupMenu1Popup enables the three group items and says whether the menu belongs to
            // this node at all.
            if (PopupMenu1Popup())
                groupMenu_->popup(navigationTree_->viewport()->mapToGlobal(at));
        });
    });
    // A double click on a group that may be renamed renames it.
    connect(navigationTree_, &QTreeView::doubleClicked, this, GuardedAction([this] {
                if (GroupCommandsOf(NodeDataOf(navigationTree_->currentIndex())).rename)
                    renameGroup();
            }));

    phraseTree_ = new QTreeView;
    phraseTree_->setObjectName(QStringLiteral("Tree2"));
    phraseTree_->setModel(letterCats_);
    phraseTree_->setHeaderHidden(true);
    phraseTree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(phraseTree_, &QTreeView::clicked, this, GuardedAction([this] { ShowNodeFrame(phraseTree_); }));

    auto* panel2 = new QWidget;
    panel2->setObjectName(QStringLiteral("Panel2"));
    auto* panel2Layout = new QVBoxLayout(panel2);
    panel2Layout->setContentsMargins(0, 0, 0, 0);
    panel2Layout->addWidget(navigationTree_);

    phrasePane_ = new QWidget;
    phrasePane_->setObjectName(QStringLiteral("PanelTree2"));
    auto* tree2Layout = new QVBoxLayout(phrasePane_);
    tree2Layout->setContentsMargins(0, 0, 0, 0);
    tree2Layout->setSpacing(0);
    auto* panel3 = new QLabel(QStringLiteral("短语库"));
    panel3->setObjectName(QStringLiteral("Panel3"));
    tree2Layout->addWidget(panel3);
    tree2Layout->addWidget(phraseTree_);

    paneSplitter_ = new QSplitter(Qt::Vertical);
    paneSplitter_->setObjectName(QStringLiteral("Splitter2"));
    paneSplitter_->addWidget(panel2);
    paneSplitter_->addWidget(phrasePane_);
    // Initial heights only; InitSession replaces them with the saved ones.
    paneSplitter_->setSizes({420, 180});

    navigationPane_ = new QWidget;
    navigationPane_->setObjectName(QStringLiteral("Panel1"));
    auto* panel1Layout = new QVBoxLayout(navigationPane_);
    panel1Layout->setContentsMargins(0, 0, 0, 0);
    panel1Layout->addWidget(paneSplitter_);

    workArea_ = new QWidget;
    workArea_->setObjectName(QStringLiteral("PanelMain"));
    auto* mainLayout = new QVBoxLayout(workArea_);
    mainLayout->setContentsMargins(0, 0, 0, 0);

    mainSplitter_ = new QSplitter(Qt::Horizontal);
    mainSplitter_->setObjectName(QStringLiteral("cxSplitter1"));
    mainSplitter_->addWidget(navigationPane_);
    mainSplitter_->addWidget(workArea_);
    // Extra width goes to the work area, not to the navigation pane.
    mainSplitter_->setStretchFactor(1, 1);
    // A list whose buttons need more room widens the window instead of
    // squeezing the navigation tree until its captions are cut off.
    navigationPane_->setMinimumWidth(180);
    // The navigation pane cannot be dragged shut.
    mainSplitter_->setCollapsible(0, false);
    mainSplitter_->setSizes({220, 800});
    setCentralWidget(mainSplitter_);
}

void TFrmMain::createTray() {
    trayIcon_ = new QSystemTrayIcon(this);
    trayIcon_->setObjectName(QStringLiteral("TrayIcon1"));
    trayIcon_->setIcon(
        ThemeIcon(QStringLiteral("mail-message"), style()->standardIcon(QStyle::SP_MessageBoxInformation)));
    // The tray menu is the one built in createMenus: open, about and exit.
    trayIcon_->setContextMenu(trayMenu_);
    connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a double click restores the window; other activations are ignored here.
        if (reason == QSystemTrayIcon::DoubleClick)
            restoreFromTray();
    });
    // Without a system tray the icon is never shown, and hideToTray minimises the window instead.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        trayIcon_->show();
}

void TFrmMain::setButtonVisible(QToolButton* button, bool visible) {
    // A tool bar shows its widgets through their actions.
    if (const auto found = toolbarActions_.find(button); found != toolbarActions_.end())
        found->second->setVisible(visible);
}

void TFrmMain::setCommand(const QString& name, TCommand command) {
    // Adds or replaces a window-only command; it outranks the window's own table in runCommand.
    suppliedCommands_[name] = std::move(command);
}

void TFrmMain::fillCommandTable() {
    // Entries flagged true need the server, and enableServerCommands turns their buttons and items
    // off in a trial session. An empty TCommand, notYet, makes runCommand show 此功能尚未完成.
    const auto showAccountInfo = [] { ShowAccountInfo(); };
    const auto about = [this] { TFrmAbout(this).exec(); };
    const auto notYet = TCommand();
    commandTable_ = {
        {QStringLiteral("BtnAccount"), {showAccountInfo}},
        {QStringLiteral("muAccountInfo"), {showAccountInfo, true}},
        {QStringLiteral("muAccountCharge"), {[this] { TFrmAccCharge(this).exec(); }, true}},
        {QStringLiteral("muchgpass"), {[this] { TFrmChgPass(this).exec(); }, true}},
        {QStringLiteral("muAccReg"), {[this] { TFrmAccReg(this, false).exec(); }, true}},
        {QStringLiteral("muDownPeople"), {notYet, true}},
        {QStringLiteral("BtnRev"), {[this] { receiveNow(true); }, true}},
        {QStringLiteral("musysabout"), {about}},
        {QStringLiteral("muabout"), {about}},
        {QStringLiteral("btnSetting"), {[this] { openSettings(); }}},
        {QStringLiteral("mubackup"), {[] { BackupDatabase(true); }}},
        {QStringLiteral("MuImportOldx"), {[this] {
             TFrmImportOld dialog(this);
             // The tree is rebuilt only when the import dialog was accepted.
             if (dialog.exec() == QDialog::Accepted)
                 BuildNavigation();
         }}},
        {QStringLiteral("muclear"), {[this] { DeleteAllRecords([this] { BuildNavigation(); }); }}},
        {QStringLiteral("murepair"), {[this] { RepairDatabase([this] { BuildNavigation(); }); }}},
        {QStringLiteral("muupdate"), {[this] { startUpdater(); }}},
        {QStringLiteral("BtnHelp"), {[this] { openHelp(); }}},
        // The button runs a command only when there is no skin to choose from.
        {QStringLiteral("BtnSkin"), {[this] { showNoSkins(); }}},
        {QStringLiteral("BtnExit"), {[this] { quit(); }}},
        {QStringLiteral("muopen"), {[this] { restoreFromTray(); }}},
        {QStringLiteral("muexit"), {[this] {
             // Exits straight away. runCommand has already refused a running send, but quit's
             // backup question is not asked.
             quitting_ = true;
             QCoreApplication::exit(0);
         }}},
        // The composers come with a later version.
        {QStringLiteral("BtnSendSMS"), {notYet}},
        {QStringLiteral("BtnExcelSMS"), {notYet}},
        {QStringLiteral("BtnSendMMS"), {notYet}},
        {QStringLiteral("MuPIDXtoBorn"), {[this] { idCardToBorn(); }}},
        {QStringLiteral("muaddgroup"), {[this] { addGroup(); }}},
        {QStringLiteral("muudgroup"), {[this] { renameGroup(); }}},
        {QStringLiteral("mudelgroup"), {[this] { deleteGroup(); }}},
        {QStringLiteral("muUpdatePeople"), {[this] { updateContactNames(); }}},
    };
}

void TFrmMain::runCommand(const QString& name) {
    // Every command except restoring from the tray passes through RefuseWhileSending first.
    if (name != QLatin1String("muopen"))
        RefuseWhileSending();
    // A non-empty supplied command wins. A name in neither table, or with an empty entry in the
    // own table, only shows 此功能尚未完成.
    if (const auto supplied = suppliedCommands_.find(name);
        supplied != suppliedCommands_.end() && supplied->second) {
        supplied->second();
        return;
    }
    const auto own = commandTable_.find(name);
    if (own == commandTable_.end() || !own->second.run) {
        ShowInfo(QStringLiteral("此功能尚未完成"));
        return;
    }
    own->second.run();
}

void TFrmMain::enableServerCommands(bool enabled) {
    // Only entries flagged needsServer are touched, and a name with no child object of that name
    // is skipped.
    for (const auto& [name, entry] : commandTable_) {
        if (!entry.needsServer)
            continue;
        // A command is a toolbar button or a menu item of that name.
        QObject* source = findChild<QObject*>(name);
        // Menu items are QActions and toolbar buttons are widgets, so both kinds of source are
        // handled.
        if (auto* action = qobject_cast<QAction*>(source))
            action->setEnabled(enabled);
        else if (auto* button = qobject_cast<QWidget*>(source))
            button->setEnabled(enabled);
    }
}

void TFrmMain::openSettings() {
    // The timer is set again only if the dialog emits settingsApplied; closing it without applying
    // leaves the timer as it was.
    TGlobal* g = Global();
    TFrmSetting dialog(this);
    connect(&dialog, &TFrmSetting::settingsApplied, this,
            [this, g] { enableTimer(!g->session.IsTry && g->account.AutoRev); });
    dialog.exec();
}

void TFrmMain::showNoSkins() {
    ShowInfo(QStringLiteral("没有可更换的皮肤:皮肤文件夹 %1 中没有皮肤文件(*.skn)")
                 .arg(QDir::toNativeSeparators(Global()->settings.AppPath + QStringLiteral("Skins"))));
}

void TFrmMain::startUpdater() {
    const TGlobal* g = Global();
    // AppPath is joined directly with the updater's name and the platform suffix, with no
    // separator added.
    const QString updater = g->settings.AppPath + g->settings.PgNameupdate + ExecutableSuffix();
    if (!QFileInfo(updater).isExecutable()) {
        ShowInfo(QStringLiteral("无法检查更新:找不到升级程序 %1").arg(QDir::toNativeSeparators(updater)));
        return;
    }
    // Started detached with the program folder as its working directory, so the client keeps
    // running beside it.
    if (!QProcess::startDetached(updater, {}, g->settings.AppPath))
        ShowInfo(QStringLiteral("无法检查更新:升级程序 %1 启动失败").arg(QDir::toNativeSeparators(updater)));
}

void TFrmMain::openHelp() {
    const TGlobal* g = Global();
    const QString chm = g->settings.AppPath + QStringLiteral("使用说明.CHM");
    const QString html = g->settings.AppPath + QStringLiteral("使用说明.html");
    // The CHM file is preferred. When neither exists, the message names the HTML file.
    const QString help = QFileInfo::exists(chm) ? chm : html;
    if (!QFileInfo::exists(help)) {
        ShowInfo(QStringLiteral("找不到使用说明:程序文件夹中没有 %1").arg(QDir::toNativeSeparators(html)));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(help)))
        ShowInfo(
            QStringLiteral("无法打开使用说明 %1:没有可以打开它的程序").arg(QDir::toNativeSeparators(help)));
}

void TFrmMain::receiveNow(bool withProgress) {
    // A timer receive without a receiver does nothing quietly; only the manual one shows 此功能尚未完成.
    if (!receive_) {
        if (withProgress)
            ShowInfo(QStringLiteral("此功能尚未完成"));
        return;
    }
    receive_(withProgress);
    // Any receive that ran, the timer's included, brings the window to the front.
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
    // Done here too, before InitSession, which sets the same visibility again for each session.
    setButtonVisible(modemButton_, Global()->settings.PTYPE == 1);
    trayIcon_->setToolTip(ApplicationTitle());
    // Skins are read once, on the first show; skins added later appear only after a restart.
    LoadSkinMenu();
    InitSession();
}

void TFrmMain::InitSession() {
    TGlobal* g = Global();
    // The caption holds the session's enterprise name and service number, both read from Global().
    setWindowTitle(VersionCaption() + QStringLiteral("[企业号：") + g->session.UNAME +
                   QStringLiteral(",特服号:") + g->session.Cell + QStringLiteral("]--请定期备份数据库"));
    setButtonVisible(modemButton_, g->settings.PTYPE == 1);
    const bool server = !g->session.IsTry;
    // A trial session has no server, so server commands are off and the timer stays stopped.
    enableServerCommands(server);
    setButtonVisible(mmsButton_, g->settings.IsMMS);

    // ReadUserRegInt gives -1 when nothing was saved, which keeps the splitters' default sizes.
    const int width = ReadUserRegInt(kMainKey, QStringLiteral("panel1.Width"));
    const int height = ReadUserRegInt(kMainKey, QStringLiteral("panelTree2.Height"));
    if (width != -1)
        mainSplitter_->setSizes({width, std::max(200, this->width() - width)});
    if (height != -1) {
        const QList<int> sizes = paneSplitter_->sizes();
        // The phrase pane gets the saved height and the navigation tree the rest. The total is
        // raised to at least height + 100, so the tree keeps 100 or more: sizes {420, 180} and a
        // saved 150 give {450, 150}.
        const int total = std::max(sizes.value(0) + sizes.value(1), height + 100);
        paneSplitter_->setSizes({total - height, height});
    }

    navigationTree_->setCurrentIndex({}); // a new session starts at the first node
    BuildNavigation();
    // Tick count and re-entry flag start fresh, so the first timed receive comes a full interval
    // after the session starts.
    receiveTicks_ = 0;
    ticking_ = false;
    enableTimer(server && g->account.AutoRev);
    // The skin goes last, once every widget it styles exists.
    ApplySkin();
}

void TFrmMain::BuildNavigation() {
    const TGlobal* g = Global();
    // A rebuild (after a repair, an import, a change of groups) returns to
    // the node the operator had, while it still exists.
    const QStringList path = NodePath(navigationTree_->currentIndex());
    // Repaints are held back while the model is rebuilt, iconed and expanded.
    navigationTree_->setUpdatesEnabled(false);
    // The tree's content depends on the user, MMS, the modem setting and report permission, all
    // read from the session.
    BuildNavigationModel(*navigation_,
                         {g->session.UID, g->settings.IsMMS, g->settings.PTYPE, g->billing.CanReport});
    SetNavigationIcons(*navigation_);
    navigationTree_->expandAll();
    navigationTree_->setUpdatesEnabled(true);

    // The category model is hooked again in case the data module now holds a different one; then
    // the phrase tree is rebuilt at once.
    watchLetterCats();
    buildLetterCats();

    if (navigation_->rowCount() > 0) {
        // The old caption path is looked up in the new model. If it is gone, or there was none,
        // the first top-level node is shown.
        const QModelIndex kept = path.isEmpty() ? QModelIndex() : FindNodePath(*navigation_, path);
        navigationTree_->setCurrentIndex(kept.isValid() ? kept : navigation_->index(0, 0));
        ShowNodeFrame(navigationTree_);
    }
}

void TFrmMain::watchLetterCats() {
    // With no data module, cats is null; the old connections are dropped and the phrase tree ends
    // up empty.
    TDataSetModel* cats = DM() ? DM()->QLetterCat : nullptr;
    // The same model object keeps its connections, so BuildNavigation can call this on every
    // rebuild without adding duplicates.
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
    const auto rebuild = [this] { buildLetterCats(); };
    catConnections_ = {
        connect(cats, &QAbstractItemModel::modelReset, this, rebuild),
        connect(cats, &QAbstractItemModel::rowsInserted, this, rebuild),
        connect(cats, &QAbstractItemModel::rowsRemoved, this, rebuild),
        connect(cats, &QAbstractItemModel::dataChanged, this, rebuild),
        connect(cats, &QAbstractItemModel::layoutChanged, this, rebuild),
        connect(cats, &QObject::destroyed, this, [this] { watchedCats_ = nullptr; }),
    };
}

void TFrmMain::buildLetterCats() {
    // The selected category is remembered by ID, because clear() below deletes every item.
    const QString current = phraseTree_->currentIndex().data(NodeDataRole).toString();
    letterCats_->clear();
    const TDataSetModel* cats = watchedCats_;
    if (!cats)
        return;
    std::map<QString, QStandardItem*> byId;
    // Items are made in a first pass and parented in a second, so a child row may come before its
    // parent's row.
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
        // A null UPID, an unknown parent ID or a row naming itself as its parent puts the item at
        // the top level; a row with UPID 5 where no row has ID 5 becomes a root.
        const auto parent = parentId.isNull() ? byId.end() : byId.find(parentId.toString());
        if (parent != byId.end() && parent->second != item)
            parent->second->appendRow(item);
        else
            letterCats_->appendRow(item);
    }
    phraseTree_->expandAll();
    if (!current.isEmpty()) {
        // The old selection is searched by ID over all levels. No match leaves the tree without a
        // current item.
        const QModelIndexList found = letterCats_->match(letterCats_->index(0, 0), NodeDataRole, current, 1,
                                                         Qt::MatchExactly | Qt::MatchRecursive);
        if (!found.isEmpty())
            phraseTree_->setCurrentIndex(found.first());
    }
}

void TFrmMain::ShowNodeFrame(QTreeView* tree) {
    const QModelIndex index = tree->currentIndex();
    if (!index.isValid())
        return;
    // Phrase nodes always open TFrameLetter with the category ID and an empty SYSID.
    if (tree == phraseTree_) {
        showFrame(QStringLiteral("TFrameLetter"), index.data(NodeDataRole).toString(), QString());
        return;
    }
    const TNodeData node = NodeDataOf(index);
    // A navigation node without a template opens nothing and leaves the shown frame as it was.
    if (node.Tpl.isEmpty())
        return;
    showFrame(FrameClassOf(node.Tpl), node.ID, QString::number(node.SYSID));
}

void TFrmMain::showFrame(const QString& className, const QString& id, const QString& sysId) {
    // The frame a send started from lives until the send has ended.
    if (TActiveSend::instance().running())
        return;
    // A frame of the same class, compared without case, is kept and only reloaded through SetTID;
    // any other class replaces the old frame.
    if (!frame_ || frame_->className().compare(className, Qt::CaseInsensitive) != 0) {
        // The new frame is made before the old one is deleted, so a null result leaves the current
        // frame in place.
        TListFrameBase* next = TFrameRegistry::instance().create(className, workArea_);
        if (!next)
            return;
        if (frame_) {
            workArea_->layout()->removeWidget(frame_);
            delete frame_;
        }
        frame_ = next;
        workArea_->layout()->addWidget(frame_);
        frame_->show();
        // The list layer is told which frame is now shown, only when the frame changes.
        SetShownFrame(frame_);
    }
    // Runs for a reused frame as well, so clicking a node of the same list type reloads it with
    // the new ID.
    frame_->SetTID(id, sysId);
}

void TFrmMain::enableTimer(bool enabled) {
    // An active timer is not started again, because start would restart its minute.
    if (enabled && !receiveTimer_->isActive())
        receiveTimer_->start();
    else if (!enabled)
        receiveTimer_->stop();
}

bool TFrmMain::timerEnabled() const {
    return receiveTimer_->isActive();
}

void TFrmMain::Timer1Timer() {
    const TGlobal* g = Global();
    // A tick that comes while a server call waits (its wait turns the event
    // loop) is skipped: the channel takes one call at a time.
    if (g->session.IsTry || !g->account.AutoRev || ticking_ || RemoteChannel().Busy() ||
        TActiveSend::instance().running())
        return;
    // The flag stays set until return, even if receiveNow throws. A tick delivered while
    // receiveNow turns the event loop sees it and leaves.
    const QScopedValueRollback ticking(ticking_, true);
    // An AutoRevTime of 0 or less turns timed receiving off without stopping the timer.
    if (g->account.AutoRevTime > 0) {
        if (receiveTicks_ < g->account.AutoRevTime) {
            ++receiveTicks_;
        } else {
            // The counter resets before receiving, so a failed receive still waits a full interval
            // before the next try.
            receiveTicks_ = 0;
            receiveNow(false);
        }
    }
}

void TFrmMain::LoadSkinMenu() {
    skinMenu_->clear();
    // The group makes the skin items exclusive, so only one can be checked.
    auto* group = new QActionGroup(skinMenu_);
    const QStringList names = SkinNames(Global()->settings.AppPath);
    // Without skins the button says why instead of opening an empty menu.
    skinButton_->setMenu(names.isEmpty() ? nullptr : skinMenu_);
    for (const QString& name : names) {
        QAction* action = skinMenu_->addAction(name);
        action->setCheckable(true);
        action->setActionGroup(group);
        connect(action, &QAction::triggered, this, [this, name] {
            // Picking a skin stores its name in the global settings before the style sheet is
            // applied.
            Global()->SetSkinFile(name);
            ApplySkin();
        });
    }
}

void TFrmMain::ApplySkin() {
    const QString skin = Global()->settings.SkinFile;
    // A skin dresses every window of the client (the login dialog keeps the built-in one).
    const QString sheet = SkinStyleSheet(Global()->settings.AppPath, skin);
    // The icon theme comes from the sheet and is set before the sheet is applied.
    SetIconTheme(Global()->settings.AppPath, SkinIconTheme(sheet));
    qApp->setStyleSheet(sheet);
    // The check follows the stored name, so no item is checked when the name matches no skin file.
    for (QAction* action : skinMenu_->actions())
        action->setChecked(action->text() == skin);
}

void TFrmMain::quit() {
    RefuseWhileSending();
    if (Global()->account.NoticeBackup) {
        // Cancel stops quitting altogether; Yes backs up first, calling BackupDatabase with false
        // where the menu command passes true.
        const TAnswer answer = AskYesNoCancel(QStringLiteral("退出前是否备份数据库?"));
        if (answer == TAnswer::Cancel)
            return;
        if (answer == TAnswer::Yes)
            BackupDatabase(false);
    }
    // This flag is what lets closeEvent really close instead of hiding to the tray.
    quitting_ = true;
    close();
}

void TFrmMain::closeEvent(QCloseEvent* event) {
    if (quitting_ && TActiveSend::instance().running()) {
        // Quitting waits for the send to end.
        event->ignore();
        // Cleared so a later click on the close box hides the window again rather than quitting.
        quitting_ = false;
        return;
    }
    if (quitting_) {
        // Pane sizes are saved before the application exits.
        savePaneSizes();
        event->accept();
        QCoreApplication::exit(0);
        return;
    }
    // The close box keeps the client running in the tray.
    event->ignore();
    hideToTray();
}

void TFrmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Minimising hides the window to the tray. A zero-delay timer lets the state change finish
    // before hide runs.
    if (event->type() == QEvent::WindowStateChange && isMinimized() &&
        QSystemTrayIcon::isSystemTrayAvailable())
        QTimer::singleShot(0, this, [this] { hideToTray(); });
}

void TFrmMain::hideToTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a tray the window can only be minimised.
        showMinimized();
        return;
    }
    hide();
    // The balloon stays for 2000 ms.
    trayIcon_->showMessage(ApplicationTitle(), QStringLiteral("正在运行..."), QSystemTrayIcon::Information,
                           2000);
}

void TFrmMain::restoreFromTray() {
    // The window comes back maximised, whatever its size before hiding.
    showMaximized();
    raise();
    activateWindow();
}

void TFrmMain::savePaneSizes() {
    // No Global() object means no settings to save into, so nothing is written.
    if (!Global())
        return;
    // Saved as text in the user's registry; InitSession reads them back as integers.
    WriteUserReg(QString::number(navigationPane_->width()), kMainKey, QStringLiteral("panel1.Width"));
    WriteUserReg(QString::number(phrasePane_->height()), kMainKey, QStringLiteral("panelTree2.Height"));
}

void TFrmMain::runLongCommand(const QString& question, const std::function<QString()>& work) {
    // Anything but OK leaves before any work is done.
    if (AskOkCancel(question) != TAnswer::Ok)
        return;
    QString outcome;
    {
        setEnabled(false);
        // The window is enabled again and the wait cursor dropped when the block ends, even if
        // work throws.
        const auto enable = qScopeGuard([this] { setEnabled(true); });
        TWaitCursor wait;
        outcome = work();
    }
    // Told once the window works again.
    ShowInfo(outcome);
}

void TFrmMain::idCardToBorn() {
    runLongCommand(QStringLiteral("你是否要用身份证信息更新所有联系人生日信息,此操作可能耗时较长"), [] {
        QString error;
        if (!FillBirthDatesFromIdCards(DM()->Conn(), Global()->session.UID, &error, [] {
                // Turning the event loop keeps the window painting during the long update, while
                // input events are left out.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }))
            return QStringLiteral("操作失败，联系人生日信息没有更改：") + error;
        // The open contact list is reloaded only after a successful update.
        RefreshOpenFrame(TFrameKind::ContactList);
        return QStringLiteral("操作成功");
    });
}

void TFrmMain::updateContactNames() {
    runLongCommand(QStringLiteral("你是否要更新所有【短信和彩信】联系人信息,此操作可能耗时较长"), [] {
        QString error;
        if (!UpdateMessageContactNames(DM()->Conn(), Global()->session.UID, &error, [] {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }))
            return QStringLiteral("操作失败，短信和彩信的联系人信息没有更改：") + error;
        // Only after success is the open message list reloaded with the new names.
        RefreshOpenFrame(TFrameKind::MessageList);
        return QStringLiteral("操作成功");
    });
}

bool TFrmMain::PopupMenu1Popup() {
    const QModelIndex index = navigationTree_->currentIndex();
    // With no current node, the default TGroupCommands decides the three items and the menu.
    const TGroupCommands commands = index.isValid() ? GroupCommandsOf(NodeDataOf(index)) : TGroupCommands();
    findChild<QAction*>(QStringLiteral("muaddgroup"))->setEnabled(commands.add);
    findChild<QAction*>(QStringLiteral("muudgroup"))->setEnabled(commands.rename);
    findChild<QAction*>(QStringLiteral("mudelgroup"))->setEnabled(commands.remove);
    // The return value decides whether the group menu is shown at all.
    return commands.menu;
}

void TFrmMain::addGroup() {
    const QModelIndex index = navigationTree_->currentIndex();
    const TNodeData parent = NodeDataOf(index);
    // Checked again here because the double click and the menu both reach these commands; a node
    // that does not allow adding returns quietly.
    if (!index.isValid() || !GroupCommandsOf(parent).add)
        return;
    TFrmGroup dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString name = dialog.groupName();
    QString error;
    // A negative id means the group was not added; the error goes to ShowInfoAndAbort.
    const qint64 id = AddContactGroup(Global()->session.UID, parent.ID.toLongLong(), name, &error);
    if (id < 0)
        ShowInfoAndAbort(error);
    QStandardItem* parentItem = navigation_->itemFromIndex(index);
    // The new node goes straight into the tree, with no rebuild: image index 1, template
    // TFramePeople1, SYSID 0 and the parent's ID as the last field. It is then selected and its
    // list shown.
    QStandardItem* item = NewNavigationNode(
        name, 1, {QString::number(id), QStringLiteral("TFramePeople1"), 0, parent.ID.toInt()});
    item->setIcon(NavigationIcon(1));
    parentItem->appendRow(item);
    navigationTree_->expand(index);
    navigationTree_->setCurrentIndex(item->index());
    ShowNodeFrame(navigationTree_);
}

void TFrmMain::renameGroup() {
    const QModelIndex index = navigationTree_->currentIndex();
    const TNodeData node = NodeDataOf(index);
    if (!index.isValid() || !GroupCommandsOf(node).rename)
        return;
    // The dialog starts with the node's current caption.
    TFrmGroup dialog(this, index.data().toString());
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString error;
    if (!RenameContactGroup(Global()->session.UID, node.ID.toLongLong(), dialog.groupName(), &error))
        ShowInfoAndAbort(error);
    // Only the caption in the tree changes; the tree is not rebuilt.
    navigation_->setData(index, dialog.groupName(), Qt::DisplayRole);
    // The list's path caption names the group.
    ShowNodeFrame(navigationTree_);
}

void TFrmMain::deleteGroup() {
    const QModelIndex index = navigationTree_->currentIndex();
    const TNodeData node = NodeDataOf(index);
    if (!index.isValid() || !GroupCommandsOf(node).remove)
        return;
    // A group with child nodes in the tree is refused before the database is asked.
    if (navigation_->rowCount(index) > 0)
        ShowInfoAndAbort(QStringLiteral("必须先删除下级分组"));
    // A non-empty text names what keeps the group and stops the deletion.
    const QString blocker = GroupDeletionBlocker(Global()->session.UID, node.ID.toLongLong());
    if (!blocker.isEmpty())
        ShowInfoAndAbort(blocker);
    QString error;
    if (!DeleteContactGroup(Global()->session.UID, node.ID.toLongLong(), &error))
        ShowInfoAndAbort(error);
    // The node after it in the tree, else the one before it, else its parent.
    QModelIndex next = navigationTree_->indexBelow(index);
    if (!next.isValid())
        next = navigationTree_->indexAbove(index);
    if (!next.isValid())
        next = index.parent();
    // The next index is made persistent before the row goes, because removing a row shifts the
    // rows after it and a plain index would then point at the wrong node.
    const QPersistentModelIndex kept(next);
    navigation_->removeRow(index.row(), index.parent());
    navigationTree_->setCurrentIndex(kept);
    // The node that took the deleted one's place is shown. If none is left, the current index is
    // invalid and ShowNodeFrame does nothing.
    ShowNodeFrame(navigationTree_);
}

#pragma once
// The client's main window: toolbar and menus, the navigation tree, the
// phrase-category tree, the work area with one list frame, the tray icon,
// skins and the automatic-receive timer.
#include <QMainWindow>

#include <functional>
#include <map>
#include <vector>

class QAction;
class QMenu;
class QSplitter;
class QStandardItemModel;
class QSystemTrayIcon;
class QTimer;
class QToolButton;
class QTreeView;
class TDataSetModel;
class TListFrameBase;

class TFrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFrmMain(QWidget* parent = nullptr);
    ~TFrmMain() override;

    // A command supplied to this window alone, by button or menu item name
    // (the change of user, which the start-up sequence runs); it takes the
    // place of the window's own command of that name, as a feature's does.
    using TCommand = std::function<void()>;
    void setCommand(const QString& name, TCommand command);

    // Receives without the progress window (the timer) or with it (the button).
    using TReceive = std::function<void(bool withProgress)>;
    void setReceive(TReceive receive) { receive_ = std::move(receive); }

    // What a feature puts into every main window made after it: each feature
    // supplies its commands and receiving in its one registration function
    // (Register...Feature in its ui/ folder), next to its list frames.
    using TWindowCommand = std::function<void(TFrmMain& window)>;
    static void SupplyCommand(const QString& name, TWindowCommand command);
    using TWindowReceive = std::function<void(TFrmMain& window, bool withProgress)>;
    static void SupplyReceive(TWindowReceive receive);

    // Sets caption, menus, panes, navigation, timer and skin for the session.
    void InitSession();
    void BuildNavigation();
    // Shows the frame of a navigation node (Tree1) or a phrase category (Tree2).
    void ShowNodeFrame(QTreeView* tree);
    // Enables the group commands for the selected node of Tree1; false when
    // the node offers no menu at all.
    bool PopupMenu1Popup();
    // One tick of the one-minute timer.
    void Timer1Timer();
    void LoadSkinMenu();
    void ApplySkin();
    // "退出": closes the window with the backup question.
    void quit();

    void enableTimer(bool enabled);
    bool timerEnabled() const;

    TListFrameBase* currentFrame() const { return frame_; }
    int autoReceiveTicks() const { return receiveTicks_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // A button's or menu item's own command, and whether it needs the
    // provider's server (it is then off in a trial session). An entry
    // without a function is a command that comes with a later version.
    struct TCommandEntry {
        TCommand run;
        bool needsServer = false;
    };
    void fillCommandTable();
    void createToolBar();
    void createMenus();
    void createPanes();
    void createTray();
    QToolButton* addButton(const char* name, const QString& caption, QMenu* menu = nullptr);
    QAction* addItem(QMenu* menu, const char* name, const QString& caption);
    void setButtonVisible(QToolButton* button, bool visible);
    void enableServerCommands(bool enabled);
    void runCommand(const QString& name);
    void showFrame(const QString& className, const QString& id, const QString& sysId);
    void hideToTray();
    void restoreFromTray();
    // Asks first, then runs work with the window disabled and the wait cursor;
    // the text work returns is shown once the window is enabled again.
    void runLongCommand(const QString& question, const std::function<QString()>& work);
    void idCardToBorn();
    void updateContactNames();
    void openSettings();
    void showNoSkins();
    void startUpdater();
    void openHelp();
    // Follows the data module's phrase categories and rebuilds Tree2 from them.
    void watchLetterCats();
    void buildLetterCats();
    void savePaneSizes();
    // The group commands on the selected node of Tree1.
    void addGroup();
    void renameGroup();
    void deleteGroup();
    void receiveNow(bool withProgress);

    QToolButton* mmsButton_;    // BtnSendMMS
    QToolButton* skinButton_;   // BtnSkin
    QToolButton* modemButton_;  // BtnWaveCom
    QMenu* accountMenu_;        // PopupAccount
    QMenu* peopleMenu_;         // PopupPeople
    QMenu* toolsMenu_;          // PopupSyS
    QMenu* skinMenu_;           // PopupSkin
    QMenu* groupMenu_;          // PopupMenu1
    QMenu* trayMenu_;           // PopupActionBar1
    QWidget* navigationPane_;   // Panel1
    QWidget* phrasePane_;       // PanelTree2
    QSplitter* paneSplitter_;   // Splitter2
    QSplitter* mainSplitter_;   // cxSplitter1
    QTreeView* navigationTree_; // Tree1
    QTreeView* phraseTree_;     // Tree2
    QWidget* workArea_;         // PanelMain
    QStandardItemModel* navigation_;
    QStandardItemModel* letterCats_;
    QSystemTrayIcon* trayIcon_; // TrayIcon1
    QTimer* receiveTimer_;      // Timer1

    TDataSetModel* watchedCats_ = nullptr;
    std::vector<QMetaObject::Connection> catConnections_;
    std::map<QString, TCommandEntry> commandTable_;
    std::map<QString, TCommand> suppliedCommands_;
    std::map<QWidget*, QAction*> toolbarActions_;
    TReceive receive_;
    TListFrameBase* frame_ = nullptr;
    int receiveTicks_ = 0;
    bool ticking_ = false;
    bool quitting_ = false;
    bool shownOnce_ = false;
};

// The process-wide main window (null when there is none).
TFrmMain* MainWindow();

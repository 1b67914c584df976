#pragma once
// The client's main window: toolbar and menus, the navigation tree, the
// phrase-category tree, the work area with one list frame, the tray icon,
// skins and the automatic-receive timer.
#include <QMainWindow>

#include <functional>
#include <map>
#include <vector>

class QAction;
class QLabel;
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

    // Commands that later windows supply (composers, receiving, address-book
    // download, modem, change of user), by button or menu item name.
    using TCommand = std::function<void()>;
    void SetCommand(const QString& name, TCommand command);

    // Receives without the progress window (the timer) or with it (the button).
    using TReceive = std::function<void(bool withProgress)>;
    void SetReceive(TReceive receive) { receive_ = std::move(receive); }

    // Sets caption, menus, panes, navigation, timer and skin for the session.
    void InitSession();
    void BuildNavigation();
    // Shows the frame of a navigation node (Tree1) or a phrase category (Tree2).
    void ShowNodeFrame(QTreeView* tree);
    // One tick of the one-minute timer.
    void Timer1Timer();
    void LoadSkinMenu();
    void ApplySkin();
    // "退出": closes the window with the backup question.
    void Quit();

    void EnableTimer(bool enabled);
    bool TimerEnabled() const;

    TListFrameBase* CurrentFrame() const { return frame_; }
    int AutoRevCount() const { return iAutoRev; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateToolBar();
    void CreateMenus();
    void CreatePanes();
    void CreateTray();
    QToolButton* AddButton(const char* name, const QString& caption, QMenu* menu = nullptr);
    QAction* AddItem(QMenu* menu, const char* name, const QString& caption);
    void SetButtonVisible(QToolButton* button, bool visible);
    void RunCommand(const QString& name);
    void ShowFrame(const QString& className, const QString& id, const QString& sysId);
    void HideToTray();
    void RestoreFromTray();
    // Asks first, then runs work with the window disabled and the wait cursor;
    // the text work returns is shown once the window is enabled again.
    void RunLongCommand(const QString& question, const std::function<QString()>& work);
    void IdCardToBorn();
    void UpdateContactNames();
    void SendCommand(const QString& name, int refreshKind);
    void StartUpdater();
    void OpenHelp();
    // Follows the data module's phrase categories and rebuilds Tree2 from them.
    void WatchLetterCats();
    void BuildLetterCats();
    void SavePaneSizes();
    void ReceiveNow(bool withProgress);

    QToolButton* BtnSendSMS;
    QToolButton* BtnExcelSMS;
    QToolButton* BtnSendMMS;
    QToolButton* BtnRev;
    QToolButton* BtnAccount;
    QToolButton* BtnPeople;
    QToolButton* btnSetting;
    QToolButton* BtnSkin;
    QToolButton* BtnChgUser;
    QToolButton* BtnSys;
    QToolButton* BtnWaveCom;
    QToolButton* BtnHelp;
    QToolButton* BtnExit;
    QMenu* PopupAccount;
    QMenu* PopupPeople;
    QMenu* PopupSyS;
    QMenu* PopupSkin;
    QMenu* PopupMenu1;
    QMenu* PopupActionBar1;
    QAction* muAccountInfo;
    QAction* muAccountCharge;
    QAction* muchgpass;
    QAction* muAccReg;
    QAction* muDownPeople;
    QWidget* Panel1;
    QWidget* PanelTree2;
    QSplitter* Splitter2;
    QSplitter* cxSplitter1;
    QTreeView* Tree1;
    QTreeView* Tree2;
    QWidget* PanelMain;
    QStandardItemModel* navigation_;
    QStandardItemModel* letterCats_;
    QSystemTrayIcon* TrayIcon1;
    QTimer* Timer1;

    TDataSetModel* watchedCats_ = nullptr;
    std::vector<QMetaObject::Connection> catConnections_;
    std::map<QString, TCommand> commands_;
    std::map<QWidget*, QAction*> toolbarActions_;
    TReceive receive_;
    TListFrameBase* frame_ = nullptr;
    int iAutoRev = 0;
    bool IsTimeing = false;
    bool quitting_ = false;
    bool shownOnce_ = false;
};

// The process-wide main window (null when there is none).
TFrmMain* MainWindow();

#pragma once
// The contact list: the account's contacts of one group (or all of them) in
// a grid with ticks, and the commands on the ticked contacts.
//
// Thread affinity: GUI thread, like every widget.
#include "contacts/contactgroups.h"
#include "ui/framehost.h"
#include "ui/listframe/listops.h"

#include <QString>

#include <functional>

class QTimer;

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QWidget;

class TFramePeople : public TListFrameBase {
    Q_OBJECT
public:
    explicit TFramePeople(QWidget* parent = nullptr);
    ~TFramePeople() override;

    // Opens the list of the node (id "0" = all contacts, empty until
    // refreshed; any other = a group) and sets the buttons for its system id
    // ("0" = a local group; otherwise the server address book).
    void SetTID(const QString& id, const QString& sysId) override;
    // "刷新": clears the search and reads the list again (after taking the
    // contacts other tools wrote into the search index).
    void refreshList() override;

    QString tid() const { return tid_; }
    TListModel& list() { return *list_; }
    TListGrid& grid() { return *grid_; }

    // The commands of the buttons that open later windows ("BtnSendSMS",
    // "BtnSendMMS", "BtnUp", "BtnImport", "BtnImportT"), supplied by those
    // windows. A button is enabled only once its command is there; a
    // command that returns true has changed the list, which is then read
    // again.
    using TCommand = std::function<bool(TFramePeople& frame)>;
    static void SetCommand(const QString& button, TCommand command);

    // The handlers, as the buttons and the grid run them.
    void BtnCMClick();
    // What 修改分组 does once the group is chosen: moves or copies the ticked
    // rows the grid shows and reports how many ("目的地和当前一样" refuses a
    // copy to the list's own group).
    void MoveOrCopyTicked(TGroupAction action, qint64 destination);
    void BtnAddClick();
    void View1DblClick();
    void BtnCustClick();
    void MUSELClick(TSelectionMode mode);

private:
    QPushButton* addButton(const char* name, const QString& caption, const QString& icon = {});
    void setButtons(const QString& sysId);
    void updateCount();
    void updatePath();
    // The current layout key of the grid.
    QString layoutKey() const;
    void runCommand(const QString& button);
    bool hasCommand(const QString& button) const;

    TListModel* list_;              // Query1
    TListGrid* grid_;               // View1
    QLineEdit* search_;             // Edit1
    QPushButton* selectButton_;     // BtnSel
    QMenu* selectMenu_;             // PopupSel
    QLabel* countLabel_;            // LSCNT
    QLabel* pathLabel_;             // LPATH
    QPushButton* filterButton_;     // BtnF
    QPushButton* smsButton_;        // BtnSendSMS
    QPushButton* mmsButton_;        // BtnSendMMS
    QPushButton* addContactButton_; // BtnAdd
    QPushButton* deleteButton_;     // BtnDel
    QPushButton* uploadButton_;     // BtnUp
    QPushButton* moveButton_;       // BtnCM
    QPushButton* exportButton_;     // BtnExport
    QPushButton* importButton_;     // BtnImport
    QPushButton* importTextButton_; // BtnImportT
    QPushButton* customButton_;     // BtnCust
    QPushButton* viewButton_;       // BtnCustview
    QPushButton* refreshButton_;    // BtnRefresh
    QWidget* editPanel_;            // the panel of editing buttons
    // The ticked count after a search keystroke waits for a pause in typing:
    // counting a search over a large list is the slow part of a keystroke.
    QTimer* countTimer_;
    QString tid_;
    QString sysId_ = QStringLiteral("0");
    QString path_;
};

// Puts the contact list in the frame registry under "TFramePeople".
void RegisterContactFrames();

#pragma once
// The contact list: the account's contacts of one group (or all of them) in
// a grid with ticks, and the commands on the ticked contacts.
//
// Thread affinity: GUI thread, like every widget.
#include "contacts/contactgroups.h"
#include "ui/gridframe.h"

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

class TFramePeople : public TGridFrame {
    Q_OBJECT
public:
    explicit TFramePeople(QWidget* parent = nullptr);

    // Opens the list of the node (id "0" = all contacts, empty until
    // refreshed; any other = a group) and sets the buttons for its system id
    // ("0" = a local group; otherwise the server address book).
    void SetTID(const QString& id, const QString& sysId) override;
    // "刷新": clears the search and reads the list again (after taking the
    // contacts other tools wrote into the search index).
    void refreshList() override;

    // The handlers, as the buttons and the grid run them.
    void BtnCMClick();
    // What 修改分组 does once the group is chosen: moves or copies the ticked
    // rows the grid shows and reports how many ("目的地和当前一样" refuses a
    // copy to the list's own group).
    void MoveOrCopyTicked(TGroupAction action, qint64 destination);
    void BtnAddClick();
    void View1DblClick();
    void BtnCustClick();
    // 上传联系人, 导入Excel and 导入文本.
    void BtnUpClick();
    void BtnImportClick();
    void BtnImportTClick();
    // 发送短信/发送彩信: the composer of the messages (see ui/featurewindows.h)
    // for the group's ticked contacts; the list is read again after.
    void sendToGroup(bool mms);

private:
    void setButtons(const QString& sysId);
    void updatePath();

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
    QWidget* editPanel_;            // the panel of editing buttons
    QString sysId_ = QStringLiteral("0");
    QString path_;
};

// Puts the contact list in the frame registry under "TFramePeople", and
// fills in the contacts' windows other features open (ui/featurewindows.h).
void RegisterContactFrames();

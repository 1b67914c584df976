#pragma once
// The server address book's groups "选择目的地": kept on the server (new
// top-level group, new subgroup, rename, delete) and chosen as the target
// of an upload; and the two commands that use the server book: uploading
// the ticked contacts of a list and downloading the whole book.
#include "remote/clientdataset.h"

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QPushButton;
class QStandardItemModel;
class QTreeView;
class TListModel;

// What a group button does.
enum class TServerGroupAction { AddRoot, AddChild, Rename, Delete };

class TFrmTree1 : public QDialog {
    Q_OBJECT
public:
    explicit TFrmTree1(QWidget* parent = nullptr);

    // Reads the account's server groups again ("连接错误,请重试" when the
    // server does not answer); false then.
    bool loadGroups();
    // The current group's server id, -1 when there is none.
    qint64 currentGroup() const;
    void setCurrentGroup(qint64 id);
    // "如果服务器号码已存在不更新".
    bool keepExisting() const;
    int groupCount() const { return cds_.RecordCount(); }

    // The handlers of the group buttons and of "导入".
    void GroupButtonClick(TServerGroupAction action);
    void BtnImportClick();

private:
    QString askName(const QString& initial, bool* ok);

    TClientDataSet cds_;         // CDS
    QStandardItemModel* groups_; // the tree's nodes
    QTreeView* tree_;            // Tree1
    QCheckBox* keepExisting_;    // CheckBox1
};

// 上传联系人: the ticked contacts of the list (those the quick search lets
// through) go into the server group chosen in TFrmTree1. The local rows
// are not changed.
void UploadContactsToServer(QWidget* owner, const TListModel& list);
// 从服务器下载: asks, then mirrors the server book under "服务器地址簿";
// rebuilt runs once the local groups changed (the navigation is rebuilt),
// before "更新完成". False when nothing was changed.
bool DownloadServerAddressBook(QWidget* owner, const std::function<void()>& rebuilt);

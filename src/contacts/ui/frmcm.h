#pragma once
// "移动复制": the group the ticked contacts go to, and whether they are moved
// or copied there.
#include "contacts/contactgroups.h"

#include <QDialog>

class QPushButton;
class QStandardItemModel;
class QTreeView;

class TFrmCM : public QDialog {
    Q_OBJECT
public:
    explicit TFrmCM(QWidget* parent = nullptr);

    // After OK: the chosen action and group.
    TGroupAction action() const { return action_; }
    qint64 groupId() const { return groupId_; }
    // Makes the group the tree's current node (false when it is not there).
    bool selectGroup(qint64 id);

private:
    void buildTree();
    void choose(TGroupAction action);

    QTreeView* tree_; // Tree1
    QStandardItemModel* groups_;
    QPushButton* moveButton_;  // Button1
    QPushButton* copyButton_;  // Button2
    QPushButton* closeButton_; // Button4
    TGroupAction action_ = TGroupAction::Move;
    qint64 groupId_ = 0;
};

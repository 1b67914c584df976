#pragma once
// The group picker "选择分组": the account's groups with check boxes. A
// click on a group gives its whole subtree the same check; on "确定" exactly
// the direct members of the checked groups are ticked in the database.
#include <QDialog>
#include <QList>

class QTreeWidget;
class QTreeWidgetItem;

class TFrmSELTREE : public QDialog {
    Q_OBJECT
public:
    explicit TFrmSELTREE(QWidget* parent = nullptr);

    QTreeWidget* tree() const { return tree_; }
    // Ids of the checked groups, in tree order.
    QList<qint64> checkedGroups() const;
    void BtnOKClick();

private:
    void fill();
    void addChildren(QTreeWidgetItem* parent, qint64 parentId, QList<qint64>& path);
    void itemChanged(QTreeWidgetItem* item, int column);

    QTreeWidget* tree_; // Tree1
    bool propagating_ = false;
};

// Opens the picker; true when the operator chose with "确定".
bool PickGroups(QWidget* owner);

#pragma once
// The navigation tree of the main window: the fixed nodes of LeftPanel and
// the account's contact groups under the contacts node.
#include <QStandardItemModel>
#include <QString>

// What a navigation node opens.
struct TNodeData {
    QString ID;  // the id the frame lists (LeftPanel Tag, or the group's ID)
    QString Tpl; // frame class name; empty = a heading that opens nothing
    int SYSID = 0;
    int UPID = 0;
};
Q_DECLARE_METATYPE(TNodeData)

// Item data roles of the navigation model.
enum TNavigationRole { NodeDataRole = Qt::UserRole + 1, ImageIndexRole };

struct TNavigationOptions {
    QString uid;
    bool isMMS = true;
    int ptype = 0;
    int canReport = 0;
};

// Fills the model from LeftPanel and the account's PeopleCat rows (adding
// "本地地址簿" and "服务器地址簿" when the account lacks them).
void BuildNavigationModel(QStandardItemModel& model, const TNavigationOptions& options);

TNodeData NodeDataOf(const QModelIndex& index);

// The frame class a node's template names ("TFramePeople0/1/All" all mean TFramePeople).
QString FrameClassOf(const QString& tpl);

// A new navigation node with its caption, image index and data.
QStandardItem* NewNavigationNode(const QString& caption, int image, const TNodeData& data);

// Which group commands a node of the tree offers: none on a node that is
// no group (no menu at all), none enabled on a top-level book or a server
// group, only "增加分组" on a top-level group.
struct TGroupCommands {
    bool menu = false;
    bool add = false;
    bool rename = false;
    bool remove = false;
};
TGroupCommands GroupCommandsOf(const TNodeData& node);

// The contact groups of an account. Each returns false (or -1) with the
// reason in error when the database refuses, and keeps the data module's
// group query up to date.
qint64 AddContactGroup(const QString& uid, qint64 parentId, const QString& name, QString* error);
bool RenameContactGroup(const QString& uid, qint64 id, const QString& name, QString* error);
// Why the group cannot be deleted ("必须先删除下级分组", "必须先清空分组联系人"),
// empty when it can.
QString GroupDeletionBlocker(const QString& uid, qint64 id);
bool DeleteContactGroup(const QString& uid, qint64 id, QString* error);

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

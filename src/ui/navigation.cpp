/*
 * Builds the main window's navigation tree from the database and edits the account's contact
 * groups. BuildNavigationModel clears the model and fills it in three passes: LeftPanel rows with
 * a negative OID, then the PeopleCat groups under the first top-level item, then LeftPanel rows
 * with a positive OID. Each node carries a TNodeData under NodeDataRole and its image index under
 * ImageIndexRole. The group functions write PeopleCat through the data module's connection and
 * requery its group query after each change. GroupCommandsOf decides from a node's template, SYSID
 * and UPID which group commands the tree offers.
 */
#include "ui/navigation.h"

#include "db/dm.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

QStandardItem* NewNavigationNode(const QString& caption, int image, const TNodeData& data) {
    auto* item = new QStandardItem(caption);
    item->setEditable(false);
    item->setData(QVariant::fromValue(data), NodeDataRole);
    item->setData(image, ImageIndexRole);
    return item;
}

namespace {

QStandardItem* NewNode(const QString& caption, int image, const TNodeData& data) {
    return NewNavigationNode(caption, image, data);
}

// A row is hidden in three cases: its template mentions MMS while MMS is off; it is row ID 50
// while ptype is 0; or it is a child with an SMS or MMS report caption while canReport is 0. A
// hidden row's children are never loaded, because children are loaded only under an added node.
bool SkipPanelRow(const QString& tpl, int id, const QString& caption, bool child,
                  const TNavigationOptions& options) {
    if (!options.isMMS && tpl.contains(QStringLiteral("MMS")))
        return true;
    if (id == 50 && options.ptype == 0)
        return true;
    if (child && options.canReport == 0 &&
        (caption == QStringLiteral("短信报告") || caption == QStringLiteral("彩信报告")))
        return true;
    return false;
}

// Adds the LeftPanel rows the prepared query selects, each with its children:
// under parent, or at the top of the model when parent is null.
void AddPanelRows(QSqlQuery& query, QStandardItemModel& model, QStandardItem* parent, int parentId,
                  const TNavigationOptions& options) {
    // A statement that fails adds nothing, and the tree is built from whatever could be read.
    if (!query.exec())
        return;
    while (query.next()) {
        const int id = query.value(QStringLiteral("ID")).toInt();
        const QString tpl = query.value(QStringLiteral("TplName")).toString();
        const QString caption = query.value(QStringLiteral("Caption")).toString();
        if (SkipPanelRow(tpl, id, caption, parent != nullptr, options))
            continue;
        auto* node = NewNode(caption, query.value(QStringLiteral("ImgIdx")).toInt(),
                             {query.value(QStringLiteral("Tag")).toString(), tpl, 0, parentId});
        if (parent)
            parent->appendRow(node);
        else
            model.appendRow(node);
        // Each node's children come from a fresh query ordered by OID. They are added depth-first,
        // before the next sibling is read.
        QSqlQuery children(DM()->Conn());
        children.prepare(QStringLiteral("SELECT * FROM LeftPanel WHERE UPID=? ORDER BY OID"));
        children.addBindValue(id);
        AddPanelRows(children, model, node, id, options);
    }
}

void LoadPanelNodes(QStandardItemModel& model, bool beforeGroups, const TNavigationOptions& options) {
    QSqlQuery query(DM()->Conn());
    query.prepare(beforeGroups
                      ? QStringLiteral("SELECT * FROM LeftPanel WHERE OID<0 AND UPID=0 ORDER BY OID")
                      : QStringLiteral("SELECT * FROM LeftPanel WHERE OID>0 AND UPID=0 ORDER BY OID"));
    AddPanelRows(query, model, nullptr, 0, options);
}

// Adds the account's groups under parentId (0 = the top level) and their children.
void LoadGroupChildren(QStandardItem* parent, int parentId, const QString& uid) {
    QSqlQuery query(DM()->Conn());
    query.prepare(QStringLiteral("SELECT * FROM PeopleCat WHERE UID=? AND UPID=? ORDER BY ID"));
    query.addBindValue(uid);
    query.addBindValue(parentId);
    if (!query.exec())
        return;
    while (query.next()) {
        const int id = query.value(QStringLiteral("ID")).toInt();
        // A book at the top (image 0) takes no group commands; any other group does.
        const int image = query.value(QStringLiteral("ImgIdx")).toInt();
        const QString tpl =
            parentId == 0 && image == 0 ? QStringLiteral("TFramePeople0") : QStringLiteral("TFramePeople1");
        auto* node = NewNode(
            query.value(QStringLiteral("CatName")).toString(), query.value(QStringLiteral("ImgIdx")).toInt(),
            {QString::number(id), tpl, query.value(QStringLiteral("SYSID")).toInt(), parentId});
        parent->appendRow(node);
        // Recursion ends at a group with no children. Each level runs its own query.
        LoadGroupChildren(node, id, uid);
    }
}

int CountTopGroups(const QString& uid, bool serverBook) {
    // With serverBook set, only top-level groups with SYSID -1 are counted.
    return DM()
        ->GetValue(serverBook
                       ? QStringLiteral("SELECT COUNT(*) FROM PeopleCat WHERE UID=? AND UPID=0 AND SYSID=-1")
                       : QStringLiteral("SELECT COUNT(*) FROM PeopleCat WHERE UID=? AND UPID=0"),
                   {uid})
        .toInt();
}

// An account whose top-level groups went missing gets the two books back.
void RepairTopGroups(const QString& uid) {
    TDM* dm = DM();
    // With no top-level group left, the account's remaining groups sit under missing parents. All
    // of them are deleted, and the local book is inserted with image 0.
    if (CountTopGroups(uid, false) == 0) {
        dm->ExecSql(QStringLiteral("DELETE FROM PeopleCat WHERE UID=?"), {uid});
        dm->ExecSql(QStringLiteral("INSERT INTO PeopleCat(CatName,UPID,ImgIdx,UID) VALUES(?,0,0,?)"),
                    {QStringLiteral("本地地址簿"), uid});
    }
    // The server book is checked on its own by SYSID -1, so an account that has only the local
    // book gets the server book too.
    if (CountTopGroups(uid, true) == 0)
        dm->ExecSql(QStringLiteral("INSERT INTO PeopleCat(CatName,UPID,ImgIdx,UID,SYSID) VALUES(?,0,0,?,-1)"),
                    {QStringLiteral("服务器地址簿"), uid});
    if (dm->QPeopleCat)
        dm->QPeopleCat->Requery();
}

void LoadGroupNodes(QStandardItemModel& model, const TNavigationOptions& options) {
    RepairTopGroups(options.uid);
    // Groups go under the first top-level node, which is the first non-skipped LeftPanel row with
    // a negative OID. When there is no such node, no groups are shown.
    if (QStandardItem* contacts = model.item(0))
        LoadGroupChildren(contacts, 0, options.uid);
}

} // namespace

void BuildNavigationModel(QStandardItemModel& model, const TNavigationOptions& options) {
    // The negative-OID rows must come first so that model.item(0) exists when the groups are
    // added.
    model.clear();
    LoadPanelNodes(model, true, options);
    LoadGroupNodes(model, options);
    LoadPanelNodes(model, false, options);
}

TNodeData NodeDataOf(const QModelIndex& index) {
    return index.data(NodeDataRole).value<TNodeData>();
}

QString FrameClassOf(const QString& tpl) {
    if (tpl.compare(QStringLiteral("TFramePeople0"), Qt::CaseInsensitive) == 0 ||
        tpl.compare(QStringLiteral("TFramePeople1"), Qt::CaseInsensitive) == 0 ||
        tpl.compare(QStringLiteral("TFramePeopleAll"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("TFramePeople");
    return tpl;
}

TGroupCommands GroupCommandsOf(const TNodeData& node) {
    TGroupCommands commands;
    // Only TFramePeople0 and TFramePeople1 nodes have a group menu. A book (TFramePeople0) gets
    // the menu with every command off.
    const bool root = node.Tpl.compare(QStringLiteral("TFramePeople0"), Qt::CaseInsensitive) == 0;
    const bool group = node.Tpl.compare(QStringLiteral("TFramePeople1"), Qt::CaseInsensitive) == 0;
    if (!root && !group)
        return commands;
    commands.menu = true;
    if (root)
        return commands;
    // Server groups come from the server and change only there.
    if (node.SYSID != 0)
        return commands;
    commands.add = true;
    // A top-level group (UPID 0) can take subgroups but cannot be renamed or removed.
    commands.rename = commands.remove = node.UPID != 0;
    return commands;
}

namespace {

void RequeryGroups() {
    if (DM() && DM()->QPeopleCat)
        DM()->QPeopleCat->Requery();
}

} // namespace

qint64 AddContactGroup(const QString& uid, qint64 parentId, const QString& name, QString* error) {
    QSqlQuery sql(DM()->Conn());
    // New groups are local (SYSID 0) with image 1, so they load as TFramePeople1 and count as
    // editable local groups.
    sql.prepare(QStringLiteral("INSERT INTO PeopleCat(CatName,ImgIdx,UPID,UID,SYSID) VALUES(?,1,?,?,0)"));
    sql.addBindValue(name);
    sql.addBindValue(parentId);
    sql.addBindValue(uid);
    if (!sql.exec()) {
        if (error)
            *error = QStringLiteral("增加分组失败:") + sql.lastError().text();
        return -1;
    }
    const qint64 id = sql.lastInsertId().toLongLong();
    RequeryGroups();
    return id;
}

bool RenameContactGroup(const QString& uid, qint64 id, const QString& name, QString* error) {
    // Matching on UID as well keeps the change to this account's group. Any result other than 1 is
    // reported as a failure.
    if (DM()->ExecSql(QStringLiteral("UPDATE PeopleCat SET CatName=? WHERE ID=? AND UID=?"),
                      {name, id, uid}) != 1) {
        if (error)
            *error = QStringLiteral("重命名分组失败:分组不存在或数据库不能写入");
        return false;
    }
    RequeryGroups();
    return true;
}

QString GroupDeletionBlocker(const QString& uid, qint64 id) {
    const QVariant children =
        DM()->GetValue(QStringLiteral("SELECT COUNT(*) FROM PeopleCat WHERE UID=? AND UPID=?"), {uid, id});
    const QVariant contacts =
        DM()->GetValue(QStringLiteral("SELECT COUNT(*) FROM People WHERE UID=? AND TID=?"), {uid, id});
    // A count that cannot be read must not let the group go.
    if (children.isNull() || contacts.isNull())
        return QStringLiteral("无法删除分组:数据库不能读取");
    if (children.toInt() > 0)
        return QStringLiteral("必须先删除下级分组");
    if (contacts.toInt() > 0)
        return QStringLiteral("必须先清空分组联系人");
    return {};
}

bool DeleteContactGroup(const QString& uid, qint64 id, QString* error) {
    // As with renaming, the row must belong to uid and exactly one must be affected. Children and
    // contacts are not checked here; GroupDeletionBlocker reports them.
    if (DM()->ExecSql(QStringLiteral("DELETE FROM PeopleCat WHERE ID=? AND UID=?"), {id, uid}) != 1) {
        if (error)
            *error = QStringLiteral("删除分组失败:分组不存在或数据库不能写入");
        return false;
    }
    RequeryGroups();
    return true;
}

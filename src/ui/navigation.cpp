#include "ui/navigation.h"

#include "db/dm.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

QStandardItem* NewNode(const QString& caption, int image, const TNodeData& data) {
    auto* item = new QStandardItem(caption);
    item->setEditable(false);
    item->setData(QVariant::fromValue(data), NodeDataRole);
    item->setData(image, ImageIndexRole);
    return item;
}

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
    const QString tpl = parentId == 0 ? QStringLiteral("TFramePeople0") : QStringLiteral("TFramePeople1");
    while (query.next()) {
        const int id = query.value(QStringLiteral("ID")).toInt();
        auto* node = NewNode(
            query.value(QStringLiteral("CatName")).toString(), query.value(QStringLiteral("ImgIdx")).toInt(),
            {QString::number(id), tpl, query.value(QStringLiteral("SYSID")).toInt(), parentId});
        parent->appendRow(node);
        LoadGroupChildren(node, id, uid);
    }
}

int CountTopGroups(const QString& uid, bool serverBook) {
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
    if (CountTopGroups(uid, false) == 0) {
        dm->ExecSql(QStringLiteral("DELETE FROM PeopleCat WHERE UID=?"), {uid});
        dm->ExecSql(QStringLiteral("INSERT INTO PeopleCat(CatName,UPID,ImgIdx,UID) VALUES(?,0,0,?)"),
                    {QStringLiteral("本地地址簿"), uid});
    }
    if (CountTopGroups(uid, true) == 0)
        dm->ExecSql(QStringLiteral("INSERT INTO PeopleCat(CatName,UPID,ImgIdx,UID,SYSID) VALUES(?,0,0,?,-1)"),
                    {QStringLiteral("服务器地址簿"), uid});
    if (dm->QPeopleCat)
        dm->QPeopleCat->Requery();
}

void LoadGroupNodes(QStandardItemModel& model, const TNavigationOptions& options) {
    RepairTopGroups(options.uid);
    if (QStandardItem* contacts = model.item(0))
        LoadGroupChildren(contacts, 0, options.uid);
}

} // namespace

void BuildNavigationModel(QStandardItemModel& model, const TNavigationOptions& options) {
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

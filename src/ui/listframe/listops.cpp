/*
 * Carries out the list-frame operations on a TListModel and the TListGrid bound to it: opening and
 * reopening a node's list, building columns and captions, saving and restoring column layouts in
 * the user registry, bulk ticking, deleting and filtering duplicate numbers. Most entry points
 * first call postEdits, so pending grid edits reach the model before it is reopened or written.
 * They also remember the current row id so the cursor can return to it afterwards. When rows are
 * still unread and the list has a table and a condition, bulk work runs as SQL through
 * RunOverKeyRanges or one UPDATE; otherwise it walks the grid rows in the model. After each reopen
 * or requery, SyncFieldLabels runs again so that model field visibility and labels match the grid
 * columns.
 */
#include "ui/listframe/listops.h"

#include "common/prompter.h"
#include "common/registry.h"
#include "common/text.h"
#include "common/ui/named.h"
#include "session/global.h"
#include "ui/listframe/frmseldate.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <limits>
#include <tuple>

namespace {

// Falls back to "0" when there is no global session, so the queries below still get an account
// value to bind.
QString SessionUid() {
    return Global() ? Global()->session.UID : QStringLiteral("0");
}

// Long walks let the window repaint without taking new input meanwhile.
void Breathe() {
    // Passed as the step callback of setSelected and SelectRowsByDate below.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The columns a node shows or hides, and those it has none of.
void ApplyNodeColumns(TListGrid& view, const TListRules& rules, const QString& node) {
    // Visibility from nodeColumns is applied first and the removals second, each field name mapped
    // to its column through columnOfField.
    if (rules.nodeColumns)
        for (const auto& [field, visible] : rules.nodeColumns(node))
            view.setColumnVisible(view.columnOfField(field), visible);
    for (const QString& field : rules.withoutColumns)
        view.removeColumn(view.columnOfField(field));
}

} // namespace

void OpenFrameList(TListModel& query, TListGrid& view, const TListRules& rules, const QString& endDate,
                   const QString& startDate, QString& tid, const QString& newTid) {
    // A list that is already open on the same node is left alone, so picking the node again
    // neither requeries nor resets the layout.
    if (query.isOpen() && newTid == tid)
        return;
    const TListQuery list = rules.listOf(SessionUid(), newTid, endDate, startDate);
    // Checked before anything changes, so a throw leaves the grid, the model and tid as they were.
    if (list.isEmpty())
        throw TListError(QStringLiteral("此窗口没有列表:") + rules.name);
    // Pending edits are posted while the old list is still open, before the model is reopened on
    // the new query.
    view.postEdits();
    const bool hadNode = !tid.isEmpty();
    if (view.listModel() != &query)
        view.setListModel(&query);
    query.open(list);
    // Saved after open but before the columns are rebuilt, so the old node's columns, widths and
    // order go under the old node's key.
    if (hadNode && rules.layoutPerNode())
        SaveGridLayout(view, rules.layoutKey(tid));
    // Columns are built on the first open (tid still empty) and after that only when the rules
    // rebuild them per node; otherwise the existing columns stay bound to the reopened fields.
    if (!hadNode || rules.columnsPerNode)
        BuildGridColumns(query, view, rules.customFields, rules.editable, true);
    // tid changes only after the columns exist; ApplyNodeColumns and the layout key below use
    // newTid.
    tid = newTid;
    SyncFieldLabels(query, view);
    if (rules.nodeColumns || !rules.withoutColumns.isEmpty()) {
        ApplyNodeColumns(view, rules, newTid);
        // Hiding or removing columns changes what is bound, so visibility and labels are synced a
        // second time.
        SyncFieldLabels(query, view);
    }
    // The new node's stored layout goes on last, over the columns as they now stand.
    RestoreGridLayout(view, rules.layoutKey(newTid), rules.storedHides);
}

void RefreshFrameList(TListModel& query, TListGrid& view) {
    view.postEdits();
    // -1 means there is no row to return to, because the list was empty before the refresh.
    const qint64 current = IsDataSetEmpty(query) ? -1 : view.currentId();
    // A list still marked pending is opened with query().loaded() instead of being requeried.
    if (query.query().pending)
        query.open(query.query().loaded());
    else
        query.requery();
    SyncFieldLabels(query, view);
    if (current != -1)
        view.setCurrentId(current);
}

void SyncFieldLabels(TListModel& query, TListGrid& view) {
    // Every field is hidden first, so a field with no column stays hidden even if an earlier sync
    // showed it.
    for (int field = 0; field < query.fieldCount(); ++field)
        query.setFieldVisible(field, false);
    for (int column = 0; column < view.columnCount(); ++column) {
        const TGridColumn& definition = view.column(column);
        const int field = query.fieldIndex(definition.field);
        // A column whose field the model lacks (fieldIndex is negative) is skipped.
        if (field < 0)
            continue;
        query.setFieldVisible(field, definition.visible);
        query.setFieldLabel(field, definition.caption);
    }
}

void BuildGridColumns(TListModel& query, TListGrid& view, const QString& custGroup, bool editable,
                      bool idVisible) {
    if (view.listModel() != &query)
        view.setListModel(&query);
    view.clearColumns();
    // xFld captions are keyed by trimmed upper-case field name, so matching ignores case and
    // surrounding spaces. A failed exec leaves the map empty, and then only ID and custom fields
    // get columns.
    QHash<QString, QString> captions;
    {
        QSqlQuery sql(query.database());
        if (sql.exec(QStringLiteral("SELECT Fld, Caption FROM xFld")))
            while (sql.next())
                captions.insert(sql.value(0).toString().trimmed().toUpper(), sql.value(1).toString());
    }
    struct TCustom {
        QString caption;
        bool visible;
    };
    QHash<QString, TCustom> customs;
    const QString group = custGroup.trimmed();
    // Custom captions are read only for a non-empty group. A group that parses as a number binds
    // as an integer, otherwise as text: "12" binds 12, while "A" binds "A".
    if (!group.isEmpty()) {
        QSqlQuery sql(query.database());
        sql.prepare(QStringLiteral("SELECT FLD, Caption, Visible FROM xCust WHERE UID=? AND TID=?"));
        sql.addBindValue(SessionUid());
        bool number = false;
        const qlonglong groupId = group.toLongLong(&number);
        sql.addBindValue(number ? QVariant(groupId) : QVariant(group));
        if (sql.exec())
            while (sql.next())
                customs.insert(sql.value(0).toString().trimmed().toUpper(),
                               {sql.value(1).toString(), sql.value(2).toBool()});
    }
    // Each field starts hidden. A field that gets no column stays hidden and unlabelled: one that
    // is not ID and has no xFld caption, or a CUST field with no xCust row.
    for (int field = 0; field < query.fieldCount(); ++field) {
        query.setFieldVisible(field, false);
        const QString name = query.fieldName(field);
        const QString upper = name.toUpper();
        TGridColumn column;
        column.field = name;
        if (!upper.startsWith(QLatin1String("CUST"))) {
            // ID never goes through xFld: it always gets a column with a fixed caption, and
            // idVisible decides whether it shows.
            if (upper == QLatin1String("ID")) {
                column.caption = QStringLiteral("序号");
                column.visible = idVisible;
            } else {
                const auto found = captions.constFind(upper);
                if (found == captions.constEnd())
                    continue;
                column.caption = *found;
                // ISSELECT stays editable even in a read-only list, and it can never be moved or
                // sorted.
                column.editable = editable || upper == QLatin1String("ISSELECT");
                column.movable = upper != QLatin1String("ISSELECT");
                column.sortable = upper != QLatin1String("ISSELECT");
            }
        } else {
            const auto found = customs.constFind(upper);
            if (group.isEmpty() || found == customs.constEnd())
                continue;
            column.caption = found->caption;
            column.editable = editable;
            column.visible = found->visible;
            // tag records the xCust visibility as 1 or 0.
            column.tag = found->visible ? 1 : 0;
        }
        // A numeric field named TID ends in ID, so it gets no sum, and ILEN is excluded by name;
        // every other numeric field gets a Sum footer.
        if (query.isNumericField(field) && !upper.endsWith(QLatin1String("ID")) &&
            upper != QLatin1String("ILEN"))
            column.summary = TGridSummary::Sum;
        view.addColumn(column);
        query.setFieldVisible(field, column.visible);
        query.setFieldLabel(field, column.caption);
    }
    // The first column's footer counts rows, replacing whatever summary that column had.
    if (view.columnCount() > 0)
        view.setColumnSummary(0, TGridSummary::Count);
}

void SaveGridLayout(const TListGrid& view, const QString& layoutKey) {
    // Each column writes three entries keyed by its field name: for a field X these are X
    // ("1"/"0"), XWIDTH and XVISIBLEIDX, the last from columnPosition.
    for (int column = 0; column < view.columnCount(); ++column) {
        const TGridColumn& definition = view.column(column);
        WriteUserReg(definition.visible ? QStringLiteral("1") : QStringLiteral("0"), layoutKey,
                     definition.field);
        WriteUserReg(QString::number(definition.width), layoutKey,
                     definition.field + QStringLiteral("WIDTH"));
        WriteUserReg(QString::number(view.columnPosition(column)), layoutKey,
                     definition.field + QStringLiteral("VISIBLEIDX"));
    }
}

void RestoreGridLayout(TListGrid& view, const QString& layoutKey, bool hide) {
    const auto isContent = [](const TGridColumn& column) {
        return column.field.compare(QLatin1String("content"), Qt::CaseInsensitive) == 0;
    };
    bool stored = false;
    for (int column = 0; column < view.columnCount(); ++column) {
        const TGridColumn& definition = view.column(column);
        // Defaults apply even when nothing is stored: a 4-character caption gives 4*15+50 = 110,
        // and the content column gets 400.
        view.setColumnWidth(column, isContent(definition) ? 400 : int(definition.caption.size()) * 15 + 50);
        // stored becomes true as soon as any column has a visibility or width entry; with none,
        // the defaults stand and nothing is hidden or moved.
        stored = stored || !ReadUserReg(layoutKey, definition.field).isEmpty() ||
                 !ReadUserReg(layoutKey, definition.field + QStringLiteral("WIDTH")).isEmpty();
    }
    if (!stored)
        return;
    std::vector<std::pair<int, int>> positions;
    for (int column = 0; column < view.columnCount(); ++column) {
        const TGridColumn& definition = view.column(column);
        // A column hidden by a stored "0" keeps the default width set in the first pass.
        if (hide && ReadUserReg(layoutKey, definition.field) == QLatin1String("0")) {
            view.setColumnVisible(column, false);
        } else {
            // A missing or non-positive stored width falls back to a narrower default: a
            // 4-character caption gives 4*10+30 = 70.
            const int width = ReadUserRegInt(layoutKey, definition.field + QStringLiteral("WIDTH"));
            view.setColumnWidth(column, width > 0               ? width
                                        : isContent(definition) ? 400
                                                                : int(definition.caption.size()) * 10 + 30);
        }
        bool number = false;
        const int position =
            ReadUserReg(layoutKey, definition.field + QStringLiteral("VISIBLEIDX")).toInt(&number);
        // A position that is missing, not a number or negative is skipped, and that column stays
        // where it is.
        if (number && position >= 0)
            positions.emplace_back(column, position);
    }
    // Moves happen after all widths and hides, in column-index order, each to its stored visual
    // position.
    for (const auto& [column, position] : positions)
        view.moveColumn(column, position);
}

namespace {

enum class TTick { On, Off, Invert };

// On and Off set every row's tick to one value, while Invert flips each row's own tick.
TTick TickOf(TSelectionMode mode) {
    switch (mode) {
    case TSelectionMode::TickAll:
    case TSelectionMode::TickHighlighted:
        return TTick::On;
    case TSelectionMode::UntickAll:
    case TSelectionMode::UntickHighlighted:
        return TTick::Off;
    default:
        // InvertAll, InvertHighlighted and ByDate land here; ChangeSelection handles ByDate on its
        // own and never uses its tick.
        return TTick::Invert;
    }
}

// Keys a statement over a whole list covers at a time.
constexpr qint64 kKeysPerStep = 25000;

// Runs "statement" (which ends in its WHERE condition) over the whole list
// a range of keys at a time, in one transaction, so a large list shows its
// progress and stays painted; the progress window appears once the work
// takes more than half a second, and its "取消" rolls everything back.
// Returns the rows changed, or -1 when the operator cancelled.
int RunOverKeyRanges(TListModel& query, QWidget* owner, const QString& caption, const QString& statement,
                     const QVariantList& values) {
    // MIN and MAX are taken over the list's own table and condition with its bound values, so the
    // key span covers exactly the list's rows.
    const TListQuery& list = query.query();
    QSqlQuery bounds(query.database());
    bounds.setForwardOnly(true);
    if (!bounds.prepare(QStringLiteral("SELECT MIN(ID), MAX(ID) FROM ") + list.table +
                        (list.condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + list.condition)))
        throw TListError(QStringLiteral("读取列表失败:") + bounds.lastError().text());
    for (const QVariant& value : list.values)
        bounds.addBindValue(value);
    if (!bounds.exec() || !bounds.next())
        throw TListError(QStringLiteral("读取列表失败:") + bounds.lastError().text());
    // With no rows, MIN is null: nothing runs and no transaction is opened.
    if (bounds.value(0).isNull())
        return 0;
    const qint64 lowest = bounds.value(0).toLongLong();
    // Ranges are half-open, (from, to], so the walk starts one below the lowest key; at the
    // smallest qint64 it cannot go lower.
    const qint64 first = lowest == std::numeric_limits<qint64>::min() ? lowest : lowest - 1;
    const qint64 last = bounds.value(1).toLongLong();
    // The bounds result is released before the transaction starts.
    bounds.finish();
    // After each range the next begins at the list's next key: keys far
    // apart cost no steps for the stretch between them.
    QSqlQuery nextKey(query.database());
    nextKey.setForwardOnly(true);
    // nextKey finds the first key above a range's end under the same condition; it binds the
    // list's values followed by that end.
    if (!nextKey.prepare(
            QStringLiteral("SELECT MIN(ID) FROM ") + list.table + QStringLiteral(" WHERE ") +
            (list.condition.isEmpty() ? QString() : u'(' + list.condition + QStringLiteral(") AND ")) +
            QStringLiteral("ID>?")))
        throw TListError(QStringLiteral("读取列表失败:") + nextKey.lastError().text());

    // The progress scale is 0..1000. With autoClose and autoReset off, reaching 1000 neither hides
    // nor resets the dialog, and wasCanceled stays readable.
    QProgressDialog progress(caption, QStringLiteral("取消"), 0, 1000, owner);
    progress.setWindowTitle(kInfoTitle);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    QSqlDatabase db = query.database();
    if (!db.transaction())
        throw TListError(QStringLiteral("执行语句失败:") + db.lastError().text());
    int changed = 0;
    try {
        qint64 from = first;
        // Trace for keys 1..60000 with 25001..49999 absent: first is 0 and the first step is
        // (0,25000]. The next key is 50000, so from becomes 49999; left is 10001, which is at most
        // 25000, so to is 60000 and the loop ends.
        while (from < last) {
            // (Unsigned: keys at both ends of their range are further apart than a qint64 holds.)
            const quint64 left = static_cast<quint64>(last) - static_cast<quint64>(from);
            const qint64 to = left <= static_cast<quint64>(kKeysPerStep) ? last : from + kKeysPerStep;
            // The statement already ends in its own condition, so the range is appended with AND
            // and its two bounds follow the caller's values.
            changed += query.exec(statement + QStringLiteral(" AND ID>? AND ID<=?"),
                                  values + QVariantList{from, to});
            // Shows the share of the key span done: to 25000 with first 0 and last 60000 gives
            // 416.
            progress.setValue(
                static_cast<int>((static_cast<double>(to) - static_cast<double>(first)) * 1000 /
                                 std::max(1.0, static_cast<double>(last) - static_cast<double>(first))));
            if (progress.wasCanceled()) {
                db.rollback();
                return -1;
            }
            // The last range is done, so no further key is looked up.
            if (to >= last)
                break;
            for (const QVariant& value : list.values)
                nextKey.addBindValue(value);
            nextKey.addBindValue(to);
            if (!nextKey.exec() || !nextKey.next())
                throw TListError(QStringLiteral("读取列表失败:") + nextKey.lastError().text());
            // There is no key above to, so no rows remain.
            if (nextKey.value(0).isNull())
                break;
            // Starts one below the next key, so that key falls inside the next (from, to].
            from = nextKey.value(0).toLongLong() - 1;
            // Reset so the next iteration can bind its values again.
            nextKey.finish();
        }
        if (!db.commit())
            throw TListError(QStringLiteral("执行语句失败:") + db.lastError().text());
    } catch (...) {
        db.rollback();
        throw;
    }
    return changed;
}

// The whole list at once: one statement on the list's table (a range of
// keys at a time), then the ticks read back.
void TickWholeQuery(TListModel& query, TListGrid& view, TTick tick) {
    const TListQuery& list = query.query();
    const QString action = tick == TTick::On    ? QStringLiteral(" Set IsSelect=True ")
                           : tick == TTick::Off ? QStringLiteral(" Set IsSelect=false ")
                                                : QStringLiteral(" Set IsSelect=not IsSelect ");
    // Rows that already have the tick are not written again.
    const QString unchanged = tick == TTick::On    ? QStringLiteral(" AND COALESCE(IsSelect,0)=0")
                              : tick == TTick::Off ? QStringLiteral(" AND IsSelect<>0")
                                                   : QString();
    {
        TWaitCursor wait;
        // The result (rows changed, or -1 on cancel) is not used. The ticks are read back either
        // way, and a cancelled run's rollback leaves the stored ticks unchanged.
        RunOverKeyRanges(query, view.window(), QStringLiteral("正在修改选择..."),
                         QStringLiteral("update ") + list.table + action + QStringLiteral("WHERE (") +
                             list.condition + u')' + unchanged,
                         list.values);
    }
    // Reading back only the ticks is enough while the rows are the same;
    // anything else reads the whole list again.
    TListQuery ticks = query.shownQuery().loaded();
    ticks.from = list.table;
    ticks.columns = QStringLiteral("ID, IsSelect");
    // When reloadTicks returns false, the whole list is requeried and the labels are synced again.
    if (!query.reloadTicks(ticks)) {
        query.requery();
        SyncFieldLabels(query, view);
    }
}

} // namespace

bool ChangeSelection(TListModel& query, TListGrid& view, TSelectionMode mode, bool walkGrid) {
    view.postEdits();
    // An empty list has nothing to tick, and true is returned.
    if (IsDataSetEmpty(query))
        return true;
    const qint64 current = view.currentId();
    bool accepted = true;
    const TTick tick = TickOf(mode);
    // All new values are computed before setSelected, so Invert reads each row's tick as it stood
    // before the change.
    const auto tickRows = [&](const std::vector<int>& rows) {
        std::vector<bool> ticks;
        ticks.reserve(rows.size());
        for (int row : rows)
            ticks.push_back(tick == TTick::On ? true : tick == TTick::Off ? false : !query.isSelected(row));
        TWaitCursor wait;
        query.setSelected(rows, ticks, Breathe);
    };
    switch (mode) {
    case TSelectionMode::TickAll:
    case TSelectionMode::UntickAll:
    case TSelectionMode::InvertAll:
        // The rows are walked when a column filter hides rows, when the caller asks for it, or
        // when there is no table or condition to write a statement against.
        if (view.hasColumnFilter() || walkGrid || query.query().table.isEmpty() ||
            query.query().condition.isEmpty()) {
            // fetchAll makes rowCount cover every row, and sourceRow maps grid rows to model rows,
            // so sorted or filtered grids tick the right rows.
            query.fetchAll();
            std::vector<int> rows;
            rows.reserve(static_cast<size_t>(view.rowCount()));
            for (int row = 0; row < view.rowCount(); ++row)
                rows.push_back(view.sourceRow(row));
            tickRows(rows);
        } else {
            TickWholeQuery(query, view, tick);
        }
        break;
    case TSelectionMode::TickHighlighted:
    case TSelectionMode::UntickHighlighted:
    case TSelectionMode::InvertHighlighted:
        tickRows(view.highlightedRows());
        break;
    case TSelectionMode::ByDate: {
        TFrmSelDate dialog(view.window());
        if (dialog.exec() == QDialog::Accepted) {
            TWaitCursor wait;
            SelectRowsByDate(query, dialog.options(), QDate::currentDate(), Breathe);
        } else {
            // Only a cancelled date dialog makes the result false.
            accepted = false;
        }
        break;
    }
    }
    // The current row is restored in every mode, including after a cancelled date dialog.
    view.setCurrentId(current);
    return accepted;
}

void InvertTicksOnHeaderClick(TListModel& query, TListGrid& view, bool walkGrid) {
    // query is the connection's context object, so the connection ends when the model is
    // destroyed. The lambda holds references to both objects, and each click runs ChangeSelection
    // with InvertAll and the given walk flag.
    QObject::connect(&view, &TListGrid::tickHeaderClicked, &query, GuardedAction([&query, &view, walkGrid] {
        ChangeSelection(query, view, TSelectionMode::InvertAll, walkGrid);
    }));
}

int DeleteSelectedRows(TListModel& query, TListGrid& view, const QString& table) {
    view.postEdits();
    // Confirmation comes before any check, so a refusal returns 0 and shows nothing else.
    if (AskOkCancel(QStringLiteral("删除无法撤销,是否继续")) != TAnswer::Ok)
        return 0;
    // table is written into the statement text; when IsSqlIdentifier rejects it, a TListError is
    // thrown.
    if (!IsSqlIdentifier(table))
        throw TListError(QStringLiteral("不是一个数据表:") + table);
    const TListQuery list = query.shownQuery();
    // The fast path needs all of these: rows not all read, no cached ticks, the list's own table
    // (case ignored) and a condition to limit the delete.
    if (!query.fullyFetched() && !query.ticksCached() &&
        table.compare(list.table, Qt::CaseInsensitive) == 0 && !list.condition.isEmpty()) {
        // Rows not read yet (so no column filter either; a quick search is
        // part of the shown query): one statement deletes the ticked rows
        // of the whole list.
        int deleted = 0;
        {
            TWaitCursor wait;
            // Each key range deletes only ticked rows inside the list's condition, and all ranges
            // share one transaction.
            deleted = RunOverKeyRanges(query, view.window(), QStringLiteral("正在删除..."),
                                       QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE (") +
                                           list.condition + QStringLiteral(") AND IsSelect<>0"),
                                       list.values);
            // The operator cancelled: nothing was deleted.
            if (deleted < 0)
                return 0;
            // The list is requeried only when something was deleted; the current id is read before
            // the requery and set again after it.
            if (deleted > 0) {
                const qint64 current = view.currentId();
                query.requery();
                SyncFieldLabels(query, view);
                view.setCurrentId(current);
            }
        }
        if (deleted == 0)
            ShowInfo(QStringLiteral("没有选中记录"));
        else
            ShowInfo(QStringLiteral("成功删除") + QString::number(deleted) + QStringLiteral("条记录"));
        return deleted;
    }
    // On the slow path all rows are read, then the ticked rows are collected through sourceRow, so
    // rows hidden by a column filter are not deleted.
    query.fetchAll();
    QVariantList ids;
    for (int row = 0; row < view.rowCount(); ++row) {
        const int source = view.sourceRow(row);
        if (query.isSelected(source))
            ids << query.id(source);
    }
    if (ids.isEmpty()) {
        ShowInfo(QStringLiteral("没有选中记录"));
        return 0;
    }
    {
        TWaitCursor wait;
        QSqlDatabase db = query.database();
        // If no transaction can be started, the deletes still run, and no commit or rollback is
        // attempted.
        const bool inTransaction = db.transaction();
        try {
            // ExecOverKeys gets a statement prefix ending in "WHERE ID" together with the
            // collected ids.
            ExecOverKeys(query, QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ID"), ids);
            if (inTransaction && !db.commit())
                throw TListError(QStringLiteral("删除记录失败"));
        } catch (...) {
            if (inTransaction)
                db.rollback();
            throw;
        }
        const qint64 current = view.currentId();
        query.requery();
        SyncFieldLabels(query, view);
        view.setCurrentId(current);
    }
    // Reports the number of ids collected, not a count returned by the database.
    const int deleted = int(ids.size());
    ShowInfo(QStringLiteral("成功删除") + QString::number(deleted) + QStringLiteral("条记录"));
    return deleted;
}

int FilterDuplicateNumbers(TListModel& query, TListGrid& view) {
    view.postEdits();
    // An empty list returns 0 and shows no message.
    if (IsDataSetEmpty(query))
        return 0;
    const qint64 current = view.currentId();
    const TListQuery list = query.shownQuery();
    // The fast path needs unread rows, a table that IsSqlIdentifier accepts, a condition and a
    // Phone1 field.
    if (!query.fullyFetched() && IsSqlIdentifier(list.table) && !list.condition.isEmpty() &&
        query.fieldIndex(QStringLiteral("Phone1")) >= 0) {
        // Rows not read yet (so no column filter or order either; a quick
        // search is part of the shown query): the list is in key order and
        // one statement keeps the last ticked row of every number.
        const int ticked = query.selectedTotal();
        int unticked = 0;
        if (ticked > 0) {
            TWaitCursor wait;
            const QString ticks =
                QStringLiteral(" WHERE (") + list.condition + QStringLiteral(") AND IsSelect<>0");
            // Among the list's ticked rows, grouped by trimmed Phone1 (null and blank together as
            // ''), every row but the highest ID is unticked. For example, ticked IDs 3, 7 and 9
            // sharing a number leave only 9 ticked, and 2 is reported.
            unticked =
                query.exec(QStringLiteral("UPDATE ") + list.table + QStringLiteral(" SET IsSelect=0") +
                               ticks + QStringLiteral(" AND ID NOT IN (SELECT MAX(ID) FROM ") + list.table +
                               ticks + QStringLiteral(" GROUP BY COALESCE(TRIM(Phone1),''))"),
                           list.values + list.values);
            TListQuery reread = list.loaded();
            reread.from = list.table;
            reread.columns = QStringLiteral("ID, IsSelect");
            // When reloadTicks returns false, the whole list is requeried and the labels are
            // synced again.
            if (!query.reloadTicks(reread)) {
                query.requery();
                SyncFieldLabels(query, view);
            }
        }
        view.setCurrentId(current);
        if (ticked == 0)
            ShowInfo(QStringLiteral("没有选中记录"));
        else
            ShowInfo(QStringLiteral("成功过滤") + QString::number(unticked) + QStringLiteral("条记录"));
        return unticked;
    }
    query.fetchAll();
    const int phoneField = query.fieldIndex(QStringLiteral("Phone1"));
    QSet<QString> seen;
    std::vector<int> duplicates;
    bool anyTicked = false;
    // The walk runs from the last grid row upward, so each number keeps its lowest grid row. For
    // example, ticked rows A, B, A untick only the first A.
    for (int row = view.rowCount() - 1; row >= 0; --row) {
        const int source = view.sourceRow(row);
        if (!query.isSelected(source))
            continue;
        anyTicked = true;
        // Numbers are compared after trimming, and empty ones form a group of their own.
        const QString number = query.value(source, phoneField).toString().trimmed();
        if (seen.contains(number))
            duplicates.push_back(source);
        else
            seen.insert(number);
    }
    if (!duplicates.empty()) {
        TWaitCursor wait;
        // All duplicates are unticked in one setSelected call, with Breathe between steps.
        query.setSelected(duplicates, std::vector<bool>(duplicates.size(), false), Breathe);
    }
    view.setCurrentId(current);
    if (!anyTicked)
        ShowInfo(QStringLiteral("没有选中记录"));
    else
        ShowInfo(QStringLiteral("成功过滤") + QString::number(duplicates.size()) + QStringLiteral("条记录"));
    return static_cast<int>(duplicates.size());
}

void ReopenFrameList(TListModel& query, TListGrid& view, const TListRules& rules, const QString& endDate,
                     const QString& startDate, const QString& tid) {
    // Unlike OpenFrameList, this always reopens and never rebuilds columns or touches layouts, so
    // the new query must yield the same fields. A missing list throws before anything changes.
    const TListQuery list = rules.listOf(SessionUid(), tid, endDate, startDate);
    if (list.isEmpty())
        throw TListError(QStringLiteral("此窗口没有列表:") + rules.name);
    view.postEdits();
    const qint64 current = IsDataSetEmpty(query) ? -1 : view.currentId();
    query.open(list);
    SyncFieldLabels(query, view);
    if (current != -1)
        view.setCurrentId(current);
}

QMenu* MakeSelectionMenu(QWidget* owner, TSelectionMenu items, std::function<void(TSelectionMode)> choose) {
    auto* menu = Named(new QMenu(owner), "PopupSel");
    const struct {
        const char* name;
        const char* caption;
        TSelectionMode mode;
    } entries[] = {
        {"MUSEL0", "全选", TSelectionMode::TickAll},
        {"MUSEL1", "全不选", TSelectionMode::UntickAll},
        {"MUSEL2", "反选", TSelectionMode::InvertAll},
        {"MUSEL3", "全选高亮", TSelectionMode::TickHighlighted},
        {"MUSEL4", "全不选高亮", TSelectionMode::UntickHighlighted},
        {"MUSEL5", "反选高亮", TSelectionMode::InvertHighlighted},
        {"MUSELDATE", "日期选择", TSelectionMode::ByDate},
    };
    for (const auto& entry : entries) {
        // The ByDate item is left out of WithoutDate menus; the rest always appear, in table
        // order.
        if (entry.mode == TSelectionMode::ByDate && items == TSelectionMenu::WithoutDate)
            continue;
        QAction* action = menu->addAction(QString::fromUtf8(entry.caption));
        action->setObjectName(QLatin1String(entry.name));
        const TSelectionMode mode = entry.mode;
        // Each lambda holds its own copy of mode, and the menu is the context object, so the
        // connections end with the menu.
        QObject::connect(action, &QAction::triggered, menu, GuardedAction([choose, mode] { choose(mode); }));
    }
    return menu;
}

void ShowSelectedCount(TListModel& query, QLabel& label) {
    // When the counts are known, the text is set at once and no waiting connection is added.
    if (query.countsKnown()) {
        label.setText(CountSelectedRows(query));
        return;
    }
    // One waiting connection per label, however often it is asked.
    static const char* const kWaiting = "wrenCountWaiting";
    // The flag property stops a second call from adding another connection while one waits; the
    // lambda clears it when it fires.
    if (!label.property(kWaiting).toBool()) {
        label.setProperty(kWaiting, true);
        QObject::connect(
            &query, &TListModel::counted, &label,
            [&query, &label] {
                label.setProperty(kWaiting, false);
                // From a signal, where an error cannot travel: the label says it.
                try {
                    label.setText(CountSelectedRows(query));
                } catch (const TTextError& error) {
                    label.setText(QString::fromUtf8(error.what()));
                }
            },
            Qt::SingleShotConnection);
    }
    // countInSteps is called on every call, including when a connection is already waiting.
    query.countInSteps();
}

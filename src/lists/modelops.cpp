/*
 * Implements list work that needs no window: ticking rows whose dates are due, counting ticks,
 * quick search, numbers to names, and refreshing the shown frame. Date ticking takes one of two
 * paths. A list not read to its end, with ticks not cached and a plain table name, is read by one
 * SQL pass and written by two UPDATEs in one transaction. Any other list is read in full and
 * ticked in memory through setSelected. Frames sit in a static registry keyed by object, and each
 * frame listens to TDM::tablesChanged. RefreshOpenFrame points refreshFailure at a local so that a
 * refresh's exception, caught inside the signal, is rethrown to its caller.
 */
#include "lists/modelops.h"

#include "common/prompter.h"
#include "common/text.h"
#include "db/dm.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <exception>

bool IsDataSetEmpty(const TListModel& query) {
    return !query.isOpen() || query.count() == 0;
}

namespace {

// Tries, in order, a native date, a native date-time, an ISO date-time string, and then the text's
// day part under three formats; if none yields a valid date, an invalid QDate comes back, which
// IsDateDue treats as not due.
QDate StoredDate(const QVariant& stored) {
    if (!stored.isValid() || stored.isNull())
        return {};
    if (stored.typeId() == QMetaType::QDate)
        return stored.toDate();
    if (stored.typeId() == QMetaType::QDateTime)
        return stored.toDateTime().date();
    const QString text = stored.toString().trimmed();
    const QDateTime stamp = QDateTime::fromString(text, Qt::ISODate);
    if (stamp.isValid())
        return stamp.date();
    // Cuts the text at the first space and then at the first 'T', so a time part cannot block the
    // date formats; for example, "2001/3/5 08:00" becomes "2001/3/5", which "yyyy/M/d" accepts.
    const QString day = text.section(u' ', 0, 0).section(u'T', 0, 0);
    for (const QString& format :
         {QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyy-M-d"), QStringLiteral("yyyy/M/d")}) {
        const QDate date = QDate::fromString(day, format);
        if (date.isValid())
            return date;
    }
    return {};
}

// The date selection over a list not read to its end: its dates are read
// with one statement (nothing kept but the keys of the rows due), then every
// row of the list is unticked and the due ones ticked, in one transaction.
int SelectWholeListByDate(TListModel& query, const TSelDateOptions& options, const QDate& today,
                          const std::function<void()>& breathe) {
    // Only the date and permission columns the list really has are selected; ID is always result
    // column 0, and at maps each present name to its result column.
    const TListQuery shown = query.shownQuery();
    const QStringList wantedNames = {QStringLiteral("Born"),   QStringLiteral("isSendBorn"),
                                     QStringLiteral("sDate1"), QStringLiteral("isSend1"),
                                     QStringLiteral("sDate2"), QStringLiteral("isSend2"),
                                     QStringLiteral("sDate3"), QStringLiteral("isSend3")};
    QStringList columns{QStringLiteral("ID")};
    QHash<QString, int> at;
    for (const QString& name : wantedNames)
        if (query.fieldIndex(name) >= 0) {
            at.insert(name, static_cast<int>(columns.size()));
            columns << name;
        }
    QSqlQuery sql(query.database());
    sql.setForwardOnly(true);
    // Reads the shown source and condition, binding shown.values in order, so rows not read into
    // the model are tested too; only the keys of due rows are kept.
    if (!sql.prepare(QStringLiteral("SELECT ") + columns.join(u',') + QStringLiteral(" FROM ") + shown.from +
                     (shown.condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + shown.condition)))
        throw TListError(QStringLiteral("读取列表失败:") + sql.lastError().text());
    for (const QVariant& value : shown.values)
        sql.addBindValue(value);
    if (!sql.exec())
        throw TListError(QStringLiteral("读取列表失败:") + sql.lastError().text());
    // An absent column gives an invalid QVariant: its date is never due, and its permission reads
    // as false.
    const auto field = [&](const QString& name) {
        const int column = at.value(name, -1);
        return column < 0 ? QVariant() : sql.value(column);
    };
    const bool wanted[3] = {options.date1, options.date2, options.date3};
    QVariantList due;
    int read = 0;
    while (sql.next()) {
        bool tick = false;
        // Same test as the in-memory path: the birthday comes first, then date 1 to 3, stopping at
        // the first due date.
        if (options.born && (!options.onlyAllowed || field(QStringLiteral("isSendBorn")).toBool()))
            tick = IsDateDue(field(QStringLiteral("Born")), options.daysAhead, today);
        for (int k = 0; k < 3 && !tick; ++k)
            if (wanted[k] && (!options.onlyAllowed || field(QStringLiteral("isSend%1").arg(k + 1)).toBool()))
                tick = IsDateDue(field(QStringLiteral("sDate%1").arg(k + 1)), options.daysAhead, today);
        if (tick)
            due << sql.value(0);
        // Calls breathe after every 20000th row read, for example after rows 20000 and 40000.
        if (breathe && ++read % 20000 == 0)
            breathe();
    }
    if (sql.lastError().isValid())
        throw TListError(QStringLiteral("读取列表失败:") + sql.lastError().text());
    // Ends the read statement before the transaction writes on the same connection.
    sql.finish();

    QSqlDatabase db = query.database();
    if (!db.transaction())
        throw TListError(QStringLiteral("保存选择失败:") + db.lastError().text());
    try {
        // Unticks only rows that are ticked now (IsSelect<>0 within the list's condition), then
        // ticks the due keys; ExecOverKeys appends " IN (...)" to "WHERE ID" for each chunk.
        query.exec(
            QStringLiteral("UPDATE ") + shown.table + QStringLiteral(" SET IsSelect=0 WHERE ") +
                (shown.condition.isEmpty() ? QString() : u'(' + shown.condition + QStringLiteral(") AND ")) +
                QStringLiteral("IsSelect<>0"),
            shown.values);
        ExecOverKeys(
            query, QStringLiteral("UPDATE ") + shown.table + QStringLiteral(" SET IsSelect=1 WHERE ID"), due);
        if (!db.commit())
            throw TListError(QStringLiteral("保存选择失败:") + db.lastError().text());
    } catch (...) {
        db.rollback();
        throw;
    }
    // The model's ticks are read again as ID and IsSelect from the table; when they cannot be
    // matched to the rows held, the whole list is queried again.
    TListQuery ticks = shown.loaded();
    ticks.from = shown.table;
    ticks.columns = QStringLiteral("ID, IsSelect");
    if (!query.reloadTicks(ticks))
        query.requery();
    return static_cast<int>(due.size());
}

} // namespace

// Worked example: stored 1990-01-03, today 2024-12-30, daysAhead 4 gives the target 2025-01-03;
// the anniversary 2025-01-03 equals it, so the date is due.
bool IsDateDue(const QVariant& stored, int daysAhead, const QDate& today) {
    const QDate date = StoredDate(stored);
    if (!date.isValid())
        return false;
    const QDate target = today.addDays(daysAhead);
    QDate anniversary(target.year(), date.month(), date.day());
    // QDate rejects a day the target year lacks, so the anniversary falls back to 28 February of
    // that year.
    if (!anniversary.isValid())
        anniversary = QDate(target.year(), 2, 28);
    return anniversary == target;
}

int SelectRowsByDate(TListModel& query, const TSelDateOptions& options, const QDate& today,
                     const std::function<void()>& breathe) {
    if (IsDataSetEmpty(query))
        return 0;
    const int born = query.fieldIndex(QStringLiteral("Born"));
    const int allowBorn = query.fieldIndex(QStringLiteral("isSendBorn"));
    const bool wanted[3] = {options.date1, options.date2, options.date3};
    int dates[3];
    int allows[3];
    for (int k = 0; k < 3; ++k) {
        dates[k] = query.fieldIndex(QStringLiteral("sDate%1").arg(k + 1));
        allows[k] = query.fieldIndex(QStringLiteral("isSend%1").arg(k + 1));
    }
    // Takes the SQL path when rows are still unread, ticks live in the database, and the table
    // name is a plain identifier; otherwise every row is read first and tested in memory.
    if (!query.fullyFetched() && !query.ticksCached() && IsSqlIdentifier(query.query().table))
        return SelectWholeListByDate(query, options, today, breathe);
    query.fetchAll();
    std::vector<int> rows;
    std::vector<bool> ticks;
    rows.reserve(static_cast<size_t>(query.count()));
    ticks.reserve(static_cast<size_t>(query.count()));
    int ticked = 0;
    for (int row = 0; row < query.count(); ++row) {
        // Rows the quick search hides are never passed to setSelected, so their ticks are not
        // written by this call.
        if (!query.passesQuickFilter(row))
            continue;
        bool tick = false;
        if (options.born && (!options.onlyAllowed || query.value(row, allowBorn).toBool()))
            tick = IsDateDue(query.value(row, born), options.daysAhead, today);
        for (int k = 0; k < 3 && !tick; ++k)
            if (wanted[k] && (!options.onlyAllowed || query.value(row, allows[k]).toBool()))
                tick = IsDateDue(query.value(row, dates[k]), options.daysAhead, today);
        // Every passing row is passed, with false when nothing is due, so rows ticked before but
        // not due now are unticked.
        rows.push_back(row);
        ticks.push_back(tick);
        ticked += tick ? 1 : 0;
    }
    query.setSelected(rows, ticks, breathe);
    return ticked;
}

// Example: 1200 keys run three statements of 500, 500 and 200 marks, each bound as leading
// followed by its chunk; an empty key list runs nothing and returns 0.
int ExecOverKeys(TListModel& query, const QString& head, const QVariantList& keys, const QString& tail,
                 const QVariantList& leading) {
    constexpr int kChunk = 500;
    int changed = 0;
    for (qsizetype from = 0; from < keys.size(); from += kChunk) {
        const QVariantList chunk = keys.mid(from, kChunk);
        QStringList marks;
        for (qsizetype i = 0; i < chunk.size(); ++i)
            marks << QStringLiteral("?");
        changed +=
            query.exec(head + QStringLiteral(" IN (") + marks.join(u',') + u')' + tail, leading + chunk);
    }
    return changed;
}

int SelectedRowCount(const TListModel& query) {
    // Rows not read yet: the database counts (the quick search reads every row).
    if (!query.fullyFetched())
        return query.selectedTotal();
    // When every row is read, counts in memory the rows that are both ticked and passed by the
    // quick search.
    int count = 0;
    for (int row = 0; row < query.count(); ++row)
        if (query.isSelected(row) && query.passesQuickFilter(row))
            ++count;
    return count;
}

QString CountSelectedRows(const TListModel& query) {
    return QStringLiteral("已选[") + QString::number(SelectedRowCount(query)) + QStringLiteral("]条");
}

void ApplyQuickFilter(const QString& text, TListModel& query) {
    query.setQuickFilter(text);
}

bool MatchQuickFilter(const QString& text, const TListModel& query, int row) {
    return query.matchQuickFilter(text, row);
}

// Indexes the rows the list holds now, by Phone1 together with PeopleName and the row's key;
// without a Phone1 column the index is empty, and without PeopleName every name is empty.
TNumberIndex NumberIndexOf(const TListModel& contacts) {
    TNumberIndex index;
    const int phoneField = contacts.fieldIndex(QStringLiteral("Phone1"));
    const int nameField = contacts.fieldIndex(QStringLiteral("PeopleName"));
    if (phoneField < 0)
        return index;
    for (int row = 0; row < contacts.count(); ++row)
        index.add(contacts.value(row, phoneField).toString(),
                  nameField < 0 ? QString() : contacts.value(row, nameField).toString(), contacts.id(row));
    return index;
}

TNumberNames ResolveNumberNames(const TListModel& contacts, const QString& numbers) {
    // Builds a fresh index on each call.
    return NumberIndexOf(contacts).Resolve(numbers);
}

namespace {

// What a frame registered: the tables it reads and the callable that refreshes it.
struct TOpenFrame {
    QStringList tables;
    std::function<void()> refresh;
};

// A QPointer, so ShownFrame returns null once the shown frame has been destroyed.
QPointer<QObject>& Shown() {
    static QPointer<QObject> shown;
    return shown;
}

QHash<QObject*, TOpenFrame>& OpenFrames() {
    static QHash<QObject*, TOpenFrame> frames;
    return frames;
}

// While RefreshOpenFrame notes a change: where the refresh's error waits
// for it (an error may not travel through the signal).
std::exception_ptr* refreshFailure = nullptr;

// Refreshes only the shown, registered frame with a refresh callable, and only when one of its
// tables is among the changed names, compared without case.
void RefreshIfShown(QObject* frame, const QStringList& changed) {
    const auto found = OpenFrames().constFind(frame);
    if (frame != ShownFrame() || found == OpenFrames().constEnd() || !found->refresh)
        return;
    const bool reads =
        std::any_of(found->tables.begin(), found->tables.end(), [&changed](const QString& table) {
            return changed.contains(table, Qt::CaseInsensitive);
        });
    if (!reads)
        return;
    // The copy keeps the callable alive even if the refresh re-registers the frame and replaces
    // its hash entry.
    const std::function<void()> refresh = found->refresh;
    // Outside RefreshOpenFrame the refresh runs through RunUserAction; inside it, the exception is
    // stored in the caller's exception_ptr instead of passing through the signal emission.
    if (!refreshFailure) {
        RunUserAction(refresh);
        return;
    }
    try {
        refresh();
    } catch (...) {
        *refreshFailure = std::current_exception();
    }
}

} // namespace

void RegisterOpenFrame(QObject* frame, const QStringList& tables, std::function<void()> refresh) {
    if (!frame)
        return;
    // Registering again replaces the tables and the refresh, but connects only the first time, so
    // neither connection is made twice.
    const bool known = OpenFrames().contains(frame);
    OpenFrames().insert(frame, {tables, std::move(refresh)});
    if (known)
        return;
    QObject::connect(frame, &QObject::destroyed, [frame] { OpenFrames().remove(frame); });
    // The frame is the receiver context, so this connection ends with the frame; without a data
    // module at the first registration, no listener is ever made.
    if (TDM* dm = DM())
        QObject::connect(dm, &TDM::tablesChanged, frame,
                         [frame](const QStringList& changed) { RefreshIfShown(frame, changed); });
}

void SetShownFrame(QObject* frame) {
    Shown() = frame;
}

QObject* ShownFrame() {
    return Shown().data();
}

// AnyList, and any value not listed, yields all four tables.
QStringList TablesOf(TFrameKind kind) {
    switch (kind) {
    case TFrameKind::SmsList:
        return {QStringLiteral("SMS")};
    case TFrameKind::MmsList:
        return {QStringLiteral("MMS")};
    case TFrameKind::ContactList:
        return {QStringLiteral("People")};
    case TFrameKind::MessageList:
        return {QStringLiteral("SMS"), QStringLiteral("MMS")};
    case TFrameKind::AnyList:
        break;
    }
    return {QStringLiteral("SMS"), QStringLiteral("MMS"), QStringLiteral("People"), QStringLiteral("Letter")};
}

void RefreshOpenFrame(TFrameKind kind) {
    TDM* dm = DM();
    if (!dm)
        return;
    std::exception_ptr failure;
    {
        // The rollback restores the earlier pointer when NoteTablesChanged returns or throws; the
        // failure is rethrown only after that.
        const QScopedValueRollback waiting(refreshFailure, &failure);
        dm->NoteTablesChanged(TablesOf(kind));
    }
    if (failure)
        std::rethrow_exception(failure);
}

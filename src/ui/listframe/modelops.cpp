/*
 * Helpers over a list model for the list frames. They tick rows whose birthday or one of three
 * stored dates falls a set number of days ahead, count ticked rows, pass quick-search calls
 * through, and build a phone-number index of contacts. A process-wide registry keeps each open
 * frame's class name and refresh callback, keyed by the frame object and removed when its
 * destroyed signal fires. The shown frame is held in a guarded pointer, so RefreshOpenFrame
 * refreshes it only while it exists and only when a change concerns its kind of list.
 */
#include "ui/listframe/modelops.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

bool IsDataSetEmpty(const TListModel& query) {
    return !query.isOpen() || query.count() == 0;
}

namespace {

// Accepts a QDate, a QDateTime or text. Text is tried first as a full ISO timestamp, then by the
// day part before a space or "T" in three formats, so "2021-3-5 08:00" yields 5 March 2021.
// Anything else gives an invalid date.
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
    const QString day = text.section(u' ', 0, 0).section(u'T', 0, 0);
    for (const QString& format :
         {QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyy-M-d"), QStringLiteral("yyyy/M/d")}) {
        const QDate date = QDate::fromString(day, format);
        if (date.isValid())
            return date;
    }
    return {};
}

} // namespace

bool IsDateDue(const QVariant& stored, int daysAhead, const QDate& today) {
    const QDate date = StoredDate(stored);
    if (!date.isValid())
        return false;
    // Only month and day are compared: the anniversary in the target's year must equal today plus
    // daysAhead. A 29 February date counts on 28 February in other years. For example, born
    // 2000-02-29, today 2023-02-25 and daysAhead 3 give target 2023-02-28, which matches.
    const QDate target = today.addDays(daysAhead);
    QDate anniversary(target.year(), date.month(), date.day());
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
    // Every row is fetched first, so rows not read yet can be ticked too and row numbers stay
    // fixed during the loop.
    query.fetchAll();
    std::vector<int> rows;
    std::vector<bool> ticks;
    rows.reserve(static_cast<size_t>(query.count()));
    ticks.reserve(static_cast<size_t>(query.count()));
    int ticked = 0;
    for (int row = 0; row < query.count(); ++row) {
        // Rows the quick search hides are left out of rows and ticks, so they are not passed to
        // setSelected.
        if (!query.passesQuickFilter(row))
            continue;
        bool tick = false;
        // A row is ticked when its birthday or any wanted date is due. With onlyAllowed set, each
        // date counts only when its isSend flag is true. The loop stops at the first date that is
        // due.
        if (options.born && (!options.onlyAllowed || query.value(row, allowBorn).toBool()))
            tick = IsDateDue(query.value(row, born), options.daysAhead, today);
        for (int k = 0; k < 3 && !tick; ++k)
            if (wanted[k] && (!options.onlyAllowed || query.value(row, allows[k]).toBool()))
                tick = IsDateDue(query.value(row, dates[k]), options.daysAhead, today);
        rows.push_back(row);
        ticks.push_back(tick);
        ticked += tick ? 1 : 0;
    }
    query.setSelected(rows, ticks, breathe);
    return ticked;
}

int SelectedRowCount(const TListModel& query) {
    // Rows not read yet: the database counts (the quick search reads every row).
    if (!query.fullyFetched())
        return query.selectedTotal();
    // Once every row is fetched, the count is taken in memory and leaves out ticked rows the quick
    // search hides.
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

TNumberIndex NumberIndexOf(const TListModel& contacts) {
    TNumberIndex index;
    const int phoneField = contacts.fieldIndex(QStringLiteral("Phone1"));
    const int nameField = contacts.fieldIndex(QStringLiteral("PeopleName"));
    // Without a Phone1 column the index is empty. A missing PeopleName column gives empty names.
    if (phoneField < 0)
        return index;
    for (int row = 0; row < contacts.count(); ++row)
        index.add(contacts.value(row, phoneField).toString(),
                  nameField < 0 ? QString() : contacts.value(row, nameField).toString(), contacts.id(row));
    return index;
}

TNumberNames ResolveNumberNames(const TListModel& contacts, const QString& numbers) {
    return NumberIndexOf(contacts).Resolve(numbers);
}

namespace {

struct TOpenFrame {
    QString className;
    std::function<void()> refresh;
};

QPointer<QObject>& Shown() {
    static QPointer<QObject> shown;
    return shown;
}

QHash<QObject*, TOpenFrame>& OpenFrames() {
    static QHash<QObject*, TOpenFrame> frames;
    return frames;
}

} // namespace

void RegisterOpenFrame(QObject* frame, const QString& className, std::function<void()> refresh) {
    if (!frame)
        return;
    // The destroyed connection is made only for a frame not registered yet. Registering it again
    // replaces its entry without adding a second connection.
    const bool known = OpenFrames().contains(frame);
    OpenFrames().insert(frame, {className, std::move(refresh)});
    if (!known)
        QObject::connect(frame, &QObject::destroyed, [frame] { OpenFrames().remove(frame); });
}

void SetShownFrame(QObject* frame) {
    Shown() = frame;
}

QObject* ShownFrame() {
    return Shown().data();
}

void RefreshOpenFrame(TFrameKind kind) {
    QObject* shown = ShownFrame();
    const auto found = OpenFrames().constFind(shown);
    // Nothing happens when no frame is shown, when the shown frame was never registered, or when
    // it has no refresh callback.
    if (!shown || found == OpenFrames().constEnd() || !found->refresh)
        return;
    QSet<QString> classes;
    switch (kind) {
    case TFrameKind::SmsList:
        classes = {QStringLiteral("TFrameSMS")};
        break;
    case TFrameKind::MmsList:
        classes = {QStringLiteral("TFrameMMS")};
        break;
    case TFrameKind::ContactList:
        classes = {QStringLiteral("TFramePeople")};
        break;
    case TFrameKind::MessageList:
        classes = {QStringLiteral("TFrameSMS"), QStringLiteral("TFrameMMS")};
        break;
    case TFrameKind::AnyList:
        classes = {QStringLiteral("TFrameSMS"), QStringLiteral("TFrameMMS"), QStringLiteral("TFramePeople"),
                   QStringLiteral("TFrameLetter")};
        break;
    }
    if (classes.contains(found->className)) {
        // The callback is copied before it runs, so a refresh that registers or drops frames
        // cannot change the hash entry it is running from.
        const std::function<void()> refresh = found->refresh;
        refresh();
    }
}

// The list model's search in the database: the statements of its windows,
// the search condition, walking the keys a range at a time for a search no
// index answers, and counting a large list in steps from the event loop.
#include "common/sqlfunctions.h"
#include "common/text.h"
#include "lists/listmodel.h"
#include "lists/listsql.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

#include <algorithm>
#include <limits>

// The keys the next statement of a walk looks at: a statement should take
// about a third of a step, whatever a row of the list costs to test (a
// message's text costs more than a contact's search keys). Between a 25th
// and four times the span set; a walk without a time (step 0) keeps it.
int AdaptedSpan(int keys, int span, qint64 tookNs, int stepMs) {
    if (stepMs <= 0)
        return keys;
    const qint64 aimNs = static_cast<qint64>(stepMs) * 1000000 / 3;
    if (tookNs > aimNs)
        return std::max(std::max(1, span / 25), keys / 2);
    if (tookNs < aimNs / 2)
        return std::min(span * 4, keys * 2);
    return keys;
}

namespace {

// The key before this one, or the lowest key there is.
qint64 KeyBefore(qint64 key) {
    return key == std::numeric_limits<qint64>::min() ? key : key - 1;
}

// No more than `keys` keys lie after `from` up to `last` (no overflow at
// either end of the key range).
bool WithinKeys(qint64 from, qint64 last, qint64 keys) {
    return from >= last ||
           static_cast<quint64>(last) - static_cast<quint64>(from) <= static_cast<quint64>(keys);
}

} // namespace

TListModel::TStatement TListModel::windowStatement(qint64 after, int limit, qint64 bound) const {
    // Windows follow one another by key, so the last window of a long
    // list costs what the first does.
    if (searchedByTable()) {
        // The search table's matches lead, in key order, and each is looked
        // up in the list: a search stops as soon as a window is full instead
        // of walking every contact of the account.
        const TStatement hits = searchHits(sqlFilter_, QStringLiteral("wren_hit"), scanning_);
        const QString from = QuotedSqlName(query_.from);
        TStatement statement;
        statement.sql =
            QStringLiteral("SELECT ") +
            (query_.columns.trimmed() == QLatin1String("*") ? from + QStringLiteral(".*") : query_.columns) +
            QStringLiteral(" FROM (") + hits.sql + QStringLiteral(") AS wren_hits CROSS JOIN ") + from +
            QStringLiteral(" ON ") + from + QStringLiteral(".ID=wren_hits.wren_hit");
        if (!query_.condition.isEmpty())
            statement.sql += QStringLiteral(" WHERE (") + query_.condition + u')';
        statement.sql += QStringLiteral(" ORDER BY wren_hits.wren_hit LIMIT ?");
        statement.values = hits.values;
        statement.values << after;
        if (scanning_)
            statement.values << bound;
        statement.values += query_.values;
        statement.values << limit;
        return statement;
    }
    const TListQuery shown = shownQuery();
    TStatement statement;
    statement.sql = QStringLiteral("SELECT ") + shown.columns + QStringLiteral(" FROM ") + shown.from +
                    QStringLiteral(" WHERE ");
    if (!shown.condition.isEmpty())
        statement.sql += u'(' + shown.condition + QStringLiteral(") AND ");
    statement.sql += scanning_ ? QStringLiteral("ID>? AND ID<=? ORDER BY ID LIMIT ?")
                               : QStringLiteral("ID>? ORDER BY ID LIMIT ?");
    statement.values = shown.values;
    statement.values << after;
    if (scanning_)
        statement.values << bound;
    statement.values << limit;
    return statement;
}

namespace {

// Texts of three characters or more are found by the trigram index.
bool IndexFinds(const QString& text) {
    return text.toUcs4().size() >= 3;
}

// One phrase of the full-text query language: the text in double quotes.
QString FullTextPhrase(const QString& text) {
    QString phrase = text;
    phrase.replace(u'"', QStringLiteral("\"\""));
    return u'"' + phrase + u'"';
}

} // namespace

TListModel::TStatement TListModel::searchHits(const QString& text, const QString& as, bool bounded) const {
    const QString table = QuotedSqlName(query_.searchTable);
    const QString initials = QChar(kInitialsMark) + text;
    const bool withInitials = LooksForInitials(text);
    const QString bound = bounded ? QStringLiteral(" AND ID<=?") : QString();
    if (IndexFinds(text)) {
        const QString index = QuotedSqlName(query_.searchTable + QStringLiteral("Index"));
        return {QStringLiteral("SELECT rowid AS ") + as + QStringLiteral(" FROM ") + index +
                    QStringLiteral(" WHERE ") + index + QStringLiteral(" MATCH ? AND rowid>?") +
                    (bounded ? QStringLiteral(" AND rowid<=?") : QString()) +
                    QStringLiteral(" ORDER BY rowid"),
                {QStringLiteral("Keys : ") + FullTextPhrase(text) +
                 (withInitials ? QStringLiteral(" OR Initials : ") + FullTextPhrase(initials) : QString())}};
    }
    if (!withInitials)
        return {QStringLiteral("SELECT ID AS ") + as + QStringLiteral(" FROM ") + table +
                    QStringLiteral(" WHERE instr(Keys,?)>0 AND ID>?") + bound +
                    QStringLiteral(" ORDER BY ID"),
                {text}};
    return {QStringLiteral("SELECT ID AS ") + as + QStringLiteral(" FROM ") + table +
                QStringLiteral(" WHERE (instr(Keys,?)>0 OR instr(Initials,?)=1) AND ID>?") + bound +
                QStringLiteral(" ORDER BY ID"),
            {text, initials}};
}

TListModel::TStatement TListModel::searchCondition(const QString& text) const {
    TStatement condition;
    if (searchFields_.isEmpty() && !query_.searchTable.isEmpty()) {
        TStatement hits = searchHits(text, QStringLiteral("ID"), false);
        // Every match: after the lowest key there is.
        hits.values << std::numeric_limits<qint64>::min();
        condition.sql = QStringLiteral("ID IN (") + hits.sql + u')';
        condition.values = hits.values;
        return condition;
    }
    // The fields themselves, lower-cased as the memory search does.
    // The query's own fields (the rows held may be of another reading).
    QStringList names;
    QSqlQuery sql(db_);
    if (sql.exec(QStringLiteral("SELECT ") + query_.columns + QStringLiteral(" FROM ") + query_.from +
                 QStringLiteral(" LIMIT 0")))
        for (int field = 0; field < sql.record().count(); ++field)
            names << sql.record().fieldName(field);
    const auto has = [&names](const QString& field) { return names.contains(field, Qt::CaseInsensitive); };
    QStringList tests;
    // A text without cased letters (Chinese, digits) is found in the field
    // as it is, without lower-casing every row.
    const bool caseless = text.toLower() == text.toUpper();
    const auto contains = [&](const QString& field) {
        if (!has(field))
            return;
        tests << (caseless ? QStringLiteral("instr(") + QuotedSqlName(field) + QStringLiteral(",?)>0")
                           : QStringLiteral("instr(wren_lower(") + QuotedSqlName(field) +
                                 QStringLiteral("),?)>0"));
        condition.values << text;
    };
    if (!searchFields_.isEmpty()) {
        for (const QString& field : searchFields_)
            contains(field);
    } else {
        contains(QStringLiteral("PeopleName"));
        contains(QStringLiteral("Phone1"));
        if (has(QStringLiteral("PeopleName")) && LooksForInitials(text)) {
            tests << QStringLiteral("instr(wren_initials(PeopleName),?)=1");
            condition.values << QChar(kInitialsMark) + text;
        }
    }
    condition.sql = tests.isEmpty() ? QStringLiteral("0") : u'(' + tests.join(QStringLiteral(" OR ")) + u')';
    return condition;
}

TListQuery TListModel::shownQuery() const {
    TListQuery shown = query_;
    if (sqlFilter_.isEmpty())
        return shown;
    const TStatement search = searchCondition(sqlFilter_);
    shown.condition = shown.condition.isEmpty()
                          ? search.sql
                          : u'(' + shown.condition + QStringLiteral(") AND ") + search.sql;
    shown.values += search.values;
    return shown;
}

bool TListModel::searchScans(const QString& text) const {
    return !searchFields_.isEmpty() || query_.searchTable.isEmpty() || !IndexFinds(text);
}

bool TListModel::searchedByTable() const {
    return !sqlFilter_.isEmpty() && searchFields_.isEmpty() && !query_.searchTable.isEmpty();
}

QString TListModel::walkedTable() const {
    // The keys of the search table when the search is answered from it,
    // else of the list's own table.
    return QuotedSqlName(searchedByTable()         ? query_.searchTable
                         : !query_.table.isEmpty() ? query_.table
                                                   : query_.from);
}

bool TListModel::keyRange(qint64& first, qint64& last) const {
    const QString name = walkedTable();
    QSqlQuery sql(db_);
    // Each from the key's own order (MIN and MAX in one select would read every row).
    if (!sql.exec(QStringLiteral("SELECT (SELECT MIN(ID) FROM ") + name +
                  QStringLiteral("), (SELECT MAX(ID) FROM ") + name + u')') ||
        !sql.next())
        throw TListError(QStringLiteral("读取列表失败:") + sql.lastError().text());
    if (sql.value(0).isNull())
        return false;
    first = sql.value(0).toLongLong();
    last = sql.value(1).toLongLong();
    return true;
}

bool TListModel::keyAfter(qint64 after, qint64& key) const {
    QSqlQuery sql(db_);
    if (!sql.prepare(QStringLiteral("SELECT MIN(ID) FROM ") + walkedTable() + QStringLiteral(" WHERE ID>?")))
        throw TListError(QStringLiteral("读取列表失败:") + sql.lastError().text());
    sql.addBindValue(after);
    if (!sql.exec() || !sql.next())
        throw TListError(QStringLiteral("读取列表失败:") + sql.lastError().text());
    if (sql.value(0).isNull())
        return false;
    key = sql.value(0).toLongLong();
    return true;
}

void TListModel::startScan() {
    qint64 first = 0;
    if (!keyRange(first, lastKey_)) {
        // No keys to walk: one statement reads the window.
        scanning_ = false;
        return;
    }
    scannedTo_ = KeyBefore(first);
}

qint64 TListModel::scanBound(qint64 after, int limit) const {
    constexpr qint64 kNoBound = std::numeric_limits<qint64>::max();
    if (!scanning_ || limit <= 0)
        return kNoBound;
    const qint64 from = std::max(after, scannedTo_);
    return WithinKeys(from, lastKey_, scanKeys_) ? kNoBound : from + scanKeys_;
}

void TListModel::noteScan(int first, int rows, int limit) {
    const qint64 after = std::max(first > 0 ? id(first - 1) : std::numeric_limits<qint64>::min(), scannedTo_);
    const qint64 bound = scanBound(after, limit);
    // A full window stops at its last row.
    if (limit > 0 && rows >= limit) {
        scannedTo_ = id(first + rows - 1);
        atEnd_ = false;
        return;
    }
    // Otherwise the whole range was looked at, and the next begins at the
    // next key there is: a stretch without keys costs no steps.
    qint64 next = 0;
    atEnd_ = bound == std::numeric_limits<qint64>::max() || !keyAfter(bound, next);
    scannedTo_ = atEnd_ ? bound : next - 1;
}

bool TListModel::readingOn() const {
    return scanTimer_ && scanTimer_->isActive();
}

void TListModel::continueScan(int wantedRows) {
    scanWanted_ = std::max(scanWanted_, wantedRows);
    if (!scanTimer_) {
        scanTimer_ = new QTimer(this);
        scanTimer_->setSingleShot(true);
        connect(scanTimer_, &QTimer::timeout, this, &TListModel::scanOn);
    }
    // Not due at once: the event loop paints and takes input between steps
    // (a timer of 0 ms restarted from its own timeout runs on in one turn).
    scanTimer_->start(1);
}

void TListModel::scanOn() {
    if (!open_ || atEnd_ || !scanning_ || fetchFailed_ || rowCount_ >= scanWanted_)
        return;
    if (busy_ || announcing_) {
        scanTimer_->start(std::max(scanStepMs_, 10));
        return;
    }
    try {
        readWindow(scanWanted_ - rowCount_);
    } catch (const TListError& error) {
        fetchFailed_ = true;
        emit editFailed(error.text());
    }
}

bool TListModel::countsKnown(const std::vector<int>& sumFields) const {
    if (!open_ || atEnd_)
        return true;
    if (totalCache_ < 0 || (selectField_ >= 0 && !ticksCached_ && selectedCache_ < 0))
        return false;
    return std::all_of(sumFields.begin(), sumFields.end(),
                       [this](int field) { return sumCache_.contains(field); });
}

void TListModel::countInSteps(const std::vector<int>& sumFields) {
    if (countsKnown(sumFields)) {
        emit counted();
        return;
    }
    if (tallying_ && tallySums_ == sumFields)
        return;
    qint64 first = 1;
    qint64 last = 0;
    try {
        if (!keyRange(first, last))
            first = last = 0;
    } catch (const TListError& error) {
        emit editFailed(error.text());
        return;
    }
    tallySums_ = sumFields;
    tallying_ = true;
    tallyStale_ = false;
    tallyFirst_ = KeyBefore(first);
    tallyLast_ = last;
    tallyAfter_ = tallyFirst_;
    tallyTotal_ = tallyTicked_ = 0;
    tallySumValues_.assign(sumFields.size(), 0.0);
    if (!tallyTimer_) {
        tallyTimer_ = new QTimer(this);
        tallyTimer_->setSingleShot(true);
        connect(tallyTimer_, &QTimer::timeout, this, &TListModel::tallyOn);
    }
    tallyTimer_->start(1);
}

TListModel::TStatement TListModel::tallyStatement(qint64 after, qint64 bound) const {
    // COUNT(*), the ticked rows and a TOTAL per field summed, over one range of keys.
    const bool viaHits = searchedByTable();
    const QString from = QuotedSqlName(query_.from);
    const QString prefix = viaHits ? from + u'.' : QString();
    QStringList select{QStringLiteral("COUNT(*)")};
    select << (selectField_ >= 0 ? QStringLiteral("TOTAL(") + prefix +
                                       QuotedSqlName(fieldName(selectField_)) + QStringLiteral("<>0)")
                                 : QStringLiteral("0"));
    for (int field : tallySums_)
        select << QStringLiteral("TOTAL(") + prefix + QuotedSqlName(fieldName(field)) + u')';
    TStatement statement;
    if (viaHits) {
        const TStatement hits = searchHits(sqlFilter_, QStringLiteral("wren_hit"), true);
        statement.sql = QStringLiteral("SELECT ") + select.join(u',') + QStringLiteral(" FROM (") + hits.sql +
                        QStringLiteral(") AS wren_hits CROSS JOIN ") + from + QStringLiteral(" ON ") + from +
                        QStringLiteral(".ID=wren_hits.wren_hit");
        if (!query_.condition.isEmpty())
            statement.sql += QStringLiteral(" WHERE (") + query_.condition + u')';
        statement.values = hits.values;
        statement.values << after << bound;
        statement.values += query_.values;
        return statement;
    }
    const TListQuery shown = shownQuery();
    statement.sql = QStringLiteral("SELECT ") + select.join(u',') + QStringLiteral(" FROM ") + shown.from +
                    QStringLiteral(" WHERE ");
    if (!shown.condition.isEmpty())
        statement.sql += u'(' + shown.condition + QStringLiteral(") AND ");
    statement.sql += QStringLiteral("ID>? AND ID<=?");
    statement.values = shown.values;
    statement.values << after << bound;
    return statement;
}

void TListModel::tallyOn() {
    if (!tallying_ || !open_)
        return;
    if (busy_ || announcing_) {
        tallyTimer_->start(std::max(scanStepMs_, 10));
        return;
    }
    QElapsedTimer spent;
    spent.start();
    do {
        if (tallyStale_) {
            // The list changed meanwhile: count it again from its first key.
            tallyStale_ = false;
            tallyAfter_ = tallyFirst_;
            tallyTotal_ = tallyTicked_ = 0;
            std::fill(tallySumValues_.begin(), tallySumValues_.end(), 0.0);
        }
        // A statement of the trigram index costs about the same whatever its
        // range (it opens the index's lists of every trigram of the text):
        // its range stays as set instead of following the time taken.
        const bool byIndex = searchedByTable() && IndexFinds(sqlFilter_);
        const qint64 keys = byIndex ? std::max(1, scanSpan_) : tallyKeys_;
        const qint64 bound =
            scanSpan_ <= 0 || WithinKeys(tallyAfter_, tallyLast_, keys) ? tallyLast_ : tallyAfter_ + keys;
        const TStatement statement = tallyStatement(tallyAfter_, bound);
        QElapsedTimer took;
        took.start();
        QSqlQuery sql(db_);
        sql.setForwardOnly(true);
        bool ok = sql.prepare(statement.sql);
        for (const QVariant& value : statement.values)
            sql.addBindValue(value);
        ok = ok && sql.exec() && sql.next();
        if (!ok) {
            tallying_ = false;
            emit editFailed(QStringLiteral("读取列表失败:") + sql.lastError().text());
            return;
        }
        tallyTotal_ += sql.value(0).toLongLong();
        tallyTicked_ += static_cast<qint64>(sql.value(1).toDouble());
        for (size_t at = 0; at < tallySumValues_.size(); ++at)
            tallySumValues_[at] += sql.value(static_cast<int>(at) + 2).toDouble();
        tallyAfter_ = bound;
        // The next range begins at the next key there is.
        qint64 next = 0;
        try {
            if (tallyAfter_ < tallyLast_)
                tallyAfter_ = keyAfter(bound, next) ? next - 1 : tallyLast_;
        } catch (const TListError& error) {
            tallying_ = false;
            emit editFailed(error.text());
            return;
        }
        if (!byIndex)
            tallyKeys_ = AdaptedSpan(tallyKeys_, scanSpan_, took.nsecsElapsed(), scanStepMs_);
    } while (tallyAfter_ < tallyLast_ && spent.elapsed() < scanStepMs_);
    if (tallyAfter_ < tallyLast_) {
        tallyTimer_->start(1);
        return;
    }
    tallying_ = false;
    totalCache_ = static_cast<int>(tallyTotal_);
    if (selectField_ >= 0)
        selectedCache_ = static_cast<int>(tallyTicked_);
    for (size_t at = 0; at < tallySums_.size(); ++at)
        sumCache_.insert(tallySums_[at], tallySumValues_[at]);
    emit counted();
}

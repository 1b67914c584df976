// The list model's quick search: in the database for a list read in
// windows (the search condition, from the query's search table or its
// fields), in memory over the keys of the rows held for any other.
#include "common/sqlfunctions.h"
#include "common/text.h"
#include "lists/listmodel.h"
#include "lists/listsql.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <limits>

namespace {

// One phrase of the full-text query language: the text in double quotes.
QString FullTextPhrase(const QString& text) {
    // Quotes inside the text are doubled, so the text stays one phrase: a"b becomes "a""b".
    QString phrase = text;
    phrase.replace(u'"', QStringLiteral("\"\""));
    return u'"' + phrase + u'"';
}

} // namespace

// Returns the statement that lists the ids of hits after a given id (and, when bounded, up to
// another id), in id order. Only the search values are bound here. The caller must append the
// lower bound, then the upper bound if bounded.
TListStatement TListModel::searchHits(const QString& text, const QString& as, bool bounded) const {
    const QString table = QuotedSqlName(query_.searchTable);
    const QString initials = QChar(kInitialsMark) + text;
    const bool withInitials = LooksForInitials(text);
    const QString bound = bounded ? QStringLiteral(" AND ID<=?") : QString();
    // A text of three or more code points is matched through the full-text table named after the
    // search table with "Index" added. It searches Keys and, for texts that look like initials,
    // also Initials prefixed with kInitialsMark.
    if (IndexFinds(text)) {
        const QString index = QuotedSqlName(query_.searchTable + QStringLiteral("Index"));
        return {QStringLiteral("SELECT rowid AS ") + as + QStringLiteral(" FROM ") + index +
                    QStringLiteral(" WHERE ") + index + QStringLiteral(" MATCH ? AND rowid>?") +
                    (bounded ? QStringLiteral(" AND rowid<=?") : QString()) +
                    QStringLiteral(" ORDER BY rowid"),
                {QStringLiteral("Keys : ") + FullTextPhrase(text) +
                 (withInitials ? QStringLiteral(" OR Initials : ") + FullTextPhrase(initials) : QString())}};
    }
    // Shorter texts scan the search table. Keys must contain the text, and Initials must begin
    // with the mark followed by the text.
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

TListStatement TListModel::searchCondition(const QString& text) const {
    TListStatement condition;
    // With a search table and no fields of its own, the condition is an IN over searchHits. The
    // minimum qint64 fills the "ID>?" slot, so no id is cut off.
    if (searchFields_.isEmpty() && !query_.searchTable.isEmpty()) {
        TListStatement hits = searchHits(text, QStringLiteral("ID"), false);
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
    // Field names come from a LIMIT 0 read of the query's own table or view. A search field it
    // lacks gets no test and no bound value.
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
        // Each test binds one copy of the text, so tests and values stay in step. Cased text is
        // compared against wren_lower of the field.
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
        // For "li" on a list with PeopleName and Phone1, three tests are joined with OR: name,
        // phone, and name initials starting with the mark followed by "li".
        if (has(QStringLiteral("PeopleName")) && LooksForInitials(text)) {
            tests << QStringLiteral("instr(wren_initials(PeopleName),?)=1");
            condition.values << QChar(kInitialsMark) + text;
        }
    }
    // With no field to test, the condition is "0", which matches no row.
    condition.sql = tests.isEmpty() ? QStringLiteral("0") : u'(' + tests.join(QStringLiteral(" OR ")) + u')';
    return condition;
}

TListQuery TListModel::shownQuery() const {
    TListQuery shown = query_;
    if (sqlFilter_.isEmpty())
        return shown;
    const TListStatement search = searchCondition(sqlFilter_);
    // The original condition is put in parentheses so its own ORs cannot swallow the search. The
    // search values go after the original ones, in placeholder order.
    shown.condition = shown.condition.isEmpty()
                          ? search.sql
                          : u'(' + shown.condition + QStringLiteral(") AND ") + search.sql;
    shown.values += search.values;
    return shown;
}

// True unless the full-text index answers the search, so every row is looked at.
bool TListModel::searchScans(const QString& text) const {
    return !searchFields_.isEmpty() || query_.searchTable.isEmpty() || !IndexFinds(text);
}

bool TListModel::searchedByTable() const {
    return !sqlFilter_.isEmpty() && searchFields_.isEmpty() && !query_.searchTable.isEmpty();
}

// A search answered by the search table walks that table's keys. Otherwise the written table, or
// if there is none the table read, is walked.
QString TListModel::walkedTable() const {
    // The keys of the search table when the search is answered from it,
    // else of the list's own table.
    return QuotedSqlName(searchedByTable()         ? query_.searchTable
                         : !query_.table.isEmpty() ? query_.table
                                                   : query_.from);
}

void TListModel::buildSearchKeys() {
    // Without keys held in memory, all key vectors and pass flags are emptied, and
    // passesQuickFilter then lets every row in range pass.
    if (!keysInMemory_) {
        nameKeys_.clear();
        phoneKeys_.clear();
        pinyinKeys_.clear();
        passes_.clear();
        return;
    }
    const size_t rows = static_cast<size_t>(count());
    nameKeys_.assign(rows, QString());
    phoneKeys_.assign(rows, QString());
    pinyinKeys_.assign(rows, QString());
    // Lists with their own search fields build each row's keys through searchKeysOf. Others read
    // PeopleName and Phone1 from the held columns directly.
    if (!searchFields_.isEmpty()) {
        for (size_t row = 0; row < rows; ++row)
            updateSearchKeys(static_cast<int>(row), false);
    } else {
        const int nameField = fieldIndex(QStringLiteral("PeopleName"));
        const int phoneField = fieldIndex(QStringLiteral("Phone1"));
        TPinyinCache pinyin;
        for (size_t row = 0; row < rows; ++row) {
            if (nameField >= 0) {
                const QString name = columns_.value(static_cast<int>(row), nameField).toString();
                if (!name.isEmpty()) {
                    nameKeys_[row] = name.toLower();
                    pinyinKeys_[row] = pinyin.initials(name).toLower();
                }
            }
            if (phoneField >= 0)
                phoneKeys_[row] = columns_.value(static_cast<int>(row), phoneField).toString().toLower();
        }
    }
    // After the keys are rebuilt, every row passes until the current search text, if any, is
    // matched again against the new keys.
    const QString text = filterText_;
    filterText_.clear();
    passes_.assign(rows, 1);
    if (!text.isEmpty()) {
        filterText_ = text;
        for (size_t row = 0; row < rows; ++row)
            passes_[row] = matchQuickFilter(text, static_cast<int>(row)) ? 1 : 0;
    }
}

TListModel::TSearchKeys TListModel::searchKeysOf(int row) const {
    TSearchKeys keys;
    if (!searchFields_.isEmpty()) {
        // The fields' texts one per line: a search text never spans two.
        QStringList texts;
        // Each field gets one line, so a text without a line break cannot match across two fields.
        for (const QString& field : searchFields_)
            texts << value(row, field).toString().toLower();
        keys.name = texts.join(u'\n');
        return keys;
    }
    const QString name = value(row, QStringLiteral("PeopleName")).toString();
    keys.name = name.toLower();
    keys.pinyin = PinyinInitials(name).toLower();
    keys.phone = value(row, QStringLiteral("Phone1")).toString().toLower();
    return keys;
}

// Rows past the key vectors are skipped. The pass flag is recomputed only when asked and a search
// is active.
void TListModel::updateSearchKeys(int row, bool refilter) {
    const size_t at = static_cast<size_t>(row);
    if (at >= nameKeys_.size())
        return;
    TSearchKeys keys = searchKeysOf(row);
    nameKeys_[at] = std::move(keys.name);
    pinyinKeys_[at] = std::move(keys.pinyin);
    phoneKeys_[at] = std::move(keys.phone);
    if (refilter && !filterText_.isEmpty() && at < passes_.size())
        passes_[at] = matchQuickFilter(filterText_, row) ? 1 : 0;
}

// Rows from first to the end get fresh keys and pass flags. New rows start as passing until they
// are matched.
void TListModel::rowsJoined(int first) {
    if (!keysInMemory_)
        return;
    const size_t total = static_cast<size_t>(count());
    nameKeys_.resize(total);
    phoneKeys_.resize(total);
    pinyinKeys_.resize(total);
    passes_.resize(total, 1);
    for (int row = first; row < count(); ++row)
        updateSearchKeys(row, true);
}

void TListModel::setQuickFilter(const QString& text) {
    const QString search = text.trimmed().toLower();
    if (search == filterText_)
        return;
    // A list read in windows is read again with the search in the database. If the read throws,
    // filterText_ returns to the previous text before the exception goes on.
    if (open_ && fetchWindow_ > 0 && !ticksCached() && !query_.pending && !query_.isEmpty()) {
        // Read again with the search in the database: the first window of
        // matches shows at once, the rest as the view scrolls.
        const QString previous = filterText_;
        filterText_ = search;
        try {
            open(query_);
        } catch (...) {
            filterText_ = previous;
            throw;
        }
        emit quickFilterChanged();
        return;
    }
    // The search looks at the whole list.
    if (!search.isEmpty())
        fetchAll();
    // Keys are built the first time the search runs in memory and are kept afterwards.
    if (!keysInMemory_) {
        keysInMemory_ = true;
        buildSearchKeys();
    }
    const size_t rows = static_cast<size_t>(count());
    passes_.resize(rows, 1);
    if (search.isEmpty()) {
        std::fill(passes_.begin(), passes_.end(), 1);
    } else {
        // A longer text can only drop rows: look again only at those that passed.
        const bool narrowing = !filterText_.isEmpty() && search.startsWith(filterText_);
        for (size_t row = 0; row < rows; ++row)
            if (!narrowing || passes_[row])
                passes_[row] = matchQuickFilter(search, static_cast<int>(row)) ? 1 : 0;
    }
    filterText_ = search;
    emit quickFilterChanged();
}

bool TListModel::passesQuickFilter(int row) const {
    // When the database did the search, every row in range passes.
    if (!keysInMemory_)
        return row >= 0 && row < count();
    return row >= 0 && static_cast<size_t>(row) < passes_.size() && passes_[static_cast<size_t>(row)];
}

bool TListModel::matchQuickFilter(const QString& text, int row) const {
    const QString search = text.trimmed().toLower();
    if (search.isEmpty())
        return true;
    if (row < 0 || row >= count())
        return false;
    const size_t at = static_cast<size_t>(row);
    // Cached keys are used when they exist for the row. Otherwise they are computed from the row's
    // values.
    const TSearchKeys keys = at < nameKeys_.size()
                                 ? TSearchKeys{nameKeys_[at], phoneKeys_[at], pinyinKeys_[at]}
                                 : searchKeysOf(row);
    if (!searchFields_.isEmpty())
        return keys.name.contains(search);
    // A name or phone containing the text matches. Initials match only as a prefix, and only for
    // texts that can be initials.
    return keys.name.contains(search) || keys.phone.contains(search) ||
           (LooksForInitials(search) && keys.pinyin.startsWith(search));
}

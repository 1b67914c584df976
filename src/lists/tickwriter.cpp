/*
 * TTickWriter writes to a table through prepared UPDATEs that quote the table, field and key
 * names, then sets the same value in TListColumns. Its tick counts follow: a tick change adjusts
 * them from the old and new values, while any other field write makes them forget. With ticks
 * cached, the select field changes only in memory. reload applies (ID, IsSelect) pairs only when
 * every held row is found exactly once.
 */
#include "lists/tickwriter.h"

#include "common/text.h"
#include "lists/listcolumns.h"
#include "lists/listquery.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// UPDATE table SET field=? WHERE key=?
QString UpdateStatement(const QString& table, const QString& field, const QString& key) {
    return QStringLiteral("UPDATE ") + QuotedSqlName(table) + QStringLiteral(" SET ") + QuotedSqlName(field) +
           QStringLiteral("=? WHERE ") + QuotedSqlName(key) + QStringLiteral("=?");
}

} // namespace

// With ticks cached, only the select field skips the database; other fields are still written.
void TTickWriter::write(const QString& table, int row, int field, const QVariant& data) {
    const int selectField = columns_.selectField();
    if (ticksCached_ && field == selectField) {
        columns_.set(row, field, QVariant(data.toBool()));
        return;
    }
    const int idField = columns_.idField();
    if (table.isEmpty() || idField < 0)
        throw TListError(QStringLiteral("此列表不能修改"));
    QSqlQuery sql(db_);
    if (!sql.prepare(UpdateStatement(table, columns_.fieldName(field), columns_.fieldName(idField))))
        throw TListError(QStringLiteral("保存修改失败:") + sql.lastError().text());
    // Booleans are stored as 1 or 0; an invalid value is bound unchanged.
    QVariant stored = data;
    if (columns_.fieldKind(field) == TFieldKind::Boolean && stored.isValid())
        stored = stored.toBool() ? 1 : 0;
    sql.addBindValue(stored);
    sql.addBindValue(columns_.id(row));
    if (!sql.exec())
        throw TListError(QStringLiteral("保存修改失败:") + sql.lastError().text());
    // The counts are adjusted before set, while isSelected still gives the old tick; the row
    // changes only after the statement succeeded.
    if (field == selectField)
        columns_.counts().tick(columns_.isSelected(row), data.toBool());
    else
        columns_.counts().forget();
    columns_.set(row, field, data);
}

std::vector<int> TTickWriter::tick(const QString& table, const std::vector<int>& rows,
                                   const std::vector<bool>& ticks, const std::function<void()>& breathe) {
    const int selectField = columns_.selectField();
    if (selectField < 0)
        throw TListError(QStringLiteral("此列表没有选择列"));
    // The rows whose tick was changed: on failure each goes back.
    std::vector<int> changed;
    // Skips rows out of range and rows whose tick already has the wanted value; pairs past the
    // shorter of rows and ticks are ignored.
    const auto wanted = [&](size_t i) {
        const int row = rows[i];
        return row >= 0 && row < columns_.count() && columns_.isSelected(row) != ticks[i];
    };
    if (ticksCached_) {
        for (size_t i = 0; i < rows.size() && i < ticks.size(); ++i)
            if (wanted(i)) {
                columns_.set(rows[i], selectField, QVariant(static_cast<bool>(ticks[i])));
                changed.push_back(rows[i]);
            }
        return changed;
    }
    const int idField = columns_.idField();
    if (table.isEmpty() || idField < 0)
        throw TListError(QStringLiteral("此列表不能修改"));
    QSqlDatabase db = db_;
    // If no transaction can begin, each UPDATE stands alone, with no commit or rollback.
    const bool inTransaction = db.transaction();
    try {
        QSqlQuery sql(db);
        if (!sql.prepare(
                UpdateStatement(table, columns_.fieldName(selectField), columns_.fieldName(idField))))
            throw TListError(QStringLiteral("保存选择失败:") + sql.lastError().text());
        constexpr size_t kChunk = 2000;
        for (size_t i = 0; i < rows.size() && i < ticks.size(); ++i) {
            if (!wanted(i))
                continue;
            const int row = rows[i];
            sql.bindValue(0, ticks[i] ? 1 : 0);
            sql.bindValue(1, columns_.id(row));
            if (!sql.exec())
                throw TListError(QStringLiteral("保存选择失败:") + sql.lastError().text());
            columns_.counts().tick(columns_.isSelected(row), ticks[i]);
            columns_.set(row, selectField, QVariant(static_cast<bool>(ticks[i])));
            changed.push_back(row);
            // The index counts every pair, skipped ones too, so breathe runs after i 1999, 3999
            // and so on.
            if (breathe && (i + 1) % kChunk == 0)
                breathe();
        }
        if (inTransaction && !db.commit())
            throw TListError(QStringLiteral("保存选择失败:") + db.lastError().text());
    } catch (...) {
        if (inTransaction)
            db.rollback();
        columns_.counts().forget();
        for (int row : changed)
            columns_.set(row, selectField, QVariant(!columns_.isSelected(row)));
        throw;
    }
    return changed;
}

bool TTickWriter::reload(const TListQuery& ticks, bool partial) {
    // The counts are forgotten even when the reload returns false.
    columns_.counts().forget();
    const int rows = columns_.count();
    QSqlQuery sql(db_);
    sql.setForwardOnly(true);
    QString text = ticks.sql();
    // A partial reload bounds the keys by the last held row's ID, so rows not read yet stay out of
    // the match.
    if (partial)
        text = QStringLiteral("SELECT ") + ticks.columns + QStringLiteral(" FROM ") + ticks.from +
               QStringLiteral(" WHERE ") +
               (ticks.condition.isEmpty() ? QString() : u'(' + ticks.condition + QStringLiteral(") AND ")) +
               QStringLiteral("ID<=?");
    if (!sql.prepare(text))
        return false;
    for (const QVariant& value : ticks.values)
        sql.addBindValue(value);
    if (partial)
        sql.addBindValue(columns_.id(rows - 1));
    if (!sql.exec())
        return false;
    std::vector<std::pair<int, bool>> found;
    found.reserve(static_cast<size_t>(rows));
    std::vector<char> seen(static_cast<size_t>(rows), 0);
    while (sql.next()) {
        // An unknown ID or a repeated row returns false before any tick is set; for example, 3
        // rows held and 2 pairs read also returns false.
        const int row = columns_.rowOfId(sql.value(0).toLongLong());
        if (row < 0 || seen[static_cast<size_t>(row)])
            return false;
        seen[static_cast<size_t>(row)] = 1;
        found.emplace_back(row, sql.value(1).toBool());
    }
    if (sql.lastError().isValid() || found.size() != static_cast<size_t>(rows))
        return false;
    const int selectField = columns_.selectField();
    for (const auto& [row, tick] : found)
        columns_.set(row, selectField, QVariant(tick));
    return true;
}

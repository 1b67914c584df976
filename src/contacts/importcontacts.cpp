/*
 * Imports contacts into the People table from a table of strings, which comes either from a
 * spreadsheet or from delimited text that SplitImportText breaks into rows and columns.
 * BuildImportMapping turns the visible fields of a list model into mapping rows, and the operator
 * pairs each row with a source column. CheckImportMapping then validates the mapping, ImportPairs
 * turns it into column indexes, and TContactImport::run inserts the rows. Run inserts in batches
 * of transactions, with optional deletion first, an optional duplicate-phone check and a cached
 * group lookup by name. The text separators and the quote choice are kept per user under the
 * registry key "importT".
 */
#include "contacts/importcontacts.h"

#include "common/files.h"
#include "common/registry.h"
#include "common/text.h"
#include "db/dm.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

// A tid of "0" or "-1" means the whole address book rather than one group; defaultGroup, the
// delete in run and CheckImportMapping all branch on this.
bool IsAllContacts(const QString& tid) {
    return tid == QLatin1String("0") || tid == QLatin1String("-1");
}

// Falls back to a generic message when the driver gives an empty text, so a logged or returned
// reason is never blank.
QString DatabaseText(const QSqlError& error) {
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("数据库错误") : text;
}

// True when field equals any of the names, ignoring case.
bool Is(const QString& field, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (field.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A date as the database stores it, from the forms a date check accepts.
QString StoredDate(const QString& text) {
    // Formats are tried in order and the first valid parse wins; a value with no separators needs
    // all eight digits. Text matching no format gives an empty string.
    const QString value = text.trimmed();
    for (const char* format : {"yyyy-M-d", "yyyy/M/d", "yyyy.M.d", "yyyyMMdd"}) {
        const QDate date = QDate::fromString(value, QLatin1String(format));
        if (date.isValid())
            return ToDbDate(date);
    }
    return {};
}

// Delphi-style Trim: every character up to the space goes from both ends.
QString TrimControl(const QString& text) {
    // Unlike QString::trimmed, this drops every code point up to the space, including NUL and
    // other control characters, but nothing inside the text.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= u' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= u' ')
        --end;
    return text.mid(begin, end - begin);
}

const QString kImportKey = QStringLiteral("importT");

} // namespace

// The name rules come first and override the list's own kind: Cust4 is Float even when the model
// reports Integer. Cust1–3 are dates and Cust7–9 are ticks. Only names matching no rule fall
// through to listKind, and any kind other than Integer, Float or Boolean becomes Text.
TImportFieldKind ImportFieldKind(const QString& field, TFieldKind listKind) {
    if (Is(field, {"Phone1"}))
        return TImportFieldKind::Phone;
    if (Is(field, {"CatName"}))
        return TImportFieldKind::Group;
    if (Is(field, {"Sex"}))
        return TImportFieldKind::Sex;
    if (Is(field, {"Born", "sDate1", "sDate2", "sDate3", "Cust1", "Cust2", "Cust3"}))
        return TImportFieldKind::Date;
    if (Is(field, {"isSendBorn", "isSend1", "isSend2", "isSend3", "Cust7", "Cust8", "Cust9"}))
        return TImportFieldKind::Boolean;
    if (Is(field, {"Cust4", "Cust5", "Cust6"}))
        return TImportFieldKind::Float;
    switch (listKind) {
    case TFieldKind::Integer:
        return TImportFieldKind::Integer;
    case TFieldKind::Float:
        return TImportFieldKind::Float;
    case TFieldKind::Boolean:
        return TImportFieldKind::Boolean;
    default:
        return TImportFieldKind::Text;
    }
}

// Hidden fields and the key and ownership columns are left out. Phone and group rows get a "**"
// prefix to mark them required. Each row's id is its field index, except the phone row, which gets
// 0. The stable sort therefore moves the phone row ahead of every row with a higher field index:
// phone at field 5 sorts before fields 1–4, while all other rows keep the model's order.
std::vector<TImportMapRow> BuildImportMapping(const TListModel& list) {
    std::vector<TImportMapRow> rows;
    for (int field = 0; field < list.fieldCount(); ++field) {
        const QString name = list.fieldName(field);
        if (!list.fieldVisible(field) || Is(name, {"IsSelect", "ID", "UID", "TID", "SYSID"}))
            continue;
        TImportMapRow row;
        row.fld = name;
        row.kind = ImportFieldKind(name, list.fieldKind(field));
        const QString label = list.fieldLabel(field).isEmpty() ? name : list.fieldLabel(field);
        const bool required = row.kind == TImportFieldKind::Phone || row.kind == TImportFieldKind::Group;
        row.dst = required ? QStringLiteral("**") + label : label;
        row.id = row.kind == TImportFieldKind::Phone ? 0 : field;
        rows.push_back(row);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TImportMapRow& a, const TImportMapRow& b) { return a.id < b.id; });
    return rows;
}

// Out-of-range rows or columns, including cells missing from a short row, give a null QString.
// Run's group case relies on that to tell a missing cell from a present one.
QString TImportTable::value(size_t row, int column) const {
    if (row >= rows.size() || column < 0 || column >= rows[row].size())
        return {};
    return rows[row][column];
}

// Takes the sheet by value so its columns and cells can be moved rather than copied.
TImportTable ImportTableFromSheet(TSheetTable sheet) {
    TImportTable table;
    table.columns = std::move(sheet.columns);
    table.rows.reserve(sheet.rows.size());
    for (TSheetRow& row : sheet.rows)
        table.rows.push_back(std::move(row.cells));
    return table;
}

// --- Delimited text ----------------------------------------------------------

QStringList ColumnSeparatorChoices() {
    return {kSepComma, kSepSemicolon, kSepTab, kSepSpace};
}

QStringList RowSeparatorChoices() {
    return {kSepCrLf, kSepSemicolon, kSepComma, kSepTab, kSepSpace};
}

// Leading characters 1–32 are skipped. A value in double quotes runs to the closing quote, with ""
// standing for one quote. An unquoted value ends at a comma or at any character up to the space,
// so "a b,c" gives three values. Two commas in a row give an empty value between them, and a comma
// that ends the row adds one trailing empty value.
QStringList CommaTextValues(const QString& row) {
    QStringList values;
    const qsizetype size = row.size();
    auto blank = [&](qsizetype i) { return i < size && row[i].unicode() >= 1 && row[i].unicode() <= u' '; };
    qsizetype i = 0;
    while (blank(i))
        ++i;
    while (i < size) {
        QString value;
        if (row[i] == u'"') {
            ++i;
            while (i < size) {
                if (row[i] == u'"') {
                    if (i + 1 < size && row[i + 1] == u'"') {
                        value += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += row[i++];
            }
        } else {
            const qsizetype start = i;
            while (i < size && row[i].unicode() > u' ' && row[i] != u',')
                ++i;
            value = row.mid(start, i - start);
        }
        values << value;
        while (blank(i))
            ++i;
        if (i < size && row[i] == u',') {
            if (i + 1 == size)
                values << QString(QLatin1String(""));
            do {
                ++i;
            } while (blank(i));
        }
    }
    return values;
}

// Rows are split first, then each row's column separator is turned into commas for
// CommaTextValues. Commas already in the data become "###" and tabs become "@@@" on the way, so
// neither is taken for a separator. Both markers are turned back or removed before the values are
// returned.
TImportTable SplitImportText(const QString& text, const QString& rowSeparator, const QString& columnSeparator,
                             bool removeQuotes) {
    const QString protectedTab = QStringLiteral("@@@");
    const QString protectedComma = QStringLiteral("###");
    QString body = text;
    QStringList rows;
    // For CR-LF rows, every LF is dropped and each CR then becomes the row break, so a row ends at
    // a CR whether or not an LF followed it.
    if (rowSeparator == kSepCrLf) {
        body.remove(u'\n');
        body.replace(u'\r', QStringLiteral("\r\n"));
        body.replace(u'\t', protectedTab);
        rows = body.split(QStringLiteral("\r\n"));
    } else {
        body.remove(u'\n');
        body.remove(u'\r');
        if (rowSeparator == kSepTab) {
            rows = body.split(u'\t');
        } else if (rowSeparator == kSepComma || rowSeparator == kSepSemicolon || rowSeparator == kSepSpace) {
            body.replace(u'\t', protectedTab);
            const QChar separator = rowSeparator == kSepComma       ? u','
                                    : rowSeparator == kSepSemicolon ? u';'
                                                                    : u' ';
            rows = body.split(separator);
        } else {
            // With an unlisted row separator, tabs become a full-width comma and are never treated
            // as columns. An empty separator leaves the whole text as one row.
            body.replace(u'\t', QStringLiteral("，"));
            rows = rowSeparator.isEmpty() ? QStringList{body} : body.split(rowSeparator);
        }
    }
    // A separator at the very end starts no row.
    if (!rows.isEmpty() && rows.back().isEmpty())
        rows.removeLast();

    std::vector<QStringList> split;
    split.reserve(static_cast<size_t>(rows.size()));
    for (QString row : std::as_const(rows)) {
        // Only a tab column separator brings the protected tabs back, as commas. With any other
        // column separator the protected tabs are dropped.
        if (columnSeparator == kSepTab) {
            row.replace(protectedTab, QStringLiteral("\t"));
            row.replace(u',', protectedComma);
            row.replace(u'\t', u',');
        } else if (columnSeparator == kSepComma) {
            row.remove(protectedTab);
        } else {
            row.remove(protectedTab);
            row.replace(u',', protectedComma);
            if (columnSeparator == kSepSemicolon)
                row.replace(u';', u',');
            else if (columnSeparator == kSepSpace)
                row.replace(u' ', u',');
            else if (!columnSeparator.isEmpty())
                row.replace(columnSeparator, QStringLiteral(","));
        }
        split.push_back(CommaTextValues(row));
    }

    TImportTable table;
    if (split.empty())
        return table;
    // The first row sets the column count, or 1 when there is no column separator. With three
    // values in the first row, a later row with two values is dropped and a row with four loses
    // its fourth. Headings are "列0", "列1" and so on.
    const int columns = columnSeparator.isEmpty() ? 1 : static_cast<int>(split.front().size());
    for (int n = 0; n < columns; ++n)
        table.columns << QStringLiteral("列") + QString::number(n);
    for (const QStringList& values : split) {
        if (values.size() < columns)
            continue;
        QStringList row;
        row.reserve(columns);
        for (int n = 0; n < columns; ++n) {
            QString value = values[n].trimmed();
            value.replace(protectedComma, QStringLiteral(","));
            // Strips at most one leading single quote and then one leading double quote, and the
            // same at the end, after the value has been trimmed.
            if (removeQuotes) {
                if (value.startsWith(u'\''))
                    value.remove(0, 1);
                if (value.startsWith(u'"'))
                    value.remove(0, 1);
                if (value.endsWith(u'\''))
                    value.chop(1);
                if (value.endsWith(u'"'))
                    value.chop(1);
            }
            row << value;
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

// Leading and trailing control characters are cut, so a trailing line break does not add an empty
// last row.
bool ReadImportText(const QString& file, QString* text, QString* errorText) {
    QString why;
    if (!ReadTextFile(file, text, &why)) {
        if (errorText)
            *errorText = QStringLiteral("不能读取:") + why;
        return false;
    }
    *text = TrimControl(*text);
    return true;
}

// A separator missing from the registry defaults to the first choice offered: comma for columns,
// CR-LF for rows.
TTextImportChoices ReadTextImportChoices() {
    TTextImportChoices choices;
    choices.columnSeparator = ReadUserReg(kImportKey, QStringLiteral("colsep"));
    choices.rowSeparator = ReadUserReg(kImportKey, QStringLiteral("rowsep"));
    choices.removeQuotes = ReadUserReg(kImportKey, QStringLiteral("removequote")) == QLatin1String("Y");
    if (choices.columnSeparator.isEmpty())
        choices.columnSeparator = ColumnSeparatorChoices().front();
    if (choices.rowSeparator.isEmpty())
        choices.rowSeparator = RowSeparatorChoices().front();
    return choices;
}

void WriteTextImportChoices(const TTextImportChoices& choices) {
    WriteUserReg(choices.columnSeparator, kImportKey, QStringLiteral("colsep"));
    WriteUserReg(choices.rowSeparator, kImportKey, QStringLiteral("rowsep"));
    WriteUserReg(choices.removeQuotes ? QStringLiteral("Y") : QStringLiteral("N"), kImportKey,
                 QStringLiteral("removequote"));
}

// --- The import -------------------------------------------------------------

std::vector<TImportPair> ImportPairs(const std::vector<TImportMapRow>& mapping, const QStringList& columns) {
    std::vector<TImportPair> pairs;
    for (const TImportMapRow& row : mapping) {
        if (row.src.isEmpty())
            continue;
        int column = row.column;
        if (column < 0 || column >= columns.size() || columns[column] != row.src)
            column = static_cast<int>(columns.indexOf(row.src));
        if (column < 0)
            continue;
        pairs.push_back({column, row.fld, row.kind});
    }
    return pairs;
}

// The phone number must always be mapped. A group is required only when importing into the whole
// address book and the mapping offers a group row at all; otherwise rows fall back to the default
// group.
QString CheckImportMapping(const std::vector<TImportMapRow>& mapping, const QString& tid) {
    auto mapped = [&](TImportFieldKind kind) {
        return std::any_of(mapping.begin(), mapping.end(), [kind](const TImportMapRow& row) {
            return row.kind == kind && !row.src.isEmpty();
        });
    };
    if (!mapped(TImportFieldKind::Phone))
        return QStringLiteral("手机号不能为空");
    const bool hasGroupRow = std::any_of(mapping.begin(), mapping.end(), [](const TImportMapRow& row) {
        return row.kind == TImportFieldKind::Group;
    });
    if (IsAllContacts(tid) && hasGroupRow && !mapped(TImportFieldKind::Group))
        return QStringLiteral("分组不能为空");
    return {};
}

TContactImport::TContactImport(const QSqlDatabase& db, TImportOptions options)
    : db_(db), options_(std::move(options)) {}

void TContactImport::log(const QString& line) {
    if (onLog)
        onLog(line);
}

// For one group, that group's id. For the whole address book, the lowest-id top-level group of the
// account, or 0 when none exists or the query fails.
qint64 TContactImport::defaultGroup() {
    if (!IsAllContacts(options_.tid))
        return options_.tid.toLongLong();
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("SELECT ID FROM PeopleCat WHERE UPID=0 AND UID=? ORDER BY ID LIMIT 1"));
    query.addBindValue(options_.uid);
    if (query.exec() && query.next())
        return query.value(0).toLongLong();
    return 0;
}

// Caches every lookup by name, misses included (stored as null), so each group name costs at most
// one query per run. A name that matches no group gives the fallback. A database failure throws
// TTextError, which run counts against the current row only.
QVariant TContactImport::groupOf(const QString& name, qint64 fallback) {
    const auto cached = groups_.constFind(name);
    if (cached != groups_.cend())
        return cached.value().isNull() ? QVariant(fallback) : cached.value();
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("SELECT ID FROM PeopleCat WHERE UID=? AND CatName=? ORDER BY ID LIMIT 1"));
    query.addBindValue(options_.uid);
    query.addBindValue(name);
    QVariant id;
    if (!query.exec())
        throw TTextError(DatabaseText(query.lastError()));
    if (query.next())
        id = query.value(0).toLongLong();
    groups_.insert(name, id);
    return id.isNull() ? QVariant(fallback) : id;
}

// Deleting, building the statement and inserting happen in that order. The delete runs before the
// first batch transaction is begun, and a failed delete ends the run before any row is read.
TImportResult TContactImport::run(const TImportTable& source, const std::vector<TImportPair>& pairs) {
    TImportResult result;
    groups_.clear();
    const qint64 fallbackGroup = defaultGroup();

    if (options_.deleteExisting) {
        QSqlQuery erase(db_);
        if (IsAllContacts(options_.tid)) {
            // The whole local address book of the account; the server
            // address book is kept by its own download.
            erase.prepare(QStringLiteral("DELETE FROM People WHERE UID=? AND TID NOT IN "
                                         "(SELECT ID FROM PeopleCat WHERE UID=? AND SYSID<>0)"));
            erase.addBindValue(options_.uid);
            erase.addBindValue(options_.uid);
        } else {
            erase.prepare(QStringLiteral("DELETE FROM People WHERE UID=? AND TID=?"));
            erase.addBindValue(options_.uid);
            erase.addBindValue(options_.tid.toLongLong());
        }
        if (!erase.exec()) {
            result.error = DatabaseText(erase.lastError());
            log(QStringLiteral("删除原纪录失败:") + result.error);
            return result;
        }
    }

    // The statement: every mapped People field once (the group goes to TID).
    QStringList fields{QStringLiteral("UID"), QStringLiteral("TID")};
    // fieldOfPair maps each pair to its placeholder in the INSERT, or -1 when the pair has none:
    // the group pair, a name that is not an SQL identifier, or a field already listed (the first
    // pair wins). UID and TID always take placeholders 0 and 1.
    std::vector<int> fieldOfPair(pairs.size(), -1);
    int phonePair = -1;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const TImportPair& pair = pairs[i];
        if (pair.kind == TImportFieldKind::Group)
            continue;
        if (pair.kind == TImportFieldKind::Phone && phonePair < 0)
            phonePair = static_cast<int>(i);
        if (!IsSqlIdentifier(pair.field) || fields.contains(pair.field, Qt::CaseInsensitive))
            continue;
        fieldOfPair[i] = static_cast<int>(fields.size());
        fields << pair.field;
    }
    QStringList marks;
    for (int i = 0; i < fields.size(); ++i)
        marks << QStringLiteral("?");
    QSqlQuery insert(db_);
    QSqlQuery duplicate(db_);
    if (!insert.prepare(QStringLiteral("INSERT INTO People(") + fields.join(u',') +
                        QStringLiteral(") VALUES(") + marks.join(u',') + u')') ||
        !duplicate.prepare(QStringLiteral("SELECT ID FROM People WHERE UID=? AND Phone1=? LIMIT 1"))) {
        result.error =
            DatabaseText(insert.lastError().isValid() ? insert.lastError() : duplicate.lastError());
        log(result.error);
        return result;
    }

    const int total = static_cast<int>(source.rows.size());
    int line = 1;
    int batchRows = 0;
    int batchSuccess = 0;
    int batchFirstLine = 2;
    bool inTransaction = false;
    // Each batch opens its own transaction and remembers its first line for the failure message.
    auto begin = [&]() -> bool {
        if (!db_.transaction()) {
            result.error = DatabaseText(db_.lastError());
            return false;
        }
        inTransaction = true;
        batchRows = 0;
        batchSuccess = 0;
        batchFirstLine = line + 1;
        return true;
    };
    // A failed commit rolls the batch back and moves its successes into the failures. With 250
    // successes of which 50 belong to the batch, the result becomes 200 successes and 50 more
    // failures.
    auto commit = [&]() -> bool {
        if (!inTransaction)
            return true;
        inTransaction = false;
        if (db_.commit())
            return true;
        result.error = DatabaseText(db_.lastError());
        db_.rollback();
        result.success -= batchSuccess;
        result.failure += batchSuccess;
        log(QStringLiteral("第") + QString::number(batchFirstLine) + QStringLiteral("至") +
            QString::number(line) + QStringLiteral("行 失败:") + result.error);
        return false;
    };

    QVariantList values;
    for (int row = 0; row < total; ++row) {
        // A transaction is begun lazily at the start of each batch. If it cannot be begun, the
        // error stops the import.
        if (!inTransaction && !begin())
            break;
        // Skipped rows count from the first table row and still count toward the batch size and
        // the progress.
        if (row < options_.skipRows) {
            ++line;
            log(QStringLiteral("第") + QString::number(line) + QStringLiteral("行 跳过"));
        } else {
            const QString phone =
                phonePair >= 0 ? source.value(static_cast<size_t>(row), pairs[phonePair].column).trimmed()
                               : QString();
            bool skip = false;
            QString rowError;
            try {
                // The duplicate check runs only for a non-empty phone. When fromText is set, the
                // phone is passed through SqlStr first. finish() releases the result so the query
                // can run again for the next row.
                if (options_.checkDuplicates && !phone.isEmpty()) {
                    duplicate.addBindValue(options_.uid);
                    duplicate.addBindValue(options_.fromText ? SqlStr(phone, true) : phone);
                    if (!duplicate.exec())
                        throw TTextError(DatabaseText(duplicate.lastError()));
                    skip = duplicate.next();
                    duplicate.finish();
                }
                if (!skip) {
                    values.clear();
                    for (int i = 0; i < fields.size(); ++i)
                        values << QVariant();
                    values[0] = options_.uid;
                    // The loop stops at the first row error. Every pair is still converted, even
                    // one without a placeholder, so its check applies.
                    for (size_t i = 0; i < pairs.size() && rowError.isEmpty(); ++i) {
                        const TImportPair& pair = pairs[i];
                        const QString value = source.value(static_cast<size_t>(row), pair.column);
                        QVariant stored;
                        switch (pair.kind) {
                        case TImportFieldKind::Phone:
                            // A bad phone fails the row, although the trimmed value is still
                            // converted.
                            if (!IsPhoneNumber(value))
                                rowError = QStringLiteral("错误：手机号不正确");
                            stored = value.trimmed();
                            break;
                        case TImportFieldKind::Group:
                            // Only a missing cell leaves TID untouched; a present cell is looked
                            // up by name.
                            if (!value.isNull())
                                values[1] = groupOf(value, fallbackGroup);
                            break;
                        case TImportFieldKind::Sex: {
                            const QString sex = value.trimmed();
                            // Only "男" or "女" is stored; any other value leaves Sex null.
                            if (sex == QStringLiteral("男") || sex == QStringLiteral("女"))
                                stored = sex;
                            break;
                        }
                        case TImportFieldKind::Integer:
                            // A numeric value is truncated toward zero ("12.9" gives 12). A
                            // non-numeric one stores 0 rather than null.
                            stored = IsValueOfKind(value, TValueKind::Float)
                                         ? QVariant(static_cast<qint64>(value.trimmed().toDouble()))
                                         : QVariant(0);
                            break;
                        case TImportFieldKind::Float:
                            stored = IsValueOfKind(value, TValueKind::Float)
                                         ? QVariant(value.trimmed().toDouble())
                                         : QVariant(0.0);
                            break;
                        case TImportFieldKind::Date:
                            // A value that fails the date check leaves the column null.
                            if (IsValueOfKind(value, TValueKind::Date))
                                stored = StoredDate(value);
                            break;
                        case TImportFieldKind::Boolean: {
                            const QString flag = value.trimmed().toLower();
                            // Anything other than the listed words stores 0, so "yes" or "Y" count
                            // as false.
                            stored = (flag == QStringLiteral("是") || flag == QStringLiteral("真") ||
                                      flag == QLatin1String("t") || flag == QLatin1String("true") ||
                                      flag == QLatin1String("1"))
                                         ? 1
                                         : 0;
                            break;
                        }
                        case TImportFieldKind::Text:
                            // An empty cell stays null instead of an empty string.
                            if (!value.isEmpty())
                                stored = value;
                            break;
                        }
                        if (fieldOfPair[i] >= 0)
                            values[fieldOfPair[i]] = stored;
                    }
                    // Rows with no group, or whose group cell was missing, go to the default
                    // group.
                    if (values[1].isNull())
                        values[1] = fallbackGroup;
                    if (rowError.isEmpty()) {
                        for (const QVariant& value : std::as_const(values))
                            insert.addBindValue(value);
                        if (!insert.exec())
                            throw TTextError(DatabaseText(insert.lastError()));
                    }
                }
            } catch (const TTextError& error) {
                rowError = ErrorText(error);
            }
            ++line;
            if (skip) {
                log(QStringLiteral("第") + QString::number(line) + QStringLiteral("行 跳过，号码已存在"));
            } else if (!rowError.isEmpty()) {
                ++result.failure;
                log(QStringLiteral("第") + QString::number(line) + QStringLiteral("行 失败:") + rowError);
            } else {
                ++result.success;
                ++batchSuccess;
                // Progress is logged once every 100 successes.
                if (result.success % 100 == 0)
                    log(QStringLiteral("成功:") + QString::number(result.success));
            }
        }
        // Commits after each kImportBatchRows rows. A failed commit stops the import with its
        // error.
        if (++batchRows >= kImportBatchRows && !commit())
            break;
        // A false return from onProgress cancels the import. Cancelled is set only when rows
        // remain, and the rows finished so far are still committed below.
        if (onProgress && !onProgress(row + 1, total)) {
            result.cancelled = row + 1 < total;
            break;
        }
    }
    // With no error, the open batch is committed. After an error, only a transaction still open is
    // rolled back, since a failed commit has already rolled its own batch back.
    if (result.error.isEmpty())
        commit();
    else if (inTransaction) {
        db_.rollback();
        inTransaction = false;
    }
    // line - 1 rows were handled. With 10 rows cancelled after the fourth, line is 5 and 6 rows
    // are reported as left.
    if (result.cancelled)
        log(QStringLiteral("已取消，其余") + QString::number(total - (line - 1)) +
            QStringLiteral("行没有导入"));
    log(QStringLiteral("处理成功") + QString::number(result.success) + QStringLiteral("条,失败") +
        QString::number(result.failure) + QStringLiteral("条"));
    return result;
}

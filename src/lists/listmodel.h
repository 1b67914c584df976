#pragma once
// The rows of one list query as a table model: the Qt face over the parts
// that do the work. The rows are held column by column (TListColumns); a
// large list is read a window of rows at a time, and its counts, ticks
// and quick search then work in the database over the whole list, a
// search no index answers and the counts walking its keys a range at a
// time (TKeyWalk). The tick column IsSelect (and any field a grid makes
// editable) is written through to the database at once, with bound
// parameters (TTickWriter). Fields are found by name without regard to
// case. A list that searches in memory works out the quick-search keys of
// its rows (name and number in lower case, pinyin initials of the name)
// once per row while loading, so filtering them only compares strings; a
// list read in windows searches in the database and holds no keys.
#include "lists/keywalk.h"
#include "lists/listcolumns.h"
#include "lists/listerror.h"
#include "lists/listquery.h"
#include "lists/tickwriter.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <functional>
#include <vector>

class QSqlQuery;
struct TListStatement;

// How a whole row is drawn: its text colour (invalid = the view's) and weight.
struct TRowStyle {
    QColor foreground;
    bool bold = false;
};

class TListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The list works on the given connection (default: Qt's default connection).
    explicit TListModel(QObject* parent = nullptr);
    explicit TListModel(const QSqlDatabase& db, QObject* parent = nullptr);
    ~TListModel() override;

    void setDatabase(const QSqlDatabase& db) { db_ = db; }
    QSqlDatabase database() const { return db_; }

    // Fields shown as yes/no (ticks) although stored as integers. Set before
    // opening; the default names every yes/no column of the client's tables.
    void setBooleanFields(const QStringList& names);

    // Reads the query's rows; throws TListError when the statement fails (the
    // list is then closed). Ticks and edits go to the query's table unless
    // setWriteTable names another.
    void open(const TListQuery& query);
    // Opens rows read elsewhere (a remote row set): fields by name and kind,
    // rows of values in field order. Such a list has no query and no write
    // table, so nothing in it can be edited or ticked.
    void openRows(const QStringList& names, const std::vector<TFieldKind>& kinds,
                  const QVector<QVariantList>& rows);
    // Reads the same query again.
    void requery();

    // Reading in windows: with a window of n rows, opening reads the first
    // n rows only and the rest are read n at a time as a view scrolls
    // (canFetchMore/fetchMore) or at once by fetchAll. 0 (the default)
    // reads every row on opening. A list read in windows is read in the
    // order of its key ID. Whole-list work calls fetchAll first;
    // totalCount, selectedTotal and sumOfField answer for the whole list
    // from the database without reading its rows.
    void setFetchWindow(int rows) { fetchWindow_ = rows < 0 ? 0 : rows; }
    // A search that no index answers (a text of one or two characters, or
    // any search of a list without a search table) looks at this many keys
    // per statement, and reads on from the event loop in steps of a few
    // milliseconds until its window is full: a keystroke costs the same
    // over a thousand rows or a million. 0 reads each window in one
    // statement. stepMs is the time a step may take (0: one statement per step).
    // A search reads on from the event loop (see setScanSpan).
    bool readingOn() const;
    void setScanSpan(int keys, int stepMs = 15) {
        scan_.setSpan(keys, stepMs);
        tally_.setSpan(keys, stepMs);
    }
    int fetchWindow() const { return fetchWindow_; }
    bool fullyFetched() const { return atEnd_; }
    // Reads every row not yet read; throws TListError when that fails.
    void fetchAll();
    // Hands the rows not read yet to visit a batch at a time, each batch
    // read into a list of its own (same fields, display formats and search)
    // that is gone before the next: work over a whole list (an export)
    // never holds it all. Throws TListError when a batch cannot be read.
    void visitUnreadRows(int batch, const std::function<void(const TListModel& rows)>& visit) const;
    // An order or a column filter of the grid needs every row: each reading
    // then reads the whole list.
    void setWholeListWanted(bool wanted) { wholeListWanted_ = wanted; }
    // Rows of the whole list (count() = rows read so far).
    int totalCount() const;
    // Ticked rows of the whole list.
    int selectedTotal() const;
    // Whether totalCount, selectedTotal and the sums of these fields are
    // known without asking the database.
    bool countsKnown(const std::vector<int>& sumFields = {}) const;
    // Counts the whole list (and sums these fields) a range of keys at a
    // time from the event loop, in steps of a few milliseconds, and emits
    // counted() when the counts are known (at once when they are): a
    // count over a large search never holds the window. A failure is
    // reported by editFailed.
    void countInSteps(const std::vector<int>& sumFields = {});
    // The sum of a numeric field over the whole list.
    double sumOfField(int field) const;
    void close();
    bool isOpen() const { return open_; }
    const TListQuery& query() const { return query_; }
    void setWriteTable(const QString& table) { writeTable_ = table; }
    QString writeTable() const;

    // Fields of the last opened query, in query order.
    int fieldCount() const { return columns_.fieldCount(); }
    int fieldIndex(const QString& name) const;
    QString fieldName(int field) const;
    TFieldKind fieldKind(int field) const;
    // Integer or floating-point data (yes/no fields are not numbers).
    bool isNumericField(int field) const;
    QString fieldLabel(int field) const;
    void setFieldLabel(int field, const QString& label);
    bool fieldVisible(int field) const;
    void setFieldVisible(int field, bool visible);
    bool fieldEditable(int field) const;
    void setFieldEditable(int field, bool editable);

    // Rows read so far (every row unless reading in windows; the quick
    // search does not remove rows here).
    int count() const { return columns_.count(); }
    QVariant value(int row, int field) const;
    QVariant value(int row, const QString& field) const;
    // Display text as the grid shows it (yes/no as 是/否, a date and time as
    // "yyyy-MM-dd hh:mm:ss", or what the field's display format makes of it).
    QString displayText(int row, int field) const;
    // Shows a field's values as words (a status code as its text); null
    // values stay empty. Kept by field name across reads, like the labels.
    using TDisplayFormat = std::function<QString(const QVariant&)>;
    void setDisplayFormat(const QString& field, TDisplayFormat format);
    bool hasDisplayFormat(int field) const;
    qint64 id(int row) const;
    // Row of a key, -1 when not in the list.
    int rowOfId(qint64 id) const;
    int idField() const { return columns_.idField(); }
    int selectField() const { return columns_.selectField(); }
    bool isSelected(int row) const;

    // Writes one field of one row to the database and the list; throws
    // TListError on failure (the row keeps its old value).
    void setValue(int row, int field, const QVariant& value);
    // Ticks or unticks many rows in one transaction; rows whose tick already
    // has the value are skipped. breathe runs between chunks of rows.
    void setSelected(const std::vector<int>& rows, const std::vector<bool>& ticks,
                     const std::function<void()>& breathe = {});
    // Reads the ticks again from a query yielding (ID, IsSelect) for exactly
    // the list's rows; false (nothing changed) when the rows differ.
    bool reloadTicks(const TListQuery& ticks);
    // Ticks kept in memory only (a picker that writes its result itself):
    // setValue and setSelected change the ticks of the rows without touching
    // the database, and reading the list again forgets them.
    void setTicksCached(bool cached) { ticks_.setTicksCached(cached); }
    bool ticksCached() const { return ticks_.ticksCached(); }
    // Runs one statement on the list's connection; returns rows affected.
    int exec(const QString& sql, const QVariantList& values);

    // The check a row passes before it is saved (an edit of a field other
    // than the tick, or a new row): the row's values by field name as they
    // would be saved. A non-empty answer refuses the save with that text.
    using TPostCheck = std::function<QString(const QVariantMap& record)>;
    void setPostCheck(TPostCheck check) { postCheck_ = std::move(check); }
    // Adds a row to the write table with these values (after the post
    // check), reads the list again and returns the new row's key. Throws
    // TListError when the check refuses it or the insert fails.
    qint64 insertRow(const QVariantMap& values);
    // Reads the row of this key again after it was saved elsewhere (the
    // contact editor), instead of reading the whole list: a row the list
    // holds takes its stored values (an order of the grid keeps its place
    // until the next reading); a new row joins at the end when its key
    // follows every row read (a list read in windows not read to its end
    // reads it later). False when the row cannot be placed so (it left the
    // list, or belongs between rows read): read the list again then. Throws
    // TListError when the row cannot be read.
    bool refreshRow(qint64 key);

    // Quick search on the text of these fields instead of the contact test:
    // a row passes when the text occurs in any of them. Set before opening;
    // empty restores the contact test.
    void setSearchFields(const QStringList& fields) { searchFields_ = fields; }
    // Draws rows by their values (message lists colour them by status);
    // empty = every row plain. A change of any field of a row redraws it.
    using TRowStyler = std::function<TRowStyle(const TListModel& list, int row)>;
    void setRowStyler(TRowStyler styler);
    bool hasRowStyler() const { return static_cast<bool>(rowStyler_); }
    TRowStyle rowStyle(int row) const;

    // Quick search: rows pass when the text (trimmed, lower-cased) is empty
    // or is contained in the name or number or begins the pinyin initials
    // (or, with search fields, is contained in one of them). A list read in
    // windows searches in the database: it is read again, in windows, with
    // the search as part of its condition (from the query's search table
    // when it has one), so rows not yet read are found too. Other lists
    // filter the rows they hold.
    void setQuickFilter(const QString& text);
    // The rows the list shows: its query and, while the current reading
    // searches in the database, the search's condition. Whole-list work
    // (counts, deleting or filtering ticked rows) goes through it.
    TListQuery shownQuery() const;
    QString quickFilter() const { return filterText_; }
    bool isQuickFiltered() const { return !filterText_.isEmpty(); }
    bool passesQuickFilter(int row) const;
    // The test itself, for any text, on one row.
    bool matchQuickFilter(const QString& text, int row) const;

    // QAbstractItemModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    // After any write of the list's rows (one edit or a bulk tick).
    void posted();
    // countInSteps has the counts.
    void counted();
    // The quick search changed which rows pass.
    void quickFilterChanged();
    // An edit through setData could not be saved, or rows could not be read
    // while scrolling; the view shows the text.
    void editFailed(const QString& text);

private:
    void load(const TListQuery& query);
    // Announces the end of a reset; rows are read again once it is over.
    void finishReset();
    // Forgets the rows (with the fields too when closing) and stops reading on.
    void clearRows(bool fields);
    // Reads the statement's fields and up to limit rows (all when limit <= 0).
    void readStatement(const TListStatement& statement, int limit);
    // SELECT select FROM the rows shown (of the search's hits when the
    // search table answers it) with keys after `after` (up to bound when bounded).
    TListStatement keyRangeStatement(const QString& select, qint64 after, bool bounded, qint64 bound) const;
    // The next window: rows after the key `after`, at most limit (< 0:
    // all); a scanning search looks at keys up to bound only.
    TListStatement windowStatement(qint64 after, int limit, qint64 bound) const;
    // Reads up to limit rows (all when limit <= 0) after the rows stored,
    // without showing them; returns the rows read.
    int readSlice(int limit);
    // Reads the next limit rows (all when limit <= 0) and announces them.
    void readWindow(int limit);
    // The rows read since `first` joined the list: their search keys.
    void rowsJoined(int first);
    // The search walks keys instead of asking an index.
    bool searchScans(const QString& text) const;
    // The current search is answered from the query's search table.
    bool searchedByTable() const;
    // The table whose keys a walk goes through, quoted.
    QString walkedTable() const;
    // The last key the next scan statement looks at after `after` (no
    // bound for a read of every row).
    qint64 scanBound(qint64 after, int limit) const;
    // After a scan statement up to bound that read rows from row first on.
    void noteScan(int first, int rows, int limit, qint64 bound);
    // Reads on from the event loop until the list holds wantedRows rows.
    void continueScan(int wantedRows);
    void scanOn();
    // The quick search as a condition on the list's rows.
    TListStatement searchCondition(const QString& text) const;
    // The search table's rows that match, their keys named `as`, after a
    // key bound last, in key order.
    // bounded: the statement takes a last key after the first one.
    TListStatement searchHits(const QString& text, const QString& as, bool bounded) const;
    // One value of the whole list: SELECT expression FROM the list.
    QVariant wholeListValue(const QString& expression, const QString& extraCondition) const;
    // One range of keys of the count in steps.
    TListStatement tallyStatement(qint64 after, qint64 bound) const;
    void tallyOn();
    // Keeps the quick-search keys of the rows in memory (false: the list
    // searches in the database and holds none).
    void buildSearchKeys();
    // A row's search keys: name and number in lower case, pinyin initials
    // (with search fields, their texts one per line as the name).
    struct TSearchKeys {
        QString name;
        QString phone;
        QString pinyin;
    };
    TSearchKeys searchKeysOf(int row) const;
    // The search keys of one row after it changed (refilter: and whether
    // it passes the search).
    void updateSearchKeys(int row, bool refilter);
    QVariantMap record(int row) const;
    QVariant fetchBlob(int row, int field) const;
    // Emits posted after the rows' ticks changed.
    void ticksChanged(const std::vector<int>& rows);

    QSqlDatabase db_;
    TListColumns columns_;
    TTickWriter ticks_{db_, columns_};
    TListQuery query_;
    QString writeTable_;
    bool open_ = false;
    // A bulk write is running (it lets the GUI breathe): the rows must stay.
    bool busy_ = false;
    int fetchWindow_ = 0;
    // Every row of the query has been read.
    bool atEnd_ = true;
    // A search walking keys reads on until scanWanted_ rows are held.
    TKeyWalk scan_{[this] { scanOn(); }};
    bool scanning_ = false;
    int scanWanted_ = 0;
    bool fetchFailed_ = false;
    bool wholeListWanted_ = false;
    // Counting in steps (countInSteps): the walk's keys still to count; a
    // change of the list meanwhile (the counts' changes move) starts it again.
    TKeyWalk tally_{[this] { tallyOn(); }};
    bool tallying_ = false;
    quint64 tallyChanges_ = 0;
    qint64 tallyTotal_ = 0;
    qint64 tallyTicked_ = 0;
    std::vector<int> tallySums_;
    std::vector<double> tallySumValues_;
    // A reset or new rows are being announced: no rows are read meanwhile.
    bool announcing_ = false;
    QStringList booleanFields_;
    QHash<QString, TDisplayFormat> displayFormats_; // by upper-cased field name
    // Quick search. A list searched in the database (read in windows) holds
    // no keys: every row it reads passes.
    bool keysInMemory_ = true;
    std::vector<QString> nameKeys_;
    std::vector<QString> phoneKeys_;
    std::vector<QString> pinyinKeys_;
    std::vector<char> passes_;
    QString filterText_;
    // The search of the current reading in SQL (empty: none).
    QString sqlFilter_;
    QStringList searchFields_;
    TPostCheck postCheck_;
    TRowStyler rowStyler_;
};

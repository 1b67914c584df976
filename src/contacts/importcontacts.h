#pragma once
// Contact import without widgets: the column mapping of the two import
// dialogs, the splitting of a delimited text file into rows and columns,
// and the row-by-row import into People with its result log.
//
// The import writes in transactions of kImportBatchRows source rows: a
// failure never leaves part of a batch, and a stop between rows keeps the
// rows logged as imported. Every statement binds its values.
//
// GUI thread (it uses the data module's connection); the progress handler
// may let the event loop run.
#include "common/sheetreader.h"
#include "lists/listmodel.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// How a People field takes a value from the source.
enum class TImportFieldKind { Phone, Group, Sex, Integer, Float, Date, Boolean, Text };

// One row of the mapping table: target caption ("**" marks a required one),
// the chosen source column (empty = not imported), the People field and the
// sort key (0 for Phone1, else the field's position in the list).
struct TImportMapRow {
    QString dst;
    QString src;
    QString fld;
    int id = 0;
    // The chosen source column by position when known (two source columns
    // may share a title); -1 = find it by src.
    int column = -1;
    TImportFieldKind kind = TImportFieldKind::Text;
};

// The kind of a People (or vPeople) field.
TImportFieldKind ImportFieldKind(const QString& field, TFieldKind listKind);

// The mapping rows of a contact list: its visible fields but IsSelect and
// ID, in field order, Phone1 first; Phone1 and CatName marked required.
std::vector<TImportMapRow> BuildImportMapping(const TListModel& list);

// A source read into memory: column titles and rows of values by position.
// A null value (an empty workbook cell) differs from an empty text.
struct TImportTable {
    QStringList columns;
    std::vector<QStringList> rows;
    QString value(size_t row, int column) const;
};

// A workbook sheet as an import source.
TImportTable ImportTableFromSheet(TSheetTable sheet);

// --- Delimited text -------------------------------------------------------

// The named choices of the separator boxes; any other text is used as typed.
inline const QString kSepComma = QStringLiteral("逗号");
inline const QString kSepSemicolon = QStringLiteral("分号");
inline const QString kSepTab = QStringLiteral("TAB");
inline const QString kSepSpace = QStringLiteral("空格");
inline const QString kSepCrLf = QStringLiteral("回车换行");
QStringList ColumnSeparatorChoices(); // 逗号, 分号, TAB, 空格
QStringList RowSeparatorChoices();    // 回车换行, 分号, 逗号, TAB, 空格

// Values of one row by comma-text rules: commas and blanks (characters up to
// the space) outside double quotes separate values; double quotes group, and
// a doubled quote inside them is one quote.
QStringList CommaTextValues(const QString& row);

// Splits the file's text into the preview table: rows by the row
// separator, values by the column separator (with "@@@"/"###" protecting
// TABs and commas), the column count from the first row (1 when the column
// separator is empty), shorter rows dropped, values trimmed and with
// removeQuotes one leading "'", leading '"', trailing "'" and trailing '"'
// removed. Columns are titled "列0", "列1", …
TImportTable SplitImportText(const QString& text, const QString& rowSeparator, const QString& columnSeparator,
                             bool removeQuotes);

// Reads a text file as the import reads it: decoded (byte-order mark,
// UTF-8, GB18030 or Big5), lines joined with CR LF, trimmed. False with
// "不能读取:" + the reason.
bool ReadImportText(const QString& file, QString* text, QString* errorText);

// The registry memory of the text dialog's choices (under "importT").
struct TTextImportChoices {
    QString columnSeparator;
    QString rowSeparator;
    bool removeQuotes = false;
};
TTextImportChoices ReadTextImportChoices();
void WriteTextImportChoices(const TTextImportChoices& choices);

// --- The import ----------------------------------------------------------

constexpr int kImportBatchRows = 500;

struct TImportOptions {
    QString uid;
    QString tid; // the list's group id; "0" (or "-1") is the all-contacts list
    bool deleteExisting = false;
    int skipRows = 0;
    bool checkDuplicates = true;
    bool fromText = false; // the text dialog: the duplicate lookup number passes through SqlStr
};

struct TImportPair {
    int column = 0;
    QString field;
    TImportFieldKind kind = TImportFieldKind::Text;
};

// The (source column, field) pairs of the mapped rows, in mapping order;
// the source named by its column title.
std::vector<TImportPair> ImportPairs(const std::vector<TImportMapRow>& mapping, const QStringList& columns);

// The check before an import: "手机号不能为空" without a number column;
// in the all-contacts list "分组不能为空" without a group column. Empty when fine.
QString CheckImportMapping(const std::vector<TImportMapRow>& mapping, const QString& tid);

struct TImportResult {
    int success = 0;
    int failure = 0;
    bool cancelled = false;
    // A database failure that ended the import (the batch it hit was rolled back).
    QString error;
};

class TContactImport {
public:
    TContactImport(const QSqlDatabase& db, TImportOptions options);

    // Each log line as it is made.
    std::function<void(const QString& line)> onLog;
    // After each source row: rows done and the total; false stops the import.
    std::function<bool(int done, int total)> onProgress;

    TImportResult run(const TImportTable& source, const std::vector<TImportPair>& pairs);

private:
    void log(const QString& line);
    qint64 defaultGroup();
    QVariant groupOf(const QString& name, qint64 fallback);

    QSqlDatabase db_;
    TImportOptions options_;
    QHash<QString, QVariant> groups_;
};

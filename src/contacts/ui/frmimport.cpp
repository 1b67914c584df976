/*
 * Implements the import dialog shared by the workbook importer and the text-file importer.
 * TFrmImportBase builds a mapping from target fields to source columns out of the contact list and
 * shows it as a grid of combo boxes. It previews the loaded table and, on import, runs
 * TContactImport with the chosen options, feeding its log and progress into the dialog. Subclasses
 * add source widgets to the source bar and load data through clearSource and then setSourceTable,
 * which resets every mapping row to no column. While an import runs, closing or Exit only requests
 * a cancel, which the progress callback passes on to the importer.
 */
#include "contacts/ui/frmimport.h"

#include "common/files.h"
#include "common/prompter.h"
#include "common/sheetmodel.h"
#include "common/ui/named.h"
#include "db/dm.h"
#include "lists/listmodel.h"
#include "session/global.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Text of the first item in each mapping combo, meaning no source column; index 0 maps to column
// -1.
const QString kNoColumn = QString();

} // namespace

TFrmImportBase::TFrmImportBase(QWidget* parent, const QString& tid, const TListModel& list)
    : QDialog(parent), tid_(tid), mapping_(BuildImportMapping(list)) {
    sourceButton_ = Named(new QPushButton(QStringLiteral("1.选择资料来源"), this), "BtnSource");
    sourceBar_ = new QWidget(this);
    auto* sourceLayout = new QHBoxLayout(sourceBar_);
    sourceLayout->setContentsMargins(0, 0, 0, 0);

    preview_ = new TSheetModel(this);
    // Rows are numbered as the log counts lines: the header is line 1.
    preview_->setFirstNumber(2);
    previewGrid_ = Named(new QTableView(this), "DBGrid1");
    previewGrid_->setModel(preview_);
    previewGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    previewGrid_->horizontalHeader()->setDefaultSectionSize(100);

    mappingGrid_ = Named(new QTableWidget(this), "DBGrid2");
    mappingGrid_->setColumnCount(2);
    mappingGrid_->setHorizontalHeaderLabels({QStringLiteral("目的字段"), QStringLiteral("源字段")});
    mappingGrid_->horizontalHeader()->setStretchLastSection(true);
    mappingGrid_->verticalHeader()->setVisible(false);
    mappingGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);

    deleteCheck_ = Named(new QCheckBox(QStringLiteral("删除现有数据"), this), "Check1");
    skipSpin_ = Named(new QSpinBox(this), "Spin1");
    skipSpin_->setRange(0, 1000000);
    duplicateCheck_ = new QCheckBox(QStringLiteral("忽略重复号码"), this);
    duplicateCheck_->setChecked(true);
    importButton_ = Named(new QPushButton(QStringLiteral("2.导入"), this), "btnExport");
    exportLogButton_ = Named(new QPushButton(QStringLiteral("导出结果"), this), "BtnEM");
    exitButton_ = Named(new QPushButton(QStringLiteral("退出"), this), "BtnExit");
    cancelButton_ = Named(new QPushButton(QStringLiteral("取消"), this), "BtnCancel");
    progress_ = Named(new QProgressBar(this), "ProgressBar1");
    log_ = Named(new QPlainTextEdit(this), "Memo2");
    log_->setReadOnly(true);
    // Zero means no block limit, so the log keeps every line for the export.
    log_->setMaximumBlockCount(0);

    auto* top = new QHBoxLayout;
    top->addWidget(sourceButton_);
    top->addWidget(sourceBar_);
    top->addStretch(1);
    auto* options = new QHBoxLayout;
    options->addWidget(deleteCheck_);
    options->addWidget(new QLabel(QStringLiteral("跳过"), this));
    options->addWidget(skipSpin_);
    options->addWidget(new QLabel(QStringLiteral("行"), this));
    options->addWidget(duplicateCheck_);
    options->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(importButton_);
    buttons->addWidget(progress_, 1);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(exportLogButton_);
    buttons->addWidget(exitButton_);
    auto* right = new QVBoxLayout;
    right->addWidget(mappingGrid_, 2);
    right->addLayout(options);
    right->addLayout(buttons);
    right->addWidget(log_, 1);
    auto* body = new QHBoxLayout;
    body->addWidget(previewGrid_, 3);
    body->addLayout(right, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(body, 1);
    resize(960, 600);

    progress_->setValue(0);
    cancelButton_->setEnabled(false);
    fillMappingGrid();
    enableSourceControls(false);

    connect(sourceButton_, &QPushButton::clicked, this, GuardedAction([this] { chooseSource(); }));
    connect(importButton_, &QPushButton::clicked, this, GuardedAction([this] { btnExportClick(); }));
    connect(exportLogButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnEMClick(); }));
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelImport(); });
    connect(exitButton_, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmImportBase::~TFrmImportBase() = default;

void TFrmImportBase::addSourceWidget(QWidget* widget) {
    sourceBar_->layout()->addWidget(widget);
}

void TFrmImportBase::fillMappingGrid() {
    mappingGrid_->setRowCount(static_cast<int>(mapping_.size()));
    for (int row = 0; row < static_cast<int>(mapping_.size()); ++row) {
        auto* target = new QTableWidgetItem(mapping_[static_cast<size_t>(row)].dst);
        target->setFlags(Qt::ItemIsEnabled);
        mappingGrid_->setItem(row, 0, target);
        auto* box = new QComboBox(mappingGrid_);
        // Each combo is named SRC_ followed by its target field.
        box->setObjectName(QStringLiteral("SRC_") + mapping_[static_cast<size_t>(row)].fld);
        box->addItem(kNoColumn);
        mappingGrid_->setCellWidget(row, 1, box);
        // Captures row by value and indexes mapping_ directly, so mapping_ must keep its size for
        // the dialog's lifetime. Example: picking the third item (index 2) stores that header in
        // src and sets column to 1.
        connect(box, &QComboBox::currentIndexChanged, this, [this, row, box](int index) {
            TImportMapRow& mapped = mapping_[static_cast<size_t>(row)];
            mapped.src = index > 0 ? box->itemText(index) : QString();
            mapped.column = index - 1; // the first item is "no column"
        });
    }
    mappingGrid_->resizeColumnToContents(0);
}

// Compares field names ignoring case and selects the item whose text equals column. A header
// missing from the loaded table leaves the row unchanged.
void TFrmImportBase::setSource(const QString& field, const QString& column) {
    for (int row = 0; row < static_cast<int>(mapping_.size()); ++row) {
        if (mapping_[static_cast<size_t>(row)].fld.compare(field, Qt::CaseInsensitive) != 0)
            continue;
        auto* box = qobject_cast<QComboBox*>(mappingGrid_->cellWidget(row, 1));
        const int index = box ? box->findText(column) : -1;
        if (box && index >= 0)
            box->setCurrentIndex(index);
    }
}

// column is zero-based in the source, and the combo index is one higher because item 0 is no
// column. Example: with three headers, the combo has count 4; column 0 selects item 1, and column
// 3 or more is ignored.
void TFrmImportBase::setSourceColumn(const QString& field, int column) {
    for (int row = 0; row < static_cast<int>(mapping_.size()); ++row) {
        auto* box = qobject_cast<QComboBox*>(mappingGrid_->cellWidget(row, 1));
        if (box && mapping_[static_cast<size_t>(row)].fld.compare(field, Qt::CaseInsensitive) == 0 &&
            column + 1 < box->count())
            box->setCurrentIndex(column + 1);
    }
}

// Import, export of the log and the mapping grid stay off until a table is loaded.
void TFrmImportBase::enableSourceControls(bool enabled) {
    importButton_->setEnabled(enabled);
    exportLogButton_->setEnabled(enabled);
    mappingGrid_->setEnabled(enabled);
    sourceBar_->setEnabled(true);
}

void TFrmImportBase::clearSource() {
    // Clearing loaded_ makes btnExportClick refuse to run until a new table arrives.
    loaded_ = false;
    source_ = TImportTable();
    preview_->clear();
    enableSourceControls(false);
}

void TFrmImportBase::setSourceTable(TImportTable table) {
    source_ = std::move(table);
    preview_->setTable(source_.columns, source_.rows);
    for (int column = 0; column < preview_->columnCount(); ++column)
        previewGrid_->setColumnWidth(column, 100);
    for (int row = 0; row < mappingGrid_->rowCount(); ++row) {
        auto* box = qobject_cast<QComboBox*>(mappingGrid_->cellWidget(row, 1));
        if (!box)
            continue;
        // Signals are blocked while the combo is refilled so its handler does not run for each
        // item. The mapping row is then reset by hand to match index 0: no source name and column
        // -1.
        const QSignalBlocker blocker(box);
        box->clear();
        box->addItem(kNoColumn);
        box->addItems(source_.columns);
        box->setCurrentIndex(0);
        mapping_[static_cast<size_t>(row)].src.clear();
        mapping_[static_cast<size_t>(row)].column = -1;
    }
    loaded_ = true;
    enableSourceControls(true);
}

QStringList TFrmImportBase::logLines() const {
    const QString text = log_->toPlainText();
    // An empty log gives an empty list instead of a list holding one empty string.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

void TFrmImportBase::appendLog(const QString& line) {
    log_->appendPlainText(line);
    // Scrolls to the end so the newest line stays visible.
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

void TFrmImportBase::btnExportClick() {
    // Does nothing without a loaded table or while an import is already running.
    if (!loaded_ || running_)
        return;
    // The mapping is checked against the target list before the delete prompt and the data checks.
    const QString problem = CheckImportMapping(mapping_, tid_);
    if (!problem.isEmpty())
        ShowInfoAndAbort(problem);
    // The confirmation is asked only when deleting existing records is ticked. Cancel returns
    // before the log is cleared or anything is imported.
    if (deleteCheck_->isChecked() &&
        AskOkCancel(QStringLiteral("你确定要删除原纪录吗?此操作不恢复!")) != TAnswer::Ok)
        return;
    if (source_.rows.empty())
        ShowInfoAndAbort(QStringLiteral("没有数据"));
    if (!DM() || !DM()->IsOpen())
        ShowInfoAndAbort(QStringLiteral("数据库没有打开"));

    // The log is cleared for each run, so an export holds only this run's lines.
    log_->clear();
    TImportOptions options;
    options.uid = AccountUid();
    options.tid = tid_;
    options.deleteExisting = deleteCheck_->isChecked();
    options.skipRows = skipSpin_->value();
    options.checkDuplicates = duplicateCheck_->isChecked();
    options.fromText = fromText();
    TContactImport import(DM()->Conn(), options);
    import.onLog = [this](const QString& line) { appendLog(line);
};
// Throttles UI updates: the bar and event processing run at most once every 50 ms, plus once at
// the last row. Example: 10000 rows in 2 seconds give about 40 updates instead of 10000.
// Processing events here is what lets Cancel and close set cancelAsked_ during the run.
QElapsedTimer breathe;
breathe.start();
import.onProgress = [ this, &breathe ](int done, int total) {
    if (breathe.elapsed() >= 50 || done == total) {
        progress_->setMaximum(total);
progress_->setValue(done);
QCoreApplication::processEvents();
breathe.restart();
}
// Returning false tells the importer to stop. cancelAsked_ is set by Cancel, close or Exit.
return !cancelAsked_;
}
;

// running_ is set before the run starts, so close or Exit during processEvents becomes a cancel
// request.
running_ = true;
cancelAsked_ = false;
progress_->setValue(0);
cancelButton_->setEnabled(true);
// Every control except Cancel is disabled for the run, so nested events cannot start a second
// import or load a new source.
for (QWidget* widget : {static_cast<QWidget*>(sourceButton_), sourceBar_,
                        static_cast<QWidget*>(importButton_), static_cast<QWidget*>(exportLogButton_),
                        static_cast<QWidget*>(exitButton_), static_cast<QWidget*>(mappingGrid_)})
    widget->setEnabled(false);
TImportResult result;
{
    // The wait cursor lasts only for the run; its scope ends before the controls are enabled
    // again.
    TWaitCursor wait;
    result = import.run(source_, ImportPairs(mapping_, source_.columns));
}
running_ = false;
// done_ is set after every run, whether it failed or not.
done_ = true;
cancelButton_->setEnabled(false);
for (QWidget* widget : {static_cast<QWidget*>(sourceButton_), sourceBar_,
                        static_cast<QWidget*>(importButton_), static_cast<QWidget*>(exportLogButton_),
                        static_cast<QWidget*>(exitButton_), static_cast<QWidget*>(mappingGrid_)})
    widget->setEnabled(true);
// A failure is reported after the controls are back, and the log of the partial run stays
// available for export.
if (!result.error.isEmpty())
    ShowInfo(QStringLiteral("导入失败:") + result.error);
}

void TFrmImportBase::BtnEMClick() {
    // The default folder is the personal documents path, falling back to the home directory.
    QString folder = SpecialFolderPath(sfPersonal);
    if (folder.isEmpty())
        folder = QDir::homePath() + u'/';
    const QString file =
        Prompter().saveFileName(QStringLiteral("导出结果"), folder + QStringLiteral("导入结果.txt"),
                                QStringLiteral("文本文件 (*.txt)"));
    if (file.isEmpty())
        return;
    // The log is written as UTF-8 with a byte order mark, lines joined by CRLF.
    const QByteArray bytes =
        QByteArrayLiteral("\xEF\xBB\xBF") + logLines().join(QStringLiteral("\r\n")).toUtf8();
    QString error;
    // When WriteWholeFile gives no message, a generic cannot-write text is shown.
    if (!WriteWholeFile(file, bytes, &error))
        ShowInfo(QStringLiteral("导出失败:") + (error.isEmpty() ? QStringLiteral("不能写入文件") : error));
}

void TFrmImportBase::closeEvent(QCloseEvent* event) {
    // During a run the window stays open and the close becomes a cancel request, honoured at the
    // importer's next progress callback.
    if (running_) {
        cancelAsked_ = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Exit and Escape both end here; while an import runs they only request a cancel, as closeEvent
// does.
void TFrmImportBase::reject() {
    if (running_) {
        cancelAsked_ = true;
        return;
    }
    QDialog::reject();
}

// --- Workbook --------------------------------------------------------------

TFrmImportE::TFrmImportE(QWidget* parent, const QString& tid, const TListModel& list)
    : TFrmImportBase(parent, tid, list) {
    setObjectName(QStringLiteral("FrmImportE"));
    setWindowTitle(QStringLiteral("导入Excel"));
    duplicateCheck_->setObjectName(QStringLiteral("CheckBox1"));
    sheetBox_ = Named(new QComboBox(this), "ComboBox1");
    sheetBox_->setMinimumWidth(160);
    addSourceWidget(new QLabel(QStringLiteral("SHEET"), this));
    addSourceWidget(sheetBox_);
    sheetBox_->setEnabled(false);
    // A sheet change reloads the preview from that sheet and resets the mapping. Index -1, given
    // when the box is emptied, is ignored.
    connect(sheetBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
        RunUserAction([this, index] {
            if (index >= 0)
                loadSheet(index);
        });
    });
}

void TFrmImportE::chooseSource() {
    const QString file = Prompter().openFileName(QStringLiteral("选择资料来源"), QString(),
                                                 QStringLiteral("Excel文件 (*.xls *.xlsx)"));
    if (!file.isEmpty())
        loadFile(file);
}

// The previous table and sheet list are cleared first, so a failed open leaves no source loaded
// and import disabled.
bool TFrmImportE::loadFile(const QString& file) {
    clearSource();
    sheetBox_->setEnabled(false);
    {
        const QSignalBlocker blocker(sheetBox_);
        sheetBox_->clear();
    }
    // Any earlier workbook is closed before the new one is opened.
    workbook_.close();
    QString error;
    bool opened = false;
    {
        TWaitCursor wait;
        opened = workbook_.open(file, &error);
    }
    if (!opened) {
        ShowInfo(error);
        return false;
    }
    const QStringList sheets = workbook_.sheetNames();
    // A workbook without sheets is closed again and refused.
    if (sheets.isEmpty()) {
        workbook_.close();
        ShowInfo(QStringLiteral("没有数据"));
        return false;
    }
    {
        // Filling the box and selecting sheet 0 with signals blocked avoids a load through the
        // handler; loadSheet(0) then loads it once directly.
        const QSignalBlocker blocker(sheetBox_);
        sheetBox_->addItems(sheets);
        sheetBox_->setCurrentIndex(0);
    }
    sheetBox_->setEnabled(true);
    return loadSheet(0);
}

bool TFrmImportE::loadSheet(int sheet) {
    // Each sheet starts from an empty source, so a failed read leaves import disabled.
    clearSource();
    TSheetTable table;
    QString error;
    bool read = false;
    {
        TWaitCursor wait;
        read = workbook_.readTable(sheet, &table, &error);
    }
    if (!read) {
        ShowInfo(QStringLiteral("不能打开文件:") + error);
        return false;
    }
    // setSourceTable resets every mapping row, so mappings do not carry over from one sheet to
    // another.
    setSourceTable(ImportTableFromSheet(std::move(table)));
    return true;
}

// --- Text file -------------------------------------------------------------

TFrmImportT::TFrmImportT(QWidget* parent, const QString& tid, const TListModel& list)
    : TFrmImportBase(parent, tid, list) {
    setObjectName(QStringLiteral("FrmImportT"));
    setWindowTitle(QStringLiteral("导入文本文件"));
    duplicateCheck_->setObjectName(QStringLiteral("CheckBox2"));
    columnSeparatorBox_ = Named(new QComboBox(this), "ComboBox1");
    columnSeparatorBox_->setEditable(true);
    columnSeparatorBox_->addItems(ColumnSeparatorChoices());
    rowSeparatorBox_ = Named(new QComboBox(this), "ComboBox2");
    rowSeparatorBox_->setEditable(true);
    rowSeparatorBox_->addItems(RowSeparatorChoices());
    quoteCheck_ = Named(new QCheckBox(QStringLiteral("除去外部引号"), this), "CheckBox1");
    addSourceWidget(new QLabel(QStringLiteral("列分隔符"), this));
    addSourceWidget(columnSeparatorBox_);
    addSourceWidget(new QLabel(QStringLiteral("行分隔符"), this));
    addSourceWidget(rowSeparatorBox_);
    addSourceWidget(quoteCheck_);

    // The separators and the quote option are restored from the stored choices; the destructor
    // writes them back.
    const TTextImportChoices remembered = ReadTextImportChoices();
    columnSeparatorBox_->setCurrentText(remembered.columnSeparator);
    rowSeparatorBox_->setCurrentText(remembered.rowSeparator);
    quoteCheck_->setChecked(remembered.removeQuotes);
}

TFrmImportT::~TFrmImportT() {
    // Saves the current trimmed choices whenever the dialog is destroyed, whether or not a file
    // was loaded.
    WriteTextImportChoices(choices());
}

TTextImportChoices TFrmImportT::choices() const {
    TTextImportChoices current;
    current.columnSeparator = columnSeparatorBox_->currentText().trimmed();
    current.rowSeparator = rowSeparatorBox_->currentText().trimmed();
    current.removeQuotes = quoteCheck_->isChecked();
    return current;
}

void TFrmImportT::chooseSource() {
    // The trimmed separators are written back into the boxes so the user sees the values that will
    // be used.
    columnSeparatorBox_->setCurrentText(columnSeparatorBox_->currentText().trimmed());
    rowSeparatorBox_->setCurrentText(rowSeparatorBox_->currentText().trimmed());
    // An empty row separator is refused before the file dialog opens.
    if (rowSeparatorBox_->currentText().isEmpty())
        ShowInfoAndAbort(QStringLiteral("请输入行分隔符"));
    const QString file =
        Prompter().openFileName(QStringLiteral("选择资料来源"), QString(), QStringLiteral("所有文件 (*)"));
    if (!file.isEmpty())
        loadFile(file);
}

bool TFrmImportT::loadFile(const QString& file) {
    const TTextImportChoices current = choices();
    // The row separator is checked here as well, independently of chooseSource.
    if (current.rowSeparator.isEmpty()) {
        ShowInfo(QStringLiteral("请输入行分隔符"));
        return false;
    }
    QString text;
    QString error;
    if (!ReadImportText(file, &text, &error)) {
        ShowInfo(error);
        return false;
    }
    // An empty file returns false with no message and keeps the previous source, because
    // clearSource runs only after a non-empty read.
    if (text.isEmpty())
        return false;
    clearSource();
    // The wait cursor covers both the split and the preview refill.
    TWaitCursor wait;
    setSourceTable(
        SplitImportText(text, current.rowSeparator, current.columnSeparator, current.removeQuotes));
    return true;
}

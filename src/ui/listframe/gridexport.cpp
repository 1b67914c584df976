// Export of a grid to an Excel workbook (.xlsx) through libxlsxwriter.
#include "ui/listframe/listops.h"

#include "common/files.h"
#include "common/prompter.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>

#include <algorithm>

#include <xlsxwriter.h>

namespace {

// Excel keeps at most this many characters in a cell.
constexpr qsizetype kMaxCellText = 32767;

QByteArray CellText(const QString& text) {
    return text.left(kMaxCellText).toUtf8();
}

} // namespace

bool WriteGridToXlsx(const TListGrid& grid, const QString& fileName, QString* error) {
    TListModel* model = grid.listModel();
    if (!model || !model->isOpen()) {
        if (error)
            *error = QStringLiteral("列表没有打开");
        return false;
    }
    struct TExportColumn {
        int field;
        QString caption;
        TFieldKind kind;
        int width;
    };
    std::vector<TExportColumn> columns;
    for (int column : grid.columnsInPosition()) {
        const TGridColumn& definition = grid.column(column);
        const int field = model->fieldIndex(definition.field);
        // The tick column is the grid's own and does not belong in the file.
        if (!definition.visible || field < 0 || field == model->selectField())
            continue;
        // Codes shown as words are written as the words.
        const TFieldKind kind = model->hasDisplayFormat(field) ? TFieldKind::Text : model->fieldKind(field);
        columns.push_back({field, definition.caption, kind, definition.width});
    }

    // Written beside the target and put in its place only when complete.
    const QString partial = fileName + QStringLiteral(".part");
    QFile::remove(partial);
    // Rows go to the file as they are written, so a large list never sits
    // in memory whole, neither here nor in the writer.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(QFile::encodeName(partial).constData(), &options);
    if (!workbook) {
        if (error)
            *error = QStringLiteral("无法创建文件 ") + fileName;
        return false;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);
    for (size_t at = 0; at < columns.size(); ++at) {
        const auto col = static_cast<lxw_col_t>(at);
        worksheet_set_column(sheet, col, col, std::max(6.0, columns[at].width / 7.0), nullptr);
        worksheet_write_string(sheet, 0, col, CellText(columns[at].caption).constData(), bold);
    }
    lxw_row_t line = 0;
    const auto writeRow = [&](const TListModel& rows, int source) {
        ++line;
        for (size_t at = 0; at < columns.size(); ++at) {
            const TExportColumn& column = columns[at];
            const auto col = static_cast<lxw_col_t>(at);
            if (column.kind == TFieldKind::Integer || column.kind == TFieldKind::Float) {
                const QVariant value = rows.value(source, column.field);
                if (value.isValid())
                    worksheet_write_number(sheet, line, col, value.toDouble(), nullptr);
                continue;
            }
            const QString text = rows.displayText(source, column.field);
            if (!text.isEmpty())
                worksheet_write_string(sheet, line, col, CellText(text).constData(), nullptr);
        }
    };
    // The rows the grid shows, then (a list not read to its end, so in key
    // order with no column filter) the rest of the list a batch at a time.
    constexpr int kBatch = 5000;
    // A long export shows its progress after half a second; "取消" leaves
    // the old file as it was.
    QProgressDialog progress(QStringLiteral("正在导出..."), QStringLiteral("取消"), 0,
                             model->fullyFetched() ? grid.rowCount() : model->totalCount(), grid.window());
    progress.setWindowTitle(kInfoTitle);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    struct TCancelled {};
    try {
        for (int row = 0; row < grid.rowCount(); ++row)
            writeRow(*model, grid.sourceRow(row));
        model->visitUnreadRows(kBatch, [&](const TListModel& rows) {
            for (int row = 0; row < rows.count(); ++row)
                if (rows.passesQuickFilter(row))
                    writeRow(rows, row);
            progress.setValue(
                static_cast<int>(std::min<lxw_row_t>(line, static_cast<lxw_row_t>(progress.maximum()))));
            if (progress.wasCanceled())
                throw TCancelled{};
        });
    } catch (const TCancelled&) {
        workbook_close(workbook);
        QFile::remove(partial);
        if (error)
            error->clear();
        return false;
    } catch (const TListError& failure) {
        workbook_close(workbook);
        QFile::remove(partial);
        if (error)
            *error = failure.text();
        return false;
    }
    const lxw_error result = workbook_close(workbook);
    if (result != LXW_NO_ERROR) {
        QFile::remove(partial);
        if (error)
            *error = QStringLiteral("无法写入文件 %1（错误 %2）").arg(fileName).arg(static_cast<int>(result));
        return false;
    }
    // The old file stays until the new one, synced to the disk, replaces it in one step.
    QString reason;
    if (!ReplaceFile(partial, fileName, &reason)) {
        QFile::remove(partial);
        if (error)
            *error = reason;
        return false;
    }
    return true;
}

QString ExportGridToExcel(const QString& listName, TListGrid& grid) {
    if (!grid.listModel() || !grid.listModel()->isOpen())
        return {};
    grid.postEdits();
    QString folder = SpecialFolderPath(sfPersonal);
    if (folder.isEmpty())
        folder = QDir::homePath() + u'/';
    const QString proposed = folder + u'(' + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                             u')' + listName + QStringLiteral(".xlsx");
    QString fileName =
        Prompter().saveFileName(QStringLiteral("导出Excel"), proposed, QStringLiteral("Excel 文件 (*.xlsx)"));
    if (fileName.isEmpty())
        return {};
    if (QFileInfo(fileName).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) != 0)
        fileName += QStringLiteral(".xlsx");
    QString error;
    bool written = false;
    {
        TWaitCursor wait;
        written = WriteGridToXlsx(grid, fileName, &error);
    }
    // No reason: the operator cancelled.
    if (!written) {
        if (!error.isEmpty())
            ShowInfo(QStringLiteral("导出失败:") + error);
        return {};
    }
    return fileName;
}

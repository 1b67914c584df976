#pragma once
// Inside the workbook reader: one source per kind of file behind TWorkbook,
// and the texts they share. Only the reader's own files include this.
#include "common/sheetreader.h"

#include <memory>

class TSheetSource {
public:
    virtual ~TSheetSource() = default;
    virtual QStringList sheetNames() const = 0;
    virtual bool readRows(int sheet, const TWorkbook::TRowHandler& onRow, QString* errorText) = 0;
};

// An Office Open XML package (.xlsx), read by our own streaming reader.
std::unique_ptr<TSheetSource> OpenXlsxSource(const QString& file, QString* errorText);
// A BIFF workbook (.xls), read by the helper program wrenxls in a process
// of its own. encryptedPackage: the compound file holds an encrypted
// Office Open XML package rather than a BIFF workbook.
std::unique_ptr<TSheetSource> OpenXlsSource(const QString& file, bool encryptedPackage, QString* errorText);

// What the reader tells the operator when a workbook cannot be read.
namespace SheetText {
inline const QString kDamaged = QStringLiteral("文件已损坏，不能读取");
inline const QString kHostile = QStringLiteral("文件含有异常大的内容，已拒绝读取");
inline const QString kEncrypted = QStringLiteral("文件设有打开密码，请先在Excel中取消密码并保存后再打开");
inline const QString kNotWorkbook = QStringLiteral("不是Excel文件，不能读取");
inline const QString kTooLarge = QStringLiteral("表格太大，不能读取");
inline const QString kNoSheet = QStringLiteral("没有这个工作表");
} // namespace SheetText

inline void SetSheetError(QString* errorText, const QString& text) {
    if (errorText)
        *errorText = text;
}

// The largest row number and column count of a worksheet.
constexpr int kSheetMaxRows = 1048576;
constexpr int kSheetMaxColumns = 16384;

/*
 * Picks a workbook reader from the file's first bytes and forwards sheet names and row streams to
 * it. readTable builds on readRows: the first row delivered is the header, and gaps are filled
 * with empty rows so positions match sheet rows. A running memory estimate stops the read at the
 * configured cap. The free helpers format numbers and date serials the way cells show them.
 */
#include "common/sheetreader.h"

#include "common/sheetsource.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

QString TSheetTable::cell(size_t row, int column) const {
    if (row >= rows.size() || column < 0)
        return {};
    const QStringList& cells = rows[row].cells;
    return column < cells.size() ? cells[column] : QString();
}

QString DefaultColumnName(int column) {
    // Column 0 gives "F1".
    return QStringLiteral("F") + QString::number(column + 1);
}

QString NumberText(double value) {
    if (!std::isfinite(value))
        return {};
    // The 1e15 bound keeps the qint64 cast exact, so 13800000000 prints as digits.
    if (std::floor(value) == value && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    // Fifteen significant digits hide binary noise: 0.1+0.2 prints as "0.3".
    return QString::number(value, 'g', 15);
}

QString SerialDateText(double serial, bool date1904, bool timeOnly) {
    // Serials outside 0 to 2958466 give empty text.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466.0)
        return {};
    // Rounding to whole seconds first turns a serial just below a whole day into that day at
    // 00:00:00 rather than 23:59:59.
    const qint64 seconds = std::llround(serial * 86400.0);
    if (timeOnly) {
        // Hours are not reduced modulo 24: serial 1.5 with timeOnly gives "36:00:00".
        const qint64 hours = seconds / 3600;
        return QStringLiteral("%1:%2:%3")
            .arg(hours, 2, 10, QLatin1Char('0'))
            .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    qint64 days = seconds / 86400;
    const qint64 rest = seconds % 86400;
    QDate base;
    if (date1904) {
        // In the 1904 system serial 0 is 1904-01-01.
        base = QDate(1904, 1, 1);
    } else if (days < 61) {
        // Serial 60 is the 29 February 1900 the format counts but that never was.
        if (days == 60)
            days = 59;
        // Before serial 61 the count starts on 1899-12-31, so serial 1 is 1900-01-01; serial 60 is
        // moved to 59 and both give 1900-02-28.
        base = QDate(1899, 12, 31);
    } else {
        // From serial 61 the base moves back one day to absorb the counted leap day: 1899-12-30
        // plus 61 days gives 1900-03-01.
        base = QDate(1899, 12, 30);
    }
    const QDate day = base.addDays(days);
    if (rest == 0)
        return day.toString(QStringLiteral("yyyy-MM-dd"));
    // rest lies between 0 and 86399, so the int cast cannot overflow.
    const QTime time = QTime(0, 0).addSecs(static_cast<int>(rest));
    return day.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + time.toString(QStringLiteral("HH:mm:ss"));
}

TWorkbook::TWorkbook() = default;
TWorkbook::~TWorkbook() = default;

TWorkbook::TLimits& TWorkbook::limits() {
    // One object per process, shared by every TWorkbook.
    static TLimits values;
    return values;
}

bool TWorkbook::open(const QString& file, QString* errorText) {
    // Any earlier source is dropped first, so a failed open leaves the workbook closed.
    close();
    const QString cannotOpen = QStringLiteral("不能打开文件，请确保文件没被其他程序打开");
    // Only a plain file: reading a pipe or a device could wait for ever.
    const QFileInfo info(file);
    // A missing file falls through to QFile and fails there with the cannot-open text. A directory
    // gets that text too; other non-files get the not-a-workbook text.
    if (info.exists() && !info.isFile()) {
        SetSheetError(errorText, info.isDir() ? cannotOpen : SheetText::kNotWorkbook);
        return false;
    }
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        SetSheetError(errorText, cannotOpen);
        return false;
    }
    // At most 8 bytes decide the kind; a shorter file matches neither signature.
    const QByteArray head = input.read(8);
    if (head.startsWith(QByteArrayLiteral("PK\x03\x04"))) {
        input.close();
        impl_ = OpenXlsxSource(file, errorText);
        return impl_ != nullptr;
    }
    if (head == QByteArrayLiteral("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
        // A compound file that holds an "EncryptionInfo" stream is a
        // password-protected Office Open XML workbook.
        const QByteArray body = input.read(16 * 1024 * 1024);
        // Only the first 16 MiB of the file are searched for the marker.
        input.close();
        // The marker is the name's UTF-16 code units in native byte order; sizeof minus 2 drops
        // the terminating zero unit.
        const QByteArray marker =
            QByteArray::fromRawData(reinterpret_cast<const char*>(u"EncryptionInfo"),
                                    static_cast<qsizetype>(sizeof(u"EncryptionInfo") - 2));
        impl_ = OpenXlsSource(file, body.contains(marker), errorText);
        return impl_ != nullptr;
    }
    SetSheetError(errorText, SheetText::kNotWorkbook);
    return false;
}

void TWorkbook::close() {
    impl_.reset();
}

bool TWorkbook::isOpen() const {
    return impl_ != nullptr;
}

QStringList TWorkbook::sheetNames() const {
    return impl_ ? impl_->sheetNames() : QStringList();
}

bool TWorkbook::readRows(int sheet, const TRowHandler& onRow, QString* errorText) {
    if (!impl_) {
        SetSheetError(errorText, QStringLiteral("没有打开文件"));
        return false;
    }
    return impl_->readRows(sheet, onRow, errorText);
}

namespace {
// What rows cost held in a table: the row and room for the table's vector
// to grow, the list's slots, and the characters of each text. A little more
// than they take, so the cap holds before the memory is spent.
qint64 RowBytes(const QStringList& cells) {
    // Even an empty row costs two TSheetRow sizes: the element itself and room for the vector to
    // grow.
    qint64 bytes = 2 * static_cast<qint64>(sizeof(TSheetRow));
    if (cells.isEmpty())
        return bytes;
    // Two cells "ab" and "" cost 2*sizeof(TSheetRow) + 32 + 2*sizeof(QString) + 32 + 4; the empty
    // cell adds nothing.
    bytes += 32 + cells.size() * static_cast<qint64>(sizeof(QString));
    for (const QString& cell : cells)
        if (!cell.isEmpty())
            bytes += 32 + 2 * cell.size();
    return bytes;
}
} // namespace

bool TWorkbook::readTable(int sheet, TSheetTable* table, QString* errorText) {
    *table = TSheetTable();
    // The first row delivered becomes the header whatever its number; rows with no values never
    // reach the handler.
    bool header = true;
    int headerRow = 0;
    int width = 0;
    qint64 bytes = 0;
    const qint64 maxBytes = limits().maxTableBytes;
    bool tooBig = false;
    const bool ok = readRows(
        sheet,
        [&](const TSheetRow& row) {
            if (header) {
                header = false;
                headerRow = row.number;
                table->columns = row.cells;
                width = static_cast<int>(row.cells.size());
                return true;
            }
            // Empty rows inside the used range are rows too. Counted before
            // anything is kept: the reading stops at the cap.
            const int expected = headerRow + 1 + static_cast<int>(table->rows.size());
            bytes += RowBytes(row.cells) + (row.number - expected) * RowBytes({});
            // The check comes before anything is pushed; returning false stops readRows.
            if (bytes > maxBytes) {
                tooBig = true;
                return false;
            }
            for (int number = expected; number < row.number; ++number)
                table->rows.push_back(TSheetRow{number, {}});
            table->rows.push_back(row);
            width = std::max(width, static_cast<int>(row.cells.size()));
            return true;
        },
        errorText);
    // A stop at the cap gets the too-large text whatever readRows returned, and the partial table
    // is emptied.
    if (tooBig) {
        *table = TSheetTable();
        SetSheetError(errorText, SheetText::kTooLarge);
        return false;
    }
    // On any failure the rows read so far are dropped, so a caller never sees half a table.
    if (!ok) {
        *table = TSheetTable();
        return false;
    }
    // The header is padded to the widest row and blank names are replaced: ["Name",""] with a
    // three-cell row becomes ["Name","F2","F3"].
    for (int column = 0; column < width; ++column) {
        if (column >= table->columns.size())
            table->columns << QString();
        if (table->columns[column].trimmed().isEmpty())
            table->columns[column] = DefaultColumnName(column);
    }
    return true;
}

// wrenxls: reads one .xls (BIFF) workbook through FreeXL for the workbook
// reader of the client and writes what it finds as frames on its standard
// output (see common/sheetpipe.h). FreeXL reads out of bounds on some
// damaged files; here such a fault ends this process only, and the reader
// that started it (with limits on memory and time) says the file is
// damaged. Deliberately free of Qt: it starts fast and its memory is
// FreeXL's.
#include "common/sheetpipe.h"

#include <freexl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned int kMaxRows = 1048576;
constexpr unsigned int kMaxColumns = 16384;

// Output goes through stdio's buffer; a write that fails (the reader went
// away) shows at the end.
void Put(const void* data, size_t size) {
    std::fwrite(data, 1, size, stdout);
}

void PutU16(unsigned int value) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFF),
                                    static_cast<unsigned char>((value >> 8) & 0xFF)};
    Put(bytes, sizeof bytes);
}

void PutU32(uint32_t value) {
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
    Put(bytes, sizeof bytes);
}

void Head(SheetPipe::TFrame kind, uint32_t size) {
    const unsigned char tag = kind;
    Put(&tag, 1);
    PutU32(size);
}

void Frame(SheetPipe::TFrame kind, const void* body, uint32_t size) {
    Head(kind, size);
    Put(body, size);
}

void CellFrame(SheetPipe::TFrame kind, unsigned int column, const void* value, uint32_t size) {
    Head(kind, size + 2);
    PutU16(column);
    Put(value, size);
}

bool Flush() {
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

int Finish() {
    Frame(SheetPipe::End, nullptr, 0);
    return Flush() ? 0 : 1;
}

int Refuse(SheetPipe::TRefusal reason) {
    const unsigned char body = reason;
    Frame(SheetPipe::Refused, &body, 1);
    return Flush() ? 0 : 1;
}

SheetPipe::TRefusal RefusalOf(int result) {
    return result == FREEXL_INSUFFICIENT_MEMORY ? SheetPipe::TooLarge : SheetPipe::Damaged;
}

// The used rows of one sheet: a row frame, then its cells.
int WriteRows(const void* handle, unsigned int sheet, unsigned int sheets) {
    if (sheet >= sheets)
        return Refuse(SheetPipe::NoSheet);
    int result = freexl_select_active_worksheet(handle, static_cast<unsigned short>(sheet));
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (result == FREEXL_OK)
        result = freexl_worksheet_dimensions(handle, &rows, &columns);
    if (result != FREEXL_OK)
        return Refuse(RefusalOf(result));
    if (rows > kMaxRows || columns > kMaxColumns)
        return Refuse(SheetPipe::TooLarge);
    for (unsigned int row = 0; row < rows; ++row) {
        bool started = false;
        for (unsigned short column = 0; column < columns; ++column) {
            FreeXL_CellValue cell;
            result = freexl_get_cell_value(handle, row, column, &cell);
            if (result != FREEXL_OK)
                return Refuse(RefusalOf(result));
            if (cell.type == FREEXL_CELL_NULL)
                continue;
            if (!started) {
                Head(SheetPipe::Row, 4);
                PutU32(row + 1);
                started = true;
            }
            switch (cell.type) {
            case FREEXL_CELL_INT: {
                const int32_t value = cell.value.int_value;
                CellFrame(SheetPipe::Integer, column, &value, sizeof value);
                break;
            }
            case FREEXL_CELL_DOUBLE: {
                const double value = cell.value.double_value;
                CellFrame(SheetPipe::Number, column, &value, sizeof value);
                break;
            }
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME: {
                const char* text = cell.value.text_value ? cell.value.text_value : "";
                const size_t size = std::strlen(text);
                if (size > SheetPipe::kMaxBody - 2)
                    return Refuse(SheetPipe::TooLarge);
                CellFrame(SheetPipe::Text, column, text, static_cast<uint32_t>(size));
                break;
            }
            default:
                break;
            }
        }
    }
    return Finish();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: wrenxls FILE [SHEET]\n", stderr);
        return 2;
    }
    static char buffer[64 * 1024];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    const void* handle = nullptr;
    errno = 0;
    const int opened = freexl_open(argv[1], &handle);
    if (opened != FREEXL_OK || !handle) {
        // FreeXL says OK without a handle for some files it cannot read,
        // and when its memory ran out (the allocation left ENOMEM).
        if (opened == FREEXL_INSUFFICIENT_MEMORY || errno == ENOMEM)
            return Refuse(SheetPipe::TooLarge);
        return Refuse(opened == FREEXL_OK ? SheetPipe::Unreadable : SheetPipe::Damaged);
    }
    unsigned int info = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        return Refuse(SheetPipe::Protected);
    unsigned int sheets = 0;
    const int counted = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets);
    if (counted != FREEXL_OK)
        return Refuse(RefusalOf(counted));
    if (sheets > 65535)
        return Refuse(SheetPipe::Damaged);
    if (argc == 3) {
        char* end = nullptr;
        const unsigned long sheet = std::strtoul(argv[2], &end, 10);
        if (!end || *end != '\0' || sheet > 65535)
            return Refuse(SheetPipe::NoSheet);
        return WriteRows(handle, static_cast<unsigned int>(sheet), sheets);
    }
    for (unsigned int i = 0; i < sheets; ++i) {
        const char* name = nullptr;
        const int result = freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name);
        if (result != FREEXL_OK)
            return Refuse(RefusalOf(result));
        const size_t size = name ? std::strlen(name) : 0;
        if (size > SheetPipe::kMaxBody)
            return Refuse(SheetPipe::Damaged);
        Frame(SheetPipe::Sheet, name ? name : "", static_cast<uint32_t>(size));
    }
    return Finish();
}

#pragma once
// What the .xls reading helper (wrenxls) writes to its standard output for
// the workbook reader, which starts it for every BIFF workbook: the reading
// library it runs has faults on damaged files that must not take the
// client down, so it runs in a process of its own, under limits.
//
//   wrenxls FILE          the names of the sheets, then End
//   wrenxls FILE SHEET    the used rows of one sheet (from 0), then End
//
// The output is a series of frames: one byte of kind, the length of the
// body as 4 bytes little-endian, then the body. A refusal ends the output
// early; anything else missing its End (a crash, a limit, a stray byte)
// means the file could not be read. Plain C++, no Qt: the helper links
// nothing but the reading library.
#include <cstdint>

namespace SheetPipe {

enum TFrame : unsigned char {
    Sheet = 'S',   // a sheet's name, UTF-8
    Row = 'R',     // a row that has values: its number (from 1), 4 bytes
    Integer = 'I', // a cell: column (2 bytes), then a 4-byte signed integer
    Number = 'N',  // a cell: column (2 bytes), then an 8-byte IEEE double
    Text = 'T',    // a cell: column (2 bytes), then UTF-8 text
    Refused = 'E', // one byte: the TRefusal
    End = 'Z',     // everything was written (empty body)
};

enum TRefusal : unsigned char {
    Damaged = 1,    // the library found the file broken
    Unreadable = 2, // a workbook the library cannot read (it opens without a handle)
    Protected = 3,  // the workbook is protected by a password
    TooLarge = 4,   // more rows or columns than a sheet has, or no memory left
    NoSheet = 5,    // there is no such sheet
};

// Bodies longer than this are never written; a reader stops at one.
constexpr uint32_t kMaxBody = 1u << 20;

} // namespace SheetPipe

#pragma once

#include "engine/core/KeStringT.h"

#include <cstdint>

class KeExcelRow;

// The in-place records of a compiled table (KeResourceExcel), laid out exactly
// as stored in the chunk payload; pointers are relocated by the resource
// database. Read-only after loading except for the column name hashes, which
// the first lookups fill in when the file stored 0.

// Cell and column types.
enum eKeExcelCellType : uint32_t
{
    KE_EXCEL_INT = 0,
    KE_EXCEL_FLOAT = 1,
    KE_EXCEL_TEXT = 2,
    KE_EXCEL_UINT = 3,        // the second integer kind: written for hexadecimal and declared unsigned cells
    KE_EXCEL_EMPTY = 0xFFFFFFFFu,  // an empty cell; every typed read gives its default
};

struct KeResourceExcelCell
{
    union
    {
        int32_t m_int;
        uint32_t m_uint;
        float m_float;
        const char* m_pText;
        uint64_t m_raw;
    };
    uint32_t m_type;
    uint32_t m_pad;
};
static_assert(sizeof(KeResourceExcelCell) == 16, "cell record is 16 bytes");

struct KeResourceExcelColumn
{
    KeStringT<char> m_name;  // header text in lower case; hash may be 0 in the file
    uint32_t m_type;
    uint32_t m_cellIndex;    // position of the column's cell in every row
};
static_assert(sizeof(KeResourceExcelColumn) == 32, "column record is 32 bytes");

struct KeResourceExcelSheet
{
    KeStringT<char> m_name;  // worksheet name with its hash precomputed
    uint32_t m_rowCount;
    uint32_t m_columnCount;
    KeExcelRow* m_pRows;
    KeResourceExcelColumn* m_pColumns;  // sorted by ascending name hash

    // Index of the column whose header hashes to columnHash, or 0xFFFFFFFF.
    uint32_t FindColumn(uint32_t columnHash);
};
static_assert(sizeof(KeResourceExcelSheet) == 48, "sheet record is 48 bytes");

#pragma once

#include <cstdint>

struct KeResourceExcelCell;
struct KeResourceExcelSheet;

// One row of a compiled table, stored in place in the table's chunk (16
// bytes) and passed around by readers as the row handle. Cells are found by
// the KeNameHash of the column's lower-case header text. Every getter returns
// the default when the column is missing or when the column's type or the
// cell's type is not the one it reads (no conversion between integers and
// floats; empty cells always give the default). Reads fill in column hashes,
// so one table is read by one thread at a time.
class KeExcelRow
{
public:
    uint32_t GetColumnValueAsU32(uint32_t columnHash, uint32_t defaultValue) const;
    int32_t GetColumnValueAsInt(uint32_t columnHash, int32_t defaultValue) const;
    float GetColumnValueAsFloat(uint32_t columnHash, float defaultValue) const;
    // The text stays valid while the table is loaded.
    const char* GetColumnValueAsString(uint32_t columnHash, const char* defaultValue) const;

    const KeResourceExcelSheet* GetSheet() const { return m_pSheet; }

private:
    // The cell of the column, or null when the column is missing.
    const KeResourceExcelCell* FindCell(uint32_t columnHash, uint32_t* outColumnType) const;

    KeResourceExcelCell* m_pCells;
    KeResourceExcelSheet* m_pSheet;
};
static_assert(sizeof(KeExcelRow) == 16, "row record is 16 bytes");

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

    // The same reads by the column's index in the row's sheet, for a reader
    // that finds a column once and reads it from many rows of the sheet. An
    // index past the sheet's columns (FindColumn's 0xFFFFFFFF for a missing
    // one) reads as a missing column.
    uint32_t GetColumnValueAsU32At(uint32_t column, uint32_t defaultValue) const;
    int32_t GetColumnValueAsIntAt(uint32_t column, int32_t defaultValue) const;
    float GetColumnValueAsFloatAt(uint32_t column, float defaultValue) const;
    const char* GetColumnValueAsStringAt(uint32_t column, const char* defaultValue) const;

    // The index in the row's sheet of the column whose header hashes to
    // columnHash (the sheet's FindColumn), or 0xFFFFFFFF.
    uint32_t FindColumn(uint32_t columnHash) const;

    const KeResourceExcelSheet* GetSheet() const { return m_pSheet; }

private:
    // The cell of the column, or null when the column is missing.
    const KeResourceExcelCell* FindCell(uint32_t columnHash, uint32_t* outColumnType) const;
    // The cell of the column at that index, or null when there is none.
    const KeResourceExcelCell* CellAt(uint32_t column, uint32_t* outColumnType) const;

    KeResourceExcelCell* m_pCells;
    KeResourceExcelSheet* m_pSheet;
};
static_assert(sizeof(KeExcelRow) == 16, "row record is 16 bytes");

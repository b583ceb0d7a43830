/*
 * Reads typed values from one row of a sheet, with a fallback whenever a value cannot be read.
 * Each getter exists in two forms, by column hash through FindCell and by column index through
 * CellAt. Both find the cell and its column's type, then hand them to a shared helper that returns
 * either the value or the caller's default.
 */
#include "engine/resource/KeExcelRow.h"

#include "engine/resource/KeResourceExcelSheet.h"

// On failure this returns null and leaves outColumnType unwritten, so callers set it beforehand
// and test the cell first.
const KeResourceExcelCell* KeExcelRow::FindCell(uint32_t columnHash, uint32_t* outColumnType) const
{
    if (!m_pSheet || !m_pCells)
    {
        return nullptr;
    }
    const uint32_t column = m_pSheet->FindColumn(columnHash);
    if (column == 0xFFFFFFFFu)
    {
        return nullptr;
    }
    // A column's position in the sheet need not be its cell's position in the row, so the cell is
    // reached through m_cellIndex.
    const KeResourceExcelColumn& c = m_pSheet->m_pColumns[column];
    *outColumnType = c.m_type;
    return &m_pCells[c.m_cellIndex];
}

// Lets a caller look a hash up once and then use the ...At getters on many rows of the same sheet.
// The "not found" value 0xFFFFFFFF can be passed on as it is, because CellAt rejects it and the
// getter returns its default.
uint32_t KeExcelRow::FindColumn(uint32_t columnHash) const
{
    return m_pSheet ? m_pSheet->FindColumn(columnHash) : 0xFFFFFFFFu;
}

const KeResourceExcelCell* KeExcelRow::CellAt(uint32_t column, uint32_t* outColumnType) const
{
    if (!m_pSheet || !m_pCells || column >= m_pSheet->m_columnCount)
    {
        return nullptr;
    }
    const KeResourceExcelColumn& c = m_pSheet->m_pColumns[column];
    *outColumnType = c.m_type;
    return &m_pCells[c.m_cellIndex];
}

namespace
{
// Signed and unsigned count as one family, so either integer getter accepts a column or cell of
// either type.
bool IsIntegerType(uint32_t type)
{
    return type == KE_EXCEL_INT || type == KE_EXCEL_UINT;
}

// A cell's value as each getter reads it: the default when the cell is
// missing or the column's or the cell's type is not the one read.
inline uint32_t U32Of(const KeResourceExcelCell* cell, uint32_t columnType, uint32_t defaultValue)
{
    if (!cell || !IsIntegerType(columnType) || !IsIntegerType(cell->m_type))
    {
        return defaultValue;
    }
    // The value is read from m_uint even when the cell is marked KE_EXCEL_INT; there is no range
    // check for negative numbers.
    return cell->m_uint;
}

inline int32_t IntOf(const KeResourceExcelCell* cell, uint32_t columnType, int32_t defaultValue)
{
    if (!cell || !IsIntegerType(columnType) || !IsIntegerType(cell->m_type))
    {
        return defaultValue;
    }
    return cell->m_int;
}

// Integers are not converted: an integer cell holding 3 gives the default here, not 3.0.
inline float FloatOf(const KeResourceExcelCell* cell, uint32_t columnType, float defaultValue)
{
    if (!cell || columnType != KE_EXCEL_FLOAT || cell->m_type != KE_EXCEL_FLOAT)
    {
        return defaultValue;
    }
    return cell->m_float;
}

// A text cell with a null pointer also yields the default. Otherwise the result is the cell's own
// pointer, not a copy, so it must not be freed or kept longer than the sheet's data.
inline const char* StringOf(const KeResourceExcelCell* cell, uint32_t columnType, const char* defaultValue)
{
    if (!cell || columnType != KE_EXCEL_TEXT || cell->m_type != KE_EXCEL_TEXT || !cell->m_pText)
    {
        return defaultValue;
    }
    return cell->m_pText;
}
}  // namespace

uint32_t KeExcelRow::GetColumnValueAsU32(uint32_t columnHash, uint32_t defaultValue) const
{
    // The 0 is only a starting value. If no cell is found it stays, and U32Of returns the default
    // before looking at it.
    uint32_t columnType = 0;
    const KeResourceExcelCell* cell = FindCell(columnHash, &columnType);
    return U32Of(cell, columnType, defaultValue);
}

uint32_t KeExcelRow::GetColumnValueAsU32At(uint32_t column, uint32_t defaultValue) const
{
    uint32_t columnType = 0;
    const KeResourceExcelCell* cell = CellAt(column, &columnType);
    return U32Of(cell, columnType, defaultValue);
}

int32_t KeExcelRow::GetColumnValueAsInt(uint32_t columnHash, int32_t defaultValue) const
{
    uint32_t columnType = 0;
    const KeResourceExcelCell* cell = FindCell(columnHash, &columnType);
    return IntOf(cell, columnType, defaultValue);
}

int32_t KeExcelRow::GetColumnValueAsIntAt(uint32_t column, int32_t defaultValue) const
{
    uint32_t columnType = 0;
    const KeResourceExcelCell* cell = CellAt(column, &columnType);
    return IntOf(cell, columnType, defaultValue);
}

float KeExcelRow::GetColumnValueAsFloat(uint32_t columnHash, float defaultValue) const
{
    uint32_t columnType = 0;
    const KeResourceExcelCell* cell = FindCell(columnHash, &columnType);
    return FloatOf(cell, columnType, defaultValue);
}

float KeExcelRow::GetColumnValueAsFloatAt(uint32_t column, float defaultValue) const
{
    uint32_t columnType = 0;
    const KeResourceExcelCell* cell = CellAt(column, &columnType);
    return FloatOf(cell, columnType, defaultValue);
}

const char* KeExcelRow::GetColumnValueAsString(uint32_t columnHash, const char* defaultValue) const
{
    uint32_t columnType = 0;
    const KeResourceExcelCell* cell = FindCell(columnHash, &columnType);
    return StringOf(cell, columnType, defaultValue);
}

// The default is returned untouched, so passing null lets a caller tell a missing text from an
// empty one.
const char* KeExcelRow::GetColumnValueAsStringAt(uint32_t column, const char* defaultValue) const
{
    uint32_t columnType = 0;
    const KeResourceExcelCell* cell = CellAt(column, &columnType);
    return StringOf(cell, columnType, defaultValue);
}

#include "engine/resource/KeExcelRow.h"

#include "engine/resource/KeResourceExcelSheet.h"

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
    const KeResourceExcelColumn& c = m_pSheet->m_pColumns[column];
    *outColumnType = c.m_type;
    return &m_pCells[c.m_cellIndex];
}

namespace
{
bool IsIntegerType(uint32_t type)
{
    return type == KE_EXCEL_INT || type == KE_EXCEL_UINT;
}
}  // namespace

uint32_t KeExcelRow::GetColumnValueAsU32(uint32_t columnHash, uint32_t defaultValue) const
{
    uint32_t columnType = 0;
    const KeResourceExcelCell* cell = FindCell(columnHash, &columnType);
    if (!cell || !IsIntegerType(columnType) || !IsIntegerType(cell->m_type))
    {
        return defaultValue;
    }
    return cell->m_uint;
}

int32_t KeExcelRow::GetColumnValueAsInt(uint32_t columnHash, int32_t defaultValue) const
{
    uint32_t columnType = 0;
    const KeResourceExcelCell* cell = FindCell(columnHash, &columnType);
    if (!cell || !IsIntegerType(columnType) || !IsIntegerType(cell->m_type))
    {
        return defaultValue;
    }
    return cell->m_int;
}

float KeExcelRow::GetColumnValueAsFloat(uint32_t columnHash, float defaultValue) const
{
    uint32_t columnType = 0;
    const KeResourceExcelCell* cell = FindCell(columnHash, &columnType);
    if (!cell || columnType != KE_EXCEL_FLOAT || cell->m_type != KE_EXCEL_FLOAT)
    {
        return defaultValue;
    }
    return cell->m_float;
}

const char* KeExcelRow::GetColumnValueAsString(uint32_t columnHash, const char* defaultValue) const
{
    uint32_t columnType = 0;
    const KeResourceExcelCell* cell = FindCell(columnHash, &columnType);
    if (!cell || columnType != KE_EXCEL_TEXT || cell->m_type != KE_EXCEL_TEXT || !cell->m_pText)
    {
        return defaultValue;
    }
    return cell->m_pText;
}

/*
 * Finds a column by bisecting the column records, which must be sorted by name hash.
 */
#include "engine/resource/KeResourceExcelSheet.h"

#include "engine/core/KeNameHash.h"

uint32_t KeResourceExcelSheet::FindColumn(uint32_t columnHash)
{
    uint32_t lo = 0;
    uint32_t hi = m_columnCount;
    uint32_t mid = m_columnCount / 2;
    // The range searched is lo up to but not including hi, so a sheet without columns is never
    // read. Looking for 90 in 10, 50, 90 probes index 1, then 2.
    while (lo < hi)
    {
        KeResourceExcelColumn& column = m_pColumns[mid];
        // Tables may store 0 and let the first lookups fill the hashes in.
        if (column.m_name.m_uHash == 0)
        {
            column.m_name.m_uHash = KeNameHash(column.m_name.m_pData);
        }
        const uint32_t hash = column.m_name.m_uHash;
        if (hash < columnHash)
        {
            lo = mid + 1;
        }
        else if (hash > columnHash)
        {
            hi = mid;
        }
        else
        {
            return mid;
        }
        mid = (lo + hi) / 2;
    }
    return 0xFFFFFFFFu;
}

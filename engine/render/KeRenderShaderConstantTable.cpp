#include "engine/render/KeRenderShaderConstantTable.h"

#include "engine/resource/KeResourceBounds.h"

uint32_t KeRenderShaderConstantTable::Validate(const KeRenderShaderConstantTable* table, const void* base, uint64_t size)
{
    if (!KeResourceBounds::ContainsAligned(base, size, table, sizeof(KeRenderShaderConstantTable), 8))
        return 0;
    // Registers are 10-bit fields: a larger local file could never be addressed.
    if (table->m_localRegisterCount > Entry::k_registerMask + 1)
        return 0;
    if (table->m_entryCount &&
        !KeResourceBounds::ContainsAligned(base, size, table->m_pEntries, uint64_t(table->m_entryCount) * sizeof(Entry), 8))
        return 0;
    for (uint32_t i = 0; i < table->m_entryCount; ++i)
    {
        const Entry& entry = table->m_pEntries[i];
        if (!KeResourceBounds::ContainsText(base, size, entry.m_pName))
            return 0;
        const uint32_t count = entry.GetCount();
        const uint32_t first = entry.IsGlobal() ? entry.GetGlobalRegister() : entry.GetLocalRegister();
        const uint32_t limit = entry.IsGlobal() ? k_globalRegisterCount : table->m_localRegisterCount;
        if (first + count > limit)
            return 0;
        // Matrix uploads read whole 4 x 4 matrices.
        if (entry.IsMatrix() && (count % 4) != 0)
            return 0;
    }
    if (!table->m_pPerObject)
        return 1;
    // The list is read up to its terminator, so the terminator must be inside too.
    const uint32_t* item = table->m_pPerObject;
    for (;;)
    {
        if (!KeResourceBounds::ContainsAligned(base, size, item, sizeof(uint32_t), 4))
            return 0;
        if (*item == k_endOfList)
            return 1;
        if (*item >= table->m_entryCount)
            return 0;
        ++item;
    }
}

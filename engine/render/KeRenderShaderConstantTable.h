#pragma once

#include <cstdint>

// One shader stage's uniforms as the engine sees them: which uniform reads which
// global register (matrices, lights, the Y sign) and which reads per-material
// values (local registers, copied into each material pass). Plain data laid out
// exactly as shader definitions store it in packs (24-byte table, 24-byte
// entries); it lives inside its KeRenderShaderDef and is read on any thread, never
// written after loading.
struct KeRenderShaderConstantTable
{
    // One uniform. m_packed: bit 31 matrix (uploaded as 4 x 4 matrices), bit 30
    // global, bits 20-29 global register, bits 10-19 local register, bits 0-9 the
    // register number the uniform was declared with. m_countWord bits 0-9: vec4
    // registers the uniform occupies.
    struct Entry
    {
        uint32_t m_packed;
        uint32_t m_countWord;
        uint32_t m_reserved;
        uint32_t m_nameHash;
        const char* m_pName;

        static constexpr uint32_t k_matrixBit = 1u << 31;
        static constexpr uint32_t k_globalBit = 1u << 30;
        static constexpr uint32_t k_registerMask = 1023u;

        static constexpr uint32_t Pack(uint32_t matrix, uint32_t global, uint32_t globalRegister,
                                       uint32_t localRegister, uint32_t declaredRegister)
        {
            return (matrix ? k_matrixBit : 0u) | (global ? k_globalBit : 0u) |
                   ((globalRegister & k_registerMask) << 20) | ((localRegister & k_registerMask) << 10) |
                   (declaredRegister & k_registerMask);
        }

        uint32_t IsMatrix() const { return (m_packed >> 31) & 1u; }
        uint32_t IsGlobal() const { return (m_packed >> 30) & 1u; }
        uint32_t GetGlobalRegister() const { return (m_packed >> 20) & k_registerMask; }
        uint32_t GetLocalRegister() const { return (m_packed >> 10) & k_registerMask; }
        uint32_t GetDeclaredRegister() const { return m_packed & k_registerMask; }
        uint32_t GetCount() const { return m_countWord & k_registerMask; }
    };

    // Ends the per-object list.
    static constexpr uint32_t k_endOfList = 0xFFFFFFFFu;
    // Vec4 registers of each global register file (KeRenderGlobalConstants).
    static constexpr uint32_t k_globalRegisterCount = 256;

    // Index of the entry whose declared register is declaredRegister, or
    // 0xFFFFFFFF when there is none (effects set constants by that number).
    uint32_t FindDeclaredRegister(uint32_t declaredRegister) const
    {
        for (uint32_t i = 0; i < m_entryCount; ++i)
            if (m_pEntries[i].GetDeclaredRegister() == declaredRegister)
                return i;
        return 0xFFFFFFFFu;
    }

    // 1 when the table, its entries, their names and its per-object list lie inside
    // [base, base + size) and every entry's registers fit its register file (global
    // entries the 256 registers, local ones m_localRegisterCount); a loader calls it
    // before anything reads through the table.
    static uint32_t Validate(const KeRenderShaderConstantTable* table, const void* base, uint64_t size);

    Entry* m_pEntries;
    // Entry indices that change with every draw's world matrix, ended by k_endOfList.
    uint32_t* m_pPerObject;
    uint32_t m_entryCount;
    uint32_t m_localRegisterCount;
};
static_assert(sizeof(KeRenderShaderConstantTable) == 24, "constant tables are 24 bytes in packs");
static_assert(sizeof(KeRenderShaderConstantTable::Entry) == 24, "constant table entries are 24 bytes in packs");

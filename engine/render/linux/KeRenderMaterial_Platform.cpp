/*
 * Walks a shader's constant tables and sends the entries to the uniform locations of the linked
 * program. Both methods go from the pass to its shader definition to the program, and return
 * quietly when a step is absent. RenderThreadSendEntry then picks where an entry's values come
 * from and whether they go out as a matrix or as vectors. The full send covers both stages; the
 * world matrix send covers only the vertex table's per-object list, so it can be repeated for an
 * object without walking the rest.
 */
#include "engine/render/linux/KeRenderMaterial_Platform.h"

#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderMaterial.h"

namespace
{
// Sends one table entry; a global entry whose register nobody marked in use, or a
// local one without a copy, is skipped.
void RenderThreadSendEntry(KeRenderContext& context, KeRenderShader_Platform& program,
                           const KeRenderShaderConstantTable& table, const uint32_t* locations, uint32_t index,
                           const KeVector4* copy, uint32_t stage, uint32_t force)
{
    const KeRenderShaderConstantTable::Entry& entry = table.m_pEntries[index];
    const uint32_t count = entry.GetCount();
    const KeVector4* values;
    uint32_t cacheRegister;
    if (entry.IsGlobal())
    {
        const KeRenderGlobalConstants& file = stage == 0 ? context.m_vertexConstants : context.m_pixelConstants;
        const uint32_t reg = entry.GetGlobalRegister();
        // The whole range must lie inside the register file: with a count of 4, the last register
        // that passes is k_registerCount - 4. The bound is tested before the mark is read, and
        // only the first register's mark is consulted.
        if (reg + count > KeRenderGlobalConstants::k_registerCount || !file.IsRegisterUsed(reg))
            return;
        values = &file.GetConstant(reg);
        cacheRegister = KeRenderShader_Platform::k_noCache;
    }
    else
    {
        if (!copy)
            return;
        cacheRegister = entry.GetLocalRegister();
        // The local register is both the offset into the pass's copy and the cache slot: register
        // 5 reads from copy[5] onward.
        values = copy + cacheRegister;
    }
    if (entry.IsMatrix())
        program.RenderThreadSetMatrixConstant(context, locations[index], cacheRegister, count, values, stage, force);
    else
        program.RenderThreadSetVectorConstant(context, locations[index], cacheRegister, count, values, stage, force);
}
} // namespace

void KeRenderMaterial_Platform::RenderThreadSetShaderConstants(KeRenderContext& context, unsigned int pass,
                                                               KeRenderMaterial& material)
{
    if (pass >= material.m_passCount)
        return;
    const KeRenderMaterial::Pass& p = material.m_pPasses[pass];
    KeRenderShaderDef* def = p.m_shader ? p.m_shader->GetDef() : nullptr;
    if (!def)
        return;
    KeRenderShader_Platform& program = def->GetPlatform();
    const KeVector4* copies[2] = {p.m_pVertexConstants, p.m_pPixelConstants};
    // Stage 0 is vertex and stage 1 is pixel, the order used in copies. A stage without a table or
    // locations is skipped alone; the other still goes out.
    for (uint32_t stage = 0; stage < 2; ++stage)
    {
        const KeRenderShaderConstantTable* table = def->GetConstantTable(stage);
        const uint32_t* locations = program.GetUniformLocations(stage);
        if (!table || !locations)
            continue;
        for (uint32_t i = 0; i < table->m_entryCount; ++i)
            RenderThreadSendEntry(context, program, *table, locations, i, copies[stage], stage, 0);
    }
}

void KeRenderMaterial_Platform::RenderThreadSetWorldMatrixConstants(KeRenderContext& context, unsigned int pass,
                                                                    KeRenderMaterial& material)
{
    if (pass >= material.m_passCount)
        return;
    const KeRenderMaterial::Pass& p = material.m_pPasses[pass];
    KeRenderShaderDef* def = p.m_shader ? p.m_shader->GetDef() : nullptr;
    if (!def)
        return;
    KeRenderShader_Platform& program = def->GetPlatform();
    const KeRenderShaderConstantTable* table = def->GetConstantTable(0);
    const uint32_t* locations = program.GetUniformLocations(0);
    if (!table || !locations || !table->m_pPerObject)
        return;
    // The list has no length, so the walk relies on the closing k_endOfList. An index outside the
    // table is skipped and does not end the walk.
    for (const uint32_t* index = table->m_pPerObject; *index != KeRenderShaderConstantTable::k_endOfList; ++index)
        if (*index < table->m_entryCount)
            RenderThreadSendEntry(context, program, *table, locations, *index, p.m_pVertexConstants, 0, 1);
}

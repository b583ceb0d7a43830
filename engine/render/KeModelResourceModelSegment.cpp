/*
 * Draws one segment of a model for a list of world matrices. The vertex declaration, streams,
 * index stream and material are bound once, then the draws are issued from that state with only
 * the matrices changing. The pass's vertex shader and the segment's copy count decide between
 * batches of several copies and one draw per matrix.
 */
#include "engine/render/KeModelResourceModelSegment.h"

#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/render/KeRenderVertexStream.h"

#include <cstddef>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Segments are read in place from the chunk image, so a member that moves would make existing pack
// bytes land in the wrong field.
static_assert(sizeof(KeModelResourceModelSegment) == KeModelResourceModelSegment::k_size, "segment image size");
static_assert(offsetof(KeModelResourceModelSegment, m_pVertexStreams) == 48, "segment layout");
static_assert(offsetof(KeModelResourceModelSegment, m_sortKey) == 80, "segment layout");
static_assert(offsetof(KeModelResourceModelSegment, m_instanceCopies) == 84, "segment layout");
static_assert(offsetof(KeModelResourceModelSegment, m_platform) == 88, "segment layout");
#pragma GCC diagnostic pop

std::atomic<bool> KeModelResourceModelSegment::ms_disablePrimCallOnly{false};
std::atomic<bool> KeModelResourceModelSegment::ms_disableAllRender{false};
const uint32_t KeModelResourceModelSegment::k_INSTANCE_NAME_HASH = KeNameHash(KeModelResourceModelSegment::k_INSTANCE_NAME);

uint32_t KeModelResourceModelSegment::GetInstanceLimit(const KeRenderMaterial* material, unsigned int pass) const
{
    if (m_instanceCopies <= 1 || !material)
        return 0;
    const KeRenderMaterial::Pass* p = material->GetPass(pass);
    const KeRenderShaderDef* def = p && p->m_shader ? p->m_shader->GetDef() : nullptr;
    const KeRenderShaderConstantTable* table = def ? def->GetConstantTable(KeRenderShaderDef::k_stageVertex) : nullptr;
    if (!table)
        return 0;
    // From the last entry, as the instance uniform is declared last in our shaders.
    for (uint32_t i = table->m_entryCount; i-- > 0;)
    {
        if (table->m_pEntries[i].m_nameHash != k_INSTANCE_NAME_HASH)
            continue;
        // Drops the low two bits and keeps the next eight: a count word of 42 gives 10 matrices,
        // so a segment with 16 copies is limited to 10. A word below 4 gives 0, which selects one
        // draw per matrix.
        const uint32_t matrices = (table->m_pEntries[i].m_countWord >> 2) & 255u;
        return matrices < m_instanceCopies ? matrices : m_instanceCopies;
    }
    return 0;
}

void KeModelResourceModelSegment::RenderThreadRender(KeRenderContext& context, const KeMatrix4* matrices,
                                                     unsigned int count, KeRenderMaterial* material,
                                                     unsigned int pass) const
{
    if (count == 0 || !matrices || !material || ms_disableAllRender.load(std::memory_order_relaxed) ||
        !g_pRenderManager || !m_pIndexStream)
        return;
    KeRenderVertexDeclaration* declaration = material->GetVertexDeclaration();
    if (declaration)
        declaration->RenderThreadSet(context);
    for (uint32_t i = 0; i < m_vertexStreamCount; ++i)
        m_pVertexStreams[i].RenderThreadSet(context, i, declaration, m_platform.m_baseVertex);
    m_pIndexStream->RenderThreadSet(context);

    // Must precede the material's set: the single-draw loop below makes no constant update for
    // matrix 0 and relies on this one.
    g_pRenderManager->RenderThreadSetWorldMatrix(context, matrices[0]);
    material->RenderThreadSet(context, pass);
    const bool drawCalls = !ms_disablePrimCallOnly.load(std::memory_order_relaxed);

    const uint32_t limit = GetInstanceLimit(material, pass);
    // The batch loop needs a nonzero limit, since a batch of 0 would never advance done.
    if (limit != 0)
    {
        for (uint32_t done = 0; done < count;)
        {
            // With 10 matrices and a limit of 4 the batches are 4, 4 and 2. Each refills instance
            // slots from 0, and the last draws only two copies' triangles, so stale matrices in
            // slots 2 and 3 go unused.
            const uint32_t batch = count - done < limit ? count - done : limit;
            for (uint32_t j = 0; j < batch; ++j)
                g_pRenderManager->RenderThreadSetWorldInstanceMatrix(context, matrices[done + j], j);
            // Has to come after the batch's matrices are stored and before its draw, or the copies
            // would use the previous batch's placement.
            material->RenderThreadUpdateWorldMatrixConstants(context, pass);
            if (drawCalls)
                m_platform.RenderThreadRender(context, m_vertexCount, m_triangleCount * batch, *m_pIndexStream);
            done += batch;
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        if (i > 0)
        {
            g_pRenderManager->RenderThreadSetWorldMatrix(context, matrices[i]);
            material->RenderThreadUpdateWorldMatrixConstants(context, pass);
        }
        if (drawCalls)
            m_platform.RenderThreadRender(context, m_vertexCount, m_triangleCount, *m_pIndexStream);
    }
}

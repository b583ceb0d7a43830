/*
 * Holds stateless helpers that turn a table of stream records into a vertex declaration, wrap a
 * named shader in a material and set the state of a material's first pass. The two creating
 * functions return counted references, and a null one reports failure.
 */
#include "game/trackgen/debug/RenderUtil.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderBlendState.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexDeclarationPacket.h"
#include "engine/resource/KeResourceManager.h"
#include "game/trackgen/debug/VertexDeclarationStreamInfo.h"

KeCoreRefPtr<KeRenderVertexDeclaration> RenderUtil::CreateVertexDeclaration(KeRenderContext& context,
                                                                            const VertexDeclarationStreamInfo* info,
                                                                            unsigned int count)
{
    // Tested before anything is allocated, so the loop below can index info freely; the caller
    // must supply at least count records.
    if (info == nullptr || count == 0)
        return KeCoreRefPtr<KeRenderVertexDeclaration>();
    KeRenderVertexDeclarationPacket packet;
    if (!packet.Create(count) || packet.m_elements == nullptr)
        return KeCoreRefPtr<KeRenderVertexDeclaration>();
    KeRenderVertexDeclarationStream* elements = packet.m_elements.Get();
    // Element i is record i, so the order of the caller's table is kept.
    for (unsigned int i = 0; i < count; ++i)
    {
        elements[i].Create(info[i].m_uStream, info[i].m_uOffset, info[i].m_uType, info[i].m_uCount, info[i].m_uUsage,
                           info[i].m_uUsageIndex);
    }
    KeCoreRefPtr<KeRenderVertexDeclaration> declaration(KeCoreAllocator::New<KeRenderVertexDeclaration>());
    if (declaration == nullptr)
        return declaration;
    // The packet is a local, lent to the declaration by pointer for this call.
    declaration->RenderThreadCreate(context, &packet);
    return declaration;
}

KeCoreRefPtr<KeRenderMaterial> RenderUtil::CreateMaterial(const char* shaderName)
{
    // Stays null without a resource manager or a name, and the material is then built over a null
    // shader.
    KeCoreRefPtr<KeRenderShader> shader;
    if (g_pKeResourceManager != nullptr && shaderName != nullptr)
        shader = g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderShader>(shaderName);
    return KeCoreRefPtr<KeRenderMaterial>(KeCoreAllocator::New<KeRenderMaterial>(shader.Get()));
}

void RenderUtil::SetFirstPassState(KeRenderMaterial* material, unsigned long long stateWord)
{
    // The pass count is tested first because index 0 exists only when there is at least one pass.
    if (material != nullptr && material->GetPassCount() > 0)
        material->SetPassState(0, KeRenderBlendState(stateWord));
}

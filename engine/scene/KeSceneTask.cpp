/*
 * Gives render-thread tasks their shared steps: resolving and binding a target, collecting a
 * scene's renderables into lists, drawing those lists by pass mask, and drawing full-screen quads.
 * RenderThreadRenderFromCamera chains camera, gather, draw and clear, which all work on the lists
 * in m_renderContext. RenderThreadBegin has to run first, since neither drawing path binds a
 * target itself. The quad path is separate: RenderThreadCreate2DQuad builds a primitive, and
 * RenderThreadDraw2DQuad rewrites its vertices on each draw.
 */
#include "engine/scene/KeSceneTask.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderPrimitivePacket.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexDeclarationPacket.h"
#include "engine/render/KeRenderVertexStream.h"
#include "engine/render/KeRenderVertexStreamLock.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneNodeScene.h"

#include <cstring>

KeSceneTask::KeSceneTask() : m_uShaderLevel(1)
{
    m_clear.m_flags = 0x3F;
    m_renderContext.m_uPass = KeSceneNodeRenderContext::PASS_VIEW;
}

KeSceneTask::~KeSceneTask()
{
}

// Null counts as the display and is tested before the render manager, so it gives 1 even without
// one. A result of 0 therefore proves the texture is not null, which GetTargetSize relies on when
// it reads the size.
unsigned int KeSceneTask::IsDisplayColour(const KeRenderTexture* texture)
{
    if (!texture)
        return 1;
    return g_pRenderManager && texture == g_pRenderManager->GetTargetManager().GetDisplayColourTexture() ? 1u : 0u;
}

const KeRenderTarget* KeSceneTask::RenderThreadResolveTarget()
{
    if (!g_pRenderManager)
        return nullptr;
    const KeRenderTarget* display = g_pRenderManager->GetBackBufferTarget();
    // Colour slot 0 alone decides: when it stands for the display, the other colour slots and
    // m_depth are ignored.
    if (IsDisplayColour(m_colour[0].m_texture.Get()))
        return display;
    // Every slot is copied on each call, empty ones too, so nothing from an earlier target stays
    // in m_target.
    for (unsigned int i = 0; i < KeRenderTarget::k_colourSlots; ++i)
    {
        m_target.m_colour[i].m_texture = m_colour[i].m_texture;
        m_target.m_colour[i].m_face = m_colour[i].m_uFace;
    }
    const KeRenderTexture* displayDepth = g_pRenderManager->GetTargetManager().GetDisplayDepthTexture();
    m_target.m_depth = m_depth.Get() == displayDepth ? KeCoreRefPtr<KeRenderTexture>() : m_depth;
    return &m_target;
}

void KeSceneTask::GetTargetSize(unsigned int& width, unsigned int& height) const
{
    width = height = 0;
    if (!IsDisplayColour(m_colour[0].m_texture.Get()))
    {
        width = m_colour[0].m_texture->GetWidth();
        height = m_colour[0].m_texture->GetHeight();
    }
    else if (g_pRenderManager)
    {
        width = g_pRenderManager->GetBackBufferTarget()->m_width;
        height = g_pRenderManager->GetBackBufferTarget()->m_height;
    }
}

unsigned int KeSceneTask::RenderThreadBegin(KeRenderContext& context)
{
    const KeRenderTarget* target = RenderThreadResolveTarget();
    if (!target)
        return 0;
    unsigned int flags = m_clear.m_flags;
    const unsigned int cleared = g_pRenderManager->RenderThreadSetRenderTarget(context, target, &flags);
    g_pRenderManager->RenderThreadSetViewport(context, m_viewport);
    // The first bind of a freshly presented back buffer clears it to transparent
    // black, depth 1 and stencil 0; a record asking other values (a sky-coloured
    // view) still clears with its own, or the view would start black.
    const bool sameAsBind = m_clear.m_red == 0.0f && m_clear.m_green == 0.0f && m_clear.m_blue == 0.0f &&
                            m_clear.m_alpha == 0.0f && m_clear.m_depth == 1.0f && m_clear.m_stencil == 0;
    // The clear is skipped only when no flags are set or when the bind cleared to the very same
    // values. With red at 0.5, sameAsBind is false, so the record's clear runs even after a bind
    // that cleared.
    if (m_clear.m_flags && (!cleared || !sameAsBind))
        g_pRenderManager->RenderThreadClearRenderTarget(context, &m_clear);
    return 1;
}

void KeSceneTask::RenderThreadGatherRenderables(KeRenderContext& context, KeSceneNodeScene& scene,
                                                KeSceneNodeCamera& camera, unsigned int bucketCount,
                                                const unsigned int* masks, unsigned int listKind)
{
    m_renderContext.m_view = camera.GetRenderData().m_view;
    m_renderContext.m_camera = camera.GetRenderData().m_camera;
    m_renderContext.SetLists(bucketCount, masks);
    const unsigned int parity = g_pRenderManager ? (g_pRenderManager->GetParity() & 1u) : 0u;
    m_renderContext.RenderThreadGather(context, scene, parity, listKind);
}

void KeSceneTask::RenderInternal(KeRenderContext& context, KeSceneNodeRenderContext& renderContext,
                                 const KeSceneNodeRenderable*& last, const KeSceneSortData& entry,
                                 unsigned int setLights)
{
    if (!entry.m_pRenderable)
        return;
    // Relies on the caller keeping last across a run: entries A, A, B, A set lights three times,
    // for the first A, for B and for the last A. An entry without a renderable has returned by now
    // and left last alone, so it does not break a run.
    if (setLights && entry.m_pRenderable != last)
        entry.m_pRenderable->RenderThreadSetLights(context, renderContext.m_uLightCount,
                                                   renderContext.m_uType1LightCount);
    entry.m_pRenderable->RenderThreadRender(context, renderContext, entry.m_uData);
    last = entry.m_pRenderable;
}

unsigned int KeSceneTask::RenderThreadRenderPasses(KeRenderContext& context, unsigned int mask, const char*)
{
    KeSceneNodeRenderContext& rc = m_renderContext;
    if (rc.m_uListCount == 0)
        return 0;
    const unsigned int setLights =
        (rc.m_uPass == KeSceneNodeRenderContext::PASS_SHADOW_MAP ||
         rc.m_uPass == KeSceneNodeRenderContext::PASS_DEPTH_PREPASS) ? 0u : 1u;
    unsigned int drawn = 0;
    for (unsigned int b = 0; b < rc.m_uListCount; ++b)
    {
        // last and the light count start afresh for each list, so the first renderable of a list
        // has its lights set again even if it also ended the list before.
        const KeSceneNodeRenderable* last = nullptr;
        rc.m_uLightCount = 0;
        const KeSceneNodeRenderContext::RenderList& list = rc.m_lists[b];
        if (!(list.m_uPassMask & mask))
            continue;
        for (unsigned int i = 0; i < list.m_drawOrder.GetCount(); ++i, ++drawn)
            RenderInternal(context, rc, last, list.m_drawOrder[i], setLights);
        for (const KeSceneSortedList::Entry& entry : list.m_sorted)
        {
            RenderInternal(context, rc, last, entry.m_value, setLights);
            ++drawn;
        }
    }
    return drawn;
}

// Asks only for counts, which do not trigger the sorting that reading the entries of a sorted list
// can.
unsigned int KeSceneTask::RenderThreadHasStuffToRender(KeRenderContext&, unsigned int mask) const
{
    const KeSceneNodeRenderContext& rc = m_renderContext;
    for (unsigned int b = 0; b < rc.m_uListCount; ++b)
    {
        const KeSceneNodeRenderContext::RenderList& list = rc.m_lists[b];
        if ((list.m_uPassMask & mask) && (list.m_sorted.GetCount() || list.m_drawOrder.GetCount()))
            return 1;
    }
    return 0;
}

void KeSceneTask::RenderThreadClearRenderables(KeRenderContext&, unsigned int count)
{
    if (count == 0 || count > KeSceneNodeRenderContext::k_maxLists)
        count = KeSceneNodeRenderContext::k_maxLists;
    for (unsigned int b = 0; b < count; ++b)
    {
        m_renderContext.m_lists[b].m_sorted.RemoveAll();
        m_renderContext.m_lists[b].m_drawOrder.RemoveAll();
    }
    // The scratch counter belongs to the context, not to one list, so it rewinds even when count
    // covers only some of the lists.
    m_renderContext.m_uScratchUsed = 0;
}

unsigned int KeSceneTask::RenderThreadRenderFromCamera(KeRenderContext& context, KeSceneNodeScene& scene,
                                                       KeSceneNodeCamera& camera, unsigned int bucketCount,
                                                       const unsigned int* masks, unsigned int listKind,
                                                       const char* label)
{
    camera.RenderThreadSet(context);
    RenderThreadGatherRenderables(context, scene, camera, bucketCount, masks, listKind);
    const unsigned int drawn = RenderThreadRenderPasses(context, 0xFFFFFFFFu, label);
    // Zero asks for all lists to be emptied. A bucketCount of 3 clears lists 0 to 2, while 12 or
    // more is passed as 0 and clears all twelve.
    RenderThreadClearRenderables(context, bucketCount < KeSceneNodeRenderContext::k_maxLists ? bucketCount : 0u);
    return drawn;
}

namespace
{
// Clip-space position and texture coordinate of one full-screen quad corner.
struct QuadVertex
{
    float m_x, m_y, m_z, m_w, m_u, m_v;
};
// Vertices are copied raw into a stream created with this size, so there may be no padding: six
// floats of 4 bytes make 24, and the texture coordinate starts at byte 16, the offset given in the
// vertex declaration.
static_assert(sizeof(QuadVertex) == 24, "position (4 floats) then texture coordinate (2 floats)");

constexpr uint64_t k_fullScreenQuadState = 0x0002A001003E6642ull;
} // namespace

void KeSceneTask::RenderThreadCreate2DQuad(KeRenderContext& context, KeCoreRefPtr<KeRenderPrimitive>& out,
                                           KeRenderShader* shader, unsigned int quadCount)
{
    RenderThreadCreate2DQuad(context, out, &shader, 1, quadCount);
}

void KeSceneTask::RenderThreadCreate2DQuad(KeRenderContext& context, KeCoreRefPtr<KeRenderPrimitive>& out,
                                           KeRenderShader** shaders, unsigned int shaderCount,
                                           unsigned int quadCount)
{
    // Emptied before anything can fail, so an early return never leaves the caller with the
    // previous primitive.
    out = nullptr;
    if (!shaders || shaderCount == 0 || quadCount == 0 || quadCount > 0xFFFFu)
        return;
    KeRenderPrimitivePacket packet;
    packet.m_material = KeCoreAllocator::New<KeRenderMaterial>(shaders, shaderCount);
    if (!packet.m_material)
        return;
    for (unsigned int i = 0; i < shaderCount; ++i)
    {
        // The level only rises, from 1 in the constructor, and keeps its new value even when a
        // later step fails.
        if (shaders[i] && shaders[i]->GetDef() && shaders[i]->GetDef()->GetShaderLevel() > m_uShaderLevel)
            m_uShaderLevel = shaders[i]->GetDef()->GetShaderLevel();
    }
    KeRenderVertexDeclarationPacket elements;
    if (!elements.Create(2))
        return;
    // Position (4 floats, usage 1) and texture coordinate (2 floats, usage 4).
    elements.m_elements.Get()[0].Create(0, 0, 5, 4, 1, 0);
    elements.m_elements.Get()[1].Create(0, 16, 5, 2, 4, 0);
    packet.m_declaration = KeCoreAllocator::New<KeRenderVertexDeclaration>();
    if (!packet.m_declaration)
        return;
    packet.m_declaration->RenderThreadCreate(context, &elements);
    if (packet.m_material->GetPassCount() > 0)
        packet.m_material->SetPassState(0, KeRenderBlendState(k_fullScreenQuadState));
    if (!packet.RenderThreadCreateVertexStream(context, sizeof(QuadVertex), 0, quadCount * 6u, 1))
        return;
    packet.RenderThreadCreatePrimitive(context, eKeRenderPrimitiveType_Triangles, quadCount * 6u, 0, out);
}

void KeSceneTask::GetViewportUV(float outUV[4]) const
{
    unsigned int width = 0, height = 0;
    GetTargetSize(width, height);
    // A size of 0 is replaced by 1 to keep the division finite. A 320 by 240 viewport at (320, 0)
    // in a 640 by 480 target gives (0.5, 0, 0.5, 0.5): offset first, then extent.
    const float w = width ? float(width) : 1.0f;
    const float h = height ? float(height) : 1.0f;
    outUV[0] = float(m_viewport.m_x) / w;
    outUV[1] = float(m_viewport.m_y) / h;
    outUV[2] = float(m_viewport.m_width) / w;
    outUV[3] = float(m_viewport.m_height) / h;
}

void KeSceneTask::RenderThreadDraw2DQuad(KeRenderContext& context, const KeCoreRefPtr<KeRenderPrimitive>& quad,
                                         const float* uvRect, unsigned int pass)
{
    if (!quad || !quad->m_vertexStreams[0] || !g_pRenderManager)
        return;
    // Only one quad is written here, however many the primitive was created with, so its counts
    // are cut to match.
    quad->m_vertexCount = 6;
    quad->m_drawCount = 6;
    KeRenderVertexStreamLock lock;
    if (!quad->m_vertexStreams[0]->RenderThreadLock(context, 0, 6, lock) || !lock.m_pData)
        return;
    float uv[4];
    if (uvRect)
    {
        for (unsigned int i = 0; i < 4; ++i)
            uv[i] = uvRect[i];
    }
    else
    {
        GetViewportUV(uv);
    }
    const float s = g_pRenderManager->m_renderTextureOrientation ? -1.0f : 1.0f;
    // The rectangle holds an extent, not a far corner: (0.25, 0, 0.5, 1) samples U from 0.25 to
    // 0.75 and V from 0 to 1. With s at 1, v0 lands at the top of clip space; s at -1 swaps the
    // two rows and so turns the picture upside down.
    const float u0 = uv[0], v0 = uv[1], u1 = uv[0] + uv[2], v1 = uv[1] + uv[3];
    QuadVertex vertices[6] = {
        {-1.0f, -s, 0.0f, 1.0f, u0, v1}, {-1.0f, s, 0.0f, 1.0f, u0, v0}, {1.0f, -s, 0.0f, 1.0f, u1, v1},
        {1.0f, -s, 0.0f, 1.0f, u1, v1},  {-1.0f, s, 0.0f, 1.0f, u0, v0}, {1.0f, s, 0.0f, 1.0f, u1, v0},
    };
    if (g_pRenderManager->m_2dQuadWord)
    {
        // Half a pixel, for targets that sample at texel corners.
        unsigned int width = 0, height = 0;
        GetTargetSize(width, height);
        // Clip space is 2 units wide, so one pixel is 2 / width and half of one is 1 / width:
        // 0.0015625 for a width of 640. A size of 0 gives no shift.
        const float dx = width ? 1.0f / float(width) : 0.0f;
        const float dy = height ? 1.0f / float(height) : 0.0f;
        for (QuadVertex& v : vertices)
        {
            v.m_x -= dx;
            v.m_y += dy;
        }
    }
    std::memcpy(lock.m_pData, vertices, sizeof(vertices));
    quad->m_vertexStreams[0]->RenderThreadUnlock(context, 6);
    quad->RenderThreadRender(context, pass);
}

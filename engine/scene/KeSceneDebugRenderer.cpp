#include "engine/scene/KeSceneDebugRenderer.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderDebugPrimitive.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderRuntimePrimitive.h"
#include "engine/render/KeRenderRuntimePrimitiveCreationParams.h"

namespace
{
// The render manager's 3-D debug word: alpha blended, no culling, depth-tested
// with less-or-equal, no depth writes.
constexpr uint64_t k_shapeState = 0x0002A054003E674Eull;
constexpr uint32_t k_blendBit = 1u << 2;
constexpr uint32_t k_depthWriteBit = 1u << 7;
constexpr uint32_t k_depthFuncBits = 7u << 9;
constexpr uint32_t k_depthFuncEqual = 2u << 9;
constexpr uint32_t k_colourWriteBits = 15u << 18;
constexpr uint32_t k_colourWriteRgb = 7u << 18;

constexpr uint32_t k_depthTestBit = 1u << 8;
constexpr uint32_t k_depthFuncAlways = 7u << 9;

// Drawn with that word alone, a translucent shape blends once for every surface
// of it under a pixel: a box's back faces behind its front ones, the near and far
// halves of a circle seen edge-on. Such a pixel shows the shape far more opaque
// than its alpha. So the shapes draw twice: first their nearest depth only, then
// their colour where the depth is equal, which happens once per pixel. Alpha is
// not written either: the view's own alpha stays, so a target read back or
// composited later is not dimmed where a shape lies. A shape drawn over the view
// takes the last depth written instead of the nearest one, still once a pixel.
KeRenderBlendState NearestDepthState(unsigned int flags)
{
    KeRenderBlendState state(k_shapeState);
    state.m_low = (state.m_low & ~(k_blendBit | k_colourWriteBits)) | k_depthWriteBit;
    if (flags & KeSceneDebugRenderer::k_shapeOverView)
        state.m_low = (state.m_low & ~k_depthFuncBits) | k_depthFuncAlways;
    // Clip-space shapes have no depth to order: this pass draws nothing.
    if (flags & KeSceneDebugRenderer::k_shapeScreen)
        state.m_low &= ~(k_depthTestBit | k_depthWriteBit);
    return state;
}

KeRenderBlendState NearestColourState(unsigned int flags)
{
    KeRenderBlendState state(k_shapeState);
    state.m_low = (state.m_low & ~(k_depthFuncBits | k_depthWriteBit | k_colourWriteBits)) | k_depthFuncEqual |
                  k_colourWriteRgb;
    if (flags & KeSceneDebugRenderer::k_shapeOpaque)
        state.m_low &= ~k_blendBit;
    if (flags & KeSceneDebugRenderer::k_shapeScreen)
        state.m_low &= ~k_depthTestBit;
    return state;
}
} // namespace

KeSceneDebugRenderer::KeSceneDebugRenderer()
    : m_pPrimitive(nullptr), m_pPrevious(nullptr), m_uInstalled(0), m_uMaterialDepth(0)
{
}

KeSceneDebugRenderer::~KeSceneDebugRenderer()
{
    Uninstall();
    KeRenderRuntimePrimitive::DestroyAfterQueuedTasks(m_pPrimitive.exchange(nullptr, std::memory_order_acq_rel));
}

unsigned int KeSceneDebugRenderer::Create(unsigned int capacity)
{
    m_material = nullptr;
    const KeRenderMaterial* debug = g_pRenderManager ? g_pRenderManager->GetDebugMaterial3D() : nullptr;
    const KeRenderMaterial::Pass* pass = debug ? debug->GetPass(0) : nullptr;
    if (pass && pass->m_shader)
        m_material = CreateShapeMaterial(pass->m_shader.Get(), 0);
    KeRenderRuntimePrimitive* primitive = KeCoreAllocator::New<KeRenderRuntimePrimitive>();
    unsigned int created = primitive != nullptr;
    if (primitive)
    {
        KeRenderRuntimePrimitiveCreationParams params;
        params.m_capacity = capacity;
        params.m_grow = 0;
        created =
            g_pRenderManager && g_pRenderManager->AddTaskCopy(primitive, &KeRenderRuntimePrimitive::RenderThreadCreate,
                                                              &params, sizeof(params));
    }
    KeRenderRuntimePrimitive::DestroyAfterQueuedTasks(m_pPrimitive.exchange(primitive, std::memory_order_acq_rel));
    return created;
}

KeCoreRefPtr<KeRenderMaterial> KeSceneDebugRenderer::CreateShapeMaterial(KeRenderShader* shader, unsigned int flags)
{
    KeRenderShader* shaders[k_passCount] = {shader, shader};
    KeCoreRefPtr<KeRenderMaterial> material(KeCoreAllocator::New<KeRenderMaterial>(shaders, k_passCount));
    if (material && material->GetPassCount() == k_passCount)
    {
        material->SetPassState(k_passNearestDepth, NearestDepthState(flags));
        material->SetPassState(k_passNearestColour, NearestColourState(flags));
    }
    return material;
}

void KeSceneDebugRenderer::RenderThreadDrawShapes(KeRenderContext& context, KeRenderRuntimePrimitive* primitive)
{
    if (!primitive || !g_pRenderManager)
        return;
    g_pRenderManager->RenderThreadSetWorldMatrix(context, KeMatrix4Identity);
    primitive->RenderThreadRender(context, k_passNearestDepth);
    primitive->RenderThreadRender(context, k_passNearestColour);
}

void KeSceneDebugRenderer::Install()
{
    if (m_uInstalled)
        return;
    m_pPrevious = ms_renderer;
    ms_renderer = this;
    m_uInstalled = 1;
}

void KeSceneDebugRenderer::Uninstall()
{
    if (!m_uInstalled)
        return;
    if (ms_renderer == this)
        ms_renderer = m_pPrevious;
    m_pPrevious = nullptr;
    m_uInstalled = 0;
}

void KeSceneDebugRenderer::DestroyAfterQueuedTasks(KeSceneDebugRenderer* renderer)
{
    if (!renderer)
        return;
    renderer->Uninstall();
    if (!g_pRenderManager || !g_pRenderManager->AddTaskStatic(&KeSceneDebugRenderer::RenderThreadDestroy, renderer))
        KeCoreAllocator::Delete(renderer);
}

void KeSceneDebugRenderer::RenderThreadDestroy(KeRenderContext&, KeSceneDebugRenderer** renderer)
{
    if (!renderer || !*renderer)
        return;
    // Every task on the primitive ran before this one: it goes here and now.
    KeCoreAllocator::Delete((*renderer)->m_pPrimitive.exchange(nullptr, std::memory_order_acq_rel));
    KeCoreAllocator::Delete(*renderer);
}

void KeSceneDebugRenderer::KeCollisionDebugPushMaterial(unsigned int)
{
    ++m_uMaterialDepth;
}

void KeSceneDebugRenderer::KeCollisionDebugPopMaterial()
{
    if (m_uMaterialDepth)
        --m_uMaterialDepth;
}

void KeSceneDebugRenderer::KeCollisionDebugAxis(const KeMatrix4& matrix, const Colour& colour, float size)
{
    KeRenderDebugPrimitive::Matrix3D(GetRuntimePrimitive(), matrix, size, colour, m_material, 0);
}

void KeSceneDebugRenderer::KeCollisionDebugBox(const KeMatrix4& matrix, const KeVector4& halfExtents,
                                              const Colour& colour)
{
    KeRenderDebugPrimitive::Box3D(GetRuntimePrimitive(), matrix, halfExtents, colour, m_material);
}

void KeSceneDebugRenderer::KeCollisionDebugQuad(const KeVector4* fourPoints, const Colour& colour)
{
    if (fourPoints)
        KeRenderDebugPrimitive::Quad(GetRuntimePrimitive(), fourPoints, colour, m_material, nullptr);
}

void KeSceneDebugRenderer::KeCollisionDebugSphere(const KeMatrix4& matrix, float radius, const Colour& colour)
{
    // The ellipse lies in its matrix's X-Z plane: the other two circles take
    // that plane from the rows that span theirs.
    KeMatrix4 xy = matrix;
    xy.r[2] = matrix.r[1];
    KeMatrix4 yz = matrix;
    yz.r[0] = matrix.r[1];
    const KeMatrix4* planes[3] = {&matrix, &xy, &yz};
    for (const KeMatrix4* plane : planes)
        KeRenderDebugPrimitive::Ellipse3D(GetRuntimePrimitive(), *plane, radius, radius, colour, m_material);
}

void KeSceneDebugRenderer::RenderThreadOnRenderComplete(KeRenderContext& context, KeSceneNodeWindow&)
{
    RenderThreadDrawShapes(context, GetRuntimePrimitive());
}

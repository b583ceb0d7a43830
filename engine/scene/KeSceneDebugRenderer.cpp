#include "engine/scene/KeSceneDebugRenderer.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderDebugPrimitive.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderRuntimePrimitive.h"
#include "engine/render/KeRenderRuntimePrimitiveCreationParams.h"
#include "engine/scene/KeSceneNodeRenderContext.h"

namespace
{
KeRenderDebugPrimitive::Material DebugMaterial()
{
    return KeRenderDebugPrimitive::Material(g_pRenderManager ? g_pRenderManager->GetDebugMaterial3D() : nullptr);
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
    KeRenderDebugPrimitive::Matrix3D(GetRuntimePrimitive(), matrix, size, colour, DebugMaterial(), 0);
}

void KeSceneDebugRenderer::KeCollisionDebugBox(const KeMatrix4& matrix, const KeVector4& halfExtents,
                                              const Colour& colour)
{
    KeRenderDebugPrimitive::Box3D(GetRuntimePrimitive(), matrix, halfExtents, colour, DebugMaterial());
}

void KeSceneDebugRenderer::KeCollisionDebugQuad(const KeVector4* fourPoints, const Colour& colour)
{
    if (fourPoints)
        KeRenderDebugPrimitive::Quad(GetRuntimePrimitive(), fourPoints, colour, DebugMaterial(), nullptr);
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
        KeRenderDebugPrimitive::Ellipse3D(GetRuntimePrimitive(), *plane, radius, radius, colour, DebugMaterial());
}

void KeSceneDebugRenderer::RenderThreadOnRenderComplete(KeRenderContext& context, KeSceneNodeWindow&)
{
    KeRenderRuntimePrimitive* primitive = GetRuntimePrimitive();
    if (!primitive || !g_pRenderManager)
        return;
    g_pRenderManager->RenderThreadSetWorldMatrix(context, KeMatrix4Identity);
    primitive->RenderThreadRender(context, KeSceneNodeRenderContext::PASS_VIEW);
}

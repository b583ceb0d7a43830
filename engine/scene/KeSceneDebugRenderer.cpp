#include "engine/scene/KeSceneDebugRenderer.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderDebugPrimitive.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/scene/KeSceneNodeRuntimePrims.h"

namespace
{
KeRenderDebugPrimitive::Material DebugMaterial()
{
    return KeRenderDebugPrimitive::Material(g_pRenderManager ? g_pRenderManager->GetDebugMaterial3D() : nullptr);
}
} // namespace

KeSceneDebugRenderer::KeSceneDebugRenderer() : m_pPrevious(nullptr), m_uInstalled(0), m_uMaterialDepth(0)
{
}

KeSceneDebugRenderer::~KeSceneDebugRenderer()
{
    Uninstall();
    if (m_node)
        m_node->RemoveFromParent(1);
}

unsigned int KeSceneDebugRenderer::Create(KeSceneNodeBase* parent, unsigned int capacity)
{
    if (m_node)
        m_node->RemoveFromParent(1);
    m_node = KeCoreAllocator::New<KeSceneNodeRuntimePrims>();
    if (!m_node)
        return 0;
    m_node->SetNodeName("KeSceneDebugRenderer");
    if (parent)
        parent->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_node.Get()));
    return m_node->OnCreate(capacity, 0);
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
    if (m_node)
        KeRenderDebugPrimitive::Matrix3D(m_node->GetRuntimePrimitive(), matrix, size, colour, DebugMaterial(), 0);
}

void KeSceneDebugRenderer::KeCollisionDebugBox(const KeMatrix4& matrix, const KeVector4& halfExtents,
                                              const Colour& colour)
{
    if (m_node)
        KeRenderDebugPrimitive::Box3D(m_node->GetRuntimePrimitive(), matrix, halfExtents, colour, DebugMaterial());
}

void KeSceneDebugRenderer::KeCollisionDebugQuad(const KeVector4* fourPoints, const Colour& colour)
{
    if (m_node && fourPoints)
        KeRenderDebugPrimitive::Quad(m_node->GetRuntimePrimitive(), fourPoints, colour, DebugMaterial(), nullptr);
}

void KeSceneDebugRenderer::KeCollisionDebugSphere(const KeMatrix4& matrix, float radius, const Colour& colour)
{
    if (!m_node)
        return;
    // The ellipse lies in its matrix's X-Z plane: the other two circles take
    // that plane from the rows that span theirs.
    KeMatrix4 xy = matrix;
    xy.r[2] = matrix.r[1];
    KeMatrix4 yz = matrix;
    yz.r[0] = matrix.r[1];
    const KeMatrix4* planes[3] = {&matrix, &xy, &yz};
    for (const KeMatrix4* plane : planes)
        KeRenderDebugPrimitive::Ellipse3D(m_node->GetRuntimePrimitive(), *plane, radius, radius, colour,
                                          DebugMaterial());
}

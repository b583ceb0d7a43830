/*
 * Builds a private scene of one sky dome and one cubemap node, so that the sky can be captured
 * apart from the stage. The constructor makes and joins the nodes, the two setters change the look
 * and placing of the dome, and SnapshotCubemap asks for a new capture. The methods test each node
 * pointer before use, as an allocation may have failed.
 */
#include "game/track/TrackWaterCubeMap.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/scene/KeSceneNodeCubemap.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeSkyDome.h"

TrackWaterCubeMap::TrackWaterCubeMap(unsigned int faceSize)
{
    m_cubemap = KeCoreRefPtr<KeSceneNodeCubemap>(KeCoreAllocator::New<KeSceneNodeCubemap>(faceSize));
    m_sky = KeCoreRefPtr<KeSceneNodeSkyDome>(KeCoreAllocator::New<KeSceneNodeSkyDome>());
    if (m_sky)
    {
        m_sky->Create();
        m_sky->SetLocalTransform(KeMatrix4());
    }
    m_scene = KeCoreRefPtr<KeSceneNodeScene>(KeCoreAllocator::New<KeSceneNodeScene>());
    if (m_scene)
    {
        if (m_sky)
            m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_sky.Get()));
        if (m_cubemap)
            m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_cubemap.Get()));
    }
}

TrackWaterCubeMap::~TrackWaterCubeMap()
{
    // Detached before the reference is dropped, since afterwards no pointer is left here to detach
    // it by.
    if (m_scene)
        m_scene->RemoveFromParent(1);
    m_scene = nullptr;
    m_cubemap = nullptr;
    m_sky = nullptr;
}

void TrackWaterCubeMap::SetSkyParams(KeRenderTexture* texture, float bloomMul, float bloomPower, float skyMul)
{
    if (!m_sky)
        return;
    m_sky->SetTexture(texture);
    m_sky->SetParams(bloomMul, bloomPower, skyMul);
}

void TrackWaterCubeMap::SetSkyTransform(const KeMatrix4& transform)
{
    if (m_sky)
        m_sky->SetLocalTransform(transform);
}

void TrackWaterCubeMap::SnapshotCubemap()
{
    if (m_cubemap)
    {
        // The node is marked first and the scene asked last, so that the one requested update
        // finds both marks.
        m_cubemap->m_uCapturedOnce = 0;
        m_cubemap->SetWorldDirty(1);
    }
    if (m_scene)
        m_scene->m_uUpdateRequested = 1;
}

KeRenderTexture* TrackWaterCubeMap::GetRenderTexture() const
{
    return m_cubemap ? m_cubemap->GetColourTarget() : nullptr;
}

/*
 * Holds counted references to the lights registered below it in the scene tree, and remembers the
 * next collector above it while it is in a scene.
 */
#include "engine/scene/KeSceneNodeLightCollector.h"

#include "engine/core/KeCoreAllocator.h"

KeSceneRTTI KeSceneNodeLightCollector::ms_RTTI("KeSceneNodeLightCollector", &KeSceneNodeBase::ms_RTTI,
                                               &new_KeSceneNodeLightCollector);

void* new_KeSceneNodeLightCollector()
{
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeLightCollector>(KeSceneRTTIInit()));
}

KeSceneNodeLightCollector::~KeSceneNodeLightCollector()
{
    m_pParentCollector = nullptr;
}

// The nearest collector above is looked up once here and dropped again in OnRemoveFromScene, so
// the uncounted pointer is not kept after leaving the scene.
void KeSceneNodeLightCollector::OnAddToScene(KeSceneNodeScene* scene)
{
    KeSceneNodeBase::OnAddToScene(scene);
    m_pParentCollector = static_cast<KeSceneNodeLightCollector*>(FindFirstParentThatDervesFrom(ms_RTTI));
}

void KeSceneNodeLightCollector::OnRemoveFromScene()
{
    m_pParentCollector = nullptr;
    KeSceneNodeBase::OnRemoveFromScene();
}

// Keyed by the light's address, so a repeated call keeps one entry and still returns 1. Null
// returns 0.
unsigned int KeSceneNodeLightCollector::StoreLight(KeSceneNodeBase* light)
{
    if (!light)
        return 0;
    if (LightMap::Pair* pair = m_lights.Find(light))
    {
        pair->m_value = light;
        return 1;
    }
    return m_lights.Insert(light, KeCoreRefPtr<KeSceneNodeBase>(light)) == 1u;
}

// An unknown light is ignored. Erasing may release the last reference to the light.
void KeSceneNodeLightCollector::EraseLight(KeSceneNodeBase* light)
{
    const unsigned int index = m_lights.FindIndex(light);
    if (index != 0xFFFFFFFFu)
        m_lights.RemoveAtIndex(index);
}

#pragma once

#include "engine/core/KeCoreMap.h"
#include "engine/scene/KeSceneNodeBase.h"

// A node that gathers the lights of its subtree: each light registers with its
// nearest collector ancestor while it is in a scene and enabled, and each
// renderable takes its lights from its own nearest collector. The scene root is
// one, so a scene without deeper collectors lights everything with all its
// lights; a collector placed deeper keeps a group of lights to the renderables
// under it.
//
// The map is ordered by node address and holds a counted reference on each
// light. Game thread (scene events run there or under the node mutex); the map
// is not locked.
class KeSceneNodeLightCollector : public KeSceneNodeBase
{
public:
    typedef KeCoreMap<KeSceneNodeBase*, KeCoreRefPtr<KeSceneNodeBase>> LightMap;

    KeSceneNodeLightCollector() : m_pParentCollector(nullptr) {}
    explicit KeSceneNodeLightCollector(const KeSceneRTTIInit& init)
        : KeSceneNodeBase(init), m_pParentCollector(nullptr)
    {
    }
    ~KeSceneNodeLightCollector() override;

    void OnAddToScene(KeSceneNodeScene* scene) override;
    void OnRemoveFromScene() override;
    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }

    // Enters a light (an existing entry is stored again). Returns 1, or 0 when the
    // map could not grow.
    unsigned int StoreLight(KeSceneNodeBase* light);
    // Takes a light out; one that is not there changes nothing.
    void EraseLight(KeSceneNodeBase* light);

    const LightMap& GetLights() const { return m_lights; }
    KeSceneNodeLightCollector* GetParentCollector() const { return m_pParentCollector; }

    static KeSceneRTTI ms_RTTI;

private:
    LightMap m_lights;
    KeSceneNodeLightCollector* m_pParentCollector; // not counted
};

void* new_KeSceneNodeLightCollector();

#pragma once

#include "engine/render/KeModelResourceLight.h"
#include "engine/scene/KeSceneNodeLight.h"
#include "engine/scene/KeSceneNodeLightCollector.h"
#include "engine/scene/KeSceneNodeRenderable.h"

#include <algorithm>
#include <vector>

// The brute-force reference of a renderable's light choice, shared by the tests
// and the benchmark.
struct KeSceneReferenceLight
{
    KeSceneNodeLight* m_pLight;
    unsigned int m_type;
    float m_distance;
};

// The choice as plainly as it can be said: walk the collector in order, drop
// what is off or out of reach, keep directional lights in front, and once four
// are held let a light push out the first held one that is farther away.
inline std::vector<KeSceneNodeBase*> KeSceneLightChoiceReference(const KeSceneNodeLightCollector& collector,
                                              const KeSceneNodeRenderable& node)
{
    std::vector<KeSceneReferenceLight> held;
    const KeVector4 sphere = node.GetWorldBoundingSphere();
    const KeVector4 at = node.GetWorldTransform().r[3];
    for (unsigned int i = 0; i < collector.GetLights().GetCount(); ++i)
    {
        KeSceneNodeLight* light = static_cast<KeSceneNodeLight*>(collector.GetLights()[i].m_value.Get());
        if (!light->IsEnabled())
            continue;
        const unsigned int type = light->GetLightResource()->GetType();
        const KeVector4 ls = light->GetWorldLightSphere();
        const KeVector4 lp = light->GetWorldTransform().r[3];
        const float dx = ls.x - sphere.x, dy = ls.y - sphere.y, dz = ls.z - sphere.z;
        if ((type == 0 || type == 3) && sphere.w != 0.0f && ls.w != 0.0f &&
            !(dx * dx + dy * dy + dz * dz < ls.w * ls.w + sphere.w * sphere.w))
            continue;
        const float ex = lp.x - at.x, ey = lp.y - at.y, ez = lp.z - at.z;
        const float d = type == 1 ? 0.0f : ex * ex + ey * ey + ez * ez;
        const KeSceneReferenceLight entry{light, type, d};
        if (held.size() < 4)
        {
            if (type == 1)
                held.insert(held.begin(), entry);
            else
                held.push_back(entry);
            continue;
        }
        auto place = std::find_if(held.begin(), held.end(), [&](const KeSceneReferenceLight& h) { return h.m_distance > d; });
        if (place == held.end())
            continue;
        held.insert(place, entry);
        held.pop_back();
    }
    std::vector<KeSceneNodeBase*> lights;
    for (const KeSceneReferenceLight& h : held)
        lights.push_back(h.m_pLight);
    return lights;
}

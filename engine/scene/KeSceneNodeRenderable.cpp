/*
 * Files each drawable node into the scene's render lists, picks the lights that reach it and
 * answers the render thread's questions about it. State is split between the threads: the game
 * thread writes its own flags and sphere and the light record of the parity being built, while the
 * render thread reads render copies and the other record. TraverseUpdate and OnUpdate do the
 * per-frame game work. RenderThreadShouldRenderThis and RenderThreadSetLights use the results when
 * a scene is gathered and drawn. The Change methods and UpdateWorldBoundingSphere carry a new
 * value across by queueing a setter task, or store it directly when there is no render manager.
 */
#include "engine/scene/KeSceneNodeRenderable.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeRenderManager.h"
#include "engine/scene/KeSceneNodeLight.h"
#include "engine/scene/KeSceneNodeLightCollector.h"
#include "engine/scene/KeSceneNodeScene.h"

#include <cmath>

KeSceneRTTI KeSceneNodeRenderable::ms_RTTI("KeSceneNodeRenderable", &KeSceneNodeTransform::ms_RTTI,
                                           &new_KeSceneNodeRenderable);

void* new_KeSceneNodeRenderable()
{
    // The cast to the base comes before the conversion to void*, so that a caller turning the
    // void* back into a KeSceneNodeBase* gets the right address even if the base does not sit at
    // offset 0.
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeRenderable>(KeSceneRTTIInit()));
}

namespace
{
// Classes that may live in other parts of the program: looked up by name so that
// a program without them simply finds no such ancestor.
const KeSceneRTTI* CubemapRecord()
{
    return KeSceneRTTI::FindByName("KeSceneNodeCubemap");
}

KeSceneNodeBase* FindAncestor(const KeSceneNodeBase& node, const KeSceneRTTI* record)
{
    return record ? node.FindFirstParentThatDervesFrom(*record) : nullptr;
}
} // namespace

KeSceneNodeRenderable::KeSceneNodeRenderable()
    : m_worldSphere{0, 0, 0, 0}, m_renderSphere{0, 0, 0, 0}, m_pCubeMap(nullptr), m_pLightCollector(nullptr),
      m_iRenderLayer(0), m_uGameRenderFlags(k_defaultRenderFlags), m_uRenderFlags(k_defaultRenderFlags)
{
    for (LightRecord& record : m_lightRecords)
    {
        for (float& distance : record.m_fDistances)
            distance = 0.0f;
        record.m_uCount = 0;
    }
}

KeSceneNodeRenderable::KeSceneNodeRenderable(const KeSceneRTTIInit& init) : KeSceneNodeTransform(init)
{
    // The factory's object only exists to be destroyed again; it gets the same
    // defaults so that nothing of it is left unset.
    m_worldSphere = {0, 0, 0, 0};
    m_renderSphere = {0, 0, 0, 0};
    m_pCubeMap = nullptr;
    m_pLightCollector = nullptr;
    m_iRenderLayer = 0;
    m_uGameRenderFlags = k_defaultRenderFlags;
    m_uRenderFlags = k_defaultRenderFlags;
    for (LightRecord& record : m_lightRecords)
    {
        for (float& distance : record.m_fDistances)
            distance = 0.0f;
        record.m_uCount = 0;
    }
}

KeSceneNodeRenderable::~KeSceneNodeRenderable()
{
    m_pCubeMap = nullptr;
    m_pLightCollector = nullptr;
}

// The two parities are always opposite: render parity 0 means record 1 is being built, and the
// reverse. Without a render manager the render parity counts as 0, so the building parity is 1.
unsigned int KeSceneNodeRenderable::GetBuildingParity()
{
    return GetRenderParity() == 0 ? 1u : 0u;
}

unsigned int KeSceneNodeRenderable::GetRenderParity()
{
    return g_pRenderManager ? (g_pRenderManager->GetParity() & 1u) : 0u;
}

// Files the node by its game flags, so a flag changed earlier in the frame counts at once. With
// the default flags the node enters all three lists. The base traversal runs even for a disabled
// node or one outside a scene.
void KeSceneNodeRenderable::TraverseUpdate()
{
    if ((m_uFlags & k_flagEnabled) && m_pScene)
    {
        const unsigned int p = GetBuildingParity();
        m_pScene->AddToRenderList(p, KeSceneNodeScene::k_kindAll, this);
        if (m_uGameRenderFlags & k_flagCubeMapRender)
            m_pScene->AddToRenderList(p, KeSceneNodeScene::k_kindCubeMap, this);
        if (m_uGameRenderFlags & k_flagShadowCast)
            m_pScene->AddToRenderList(p, KeSceneNodeScene::k_kindShadowCasters, this);
    }
    KeSceneNodeTransform::TraverseUpdate();
}

// The distances keep their old values. That does no harm, because Offer reads only places that
// have been filled since the last Clear.
void KeSceneNodeRenderable::LightRecord::Clear()
{
    for (unsigned int i = 0; i < k_maxLights; ++i)
        m_lights[i] = nullptr;
    m_uCount = 0;
}

void KeSceneNodeRenderable::LightRecord::Offer(KeSceneNodeBase* light, unsigned int type, float distanceSquared)
{
    if (!light)
        return;
    const float d = type == 1 ? 0.0f : distanceSquared;
    if (m_uCount < k_maxLights)
    {
        // A type-1 light shifts the held ones up by one and takes place 0, so of several such
        // lights the latest offered comes first while there is room.
        if (type == 1)
        {
            for (unsigned int i = m_uCount; i > 0; --i)
            {
                m_lights[i] = m_lights[i - 1];
                m_fDistances[i] = m_fDistances[i - 1];
            }
            m_lights[0] = light;
            m_fDistances[0] = 0.0f;
        }
        else
        {
            m_lights[m_uCount] = light;
            m_fDistances[m_uCount] = d;
        }
        ++m_uCount;
        return;
    }
    unsigned int place = k_maxLights;
    for (unsigned int i = 0; i < k_maxLights; ++i)
    {
        // The comparison is strict, so a held light wins a tie, and a type-1 light (distance 0) is
        // refused once all four held distances are 0. Example: with 0, 25, 9, 16 held, an offer at
        // 10 stops at place 1 because 25 is the first larger value. The later ones move up, 16
        // drops out and the record reads 0, 10, 25, 9.
        if (m_fDistances[i] > d)
        {
            place = i;
            break;
        }
    }
    if (place == k_maxLights)
        return;
    // Runs from the top down so that each place is copied before it is overwritten.
    for (unsigned int i = k_maxLights - 1; i > place; --i)
    {
        m_lights[i] = m_lights[i - 1];
        m_fDistances[i] = m_fDistances[i - 1];
    }
    m_lights[place] = light;
    m_fDistances[place] = d;
}

// Rebuilds the record from nothing on each update. It is cleared before the collector is tested,
// so a node without a light-collector ancestor ends with an empty record instead of the lights
// from two parities ago.
void KeSceneNodeRenderable::OnUpdate()
{
    KeSceneNodeTransform::OnUpdate();
    LightRecord& record = m_lightRecords[GetBuildingParity()];
    record.Clear();
    if (!m_pLightCollector)
        return;
    const KeSceneNodeLightCollector::LightMap& lights =
        static_cast<KeSceneNodeLightCollector*>(m_pLightCollector)->GetLights();
    const KeVector4& position = m_world.r[3];
    for (unsigned int i = 0; i < lights.GetCount(); ++i)
    {
        KeSceneNodeBase* node = lights[i].m_value.Get();
        // The class test is what makes the static_cast below valid, since the collector's map
        // hands out plain node pointers.
        if (!node || !node->IsEnabled() || !node->GetDerivedFrom(KeSceneNodeLight::ms_RTTI))
            continue;
        const KeSceneNodeLight* light = static_cast<const KeSceneNodeLight*>(node);
        const KeModelResourceLight* resource = light->GetLightResource();
        // A light without its resource lights nothing; it would only take a place.
        if (!resource)
            continue;
        const unsigned int type = resource->GetType();
        // A sphere radius of 0, which is what the constructors leave, turns this range test off. A
        // node whose bounds were never set therefore accepts point and spot lights at any
        // distance. Directional lights are not tested at all.
        if ((type == eKeLightType_Point || type == eKeLightType_Spot) && m_worldSphere.w != 0.0f &&
            !light->GetLightWillAffect(m_worldSphere))
            continue;
        float distanceSquared = 0.0f;
        if (type != eKeLightType_Directional)
        {
            const KeVector4& at = light->GetWorldTransform().r[3];
            const float dx = at.x - position.x;
            const float dy = at.y - position.y;
            const float dz = at.z - position.z;
            // The squared distance is enough, because Offer only compares distances with each
            // other. An offset of (3, 0, 4) gives 25.
            distanceSquared = dx * dx + dy * dy + dz * dz;
        }
        record.Offer(node, type, distanceSquared);
    }
}

void KeSceneNodeRenderable::OnRemoveFromScene()
{
    m_pCubeMap = nullptr;
    m_pLightCollector = nullptr;
    // Only the record being built is emptied. The other may still be read by the render thread, so
    // it keeps its counted lights.
    m_lightRecords[GetBuildingParity()].Clear();
    KeSceneNodeTransform::OnRemoveFromScene();
}

void KeSceneNodeRenderable::OnAddToScene(KeSceneNodeScene* scene)
{
    KeSceneNodeTransform::OnAddToScene(scene);
    // Both ancestors are looked up once here, so the per-frame code needs no walk up the tree. If
    // no cube-map class is registered, m_pCubeMap stays null and the cube-map test in
    // RenderThreadShouldRenderThis never refuses the node.
    m_pLightCollector = FindFirstParentThatDervesFrom(KeSceneNodeLightCollector::ms_RTTI);
    m_pCubeMap = FindAncestor(*this, CubemapRecord());
}

void KeSceneNodeRenderable::RenderThreadSetLights(KeRenderContext& context, unsigned int& lightCount,
                                                  unsigned int& type1Count) const
{
    lightCount = 0;
    type1Count = 0;
    KeVector4 ambient(0.0f, 0.0f, 0.0f, 0.0f);
    const LightRecord& record = m_lightRecords[GetRenderParity()];
    for (unsigned int i = 0; i < record.m_uCount && i < k_maxLights; ++i)
    {
        const KeSceneNodeBase* node = record.m_lights[i].Get();
        if (!node || !node->GetDerivedFrom(KeSceneNodeLight::ms_RTTI))
            continue;
        const KeSceneNodeLight* light = static_cast<const KeSceneNodeLight*>(node);
        const KeModelResourceLight* resource = light->GetLightResource();
        if (!resource)
            continue;
        // lightCount doubles as the next free slot and advances only when the light reports that
        // it was set, so the slots stay packed. If the second of three lights returns 0, the first
        // and third occupy slots 0 and 1.
        if (light->RenderThreadSet(context, lightCount, ambient))
        {
            ++lightCount;
            if (resource->GetType() == eKeLightType_Directional)
                ++type1Count;
        }
    }
    // Sent even when no light was set, so that the ambient colour of the renderable drawn before
    // does not carry over to this one.
    KeModelResourceLight::RenderThreadSetAmbient(context, ambient);
}

unsigned int KeSceneNodeRenderable::RenderThreadShouldRenderThis(KeRenderContext&,
                                                                 const KeSceneNodeRenderContext& renderContext) const
{
    // The null test matters: a node without a cube-map ancestor holds null too, and comparing the
    // pointers alone would refuse it whenever no cube map is being rendered.
    if (renderContext.m_pCubeMap && renderContext.m_pCubeMap == m_pCubeMap)
        return 0;
    // A node bound to no window passes this test for every window.
    if (m_pUpdateWindow && m_pUpdateWindow != renderContext.m_pWindow)
        return 0;
    if (renderContext.m_uPass == KeSceneNodeRenderContext::PASS_SHADOW_MAP && !(m_uRenderFlags & k_flagShadowCast))
        return 0;
    if (renderContext.m_uPass == KeSceneNodeRenderContext::PASS_CUBE_MAP_FACE &&
        !(m_uRenderFlags & k_flagCubeMapRender))
        return 0;
    return 1;
}

// Half the box diagonal becomes the radius. A box from (0, 0, 0) to (2, 4, 4) has centre (1, 2, 2)
// and half extents (1, 2, 2), which gives radius 3. The box vectors' own w is overwritten, and a
// NaN length fails the comparison and becomes 0.
void KeSceneNodeRenderable::UpdateWorldBoundingSphere(const KeAABB_MinMax& box)
{
    KeVector4 centre = (box.min + box.max) * 0.5f;
    const KeVector4 half = (box.max - box.min) * 0.5f;
    const float length = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
    centre.w = length > 0.0f ? length : 0.0f;
    m_worldSphere = centre;
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr<KeSceneNodeRenderable, KeVector4>(
            this, &KeSceneNodeRenderable::RenderThreadCopyBoundingSphere, &m_worldSphere, sizeof(KeVector4));
    else
        m_renderSphere = m_worldSphere;
}

// The switch matches exactly one bit. Combined bits such as 3, and k_flagOcclusionTest, reach the
// default and return 0 before either flag word is touched.
unsigned int KeSceneNodeRenderable::ChangeRenderFlag(unsigned int bit, unsigned int on)
{
    typedef void (KeSceneNodeRenderable::*Setter)(KeRenderContext&, unsigned int*);
    Setter setter = nullptr;
    switch (bit)
    {
    case k_flagShadowCast: setter = &KeSceneNodeRenderable::RenderThreadSetShadowCastRender; break;
    case k_flagCubeMapRender: setter = &KeSceneNodeRenderable::RenderThreadSetCubeMapRender; break;
    case k_flagBloomRender: setter = &KeSceneNodeRenderable::RenderThreadSetBloomRender; break;
    case k_flagShadowReceive: setter = &KeSceneNodeRenderable::RenderThreadSetShadowRecieve; break;
    case k_flagMotionBlurMaskOut: setter = &KeSceneNodeRenderable::RenderThreadSetMotionBlurMaskOut; break;
    default: return 0;
    }
    // The game word changes now and steers the next TraverseUpdate; the render word follows when
    // the queued setter runs.
    if (on)
        m_uGameRenderFlags |= bit;
    else
        m_uGameRenderFlags &= ~bit;
    unsigned int value = on ? 1u : 0u;
    if (g_pRenderManager)
    {
        g_pRenderManager->AddTaskRefPtr<KeSceneNodeRenderable, unsigned int>(this, setter, &value, sizeof(value));
    }
    else
    {
        SetRenderFlagBit(bit, &value);
    }
    return 1;
}

// The layer has no game-side copy. With a render manager, GetRenderLayer goes on returning the old
// value until the task has run.
void KeSceneNodeRenderable::ChangeRenderLayer(int layer)
{
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr<KeSceneNodeRenderable, int>(
            this, &KeSceneNodeRenderable::RenderThreadSetRenderLayer, &layer, sizeof(layer));
    else
        m_iRenderLayer = layer;
}

void KeSceneNodeRenderable::SetRenderFlagBit(unsigned int bit, const unsigned int* value)
{
    if (!value)
        return;
    if (*value)
        m_uRenderFlags |= bit;
    else
        m_uRenderFlags &= ~bit;
}

// The task argument carries only the on/off value, so the bit has to be fixed by the method. That
// is why each flag has its own setter around SetRenderFlagBit.
void KeSceneNodeRenderable::RenderThreadSetShadowCastRender(KeRenderContext&, unsigned int* value)
{
    SetRenderFlagBit(k_flagShadowCast, value);
}

void KeSceneNodeRenderable::RenderThreadSetCubeMapRender(KeRenderContext&, unsigned int* value)
{
    SetRenderFlagBit(k_flagCubeMapRender, value);
}

void KeSceneNodeRenderable::RenderThreadSetBloomRender(KeRenderContext&, unsigned int* value)
{
    SetRenderFlagBit(k_flagBloomRender, value);
}

void KeSceneNodeRenderable::RenderThreadSetShadowRecieve(KeRenderContext&, unsigned int* value)
{
    SetRenderFlagBit(k_flagShadowReceive, value);
}

void KeSceneNodeRenderable::RenderThreadSetMotionBlurMaskOut(KeRenderContext&, unsigned int* value)
{
    SetRenderFlagBit(k_flagMotionBlurMaskOut, value);
}

void KeSceneNodeRenderable::RenderThreadSetRenderLayer(KeRenderContext&, int* layer)
{
    if (layer)
        m_iRenderLayer = *layer;
}

void KeSceneNodeRenderable::RenderThreadCopyBoundingSphere(KeRenderContext&, KeVector4* sphere)
{
    if (sphere)
        m_renderSphere = *sphere;
}

/*
 * Places a light in a scene by keeping three things in step: its world sphere, its entry in the
 * scene's visibility tree and its registration with the nearest collector above it. The light's
 * parameters come from its definition's resource and are looked up on each use. World transform
 * updates refresh the sphere and the tree entry, while entering, leaving and enabling drive the
 * registration. Rendering either uploads the light to a slot or adds it to the ambient colour.
 */
#include "engine/scene/KeSceneNodeLight.h"

#include "engine/collision/KeCollisionDebugRenderer.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeLightCollector.h"
#include "engine/scene/KeSceneNodeScene.h"

// Relaxed access is enough, as no other data is published through this switch.
std::atomic<bool> KeSceneNodeLight::ms_showSpheres(false);

KeSceneRTTI KeSceneNodeLight::ms_RTTI("KeSceneNodeLight", &KeSceneNodeTransform::ms_RTTI, &new_KeSceneNodeLight);

// The cast to KeSceneNodeBase comes before the conversion to void*, so a caller must cast back to
// that same type; the address of a base part need not equal that of the whole object.
void* new_KeSceneNodeLight()
{
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeLight>(KeSceneRTTIInit()));
}

// Index 0xFFFFFFFF means that the light has no visibility tree entry. The zero radius makes
// GetLightWillAffect answer 1 until a sphere has been computed.
KeSceneNodeLight::KeSceneNodeLight() : m_uVisTreeIndex(0xFFFFFFFFu), m_worldSphere(0.0f, 0.0f, 0.0f, 0.0f)
{
    // Lights are classified apart from drawables in the visibility tree.
    m_uVisClassA = 1;
    m_uVisClassB = 0;
}

KeSceneNodeLight::KeSceneNodeLight(const KeSceneRTTIInit& init)
    : KeSceneNodeTransform(init), m_uVisTreeIndex(0xFFFFFFFFu), m_worldSphere(0.0f, 0.0f, 0.0f, 0.0f)
{
}

KeSceneNodeLight::~KeSceneNodeLight()
{
}

// The type test guards the cast: a node may have no definition, or one that is not a light
// definition, and both give null.
KeModelResourceLight* KeSceneNodeLight::GetLightResource() const
{
    const KeSceneNodeBase* definition = GetDefinition();
    if (!definition || !definition->GetDerivedFrom(KeSceneNodeDefLight::ms_RTTI))
        return nullptr;
    return static_cast<const KeSceneNodeDefLight*>(definition)->GetLightResource();
}

// Searches upwards through the parent links, so it finds a collector only while the light is still
// attached below one.
KeSceneNodeLightCollector* KeSceneNodeLight::FindCollector() const
{
    return static_cast<KeSceneNodeLightCollector*>(FindFirstParentThatDervesFrom(KeSceneNodeLightCollector::ms_RTTI));
}

// Treats the matrix rows as axes and the last row as the position. With unrotated, unscaled axes,
// position (10, 0, 0) and bounds centre (0, 2, 0), the result is (10, 2, 0).
KeVector4 KeSceneNodeLight::ComputeSphereCentre(const KeModelResourceLight& resource) const
{
    const KeVector4& b = resource.GetBounds();
    KeVector4 centre = m_world.r[0] * b.x + m_world.r[1] * b.y + m_world.r[2] * b.z + m_world.r[3];
    centre.w = 1.0f;
    return centre;
}

void KeSceneNodeLight::OnUpdate()
{
    KeSceneNodeTransform::OnUpdate();
    OnRenderDebug();
}

void KeSceneNodeLight::OnUpdateWorldTransform()
{
    // Runs first so that the sphere is built from m_world as the transform part leaves it.
    KeSceneNodeTransform::OnUpdateWorldTransform();
    if (const KeModelResourceLight* resource = GetLightResource())
    {
        m_worldSphere = resource->GetBounds();
        const unsigned int type = resource->GetType();
        if (type == eKeLightType_Point || type == eKeLightType_Spot)
        {
            // The radius is set aside because ComputeSphereCentre returns w as 1. It is carried
            // over unscaled, so scale in m_world moves the centre but does not grow the sphere.
            const float radius = m_worldSphere.w;
            m_worldSphere = ComputeSphereCentre(*resource);
            m_worldSphere.w = radius;
        }
    }
    if (m_pScene && m_uVisTreeIndex != 0xFFFFFFFFu)
        m_pScene->VisTreeUpdate(m_worldSphere, m_uVisTreeIndex);
}

void KeSceneNodeLight::OnAddToScene(KeSceneNodeScene* scene)
{
    KeSceneNodeTransform::OnAddToScene(scene);
    if (!scene)
        return;
    // The index test keeps a light from being entered in the tree twice.
    if (m_uVisTreeIndex == 0xFFFFFFFFu && (m_uWorldDirty || m_uTransformChanged) && GetLightResource())
        m_uVisTreeIndex = scene->VisTreeAdd(m_worldSphere);
    // The enabled bit is not consulted: renderables skip a disabled light, and
    // enabling it later needs no new registration.
    if (KeSceneNodeLightCollector* collector = FindCollector())
        collector->StoreLight(this);
}

// The base call comes last because the steps above still need the scene pointer and the parent
// links.
void KeSceneNodeLight::OnRemoveFromScene()
{
    if (m_pScene)
    {
        if (m_uVisTreeIndex != 0xFFFFFFFFu)
            m_pScene->VisTreeRemove(m_uVisTreeIndex);
        // Still linked: the collector is found while the links are in place, so
        // a collector leaving together with its lights ends up empty.
        if (KeSceneNodeLightCollector* collector = FindCollector())
            collector->EraseLight(this);
    }
    KeSceneNodeTransform::OnRemoveFromScene();
}

// Storing a light twice or erasing an absent one does no harm in the collector, so this need not
// know whether OnAddToScene has already registered it.
void KeSceneNodeLight::OnEnabledChanged(unsigned int enabled)
{
    KeSceneNodeTransform::OnEnabledChanged(enabled);
    KeSceneNodeLightCollector* collector = FindCollector();
    if (!collector)
        return;
    // The light's own bit decides, not the argument: a light under a disabled
    // parent stays registered (the parent's subtree is not traversed anyway).
    if (IsEnabled())
        collector->StoreLight(this);
    else
        collector->EraseLight(this);
}

unsigned int KeSceneNodeLight::GetLightWillAffect(const KeVector4& sphere) const
{
    const float radius = m_worldSphere.w;
    if (radius == 0.0f)
        return 1;
    const float dx = sphere.x - m_worldSphere.x;
    const float dy = sphere.y - m_worldSphere.y;
    const float dz = sphere.z - m_worldSphere.z;
    const float distanceSquared = dx * dx + dy * dy + dz * dz;
    // With radii 3 and 4 the limit is 9 + 16 = 25, so centres 4.9 apart count as reached and
    // centres 5 apart do not, although the radii add up to 7.
    return distanceSquared < radius * radius + sphere.w * sphere.w ? 1u : 0u;
}

unsigned int KeSceneNodeLight::RenderThreadSet(KeRenderContext& context, unsigned int index,
                                               KeVector4& ambient) const
{
    KeModelResourceLight* resource = GetLightResource();
    if (!resource)
        return 1;
    if (resource->GetType() == eKeLightType_Ambient)
    {
        // Adds to what is already there, so several ambient lights sum up and the caller must
        // supply the starting value.
        ambient = ambient + resource->GetColour() * resource->GetIntensity();
        return 0;
    }
    resource->RenderThreadSet(context, index, m_renderWorld);
    return 1;
}

void KeSceneNodeLight::OnRenderDebug() const
{
    KeCollisionDebugRenderer* renderer = KeCollisionDebugRenderer::ms_renderer;
    if (!ms_showSpheres.load(std::memory_order_relaxed) || !renderer)
        return;
    const KeModelResourceLight* resource = GetLightResource();
    if (!resource)
        return;
    const unsigned int type = resource->GetType();
    if (type != eKeLightType_Point && type != eKeLightType_Spot)
        return;
    KeMatrix4 matrix = m_world;
    matrix.r[3] = ComputeSphereCentre(*resource);
    // All early returns lie above this push, so it is always matched by the pop below.
    renderer->KeCollisionDebugPushMaterial(6);
    renderer->KeCollisionDebugSphere(matrix, resource->GetBounds().w, KeCollisionDebugRenderer::Colour(255, 0, 0, 180));
    renderer->KeCollisionDebugPopMaterial();
}

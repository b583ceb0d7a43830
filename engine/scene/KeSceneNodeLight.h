#pragma once

#include "engine/core/KeVector4.h"
#include "engine/scene/KeSceneNodeTransform.h"
#include "engine/scene/KeSceneRTTI.h"

#include <atomic>

class KeModelResourceLight;
class KeRenderContext;
class KeSceneNodeLightCollector;

// A light placed in a scene. Its parameters (type, colour, intensity, bounds)
// are the light resource of the KeSceneNodeDefLight it was instanced from. While
// it is in a scene and its own enabled bit is set it is registered with its
// nearest light-collector ancestor, from which renderables pick up to four
// lights a frame.
//
// Types as the resource stores them: 0 point and 3 spot lights are bounded (a
// world sphere, kept up to date with the world transform; a renderable whose
// sphere it does not reach skips it); 1 directional and 2 ambient lights reach
// everything. Ambient lights only add to the ambient colour.
//
// Game thread: registration, sphere and debug drawing. Render thread: only
// RenderThreadSet, which reads the render copy of the world transform and the
// resource.
class KeSceneNodeLight : public KeSceneNodeTransform
{
public:
    KeSceneNodeLight();
    // The transform part only; used by the type factory.
    explicit KeSceneNodeLight(const KeSceneRTTIInit&);
    ~KeSceneNodeLight() override;

    void OnUpdate() override;
    void OnRemoveFromScene() override;
    void OnAddToScene(KeSceneNodeScene* scene) override;
    void OnEnabledChanged(unsigned int enabled) override;
    void OnUpdateWorldTransform() override;
    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }

    // The resource of the light's definition, or null without one.
    KeModelResourceLight* GetLightResource() const;
    // 1 when the light reaches a sphere (centre x, y, z, radius w): always for an
    // unbounded light (world radius 0), otherwise when the squared distance of the
    // centres is below the sum of the squared radii. The sum of squares, not the
    // square of the sum: spheres that only graze each other's rims count as out of
    // reach, which keeps lights off objects they barely touch.
    unsigned int GetLightWillAffect(const KeVector4& sphere) const;
    // Render thread: uploads the light into slot index, or adds an ambient light's
    // colour times intensity to ambient. Returns 1 when the light took a slot (or
    // has no resource, so the slot stays as it was), 0 for an ambient light.
    unsigned int RenderThreadSet(KeRenderContext& context, unsigned int index, KeVector4& ambient) const;
    // Draws a bounded light's sphere with the collision debug renderer when the
    // show-spheres switch is on and a renderer is installed.
    void OnRenderDebug() const;

    const KeVector4& GetWorldLightSphere() const { return m_worldSphere; }
    unsigned int GetVisTreeIndex() const { return m_uVisTreeIndex; }

    // "KestaEngine/KeScene/Light/Show Spheres" (published by the application).
    static std::atomic<bool> ms_showSpheres;
    static KeSceneRTTI ms_RTTI;

private:
    KeSceneNodeLightCollector* FindCollector() const;
    // The world position of the bounds' centre (w 1).
    KeVector4 ComputeSphereCentre(const KeModelResourceLight& resource) const;

    unsigned int m_uVisTreeIndex;
    KeVector4 m_worldSphere;
};

void* new_KeSceneNodeLight();

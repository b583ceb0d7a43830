#pragma once

#include "engine/camera/KeCameraInfo.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeVector4.h"

class KeRenderMaterial;
class KeRenderRuntimePrimitive;
class KeSceneNodeRuntimePrims;
class KeSceneNodeScene;
class Vehicle;
class World;

// The drawing of what the race has no model for yet: a banded sky ring
// round the eye, and each car without a pack drawn as its body box, a cabin
// and four wheels in its table colour, through one runtime primitive refilled
// every frame; and the stage's sun and ambient light in the race's scene.
//
// The World owns it beside the scene, the main view and the camera set, which
// it only draws into: made with the world's view, gone before the scene. Game
// thread. Without a material or a drawing node Create keeps nothing and
// Update draws nothing.
class RaceView
{
public:
    // Radius of the sky ring round the eye, as a share of the view's far
    // distance: just inside it, so the stage's terrain shows to the horizon.
    static constexpr float k_SKY_RADIUS_SHARE = 0.95f;

    RaceView();
    ~RaceView();
    RaceView(const RaceView&) = delete;
    RaceView& operator=(const RaceView&) = delete;

    // The drawing node into scene, under its 3-D objects. 0 when the node or
    // the material cannot be made (nothing kept).
    unsigned int Create(KeSceneNodeScene* scene);
    // The drawing node leaves the scene and everything is freed.
    void Destroy();
    // Once the world's stage has loaded: its sun and ambient light into the scene.
    void OnWorldLoaded(const World& world);
    // Every frame after the world's step: the sky round the race camera's
    // eye and the cars without a model.
    void Update(const World& world, float dt);

    unsigned int GetIsCreated() const { return m_uCreated; }

private:
    void DrawSky(KeRenderRuntimePrimitive& prim, const KeCameraInfo& view) const;
    void AddLights(const World& world);
    void DrawCar(const Vehicle& car, KeRenderRuntimePrimitive& prim) const;

    KeCoreRefPtr<KeSceneNodeScene> m_scene;
    KeCoreRefPtr<KeSceneNodeRuntimePrims> m_prims;
    KeCoreRefPtr<KeRenderMaterial> m_material;
    unsigned int m_uCreated;
    unsigned int m_uLit;  // the stage's lights are in the scene
};

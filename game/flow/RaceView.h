#pragma once

#include "engine/camera/KeCameraInfo.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeVector4.h"
#include "game/flow/WorldViewport.h"
#include "game/vehicle/VehicleCamera.h"

class KeRenderMaterial;
class KeRenderRuntimePrimitive;
class KeSceneNodeBase;
class KeSceneNodeCamera;
class KeSceneNodeRuntimePrims;
class KeSceneNodeScene;
class KeSceneNodeWindow;
class Vehicle;
class VehicleCameraSubject;
class Track;
class World;

// What the player sees of a race: the race's main view (WorldViewport) whose
// camera node the race's camera set (VehicleCamera, the player's chosen type: the chase camera from
// behind) drives, the stage's own scenery (road and terrain, kerbs) that the
// world puts into the view's scene, lit by the stage's sun and ambient light,
// and every car of the world.
//
// Until the sky dome and the cars' models are in the scene, a banded sky ring
// surrounds the eye and each car is drawn as its body box, a cabin and four
// wheels in its table colour, through one runtime primitive refilled every
// frame.
//
// Owned by the game while a race runs; game thread. Without a scene manager
// (tests, tools) Create builds no window and Update only moves the camera.
// The view must be destroyed before the world it shows: Destroy takes the
// world's scenery out of its scene.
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

    // The scene, the main view onto it and the drawing node; the view's
    // window is in the scene manager from here on, shown from OnWorldLoaded
    // on. 0 when a node or the material cannot be made (nothing kept).
    unsigned int Create();
    // Takes the window out of the scene manager and frees everything.
    void Destroy();
    // Once the world's stage has loaded: puts the stage's scenery and lights
    // into the scene, gives the cameras the player and the race's collision
    // world for their scenery queries, and hands the world the view, whose
    // post effects it sets from the device's graphics levels.
    void OnWorldLoaded(World& world);
    // Every frame after the world's step: the camera follows the player and
    // the drawing is refilled.
    void Update(const World& world, float dt);

    const KeCameraInfo& GetCameraInfo() const { return m_cameras.GetLastView(); }
    VehicleCamera& GetCameras() { return m_cameras; }
    unsigned int GetIsCreated() const { return m_uCreated; }
    // The window the race is shown through (null without a scene manager).
    KeSceneNodeWindow* GetWindow() const { return m_viewport.GetWindow(); }
    // The scene the race is drawn in (null without a scene manager); a mode's
    // own nodes join it.
    KeSceneNodeScene* GetScene() const { return m_scene.Get(); }
    WorldViewport& GetViewport() { return m_viewport; }
    // 1 while the window draws the race (it then clears the screen itself).
    unsigned int GetIsShowing() const { return m_uShowing; }

private:
    void DrawSky(KeRenderRuntimePrimitive& prim, const KeCameraInfo& view) const;
    void AddLights(const World& world);
    void DrawCar(const Vehicle& car, KeRenderRuntimePrimitive& prim) const;

    KeCoreRefPtr<KeSceneNodeScene> m_scene;
    WorldViewport m_viewport;
    KeCoreRefPtr<KeSceneNodeRuntimePrims> m_prims;
    KeCoreRefPtr<KeSceneNodeBase> m_sun;      // the stage's lights in the scene
    KeCoreRefPtr<KeSceneNodeBase> m_ambient;
    KeCoreRefPtr<KeRenderMaterial> m_material;
    VehicleCamera m_cameras;
    VehicleCameraSubject* m_pSubject;  // the player's, from the world's load on
    World* m_pWorld;                   // whose scenery is in the scene, from the world's load on
    World* m_pCamerasWorld;            // that steps the cameras, from the world's load on
    World* m_pViewWorld;               // that sets the view's effects, from the world's load on
    unsigned int m_uCreated;
    unsigned int m_uShowing;  // the view's window is enabled
};

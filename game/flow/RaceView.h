#pragma once

#include "engine/camera/KeCameraInfo.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeVector4.h"
#include "game/track/LightingDatabase.h"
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

// What the player sees of a race: a scene window whose camera node the race's
// camera set (VehicleCamera, the player's chosen type: the chase camera from
// behind) drives, the stage's ground around the car and every car of the
// world.
//
// Until the sky, the road and terrain renderables and the cars' models are in
// the scene, a banded sky ring surrounds the eye, the ground is drawn from the stage's collision triangles, coloured by
// driving surface and shaded by a fixed sun, and each car as its body box, a
// cabin and four wheels in its table colour, all through one runtime
// primitive refilled every frame. That keeps the picture honest: what is drawn
// is exactly what the wheels drive on.
//
// Owned by the game while a race runs; game thread. Without a scene manager
// (tests, tools) Create builds no window and Update only moves the camera.
class RaceView
{
public:
    // Metres around the camera's subject within which the ground is drawn.
    static constexpr float k_GROUND_RADIUS = 260.0f;

    RaceView();
    ~RaceView();
    RaceView(const RaceView&) = delete;
    RaceView& operator=(const RaceView&) = delete;

    // The window, scene, camera and drawing node; the window shows from
    // OnWorldLoaded on. 0 when a node or the material cannot be made (nothing
    // kept).
    unsigned int Create();
    // Takes the window out of the scene manager and frees everything.
    void Destroy();
    // Once the world's stage has loaded: shows the window and keeps the
    // ground triangles' centres for the per-frame pick.
    void OnWorldLoaded(const World& world);
    // Every frame after the world's step: the camera follows the player and
    // the drawing is refilled.
    void Update(const World& world, float dt);

    const KeCameraInfo& GetCameraInfo() const { return m_cameras.GetLastView(); }
    VehicleCamera& GetCameras() { return m_cameras; }
    unsigned int GetIsCreated() const { return m_uCreated; }
    // 1 while the window draws the race (it then clears the screen itself).
    unsigned int GetIsShowing() const { return m_uShowing; }

private:
    // The stage's sun and ambient light as scene lights, for the cars' models.
    void AddStageLights(const Track& track, const LightingDatabase::LightingDef& lighting);
    void DrawSky(KeRenderRuntimePrimitive& prim, const KeVector4& eye) const;
    void DrawGround(const World& world, KeRenderRuntimePrimitive& prim, const KeVector4& centre) const;
    void DrawCar(const Vehicle& car, KeRenderRuntimePrimitive& prim) const;

    KeCoreRefPtr<KeSceneNodeScene> m_scene;
    KeCoreRefPtr<KeSceneNodeWindow> m_window;
    KeCoreRefPtr<KeSceneNodeCamera> m_camera;
    KeCoreRefPtr<KeSceneNodeRuntimePrims> m_prims;
    KeCoreRefPtr<KeSceneNodeBase> m_sun;      // the stage's lights in the scene
    KeCoreRefPtr<KeSceneNodeBase> m_ambient;
    KeCoreRefPtr<KeRenderMaterial> m_material;
    VehicleCamera m_cameras;
    VehicleCameraSubject* m_pSubject;  // the player's, from the world's load on
    KeCoreArray<KeVector4> m_triangleCentres;  // x, y, z of each collision triangle's centre
    unsigned int m_uCreated;
    unsigned int m_uShowing;  // the window is in the scene manager
};

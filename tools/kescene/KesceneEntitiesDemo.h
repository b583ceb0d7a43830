#pragma once

#include "engine/core/KeCoreRefPtr.h"

#include <cstdint>
#include <string>

class KePhysicsBody;
class KeResourceDatabase;
class KeSceneNodeCamera;
class KeSceneNodeEntity;
class KeSceneNodeScene;
class KeSceneNodeWindow;

// The entity demonstration as one scene: the entities pack's scene file (the
// yard slab with boxes and a tall post, the box tower, sign posts, the lamp
// with its glowing globe, the glass pane, the backdrop ring of hills, the row
// of posts, a low sun with the shadow flag, a sky and the lamp's light), the
// row of posts given 200 placements, seen through one window from a raised
// three-quarter view. Shared by "kescene --scene entities", its pixel tests and
// the frame benchmark, so all three look at the same frame.
//
// Needs the shaders, models and entities packs registered in database (with the
// scene node handlers) and, for the window's frames, a render manager. The
// window joins the scene manager when one is open. Game thread.
class KesceneEntitiesDemo
{
public:
    // Effect switches of the window (bits).
    static constexpr uint32_t k_effectShadows = 1u;
    static constexpr uint32_t k_effectHDR = 2u;
    static constexpr uint32_t k_effectBloom = 4u;
    static constexpr uint32_t k_effectToning = 8u;
    static constexpr uint32_t k_effectMotionBlur = 16u;
    static constexpr uint32_t k_effectHDRBloom = k_effectShadows | k_effectHDR | k_effectBloom;
    static constexpr uint32_t k_effectAll = k_effectHDRBloom | k_effectToning | k_effectMotionBlur;
    static constexpr uint32_t k_postPlacements = 200;

    KesceneEntitiesDemo();
    ~KesceneEntitiesDemo();
    KesceneEntitiesDemo(const KesceneEntitiesDemo&) = delete;
    KesceneEntitiesDemo& operator=(const KesceneEntitiesDemo&) = delete;

    // Opens the physics manager (its collision manager registers the collision
    // resources) and loads the shaders, models and entities packs through the resource manager
    // (its file manager's bundle folder holds data/) and waits for them. Returns
    // 1, or 0 with outError naming the pack that failed.
    static uint32_t LoadPacks(std::string& outError);
    // Unloads them again, lets the render thread free their GPU copies and
    // closes the physics manager.
    static void UnloadPacks();
    // One frame: scene update, the scene manager's views, present, hand-shake.
    static void RunFrame();

    // Builds the scene, camera and window. Returns 1, or 0 with outError when a
    // pack's resource is missing (nothing is left half-built then).
    uint32_t Create(KeResourceDatabase& database, std::string& outError);
    // Turns the effects of the bits on and the others off (from the next frame).
    void SetEffects(uint32_t effects);
    // Places the eye secondsLeft seconds short of the still view on a straight
    // run towards it along the view axis at k_travelSpeed, as a car's camera
    // drives into a scene: the moving view that motion blur needs, which blurs
    // radially by the camera's travel along its own axis. At 0 it is the still
    // view.
    void SetCameraTravel(float secondsLeft);
    static constexpr float k_travelSpeed = 30.0f; // m/s
    // Takes the window out of the scene manager and unlinks the scene; the
    // window, camera and nodes go with the last reference.
    void Destroy();

    KeSceneNodeScene* GetScene() const { return m_scene.Get(); }
    KeSceneNodeCamera* GetCamera() const { return m_camera.Get(); }
    KeSceneNodeWindow* GetWindow() const { return m_window.Get(); }
    KeSceneNodeEntity* GetPosts() const { return m_posts.Get(); }
    KeSceneNodeEntity* GetCrate() const { return m_crate.Get(); }
    // The crate's rigid body (record 1 of its only placement), or null.
    KePhysicsBody* GetCrateBody() const;

private:
    KeCoreRefPtr<KeSceneNodeScene> m_scene;
    KeCoreRefPtr<KeSceneNodeCamera> m_camera;
    KeCoreRefPtr<KeSceneNodeWindow> m_window;
    KeCoreRefPtr<KeSceneNodeEntity> m_posts;
    KeCoreRefPtr<KeSceneNodeEntity> m_crate;
};

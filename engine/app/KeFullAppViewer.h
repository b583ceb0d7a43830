#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeStringT.h"

class KeCameraDebug;
class KeKeyboard;
class KeMouse;
class KeSceneDebugRenderer;
class KeSceneNodeCamera;
class KeSceneNodeScene;
class KeSceneNodeWindow;

// The engine's viewer, which takes the game layer's place when the program is
// started with "viewer <pack>": it loads the shared shader and model packs and
// then the pack, shows the scene file named
// after it ("<pack name>.File") in a full-screen window with a free-flying debug
// camera, and lights a scene that brings no light of its own.
//
// Owned by KeFullApp; game thread only. A pack that cannot be loaded, or that
// holds no such scene file, shows the empty scene; the failure is reported once
// on stderr and the viewer goes on running. While it shows a scene it installs
// a drawing collision debug renderer, which its window draws after the view,
// so the scene's debug switches (light spheres, camera frustums, entity boxes)
// draw in its window.
class KeFullAppViewer
{
public:
    // The window's key in the scene manager: in front of every other window.
    static constexpr unsigned int k_windowOrder = 65535;

    KeFullAppViewer();
    ~KeFullAppViewer();
    KeFullAppViewer(const KeFullAppViewer&) = delete;
    KeFullAppViewer& operator=(const KeFullAppViewer&) = delete;

    // Starts loading the pack and builds the view. Returns 1 when a file name was given.
    unsigned int LoadFile(const char* pFile);
    // One frame: finishes the load once the pack is in, then flies the camera.
    void Update(float dt);
    // Takes the scene apart and lets go of the view.
    void Close();

    // Applies one frame of the debug keys and mouse to the camera (either device
    // may be null). Public for tests.
    void ApplyControls(const KeKeyboard* keyboard, const KeMouse* mouse);

    const KeStringT<char>& GetFile() const { return m_file; }
    unsigned int IsLoading() const { return m_uLoading; }
    unsigned int GetFailureReports() const { return m_uFailureReports; }
    KeSceneNodeScene* GetScene() const { return m_scene.Get(); }
    KeSceneNodeWindow* GetWindow() const { return m_window.Get(); }
    KeSceneNodeCamera* GetCameraNode() const { return m_camera.Get(); }
    KeCameraDebug* GetDebugCamera() const { return m_pDebugCamera; }
    KeSceneDebugRenderer* GetDebugRenderer() const { return m_pDebugRenderer; }

private:
    void FinishLoad();
    // A scene that brings no light of its own gets a default directional light
    // shining straight down.
    void AddDefaultLight();
    void PlaceCamera(float dt);

    unsigned int m_uStarted;
    unsigned int m_uLoading;
    KeStringT<char> m_file;
    KeCoreRefPtr<KeSceneNodeWindow> m_window;
    KeCoreRefPtr<KeSceneNodeScene> m_scene;
    KeCoreRefPtr<KeSceneNodeCamera> m_camera;
    KeCameraDebug* m_pDebugCamera; // owned
    KeSceneDebugRenderer* m_pDebugRenderer; // owned; installed while it lives
    unsigned int m_uFailureReports;
};

#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreMap.h"
#include "engine/core/KeCoreMultiMap.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderManager.h"

#include <atomic>
#include <mutex>

class KeResourceDatabase;
class KeSceneNodeScene;
class KeSceneNodeWindow;
class KeSceneTaskFXAA;

// The one object that drives the scene graph each frame (g_pKeSceneManager).
// On the game thread Update picks the scenes to traverse (those shown by an
// enabled window, plus those that asked), runs their traversals and world
// updates and updates the windows; Render then builds the render thread's frame:
// a step before the windows, each window's pipeline in window order, and a step
// after them that filters the frame (FXAA) and draws the engine's debug output.
//
// With anti-aliasing on, the windows without a target of their own draw the
// frame into a texture borrowed from the render-target pool for the frame, which
// the post-window step filters into the back buffer; with it off (or a filter
// this device cannot run) they draw straight into the back buffer.
//
// Its construction records the node run-time types and installs the node-chunk
// handlers with the resource manager's database (when one is open); destruction
// removes them. It is a sync listener of the render manager while one exists.
//
// Threads: Open, Close, the window registry, Update and Render on the game
// thread; the scene registry under its own mutex from any thread (scenes are
// made and destroyed anywhere); RenderThread... steps on the render thread.
class KeSceneManager : public KeRenderManager::SyncListener
{
public:
    // The pre-window step's data: the resolution scale of the frame.
    struct WindowData
    {
        float m_fResolutionScale;
        unsigned int m_uUnseen = 0; // the frame's screen is left alone (SetScreenUnseen)
    };

    static void Open();
    static void Close();

    void Update(float dt);
    // Queues the frame: pre-window step, every window updated this frame, post-window step.
    void Render();
    // Says that the frame the next Render queues is cleared whole after its
    // windows (its owner shows none of them): the windows without a target of
    // their own are left out of that Render, as the clear would wipe all they
    // drew. Their updates and walks run as ever, and windows drawing into
    // textures still draw. Game thread; holds for the next Render only.
    void SetScreenClearedAfterWindows(unsigned int cleared) { m_uScreenCleared = cleared ? 1u : 0u; }
    // Says that no one looks at the pictures of this run (nothing shows the
    // screen, nothing reads it back) and that the frame the next Render
    // queues would only be cleared after its windows: that Render leaves the
    // back buffer alone, neither binding it (which clears it) nor drawing
    // into it. Of the windows drawing into textures only those with a
    // callback draw (an owner counts or waits for their frames); the others'
    // textures end up only in pictures no one sees. Game thread; holds for
    // the next Render only.
    void SetScreenUnseen(unsigned int unseen) { m_uScreenUnseen = unseen ? 1u : 0u; }

    // Scene registry (scenes call these from their constructor and destructor).
    void RegisterScene(KeSceneNodeScene* scene);
    void UnRegisterScene(KeSceneNodeScene* scene);
    unsigned int IsSceneRegistered(KeSceneNodeScene* scene);

    // Window registry: ascending keys, a new window in front of equal keys.
    // Returns 1, or 0 for a null window or when the registry could not grow.
    unsigned int AddWindow(unsigned int order, const KeCoreRefPtr<KeSceneNodeWindow>& window);
    void RemoveWindow(KeSceneNodeWindow* window);
    unsigned int GetWindowCount() const { return m_windows.GetCount(); }
    // The registry by key, in drawing order.
    const KeCoreMultiMap<unsigned int, KeCoreRefPtr<KeSceneNodeWindow>>& GetWindows() const { return m_windows; }

    // Render thread steps.
    void RenderThreadOnCreate(KeRenderContext& context);
    void RenderThreadRenderPreWindows(KeRenderContext& context, WindowData* data);
    void RenderThreadRenderPostWindows(KeRenderContext& context);

    // The application's anti-aliasing switch ("noaa" turns it off); game thread,
    // read by the render-thread steps of frames queued afterwards, and by the
    // frame the render thread is drawing meanwhile (which may take either).
    void SetAntiAliasing(unsigned int on) { m_uAntiAliasing.store(on ? 1u : 0u, std::memory_order_relaxed); }
    // A view's own veto over the filter, apart from the application's switch so
    // that lifting it restores that switch; game thread, like SetAntiAliasing.
    void SetAntiAliasingVetoed(unsigned int vetoed)
    {
        m_uAntiAliasingVetoed.store(vetoed ? 1u : 0u, std::memory_order_relaxed);
    }
    // Render thread: 1 when the switch is on, no view vetoes the filter and its
    // shader level is at most 2.
    unsigned int RenderThreadFXAAAllowed() const;
    // What windows without a target of their own draw into between the pre- and
    // post-window steps: a pooled texture when the frame is filtered, else the
    // display's colour texture. Null outside those steps.
    KeRenderTexture* RenderThreadGetFrameTarget() const { return m_frameTarget.Get(); }
    KeSceneTaskFXAA* GetFXAATask() const { return m_fxaaTask.Get(); }

    float GetResolutionScale() const { return m_fResolutionScale; }
    float GetRenderResolutionScale() const { return m_fRenderResolutionScale; }

    static std::recursive_mutex ms_safeMutex;

private:
    KeSceneManager();
    ~KeSceneManager() override;

    KeCoreMutex m_mutex;
    KeCoreMultiMap<unsigned int, KeCoreRefPtr<KeSceneNodeWindow>> m_windows;
    KeCoreMap<KeSceneNodeScene*, KeSceneNodeScene*> m_scenes;
    KeCoreArray<KeCoreRefPtr<KeSceneNodeScene>> m_scenesToUpdate;
    KeCoreArray<KeCoreRefPtr<KeSceneNodeWindow>> m_windowsToRender;
    KeCoreArray<KeCoreRefPtr<KeSceneNodeWindow>> m_enabledWindows;
    KeCoreRefPtr<KeRenderTexture> m_frameTarget;
    KeCoreRefPtr<KeSceneTaskFXAA> m_fxaaTask;
    std::atomic<unsigned int> m_uAntiAliasing;
    std::atomic<unsigned int> m_uAntiAliasingVetoed;
    float m_fResolutionScale;
    float m_fRenderResolutionScale;
    KeResourceDatabase* m_pDatabase; // where the handlers went; null without a resource manager
    unsigned int m_uListening;
    unsigned int m_uScreenCleared;
    unsigned int m_uScreenUnseen;
    unsigned int m_uRenderScreenUnseen; // render thread: the frame between the pre- and post-window steps
};

extern KeSceneManager* g_pKeSceneManager;

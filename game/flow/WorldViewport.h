#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/physics/KePhysicsListener.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "game/hud/GlobalUIFadeHelper.h"

class KeRenderContext;
class KeRenderTexture;
class KeSceneNodeCamera;
class KeSceneNodeScene;
class KeSceneTaskBlit;
class WorldViewportOverlay;

// The main view of a race: the one scene window the race is drawn through, its
// camera (which the race camera set moves), and the switches of its post
// effects. It holds no policy of its own: the world decides the levels and
// this turns each into the window's view parameters, and a resolution scale
// below 1 into off-screen targets copied up to the back buffer on the render
// thread.
//
// Owned by whoever shows the race; every public call runs on the game thread,
// and each change reaches the render thread as a queued task. The
// RenderThread... functions run on the render thread and read only the
// render-side copy of the scale, the targets and the blit task.
class WorldViewport : public KePhysicsListener, public KeSceneNodeWindow::RenderCallback
{
public:
    // The resolution scale in effect, and the sizes it gives. Also the record
    // the render task is handed (24 bytes).
    struct CurrentScaleParams
    {
        unsigned int m_uScaledWidth;
        unsigned int m_uScaledHeight;
        unsigned int m_uFullWidth;
        unsigned int m_uFullHeight;
        unsigned int m_uFormat;  // the back buffer's colour format word
        float m_fScale;          // 0.01 to 1.0
    };

    // The window's key in the scene manager's window list: after every other view.
    static constexpr unsigned int k_WINDOW_ORDER = 0xFFFFu;
    // The overlay texture drawn over the view (a vignette), by name hash.
    static constexpr unsigned int k_OVERLAY_TEXTURE_HASH = 0x2C1549D4u;
    static constexpr float k_OVERLAY_BLEND = 0.3f;

    WorldViewport();
    ~WorldViewport() override;
    WorldViewport(const WorldViewport&) = delete;
    WorldViewport& operator=(const WorldViewport&) = delete;

    // Builds the camera, the (empty) targets and the window "MainWindow" onto
    // scene and puts the window in the scene manager. Without a scene manager
    // only the camera is made (the race camera still needs a node to move).
    void Create(KeSceneNodeScene* scene);
    // Lets go of everything Create made, after the render thread has finished
    // with it. A second call only flushes.
    void Destroy();

    void SetBloom(unsigned int on);
    void SetColourTint(unsigned int on);
    // Motion blur is drawn only when the showing camera has blur as well
    // (SetCameraBlurEnabled); otherwise it stays off.
    void SetMotionBlur(unsigned int on);
    // Remembered for the next SetMotionBlur.
    void SetCameraBlurEnabled(unsigned int on) { m_uCameraBlurEnabled = on; }
    void SetRadialBlur(unsigned int on);
    // Level 0 to 3: none, 256, 512, 1024 pixel shadow maps (other levels as 1).
    // 1 when the settings changed, 0 when level is the one already applied.
    unsigned int SetShadowMap(unsigned int level);
    // Draws the view into the top-left scale x scale of full-size off-screen
    // targets and stretches that over the back buffer; 1 draws straight into
    // it. Clamped to 0.01..1 (anything not a number counts as 1). A scale
    // equal to the last one asked for changes nothing.
    void SetResolutionScale(float scale);

    void RenderThreadSetResolutionScale(KeRenderContext& context, CurrentScaleParams* params);
    void RenderThreadOnRenderStart(KeRenderContext&, KeSceneNodeWindow&) override {}
    void RenderThreadOnRenderComplete(KeRenderContext& context, KeSceneNodeWindow& window) override;

    KeSceneNodeWindow* GetWindow() const { return m_window.Get(); }
    const KeCoreRefPtr<KeSceneNodeCamera>& GetCamera() const { return m_camera; }
    const CurrentScaleParams& GetScaleParams() const { return m_gameScale; }
    unsigned int GetShadowLevel() const { return m_uShadowLevel; }
    unsigned int GetCameraBlurEnabled() const { return m_uCameraBlurEnabled; }
    KeRenderTexture* GetColourTarget() const { return m_colourTarget.Get(); }
    KeRenderTexture* GetDepthTarget() const { return m_depthTarget.Get(); }
    // Made on the render thread by the first scaled frame.
    KeSceneTaskBlit* GetBlitTask() const { return m_blit.Get(); }
    // Made on the render thread by the first frame drawn without the final
    // combine while the view has an overlay texture.
    WorldViewportOverlay* GetOverlayTask() const { return m_overlay.Get(); }

private:
    void QueueViewportRect(float width, float height);
    // The overlay texture over a frame the window drew without its final
    // combine (the combine lays it otherwise), before the copy of a scaled
    // frame so it covers the view whatever the scale.
    void RenderThreadDrawOverlay(KeRenderContext& context, KeSceneNodeWindow& window);

    KeCoreRefPtr<KeSceneNodeWindow> m_window;
    KeCoreRefPtr<KeSceneNodeCamera> m_camera;
    KeCoreRefPtr<KeRenderTexture> m_colourTarget;
    KeCoreRefPtr<KeRenderTexture> m_depthTarget;
    KeCoreRefPtr<KeSceneTaskBlit> m_blit;
    KeCoreRefPtr<WorldViewportOverlay> m_overlay;
    CurrentScaleParams m_gameScale;
    CurrentScaleParams m_renderScale;  // render thread only
    unsigned int m_uShadowLevel;       // 0xFFFFFFFF: none applied yet
    unsigned int m_uCameraBlurEnabled;
    GlobalUIFadeHelper m_tintFade;     // the view's colour-tint blend
};

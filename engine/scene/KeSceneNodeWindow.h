#pragma once

#include "engine/core/KeCoreColourF32T.h"
#include "engine/core/KeCoreRect.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/scene/KeSceneNodeBase.h"
#include "engine/scene/KeSceneTaskParams.h"

class KeRenderTexture;
class KeSceneNodeCamera;
class KeSceneNodeScene;
class KeSceneTaskBloom;
class KeSceneTaskForward;
class KeSceneTaskSampleLuminance;
class KeSceneTaskShadowMap;
class KeSceneTaskTonalMap;

// What OnCreate is given (copied whole into its render task).
struct KeSceneNodeWindowCreationParams
{
    unsigned int m_uAllowBloom = 0;
    unsigned int m_uAllowHDR = 0;
    unsigned int m_uAllowGammaCorrection = 0;
    unsigned int m_uAllowShadow = 0;
    // eKeScenePass: 0 an ordinary view, 3 a cube-map face.
    unsigned int m_uRenderMode = 0;
};

// One view: a scene seen through a camera and drawn into a colour target, or into
// the frame when it has none, with its own parameters and its own forward task.
// A node so that it is named and counted like one, but never linked into a
// scene: the scene manager keeps the windows. Each frame the manager calls
// OnUpdate on the game thread and StartRenderThread when it builds the render
// frame; StartRenderThread queues RenderThreadProcess, the per-view pipeline.
//
// Every setting exists twice: a game copy written by the setters at once, and a
// render copy written only by the tasks they queue, so a change is seen by the
// next frame the render thread processes. Render-only fields (clear values,
// viewport, target face, cube map, render callback) change only through
// AddTaskCopyDataRefPtr on the window (QueueRenderField does that).
//
// Shadows draw their atlas before the 3-D pass, which the receivers' materials
// sample. Effects (HDR, bloom, gamma, motion blur, colour toning, reduced
// resolution) draw the scene into a pooled scene target, then luminance, bloom
// and the blur mask, and the final combine writes the output; without them the
// pipeline draws underlay, 3-D and overlay straight into the output.
class KeSceneNodeWindow : public KeSceneNodeBase
{
public:
    typedef KeCoreColourF32T<0, 1, 2, 3> Colour;

    // The owner's view of a window's frame. Render-thread slots run on the render
    // thread, the others on the game thread; the defaults do nothing.
    class RenderCallback
    {
    public:
        virtual void RenderThreadOnRenderComplete(KeRenderContext&, KeSceneNodeWindow&) {}
        virtual void RenderThreadOnRenderStart(KeRenderContext&, KeSceneNodeWindow&) {}
        virtual void OnRenderComplete(KeSceneNodeWindow&) {}
        virtual void OnRenderStart(KeSceneNodeWindow&) {}

    protected:
        ~RenderCallback() {}
    };

    KeSceneNodeWindow();
    // Members only: no window defaults, no managed-resource registration.
    explicit KeSceneNodeWindow(const KeSceneRTTIInit&);
    ~KeSceneNodeWindow() override;

    // Once, before the window is rendered: parameters, the forward task and its
    // render-thread set-up.
    void OnCreate(const KeSceneNodeWindowCreationParams& params);

    void SetCamera(const KeCoreRefPtr<KeSceneNodeCamera>& camera);
    void SetScene(const KeCoreRefPtr<KeSceneNodeScene>& scene);
    void SetTargetColour(const KeCoreRefPtr<KeRenderTexture>& texture);
    void SetTargetDepth(const KeCoreRefPtr<KeRenderTexture>& texture);

    // Queues the render-thread write of one render-only field of this window.
    template <class D>
    unsigned int QueueRenderField(D* field, const D& value);

    // Camera update and the scene's window-bound nodes. Without a scene the node
    // walk is skipped (a window may get its camera before its scene).
    void OnUpdate() override;
    // Callbacks around queuing RenderThreadProcess (queued only with a camera and
    // a scene).
    void StartRenderThread();

    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }

    // Render thread.
    void RenderThreadOnCreate(KeRenderContext& context, void* params);
    void RenderThreadProcess(KeRenderContext& context, void*);
    void RenderThreadSetCamera(KeRenderContext&, KeCoreRefPtr<KeSceneNodeCamera> camera);
    void RenderThreadSetScene(KeRenderContext&, KeCoreRefPtr<KeSceneNodeScene> scene);
    void RenderThreadSetTargetColour(KeRenderContext&, KeCoreRefPtr<KeRenderTexture> texture);
    void RenderThreadSetDepth(KeRenderContext&, KeCoreRefPtr<KeRenderTexture> texture);
    static void RenderThreadRestoreManagedResource(KeRenderContext&, void* window);
    static void RenderThreadReleaseManagedResource(KeRenderContext&, void*) {}

    // Feature bits of the current parameters (render thread).
    static constexpr unsigned int k_featureBloom = 0x1u;
    static constexpr unsigned int k_featureShadow = 0x2u;
    static constexpr unsigned int k_featureHDR = 0x4u;
    static constexpr unsigned int k_featureGamma = 0x8u;
    static constexpr unsigned int k_featureMotionBlur = 0x10u;
    static constexpr unsigned int k_featureColourToning = 0x20u;
    static constexpr unsigned int k_featureReducedResolution = 0x80000000u;
    // The features that need the scene in its own target and a final combine.
    static constexpr unsigned int k_featuresPost = 0x8000003Du;
    unsigned int RenderThreadGetFeatureBits() const;

    KeSceneNodeCamera* GetCamera() const { return m_camera.Get(); }
    KeSceneNodeScene* GetScene() const { return m_scene.Get(); }
    KeSceneNodeCamera* GetRenderCamera() const { return m_rtCamera.Get(); }
    KeSceneNodeScene* GetRenderScene() const { return m_rtScene.Get(); }
    KeRenderTexture* GetTargetColour() const { return m_colourTarget.Get(); }
    KeSceneTaskForward* GetForwardTask() const { return m_forwardTask.Get(); }
    // Made on the first frame with shadows (render thread).
    KeSceneTaskShadowMap* GetShadowTask() const { return m_shadowTask.Get(); }
    // Made on the first frame that needs them (render thread).
    KeSceneTaskSampleLuminance* GetLuminanceTask() const { return m_luminanceTask.Get(); }
    KeSceneTaskBloom* GetBloomTask() const { return m_bloomTask.Get(); }
    KeSceneTaskTonalMap* GetToneMapTask() const { return m_toneMapTask.Get(); }
    KeSceneTaskParams& GetParams() { return m_params; }

    // Game-thread callback; owners set the render copy (m_pRtCallback) to the same
    // object through QueueRenderField.
    RenderCallback* m_pCallback;

    // Render-thread fields.
    Colour m_clearColour;
    unsigned int m_uClearColourEnabled;
    unsigned int m_uClearDepthEnabled;
    unsigned int m_uClearStencilEnabled;
    unsigned int m_uResetAdaptation;
    float m_fClearDepth;
    unsigned int m_uClearStencil;
    KeCoreRect m_viewport;
    unsigned int m_uTargetFace;
    KeSceneNodeBase* m_pCubeMap;
    RenderCallback* m_pRtCallback;
    // 1 while the frame just drawn went through the final combine, which lays
    // the view's overlay texture; an owner's render-complete callback reads it
    // to lay the overlay itself on frames drawn straight into their output.
    unsigned int m_uRtCombined;

    static KeSceneRTTI ms_RTTI;

private:
    void Defaults();
    // The shadow atlas and the receivers' constants when the frame has shadows
    // (else the receivers' no-shadow constant). Returns the shadow distance for
    // the forward task, 0 without shadows.
    float RenderThreadDrawShadows(KeRenderContext& context, unsigned int features, unsigned int width,
                                  unsigned int height);

    KeCoreRefPtr<KeSceneNodeCamera> m_camera;
    KeCoreRefPtr<KeSceneNodeScene> m_scene;
    KeCoreRefPtr<KeRenderTexture> m_colourTarget;
    KeCoreRefPtr<KeRenderTexture> m_depthTarget;
    KeCoreRefPtr<KeSceneNodeCamera> m_rtCamera;
    KeCoreRefPtr<KeSceneNodeScene> m_rtScene;
    KeCoreRefPtr<KeRenderTexture> m_rtColourTarget;
    KeCoreRefPtr<KeRenderTexture> m_rtDepthTarget;
    KeCoreRefPtr<KeSceneTaskForward> m_forwardTask;
    KeCoreRefPtr<KeSceneTaskSampleLuminance> m_luminanceTask;
    KeCoreRefPtr<KeSceneTaskShadowMap> m_shadowTask;
    KeCoreRefPtr<KeSceneTaskBloom> m_bloomTask;
    KeCoreRefPtr<KeSceneTaskTonalMap> m_toneMapTask;
    KeSceneTaskParams m_params;
    unsigned int m_uRegistered;
};

void* new_KeSceneNodeWindow();

#include "engine/render/KeRenderManager.h"

template <class D>
unsigned int KeSceneNodeWindow::QueueRenderField(D* field, const D& value)
{
    if (!field)
        return 0;
    if (!g_pRenderManager)
    {
        *field = value;
        return 1;
    }
    return g_pRenderManager->AddTaskCopyDataRefPtr<KeSceneNodeWindow, D>(this, value, field);
}

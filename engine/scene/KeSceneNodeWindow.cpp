/*
 * Draws one view of a scene through a camera, into a texture or the frame. Game-thread setters
 * keep one set of references and queue tasks that fill a second set for the render thread, and
 * StartRenderThread queues RenderThreadProcess, which works from the second set. That method
 * gathers once, draws shadows and the scene, runs the effects the feature bits ask for, combines
 * them and draws the overlay last. OnCreate must come first, because without its forward task
 * nothing is drawn. Effect tasks are made on first use and kept, while pooled textures are
 * borrowed for a single frame.
 */
#include "engine/scene/KeSceneNodeWindow.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderPassTimings.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneTaskBloom.h"
#include "engine/scene/KeSceneTaskForward.h"
#include "engine/scene/KeSceneTaskSampleLuminance.h"
#include "engine/scene/KeSceneTaskShadowMap.h"
#include "engine/scene/KeSceneTaskTonalMap.h"
#include "engine/scene/KeSceneTask.h"

#include <cstring>

KeSceneRTTI KeSceneNodeWindow::ms_RTTI("KeSceneNodeWindow", &KeSceneNodeBase::ms_RTTI, &new_KeSceneNodeWindow);

void* new_KeSceneNodeWindow()
{
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeWindow>(KeSceneRTTIInit()));
}

KeSceneNodeWindow::KeSceneNodeWindow() : m_uRegistered(0)
{
    Defaults();
    // The result is kept so that the destructor unregisters only a window that was registered.
    if (g_pKeRenderManagedResource)
        m_uRegistered = g_pKeRenderManagedResource->RegisterResource(this, 1);
}

// A window made this way is not registered as a managed resource, and m_uRegistered stays 0 so
// that the destructor leaves the registry alone.
KeSceneNodeWindow::KeSceneNodeWindow(const KeSceneRTTIInit& init) : KeSceneNodeBase(init), m_uRegistered(0)
{
    Defaults();
}

void KeSceneNodeWindow::Defaults()
{
    m_pCallback = nullptr;
    m_clearColour = Colour(0.0f, 0.0f, 0.0f, 1.0f);
    m_uClearColourEnabled = 1;
    m_uClearDepthEnabled = 1;
    m_uClearStencilEnabled = 1;
    // Starts at 1 so that the first frame drawn asks the luminance pass to reset its adaptation.
    m_uResetAdaptation = 1;
    m_fClearDepth = 1.0f;
    m_uClearStencil = 0;
    // The viewport is x, y, width and height as fractions of the target, so this default covers
    // all of it.
    m_viewport = KeCoreRect(0.0f, 0.0f, 1.0f, 1.0f);
    m_uTargetFace = 0;
    m_pCubeMap = nullptr;
    m_pRtCallback = nullptr;
    m_uRtCombined = 0;
}

KeSceneNodeWindow::~KeSceneNodeWindow()
{
    if (m_uRegistered && g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->UnregisterResource(this, 1);
}

void KeSceneNodeWindow::OnCreate(const KeSceneNodeWindowCreationParams& params)
{
    // Only these four switches are taken from the record into m_params. The render mode travels
    // separately, as the forward task's pass.
    m_params.SetAllowShadow(params.m_uAllowShadow);
    m_params.SetAllowBloom(params.m_uAllowBloom);
    m_params.SetAllowHDR(params.m_uAllowHDR);
    m_params.SetAllowGammaCorrection(params.m_uAllowGammaCorrection);
    m_forwardTask = KeCoreAllocator::New<KeSceneTaskForward>();
    KeSceneNodeWindowCreationParams copy = params;
    // With a render manager the forward task gets its pass and its own creation step on the render
    // thread. Without one only the pass is set, since there is no render context to create
    // anything with.
    if (g_pRenderManager)
        g_pRenderManager->AddTaskCopy<KeSceneNodeWindow, void>(this, &KeSceneNodeWindow::RenderThreadOnCreate, &copy,
                                                               sizeof(copy));
    else if (m_forwardTask)
        m_forwardTask->m_renderContext.m_uPass = copy.m_uRenderMode;
}

void KeSceneNodeWindow::SetCamera(const KeCoreRefPtr<KeSceneNodeCamera>& camera)
{
    // The game-thread reference changes at once, and m_rtCamera only when the task runs. The
    // queued task holds the camera counted until then, so replacing it here cannot free it under
    // the render thread. The three setters below work the same way.
    m_camera = camera;
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr<KeSceneNodeWindow, KeSceneNodeCamera>(
            this, &KeSceneNodeWindow::RenderThreadSetCamera, camera);
    else
        m_rtCamera = camera;
}

void KeSceneNodeWindow::SetScene(const KeCoreRefPtr<KeSceneNodeScene>& scene)
{
    m_scene = scene;
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr<KeSceneNodeWindow, KeSceneNodeScene>(
            this, &KeSceneNodeWindow::RenderThreadSetScene, scene);
    else
        m_rtScene = scene;
}

void KeSceneNodeWindow::SetTargetColour(const KeCoreRefPtr<KeRenderTexture>& texture)
{
    m_colourTarget = texture;
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr<KeSceneNodeWindow, KeRenderTexture>(
            this, &KeSceneNodeWindow::RenderThreadSetTargetColour, texture);
    else
        m_rtColourTarget = texture;
}

void KeSceneNodeWindow::SetTargetDepth(const KeCoreRefPtr<KeRenderTexture>& texture)
{
    m_depthTarget = texture;
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr<KeSceneNodeWindow, KeRenderTexture>(this, &KeSceneNodeWindow::RenderThreadSetDepth,
                                                                            texture);
    else
        m_rtDepthTarget = texture;
}

void KeSceneNodeWindow::RenderThreadSetCamera(KeRenderContext&, KeCoreRefPtr<KeSceneNodeCamera> camera)
{
    m_rtCamera = camera;
}

void KeSceneNodeWindow::RenderThreadSetScene(KeRenderContext&, KeCoreRefPtr<KeSceneNodeScene> scene)
{
    m_rtScene = scene;
}

void KeSceneNodeWindow::RenderThreadSetTargetColour(KeRenderContext&, KeCoreRefPtr<KeRenderTexture> texture)
{
    m_rtColourTarget = texture;
}

void KeSceneNodeWindow::RenderThreadSetDepth(KeRenderContext&, KeCoreRefPtr<KeRenderTexture> texture)
{
    m_rtDepthTarget = texture;
}

void KeSceneNodeWindow::RenderThreadRestoreManagedResource(KeRenderContext&, void* window)
{
    KeSceneNodeWindow* self = static_cast<KeSceneNodeWindow*>(window);
    // After a restore, the next frame processed asks the luminance pass to reset.
    if (self)
        self->QueueRenderField<unsigned int>(&self->m_uResetAdaptation, 1u);
}

void KeSceneNodeWindow::OnUpdate()
{
    if (!m_camera)
        return;
    // The camera is brought up to date before the bound nodes are visited, because
    // OnUpdateFromWindow hands it to them and they should see where it is in this frame.
    m_camera->OnUpdate();
    m_camera->OnUpdateWorldTransform();
    // A camera may come before the scene: without one there are no bound nodes.
    if (!m_scene)
        return;
    const KeCorePtrArray<KeSceneNodeBase>& nodes = m_scene->GetWindowNodeList();
    for (unsigned int i = 0; i < nodes.GetCount(); ++i)
    {
        // The list belongs to the scene and can hold nodes bound to other windows that show it, so
        // each window updates only its own.
        if (nodes[i] && nodes[i]->GetUpdateWindow() == this)
            nodes[i]->OnUpdateFromWindow(m_camera.Get());
    }
}

// OnRenderComplete is called once the work has been queued, not once it has been drawn;
// m_pRtCallback is the one told about the drawing itself. Both calls here are made even when a
// missing camera, scene or render manager means nothing is queued.
void KeSceneNodeWindow::StartRenderThread()
{
    if (m_pCallback)
        m_pCallback->OnRenderStart(*this);
    if (m_camera && m_scene && g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr<KeSceneNodeWindow>(this, &KeSceneNodeWindow::RenderThreadProcess);
    if (m_pCallback)
        m_pCallback->OnRenderComplete(*this);
}

void KeSceneNodeWindow::RenderThreadOnCreate(KeRenderContext& context, void* params)
{
    // The forward task is null when its allocation failed in OnCreate. RenderThreadProcess checks
    // for the same case.
    if (!m_forwardTask || !params)
        return;
    KeSceneNodeWindowCreationParams record;
    // memcpy asks no alignment of the queued bytes, which reading them through a cast pointer
    // would.
    std::memcpy(&record, params, sizeof(record));
    m_forwardTask->m_renderContext.m_uPass = record.m_uRenderMode;
    m_forwardTask->RenderThreadOnCreate(context);
}

namespace
{
// The window's viewport fractions in pixels of a width x height target, each
// kept to 16 bits.
void SetViewportFrom(KeSceneTask& task, const KeCoreRect& viewport, unsigned int width, unsigned int height)
{
    // The fractions must not be negative, since they pass through an unsigned conversion that also
    // drops the fractional part. A viewport of (0.25, 0, 0.5, 1) on a 1280 x 720 target gives x
    // 320, y 0, width 640 and height 720.
    task.m_viewport.m_x = int32_t(unsigned(viewport.v[0] * float(width)) & 0xFFFFu);
    task.m_viewport.m_y = int32_t(unsigned(viewport.v[1] * float(height)) & 0xFFFFu);
    task.m_viewport.m_width = int32_t(unsigned(viewport.v[2] * float(width)) & 0xFFFFu);
    task.m_viewport.m_height = int32_t(unsigned(viewport.v[3] * float(height)) & 0xFFFFu);
    task.m_viewport.m_minDepth = 0.0f;
    task.m_viewport.m_maxDepth = 1.0f;
}

unsigned int IsDepthFormat(unsigned int format)
{
    return format == KE_RENDER_TEXTURE_FORMAT_DEPTH24 || format == KE_RENDER_TEXTURE_FORMAT_DEPTH24_ALT1 ||
           format == KE_RENDER_TEXTURE_FORMAT_DEPTH24_ALT2 || format == KE_RENDER_TEXTURE_FORMAT_DEPTH16;
}
} // namespace

// These bits come from the window's settings and the motion blur support test alone.
// RenderThreadProcess may still drop bloom when there is nothing for it to work on, and adds the
// reduced resolution bit once it knows the output.
unsigned int KeSceneNodeWindow::RenderThreadGetFeatureBits() const
{
    unsigned int bits = 0;
    if (m_params.m_uAllowBloom)
        bits |= k_featureBloom;
    if (m_params.m_uAllowShadow)
        bits |= k_featureShadow;
    if (m_params.m_uAllowHDR)
        bits |= k_featureHDR;
    if (m_params.m_uAllowGammaCorrection)
        bits |= k_featureGamma;
    if (m_params.m_uAllowMotionBlur && KeSceneTaskTonalMap::GetIsMotionBlurSupported())
        bits |= k_featureMotionBlur;
    if (m_params.m_uAllowColourToning && m_params.m_fTintLerp > 0.0f)
        bits |= k_featureColourToning;
    return bits;
}

float KeSceneNodeWindow::RenderThreadDrawShadows(KeRenderContext& context, unsigned int features, unsigned int width,
                                                 unsigned int height)
{
    // Each path that draws no shadows sets the no-shadow constants, so those of a window drawn
    // earlier do not carry over into this one. The distance is then 0.
    if (!(features & k_featureShadow) || !m_rtScene || !m_rtCamera)
    {
        KeSceneTaskShadowMap::RenderThreadSetNoShadowContants(context);
        return 0.0f;
    }
    if (!m_shadowTask)
        m_shadowTask = KeCoreAllocator::New<KeSceneTaskShadowMap>();
    if (!m_shadowTask)
    {
        KeSceneTaskShadowMap::RenderThreadSetNoShadowContants(context);
        return 0.0f;
    }
    // The maps are drawn before they are set for the scene passes. They stay set when this method
    // returns, and RenderThreadProcess clears them after the 3D pass.
    m_shadowTask->RenderThreadUpdateTask(context, m_rtCamera, m_params);
    m_shadowTask->RenderThreadProcess(context, m_rtScene, m_params);
    m_shadowTask->RenderThreadSetShadowTargetsAndConstants(context, width, height, m_params);
    return m_shadowTask->RenderThreadGetMaxShadowDistance(context, m_params);
}

void KeSceneNodeWindow::RenderThreadProcess(KeRenderContext& context, void*)
{
    if (m_pRtCallback)
        m_pRtCallback->RenderThreadOnRenderStart(context, *this);
    KeSceneTaskForward* forward = m_forwardTask.Get();
    // Becomes 1 only when the combine runs, so it is zeroed before the early return to keep the
    // last frame's answer from surviving.
    m_uRtCombined = 0;
    // The early return still makes the completion call, so each start call to the render callback
    // is paired with one.
    if (!forward || !g_pRenderManager)
    {
        if (m_pRtCallback)
            m_pRtCallback->RenderThreadOnRenderComplete(context, *this);
        m_uResetAdaptation = 0;
        return;
    }
    unsigned int features = RenderThreadGetFeatureBits();
    // This word is 8 with gamma correction and 0 without while the window draws. The last line of
    // the method sets it to 1, so this window's choice does not reach whatever is drawn next.
    g_pRenderManager->m_toneMapWords[1] = (features & k_featureGamma) ? 8u : 0u;
    const unsigned int cubeMapFace = forward->m_renderContext.m_uPass == KeSceneNodeRenderContext::PASS_CUBE_MAP_FACE;
    // A face's passes are all the face's cost; other windows open their own below.
    KeRenderPassTimings::RenderThreadScope faceTiming(
        context, cubeMapFace ? KeRenderPassTimings::PASS_CUBE_MAP : KeRenderPassTimings::PASS_OTHER);

    // Gather.
    forward->m_camera = m_rtCamera;
    forward->m_renderContext.m_pCubeMap = m_pCubeMap;
    forward->m_renderContext.m_pWindow = this;
    // Without a scene or a camera nothing is gathered, but the frame goes on and the passes below
    // still run.
    if (m_rtScene && m_rtCamera)
    {
        KeRenderPassTimings::RenderThreadScope timing(context, KeRenderPassTimings::PASS_GATHER);
        forward->RenderThreadGatherAll(context, *m_rtScene,
                                       cubeMapFace ? KeSceneNodeScene::k_kindCubeMap : KeSceneNodeScene::k_kindAll);
    }
    // With HDR on, bloom is kept even when the lists hold nothing for 0x20, because the bloom task
    // is also given the scene colour and its luminance.
    if (!forward->RenderThreadHasStuffToRender(context, 0x20u) && !(features & k_featureHDR))
        features &= ~k_featureBloom;

    // Output: the window's own target, or the frame (the scene manager's frame
    // target, the display when it has none) at the manager's resolution scale. The
    // display's colour texture as a target means the frame too.
    KeRenderTargetManager& targets = g_pRenderManager->GetTargetManager();
    KeRenderTexture* output = m_rtColourTarget.Get();
    unsigned int face = m_uTargetFace;
    float scale = 1.0f;
    if (KeSceneTask::IsDisplayColour(output))
    {
        output = g_pKeSceneManager ? g_pKeSceneManager->RenderThreadGetFrameTarget() : nullptr;
        face = 0;
        scale = g_pKeSceneManager ? g_pKeSceneManager->GetRenderResolutionScale() : 1.0f;
        // Only the frame is scaled, and never above its own size; a window with a texture of its
        // own keeps 1.0.
        scale = scale < 0.0f ? 0.0f : (scale > 1.0f ? 1.0f : scale);
        if (scale < 1.0f)
            features |= k_featureReducedResolution;
    }
    // Asked again because output may have just been replaced by the manager's frame target. Only
    // an output that is not the display has its size and format read through the pointer; the
    // display's size comes from the back buffer target.
    const unsigned int outputIsDisplay = KeSceneTask::IsDisplayColour(output);
    const KeRenderTarget* back = g_pRenderManager->GetBackBufferTarget();
    const unsigned int outputWidth = outputIsDisplay ? back->m_width : output->GetWidth();
    const unsigned int outputHeight = outputIsDisplay ? back->m_height : output->GetHeight();
    // The scene is drawn at this size and the combine and overlay at the unscaled one: a scale of
    // 0.75 on 1280 x 720 gives a scene of 960 x 540. Fractions of a pixel are dropped.
    const unsigned int scaledWidth = unsigned(scale * float(outputWidth));
    const unsigned int scaledHeight = unsigned(scale * float(outputHeight));

    // Depth: the window's own, the display's when the frame itself is drawn at
    // its size, else one borrowed for the frame. The display's depth belongs to
    // the display's framebuffer alone, so an off-screen output never shares it.
    KeCoreRefPtr<KeRenderTexture> depth = m_rtDepthTarget;
    if (!depth)
    {
        KeRenderTexture* displayDepth = targets.GetDisplayDepthTexture();
        const unsigned int displayFormat =
            displayDepth ? displayDepth->GetFormat() : unsigned(KE_RENDER_TEXTURE_FORMAT_DEPTH24);
        const unsigned int sixteen = displayFormat == KE_RENDER_TEXTURE_FORMAT_DEPTH16;
        // Motion blur needs one of the two plain formats, and so does a display format that is not
        // a depth format. On a display with DEPTH24_ALT2, motion blur makes the wanted format
        // DEPTH24; that no longer equals the display's, so the test below borrows a texture
        // instead of sharing the display's depth.
        const unsigned int wanted = (features & k_featureMotionBlur) || !IsDepthFormat(displayFormat)
                                        ? (sixteen ? unsigned(KE_RENDER_TEXTURE_FORMAT_DEPTH16)
                                                   : unsigned(KE_RENDER_TEXTURE_FORMAT_DEPTH24))
                                        : displayFormat;
        // With effects the scene is drawn off-screen, where the display's depth
        // cannot follow it.
        if (outputIsDisplay && !(features & k_featuresPost) && displayDepth && scaledWidth == back->m_width &&
            scaledHeight == back->m_height && wanted == displayFormat)
            depth = displayDepth;
        else
        {
            KeRenderTextureCreationParams params;
            params.m_width = uint16_t(scaledWidth);
            params.m_height = uint16_t(scaledHeight);
            params.m_format = 0x220u | wanted;
            depth = targets.RenderThreadUseTexture(context, params);
        }
    }

    // Motion depth: the depth texture when its format is the one motion blur reads.
    KeCoreRefPtr<KeRenderTexture> motionDepth;
    if ((features & k_featureMotionBlur) && depth)
    {
        const unsigned int sixteen = targets.GetDisplayDepthTexture() &&
                                     targets.GetDisplayDepthTexture()->GetFormat() == KE_RENDER_TEXTURE_FORMAT_DEPTH16;
        const unsigned int wanted =
            sixteen ? unsigned(KE_RENDER_TEXTURE_FORMAT_DEPTH16) : unsigned(KE_RENDER_TEXTURE_FORMAT_DEPTH24);
        // DEPTH24_ALT2 counts as DEPTH24 here. On a 24-bit display a window's own ALT2 depth is
        // accepted, while a DEPTH16 one is not and the combine is handed a null motion depth.
        const unsigned int format = depth->GetFormat() == KE_RENDER_TEXTURE_FORMAT_DEPTH24_ALT2
                                        ? unsigned(KE_RENDER_TEXTURE_FORMAT_DEPTH24)
                                        : depth->GetFormat();
        if (format == wanted)
            motionDepth = depth;
    }

    // Forward set-up: clear as the window asks, into the output or, with effects,
    // into a scene target of its own.
    forward->m_clear.m_red = m_clearColour.c[0];
    forward->m_clear.m_green = m_clearColour.c[1];
    forward->m_clear.m_blue = m_clearColour.c[2];
    forward->m_clear.m_alpha = m_clearColour.c[3];
    forward->m_clear.m_depth = m_fClearDepth;
    forward->m_clear.m_stencil = m_uClearStencil;
    // All three clears together give 0x3F. A window that clears only depth and stencil has 0x30,
    // which the effects path below raises to 0x3F.
    forward->m_clear.m_flags = (m_uClearColourEnabled ? 0xFu : 0u) | (m_uClearDepthEnabled ? 0x10u : 0u) |
                               (m_uClearStencilEnabled ? 0x20u : 0u);
    forward->m_colour[0].m_texture = output;
    forward->m_colour[0].m_uFace = face;
    forward->m_depth = depth;
    float shadowDistance = 0.0f;
    {
        // A timing scope lasts as long as its block, which is why each pass has braces of its own.
        KeRenderPassTimings::RenderThreadScope timing(context, KeRenderPassTimings::PASS_SHADOWS);
        // Shadows get the scaled size because that is the size the 3D pass draws at.
        shadowDistance = RenderThreadDrawShadows(context, features, scaledWidth, scaledHeight);
    }
    forward->m_renderContext.m_fShadowDistance = shadowDistance;

    KeCoreRefPtr<KeRenderTexture> sceneColour;
    const unsigned int post = (features & k_featuresPost) != 0;
    if (post)
    {
        const unsigned int outputFormat =
            outputIsDisplay ? unsigned(KE_RENDER_TEXTURE_FORMAT_RGBA8) : output->GetFormat();
        KeRenderTextureCreationParams params;
        params.m_width = uint16_t(scaledWidth);
        params.m_height = uint16_t(scaledHeight);
        // HDR decides first, whatever the output is. Otherwise the two 16-bit formats, RGBA4444
        // and RGBA5551, are swapped for 0x236 and any other output passes its own format on, so
        // the display gives 0x220 with RGBA8.
        params.m_format = (features & k_featureHDR) ? 0x22Cu
                          : (outputFormat == KE_RENDER_TEXTURE_FORMAT_RGBA4444 ||
                             outputFormat == KE_RENDER_TEXTURE_FORMAT_RGBA5551)
                              ? 0x236u
                              : 0x220u | outputFormat;
        sceneColour = targets.RenderThreadUseTexture(context, params);
        // A borrowed texture may still hold what its last user drew, hence the colour clear forced
        // below even for a window whose own colour clear is off.
        forward->m_colour[0].m_texture = sceneColour;
        forward->m_colour[0].m_uFace = 0;
        // The window's clear colour, with alpha 0: a view without a sky shows its
        // clear colour through the combine, as it does without effects.
        forward->m_clear.m_flags |= 0xFu;
        forward->m_clear.m_alpha = 0.0f;
    }
    unsigned int width = 0, height = 0;
    // Asked only now that the colour target is settled, so the viewport is in pixels of the
    // texture the scene is drawn to. It is worked out again from the output size before the
    // combine.
    forward->GetTargetSize(width, height);
    SetViewportFrom(*forward, m_viewport, width, height);

    {
        KeRenderPassTimings::RenderThreadScope timing(context, KeRenderPassTimings::PASS_UNDERLAY);
        forward->RenderThreadRenderUnderlay(context);
    }
    {
        KeRenderPassTimings::RenderThreadScope timing(context, KeRenderPassTimings::PASS_SCENE);
        forward->RenderThreadRender3D(context, 0);
    }
    // The test is on the task and not on the shadow bit: the task outlives the frame that made it,
    // so this also runs in later frames that draw no shadows.
    if (m_shadowTask)
        m_shadowTask->RenderThreadClearShadowTargetsAndConstants(context, m_params);

    KeCoreRefPtr<KeRenderTexture> luminance;
    if (features & k_featureHDR)
    {
        // The task is made the first time HDR is on. If the allocation fails, the luminance stays
        // null for this frame and the next HDR frame tries again.
        if (!m_luminanceTask)
        {
            m_luminanceTask = KeCoreAllocator::New<KeSceneTaskSampleLuminance>();
            if (m_luminanceTask)
                m_luminanceTask->RenderThreadOnCreate(context);
        }
        if (m_luminanceTask)
        {
            KeRenderPassTimings::RenderThreadScope timing(context, KeRenderPassTimings::PASS_LUMINANCE);
            luminance = m_luminanceTask->RenderThreadProcess(context, sceneColour, m_params, m_uResetAdaptation);
        }
    }
    KeCoreRefPtr<KeRenderTexture> bloom;
    if (features & k_featureBloom)
    {
        KeCoreRefPtr<KeRenderTexture> bloomSource;
        {
            KeRenderPassTimings::RenderThreadScope timing(context, KeRenderPassTimings::PASS_BLOOM_SOURCE);
            bloomSource = forward->RenderThreadRenderBloom(context);
        }
        // Without a source there is no bloom this frame, and the task is not even made.
        if (bloomSource)
        {
            if (!m_bloomTask)
            {
                m_bloomTask = KeCoreAllocator::New<KeSceneTaskBloom>();
                if (m_bloomTask)
                {
                    // The pass is set before the creation step, in the same order
                    // RenderThreadOnCreate uses for the forward task.
                    m_bloomTask->m_renderContext.m_uPass = forward->m_renderContext.m_uPass;
                    m_bloomTask->RenderThreadOnCreate(context);
                }
            }
            if (m_bloomTask)
            {
                KeRenderPassTimings::RenderThreadScope timing(context, KeRenderPassTimings::PASS_BLOOM);
                bloom = m_bloomTask->RenderThreadProcess(context, bloomSource, sceneColour, luminance, m_params,
                                                         m_rtScene.Get());
            }
            // Bloom is the source's only reader, so it goes back to the pool at once and can be
            // lent again to the passes that follow.
            targets.RenderThreadReturnTexture(context, bloomSource);
        }
    }
    KeCoreRefPtr<KeRenderTexture> blurMask;
    // The mask has two users, motion blur and a colour toning set to use it, so either one is
    // reason enough to draw it.
    if ((features & k_featureMotionBlur) ||
        ((features & k_featureColourToning) && m_params.m_uUseMotionBlurTintMask))
    {
        KeRenderPassTimings::RenderThreadScope timing(context, KeRenderPassTimings::PASS_BLUR_MASK);
        blurMask = forward->RenderThreadRenderBlurMask(context);
    }

    // The final viewport is of the unscaled output.
    SetViewportFrom(*forward, m_viewport, outputWidth, outputHeight);
    if (post)
    {
        if (!m_toneMapTask)
        {
            m_toneMapTask = KeCoreAllocator::New<KeSceneTaskTonalMap>();
            if (m_toneMapTask)
                m_toneMapTask->RenderThreadOnCreate(context);
        }
        if (m_toneMapTask)
        {
            KeRenderPassTimings::RenderThreadScope timing(context, KeRenderPassTimings::PASS_COMBINE);
            KeSceneTaskTonalMap& toneMap = *m_toneMapTask;
            // Only colour is cleared here. Depth has to survive, because the same texture may be
            // the motion depth the combine is given and the overlay is drawn with it afterwards.
            // The alpha is the window's own again, not the 0 used for the scene target.
            toneMap.m_clear.m_flags = m_uClearColourEnabled ? 0xFu : 0u;
            toneMap.m_clear.m_red = m_clearColour.c[0];
            toneMap.m_clear.m_green = m_clearColour.c[1];
            toneMap.m_clear.m_blue = m_clearColour.c[2];
            toneMap.m_clear.m_alpha = m_clearColour.c[3];
            toneMap.m_camera = m_rtCamera;
            toneMap.m_colour[0].m_texture = output;
            toneMap.m_colour[0].m_uFace = face;
            toneMap.m_depth = depth;
            toneMap.m_viewport = forward->m_viewport;
            toneMap.RenderThreadProcess(context, sceneColour, luminance, bloom, motionDepth, blurMask, m_params);
            // The combine keeps no pooled texture past the frame it drew.
            toneMap.m_depth = nullptr;
            m_uRtCombined = 1;
        }
    }
    // The combine is the last reader of these four, so none of them can go back sooner.
    targets.RenderThreadReturnTexture(context, blurMask);
    targets.RenderThreadReturnTexture(context, bloom);
    targets.RenderThreadReturnTexture(context, sceneColour);
    targets.RenderThreadReturnTexture(context, luminance);

    // Puts the real output back in place of the scene target, so the overlay is drawn at full
    // resolution on top of the combined picture and does not go through the effects itself.
    forward->m_colour[0].m_texture = output;
    forward->m_colour[0].m_uFace = face;
    forward->m_depth = depth;
    {
        KeRenderPassTimings::RenderThreadScope timing(context, KeRenderPassTimings::PASS_OVERLAY);
        forward->RenderThreadRenderOverlay(context);
    }
    // The lists are emptied only after the overlay, because the forward passes above share the one
    // gather made at the start.
    forward->RenderThreadClearRenderables(context, 0);

    if (m_pRtCallback)
        m_pRtCallback->RenderThreadOnRenderComplete(context, *this);
    // A texture the pool did not lend (the window's own, the display's) stays.
    targets.RenderThreadReturnTexture(context, depth);
    // A reset request is used up by one frame, whether or not HDR was on in it.
    m_uResetAdaptation = 0;
    g_pRenderManager->m_toneMapWords[1] = 1;
}

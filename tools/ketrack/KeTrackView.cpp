/*
 * Draws a loaded track, a generated track node or a minimap through the engine's own scene and
 * render managers and reads the pixels back with GLES. The render calls return 0 while those
 * managers are null, so Open belongs before them. Render and RenderPreview build a temporary
 * scene, camera and window, run frames until the shaders are compiled or a frame limit is reached,
 * copy the picture and take their window out again. RenderMinimap draws no scene of its own and
 * reads the map's target texture instead.
 */
#include "tools/ketrack/KeTrackView.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderShaderManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "game/track/InternalTrackGenNode.h"
#include "game/track/Minimap.h"
#include "game/track/RacingLineNode.h"
#include "game/track/RacingLineSubject.h"
#include "game/track/StyleWeatherConeNode.h"
#include "game/track/Track.h"
#include "game/track/TrackSideObjectsNode.h"
#include "tools/ketrack/KeTrackDump.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <memory>

namespace
{
// Set by Open before the databases are opened and not cleared by Close, so it records that an open
// was tried, even one that failed.
unsigned int g_openedGl = 0;
const KeSceneNodeWindow::Colour k_SKY(0.55f, 0.7f, 0.9f, 1.0f);

// Rows: side, up, forward, position; forward along direction.
KeMatrix4 Placed(const KeVector4& direction, const KeVector4& at)
{
    KeMatrix4 m;
    m.r[2] = direction.Normalised3();
    // A direction close to vertical would make the cross product with the y axis nearly zero, so
    // +z takes over as up. Looking straight down gives side (1,0,0) and up (0,0,1): +x to the
    // right of the picture and +z to its top.
    const KeVector4 up = m.r[2].y > 0.9f || m.r[2].y < -0.9f ? KeVector4(0, 0, 1, 0) : KeVector4(0, 1, 0, 0);
    m.r[0] = up.Cross3(m.r[2]).Normalised3();
    m.r[1] = m.r[2].Cross3(m.r[0]);
    m.r[3] = at;
    return m;
}

void AddLight(KeSceneNodeScene& scene, eKeLightType type, const KeVector4& colour, float intensity,
              const KeVector4& direction)
{
    KeCoreRefPtr<KeSceneNodeDefLight> definition(KeCoreAllocator::New<KeSceneNodeDefLight>());
    KeModelResourceLight* resource = definition->GetLightResource();
    resource->SetTypeValue(type);
    resource->SetColour(colour);
    resource->SetIntensity(intensity);
    resource->SetParameters(KeVector4(1, 1, 1, 1));
    resource->UpdateAABB();
    KeCoreRefPtr<KeSceneNodeBase> light = definition->Instance(nullptr, KeCoreRefPtr<KeSceneNodeScene>(&scene));
    // Only the direction matters here, so the light sits at the origin. The static_cast is
    // unchecked and relies on a light definition instancing a transform node.
    static_cast<KeSceneNodeTransform*>(light.Get())->SetLocalTransform(Placed(direction, KeVector4(0, 0, 0, 1)));
}

void RunFrame()
{
    // A fixed step of a sixtieth of a second makes the animation depend on the number of frames
    // and not on the speed of the machine. The scene is updated before it is drawn, so a change
    // made between two calls shows in the next frame.
    g_pKeSceneManager->Update(1.0f / 60.0f);
    g_pRenderManager->StartRender();
    g_pKeSceneManager->Render();
    g_pRenderManager->EndRender();
    g_pRenderManager->Present();
    g_pRenderManager->Synchronise();
}

// A car standing on the centre line at the camera's point that would brake
// for every corner sharper than 0.3 rad, over twice the corner's angle in
// tens of metres.
class StandingSubject : public RacingLineSubject
{
public:
    // Position and segment come from the same distance, so they agree. The spline is kept by
    // reference and must outlive the subject.
    StandingSubject(const KeAITrackSplineResource& spline, float distance) : m_spline(spline)
    {
        KeMatrix4 frame;
        spline.GetTransformAtDistance(frame, distance, 0);
        m_vPosition = frame.r[3];
        m_currentSegment = spline.GetSegmentAtDistance(distance);
    }
    // The subject stands still, so the position and segment from the constructor hold for the
    // whole picture.
    void Update(float) override {}
    float GetBrakingDistanceForSegment(unsigned int segment) override
    {
        // An index past the end gives -1, which sets it apart from the 0 of a segment that needs
        // no braking.
        if (segment >= m_spline.m_uNumEntries)
            return -1.0f;
        const float angle = std::fabs(m_spline.m_pEntries[segment].m_fCornerAngle);
        // A corner of 0.5 rad gives 10 m; one of 0.3 or less gives 0.
        return angle > 0.3f ? angle * 20.0f : 0.0f;
    }

private:
    const KeAITrackSplineResource& m_spline;
};

// The camera frame: behind and above a point of the centre line looking
// along it, or high over the middle of the stage looking down.
KeMatrix4 CameraFrame(const Track& track, const KeTrackView::Camera& camera, float& outFar)
{
    const KeVector4 lo = track.m_gen.m_aabb.min;
    const KeVector4 hi = track.m_gen.m_aabb.max;
    const float span = std::fmax(hi.x - lo.x, hi.z - lo.z);
    if (camera.m_top)
    {
        // The centre is taken at the top of the bounds, so the camera height counts from the
        // highest point of the stage.
        const KeVector4 centre((lo.x + hi.x) * 0.5f, hi.y, (lo.z + hi.z) * 0.5f, 1.0f);
        // Field of view 0.8 rad: the stage fits at 0.65 x span above it.
        const float height = span * 0.7f + 50.0f;
        // The far plane reaches past the lowest point of the bounds. With a span of 1000 and 80 of
        // relief, the camera is 750 up and the far plane 930 away.
        outFar = height + (hi.y - lo.y) + 100.0f;
        return Placed(KeVector4(0, -1, 0, 0), centre + KeVector4(0, height, 0, 0));
    }
    KeMatrix4 frame;
    // The spline is used without a check; Render has refused a track without one before it calls
    // this.
    track.m_ai.m_spline->GetTransformAtDistance(frame, camera.m_fDistance, 0);
    KeVector4 forward = frame.r[2];
    // The slope is taken out so that the camera's setback stays level on hills. A forward axis
    // that was almost vertical leaves next to nothing, and +z stands in for it before the
    // normalising.
    forward.y = 0.0f;
    if (forward.LengthSquared3() < 1e-6f)
        forward = KeVector4(0, 0, 1, 0);
    forward = forward.Normalised3();
    const KeVector4 eye = frame.r[3] - forward * camera.m_fBack + KeVector4(0, camera.m_fHeight, 0, 0);
    // The view aims 30 m ahead at the height of the centre-line point, so a higher camera looks
    // down more steeply: 10 back and 4 up gives 40 forward and 4 down.
    const KeVector4 target = frame.r[3] + forward * 30.0f;
    outFar = std::fmax(span * 1.5f, 1000.0f);
    return Placed(target - eye, KeVector4(eye.x, eye.y, eye.z, 1.0f));
}
}  // namespace

unsigned int KeTrackView::Open(const char* buildDir, unsigned int width, unsigned int height, std::string& outError)
{
    g_openedGl = 1;
    return KeTrackDump::OpenDatabases(buildDir, "en", outError, width, height);
}

unsigned int KeTrackView::HasOpenedGl()
{
    return g_openedGl;
}

void KeTrackView::Close()
{
    KeTrackDump::CloseDatabases();
}

unsigned int KeTrackView::Render(Track& track, const Camera& camera, unsigned int width, unsigned int height,
                                 std::vector<uint8_t>& outRgba)
{
    // All refusals come before anything is created or added, so a return here leaves nothing to
    // undo. A track still loading is refused as well.
    if (!g_pRenderManager || !g_pKeSceneManager || track.GetLoadFailed() || !track.m_ai.m_spline.Get() ||
        track.GetLoadStage() != Track::LOAD_DONE)
        return 0;
    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    KeCoreRefPtr<KeSceneNodeCamera> cameraNode(KeCoreAllocator::New<KeSceneNodeCamera>());
    float farDistance = 1000.0f;
    cameraNode->SetLocalTransform(CameraFrame(track, camera, farDistance));
    // The overhead height in CameraFrame is chosen for this angle, so the two have to change
    // together.
    cameraNode->GetData().m_fFov = 0.8f;
    cameraNode->GetData().m_fAspect = float(width) / float(height);
    cameraNode->GetData().m_fNear = 0.5f;
    cameraNode->GetData().m_fFar = farDistance;
    scene->AddChildTail(cameraNode);
    // The track brings its stage's sun and ambient light; a stage without
    // them is lit by the tool's own.
    if (!track.m_pSunLightNode)
    {
        AddLight(*scene, eKeLightType_Directional, KeVector4(1.0f, 0.95f, 0.85f, 0.0f), 0.9f,
                 KeVector4(-0.4f, -0.75f, 0.5f, 0.0f));
        AddLight(*scene, eKeLightType_Ambient, KeVector4(0.35f, 0.4f, 0.5f, 0.0f), 1.0f, KeVector4(0, 0, 1, 0));
    }
    // The physics world may be null; the scene is what the picture needs. The matching call with
    // two nulls below takes the track out again.
    track.AddToWorld(g_pPhysicsManager ? g_pPhysicsManager->GetWorld() : nullptr, scene.Get());
    KeCoreRefPtr<RacingLineNode> line;
    KeCoreRefPtr<StyleWeatherConeNode> weather;
    std::unique_ptr<StandingSubject> subject;
    if (camera.m_overlays && !camera.m_top)
    {
        // The line gets a plain pointer to the subject, so the subject is declared outside this
        // block and lasts for the whole call.
        subject = std::make_unique<StandingSubject>(*track.m_ai.m_spline, camera.m_fDistance);
        line = KeCoreRefPtr<RacingLineNode>(KeCoreAllocator::New<RacingLineNode>());
        line->Create(track.m_ai.m_spline.Get());
        line->SetSubject(subject.get());
        line->SetType(2);
        scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(line.Get()));
        if (track.m_pStage && track.m_pStage->m_weather != StyleDatabase::WEATHER_SUN)
        {
            weather = KeCoreRefPtr<StyleWeatherConeNode>(KeCoreAllocator::New<StyleWeatherConeNode>());
            weather->Create(StyleDatabase::eWeatherType(track.m_pStage->m_weather));
            scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(weather.Get()));
        }
    }

    KeCoreRefPtr<KeSceneNodeWindow> window(KeCoreAllocator::New<KeSceneNodeWindow>());
    window->QueueRenderField(&window->m_uClearColourEnabled, 1u);
    window->QueueRenderField(&window->m_uClearDepthEnabled, 1u);
    window->OnCreate(KeSceneNodeWindowCreationParams());
    window->QueueRenderField(&window->m_clearColour, k_SKY);
    window->QueueRenderField(&window->m_viewport, KeCoreRect(0.0f, 0.0f, 1.0f, 1.0f));
    window->SetCamera(cameraNode);
    window->SetScene(scene);
    // The overlays update once per view of the window they follow.
    for (KeSceneNodeBase* overlay : {static_cast<KeSceneNodeBase*>(line.Get()),
                                     static_cast<KeSceneNodeBase*>(weather.Get())})
    {
        if (overlay)
            overlay->SetUpdateWindow(window.Get());
    }
    // The side objects' decals are refilled for the window they are bound to.
    if (track.GetSideObjects() && track.GetSideObjects()->GetDrawNode())
        track.GetSideObjects()->GetDrawNode()->BindWindow(window.Get());
    // 0xFFFFFFFF means that the start lights are left as the track has them.
    if (track.GetSideObjects() && camera.m_startLights != 0xFFFFFFFFu)
        track.GetSideObjects()->SetStartLightSequence(camera.m_startLights);
    g_pKeSceneManager->AddWindow(1, window);
    // The track is told only when the value really changes. The new value stays on the track after
    // the call.
    if (camera.m_fFlash != track.m_fFlashValue)
    {
        track.m_fFlashValue = camera.m_fFlash;
        track.OnLightingChanged();
    }
    // The track's creation task, the shader compiles (a budget per frame) and
    // the lights, which reach the render thread a frame late.
    for (unsigned int i = 0; i < 4 || (i < 400 && g_pRenderManager->GetShaderManager().GetHasPendingCompiles()); ++i)
        RunFrame();
    // The water's reflection of the stage's sky, taken again now that the
    // stage's shaders are ready.
    track.SnapshotCubemap();
    // The picture read below must come from frames drawn after the cubemap was taken again, so
    // more frames follow the snapshot.
    RunFrame();
    RunFrame();
    outRgba.assign(size_t(width) * height * 4u, 0);
    // Rows are packed without padding, as the size of outRgba assumes. GL counts rows from the
    // bottom, so the first row stored is the lowest.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, outRgba.data());
    // The window goes first, so the scene is no longer shown while it is taken apart. The track is
    // the caller's and only leaves the scene.
    g_pKeSceneManager->RemoveWindow(window.Get());
    track.AddToWorld(nullptr, nullptr);
    for (KeSceneNodeBase* overlay : {static_cast<KeSceneNodeBase*>(line.Get()),
                                     static_cast<KeSceneNodeBase*>(weather.Get())})
    {
        if (overlay)
            overlay->RemoveFromParent(1);
    }
    scene->RemoveFromParent(1);
    // The flush follows the removals and comes before the local references end at the return.
    g_pRenderManager->Flush();
    return 1;
}

unsigned int KeTrackView::RenderPreview(InternalTrackGenNode& node, unsigned int size, std::vector<uint8_t>& outRgba)
{
    if (!g_pRenderManager || !g_pKeSceneManager || !node.IsGenerated() || size == 0)
        return 0;
    // The node's creation task is queued by hand, with its flag set to match, ahead of the first
    // frame that draws the node.
    node.m_renderQueued = 1;
    g_pRenderManager->AddTaskRefPtr(&node, &InternalTrackGenNode::RenderThreadCreate);

    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    KeCoreRefPtr<KeSceneNodeCamera> cameraNode(KeCoreAllocator::New<KeSceneNodeCamera>());
    const KeVector4 lo = node.m_vPictureMin;
    const KeVector4 hi = node.m_vPictureMax;
    // Half the longer side of the bounds, so the square picture holds all of it. The camera is not
    // in perspective, and this length goes into m_fFov in place of an angle: 300 by 200 gives 150.
    // Bounds without extent use 1.
    const float half = std::fmax(hi.x - lo.x, hi.z - lo.z) * 0.5f;
    const KeVector4 centre((lo.x + hi.x) * 0.5f, 0.0f, (lo.z + hi.z) * 0.5f, 1.0f);
    // The camera hangs at y 100 looking down. With the near plane at 1 and the far plane at 1000
    // it covers heights from 99 down to -900.
    cameraNode->SetLocalTransform(Placed(KeVector4(0, -1, 0, 0), centre + KeVector4(0, 100.0f, 0, 0)));
    cameraNode->GetData().m_uPerspective = 0;
    cameraNode->GetData().m_fFov = half > 0.0f ? half : 1.0f;
    cameraNode->GetData().m_fAspect = 1.0f;
    cameraNode->GetData().m_fNear = 1.0f;
    cameraNode->GetData().m_fFar = 1000.0f;
    scene->AddChildTail(cameraNode);
    scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(&node));

    KeCoreRefPtr<KeSceneNodeWindow> window(KeCoreAllocator::New<KeSceneNodeWindow>());
    window->QueueRenderField(&window->m_uClearColourEnabled, 1u);
    window->QueueRenderField(&window->m_uClearDepthEnabled, 1u);
    window->OnCreate(KeSceneNodeWindowCreationParams());
    window->QueueRenderField(&window->m_clearColour, KeSceneNodeWindow::Colour(0.12f, 0.12f, 0.14f, 1.0f));
    window->QueueRenderField(&window->m_viewport, KeCoreRect(0.0f, 0.0f, 1.0f, 1.0f));
    window->SetCamera(cameraNode);
    window->SetScene(scene);
    g_pKeSceneManager->AddWindow(1, window);
    // At least 4 frames run, and more while shaders are still compiling. The cap of 400 ends the
    // wait if a compile never finishes.
    for (unsigned int i = 0; i < 4 || (i < 400 && g_pRenderManager->GetShaderManager().GetHasPendingCompiles()); ++i)
        RunFrame();
    // One more frame, so that the picture is drawn with the shaders that finished during the last
    // pass of the loop.
    RunFrame();
    outRgba.assign(size_t(size) * size * 4u, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(size), GLsizei(size), GL_RGBA, GL_UNSIGNED_BYTE, outRgba.data());
    g_pKeSceneManager->RemoveWindow(window.Get());
    scene->RemoveFromParent(1);
    g_pRenderManager->Flush();
    return 1;
}

namespace
{
// The texture's level 0 through a framebuffer of its own (RGBA, bottom row
// first). Render thread: the tool's render manager runs inline.
void RenderThreadReadTexture(KeRenderContext&, const KeRenderTexture& texture, unsigned int size,
                             std::vector<uint8_t>& outRgba)
{
    // Zeroed first, so an incomplete framebuffer still leaves a picture of the right size, all
    // zeros. The size should be the edge of the texture, as GL leaves pixels read from outside the
    // framebuffer undefined.
    outRgba.assign(size_t(size) * size * 4u, 0);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // The texture can hold several buffers; the current one is attached.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           texture.m_platform.m_names[texture.GetCurrentBuffer()], 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
    {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, GLsizei(size), GLsizei(size), GL_RGBA, GL_UNSIGNED_BYTE, outRgba.data());
    }
    // The default framebuffer is bound again before the temporary one is deleted; a binding from
    // before the call is not restored.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
}
}  // namespace

unsigned int KeTrackView::RenderMinimap(Minimap& map, const HUDSubject& subject, unsigned int size,
                                        std::vector<uint8_t>& outRgba)
{
    if (!g_pRenderManager || !g_pKeSceneManager || !map.GetTarget() || size == 0)
        return 0;
    // The icons go into double-buffered geometry: written anew every frame.
    for (unsigned int i = 0; i < 4 || (i < 400 && g_pRenderManager->GetShaderManager().GetHasPendingCompiles()); ++i)
    {
        // A time step of 0 redraws the map without moving its clock on, so the number of frames
        // spent waiting for shaders does not change the picture.
        map.Update(0.0f, subject, 0);
        RunFrame();
    }
    map.Update(0.0f, subject, 0);
    RunFrame();
    // The texture is read directly below, outside a frame, so the queued render work is flushed
    // first.
    g_pRenderManager->Flush();
    RenderThreadReadTexture(g_pRenderManager->GetContext(), *map.GetTarget(), size, outRgba);
    return 1;
}

/*
 * Keeps a tilted map of the road, with icons for checkpoints, finish and cars, in a render target
 * of its own. Create builds a private scene, window, camera and icon materials, queues the
 * render-thread set-up and samples the spline for the fixed marks. Each Update then rebuilds the
 * icon list, derives the camera and ends in PlaceCamera, which passes both on to the scene nodes.
 * The road ribbon is separate: NeedsRibbon compares the settings with those last built and
 * BuildRibbon makes new vertices. Ribbon and icons share the plane y = 0.
 */
#include "game/track/Minimap.h"

#include "engine/ai/KeAITrackSplineTracker.h"
#include "engine/app/KeExposedVarsManager.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeQuaternion.h"
#include "engine/render/KeRenderDebugPrimitive.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderRuntimePrimitive.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderTextureCreationParams.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "game/track/MinimapNode.h"
#include "game/track/Track.h"
#include "game/track/TrackResourceLookup.h"

#include <cmath>

// Must stay above g_minimapRegistrar: objects in one source file are constructed from top to
// bottom, and the registrar takes addresses inside this one.
Minimap::Settings Minimap::ms_settings;

namespace
{
// Registers the settings by address during static construction. The entries carry no callbacks,
// because Update and PlaceCamera read the settings afresh on each call and NeedsRibbon notices a
// changed width or track colour.
struct MinimapRegistrar
{
    MinimapRegistrar()
    {
        KeExposedVarsManager* m = KeExposedVarsManager::GetInstance();
        if (!m)
            return;
        Minimap::Settings& s = Minimap::ms_settings;
        const char* g = "Game/HUD/MiniMap/";
        m->ExposeF32(g, "Distance", &s.m_fDistance, 1.0f, 5000.0f, 5.0f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Look Ahead", &s.m_fLookAhead, 0.0f, 1000.0f, 1.0f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Angle", &s.m_fAngleDeg, 0.0f, 90.0f, 1.0f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Field Of View", &s.m_fFieldOfViewDeg, 1.0f, 90.0f, 1.0f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Near Plane", &s.m_fNearPlane, 1.0f, 100.0f, 1.0f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Far Plane", &s.m_fFarPlane, 10.0f, 10000.0f, 10.0f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Car Size", &s.m_fCarSize, 1.0f, 100.0f, 1.0f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Car Other Size", &s.m_fCarOtherSize, 1.0f, 100.0f, 1.0f, 0, nullptr, nullptr, nullptr);
        m->ExposeU32(g, "Car Top Colour", &s.m_carTopColour, 0, 0xFFFFFFFFu, 1, 0, nullptr, nullptr, nullptr);
        m->ExposeU32(g, "Car Other Colour", &s.m_carOtherColour, 0, 0xFFFFFFFFu, 1, 0, nullptr, nullptr, nullptr);
        m->ExposeU32(g, "Car Base Colour", &s.m_carBaseColour, 0, 0xFFFFFFFFu, 1, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Checkpoint Size", &s.m_fCheckpointSize, 1.0f, 100.0f, 1.0f, 0, nullptr, nullptr, nullptr);
        m->ExposeU32(g, "Checkpoint Colour", &s.m_checkpointColour, 0, 0xFFFFFFFFu, 1, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Finish Size", &s.m_fFinishSize, 1.0f, 100.0f, 1.0f, 0, nullptr, nullptr, nullptr);
        m->ExposeU32(g, "Finish Colour", &s.m_finishColour, 0, 0xFFFFFFFFu, 1, 0, nullptr, nullptr, nullptr);
        m->ExposeBool(g, "Enable", &s.m_enable, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Width", &s.m_fWidth, 1.0f, 50.0f, 0.1f, 0, nullptr, nullptr, nullptr);
        m->ExposeU32(g, "Track Colour", &s.m_trackColour, 0, 0xFFFFFFFFu, 1, 0, nullptr, nullptr, nullptr);
    }
};
const MinimapRegistrar g_minimapRegistrar;

// Drops the height and scales the rest to length 1: (3, 7, 4) has flat length 5 and gives (0.6, 0,
// 0.8). A vertical or zero vector gives zero instead of dividing by zero.
KeVector4 FlatNormalised(const KeVector4& v)
{
    const float length = std::sqrt(v.x * v.x + v.z * v.z);
    return length > 0.0f ? KeVector4(v.x / length, 0.0f, v.z / length, 0.0f) : KeVector4(0, 0, 0, 0);
}

// Length and result leave w out, so the result is a pure direction with w = 0; a zero vector stays
// zero.
KeVector4 Normalised3(const KeVector4& v)
{
    const float length = std::sqrt(v.Dot3(v));
    return length > 0.0f ? KeVector4(v.x / length, v.y / length, v.z / length, 0.0f) : KeVector4(0, 0, 0, 0);
}

}  // namespace

Minimap::Minimap()
    : m_pTrack(nullptr), m_width(0), m_height(0), m_splitCount(0), m_fStartYaw(0.0f), m_closed(0),
      m_fBuiltWidth(0.0f), m_builtColour(0), m_fCameraFov(0.0f), m_windowEnabled(0)
{
}

Minimap::~Minimap()
{
    Destroy();
}

// Also the first step of Create, so it must cope with a map that was never built or only partly
// built; hence the null checks.
void Minimap::Destroy()
{
    // An empty target also makes a RenderThreadCreate that runs afterwards return at once.
    m_target = nullptr;
    if (m_cameraNode)
        m_cameraNode->RemoveFromParent(1);
    if (m_scene)
        m_scene->RemoveFromParent(1);
    if (m_window)
    {
        // The camera is taken off the window before the window leaves the scene manager, so the
        // window no longer refers to it.
        m_window->SetCamera(KeCoreRefPtr<KeSceneNodeCamera>());
        if (g_pKeSceneManager)
            g_pKeSceneManager->RemoveWindow(m_window.Get());
    }
    m_scene = nullptr;
    m_window = nullptr;
    m_cameraNode = nullptr;
    m_node = nullptr;
    for (KeCoreRefPtr<KeRenderMaterial>& material : m_materials)
        material = nullptr;
    m_pTrack = nullptr;
    m_icons.SetCount(0);
    m_windowEnabled = 0;
}

// Gives one icon material the draw state that MinimapNode defines, plus its own texture. A null
// material, which Create leaves when the shader was not found, is skipped.
void Minimap::SetupDefaultMaterial(KeRenderContext&, KeRenderMaterial* material, const char* textureName)
{
    if (!material || material->GetPassCount() == 0)
        return;
    material->SetPassState(0, KeRenderBlendState(MinimapNode::k_STATE_WORD));
    KeRenderSamplerState sampler;
    sampler.m_packed = 0x5492;
    material->SetSamplerState(0, sampler);
    material->SetTexture(0, FindTrackResource<KeRenderTexture>(textureName));
}

// Runs as the task queued by Create; size holds width, then height. Both are narrowed to 16 bits,
// so neither may exceed 65535.
void Minimap::RenderThreadCreate(KeRenderContext& context, unsigned int* size)
{
    if (!size || !m_target)
        return;
    KeRenderTextureCreationParams params;
    params.m_width = uint16_t(size[0]);
    params.m_height = uint16_t(size[1]);
    params.m_format = k_TARGET_FORMAT;
    m_target->RenderThreadCreate(context, &params);
    // The four icon kinds share a shader and differ in texture, which is why each has its own
    // material.
    SetupDefaultMaterial(context, m_materials[MATERIAL_CAR_BASE].Get(), "minimap.texture.carbase");
    SetupDefaultMaterial(context, m_materials[MATERIAL_CAR_TOP].Get(), "minimap.texture.cartop");
    SetupDefaultMaterial(context, m_materials[MATERIAL_CHECKPOINT].Get(), "minimap.texture.checkpoint");
    SetupDefaultMaterial(context, m_materials[MATERIAL_FINISH].Get(), "minimap.texture.finish");
}

void Minimap::Create(const Track& track, unsigned int width, unsigned int height)
{
    Destroy();
    m_pTrack = &track;
    m_width = width;
    m_height = height;
    // Without a render or scene manager no nodes are made, yet the marks and start heading further
    // down are still worked out, so Update can still compute icons and camera.
    if (g_pRenderManager && g_pKeSceneManager)
    {
        m_scene = KeCoreRefPtr<KeSceneNodeScene>(KeCoreAllocator::New<KeSceneNodeScene>());
        m_window = KeCoreRefPtr<KeSceneNodeWindow>(KeCoreAllocator::New<KeSceneNodeWindow>());
        m_cameraNode = KeCoreRefPtr<KeSceneNodeCamera>(KeCoreAllocator::New<KeSceneNodeCamera>());
        m_target = KeCoreRefPtr<KeRenderTexture>(KeCoreAllocator::New<KeRenderTexture>());
    }
    if (m_scene && m_window && m_cameraNode && m_target)
    {
        m_window->SetNodeName("MinimapWindow");
        m_window->QueueRenderField(&m_window->m_uClearColourEnabled, 1u);
        m_window->QueueRenderField(&m_window->m_uClearDepthEnabled, 1u);
        m_window->QueueRenderField(&m_window->m_uClearStencilEnabled, 0u);
        m_window->OnCreate(KeSceneNodeWindowCreationParams());
        m_window->QueueRenderField(&m_window->m_viewport, KeCoreRect(0.0f, 0.0f, 1.0f, 1.0f));
        m_window->SetCamera(m_cameraNode);
        m_window->SetScene(m_scene);
        m_scene->AddChildTail(m_cameraNode);
        // No depth target of its own: the window borrows one for its frame.
        m_window->SetTargetColour(m_target);
        m_window->QueueRenderField(&m_window->m_clearColour, KeSceneNodeWindow::Colour(0.0f, 0.0f, 0.0f, 0.0f));
        m_window->ModifyNodeBaseFlags(KeSceneNodeBase::k_flagEnabled, 0);

        KeRenderShader* shader =
            g_pKeResourceManager
                ? g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderShader>("minimapshader.shader").Get()
                : nullptr;
        // Made before the task is queued, since RenderThreadCreate fills in these same slots. With
        // no shader every slot is empty.
        for (KeCoreRefPtr<KeRenderMaterial>& material : m_materials)
            material = shader ? KeCoreRefPtr<KeRenderMaterial>(KeCoreAllocator::New<KeRenderMaterial>(shader))
                              : KeCoreRefPtr<KeRenderMaterial>();
        g_pKeSceneManager->AddWindow(1, m_window);
        const unsigned int size[2] = {width, height};
        g_pRenderManager->AddTaskCopy(this, &Minimap::RenderThreadCreate, size, sizeof(size));
        // A height of 0 falls back to a square picture instead of dividing by zero; Update does
        // the same.
        m_cameraNode->GetData().m_fAspect = height ? float(width) / float(height) : 1.0f;
        m_node = KeCoreRefPtr<MinimapNode>(KeCoreAllocator::New<MinimapNode>());
        if (m_node)
        {
            m_node->Create(track);
            m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_node.Get()));
        }
    }
    // Forgets the last built ribbon: a width of 0 differs from any real setting, so NeedsRibbon
    // asks for a new one for this track.
    m_fBuiltWidth = 0.0f;
    m_builtColour = 0;
    const KeAITrackSplineResource* spline = track.m_ai.m_spline.Get();
    KeMatrix4 start;
    if (spline && spline->m_uNumEntries)
        spline->GetTransformAtDistance(start, track.m_fStartDistance, 0);
    const float startAngle = track.m_pStage ? track.m_pStage->m_fStartAngle : 0.0f;
    // The heading is in radians and the stage's angle in degrees, hence the factor pi / 180: a
    // start angle of 90 adds about 1.5708. Update uses this fixed yaw when the map does not turn
    // with the car.
    m_fStartYaw = KeQuaternion::FromMatrix(start).Heading() + startAngle * 0.017453292f;
    // Capped at 3, the number of split transforms sampled below; a track without a stage shows no
    // checkpoints.
    m_splitCount = track.m_pStage ? (track.m_pStage->m_numSplits < 3 ? track.m_pStage->m_numSplits : 3u) : 0u;
    m_closed = spline && spline->m_bClosed ? 1u : 0u;
    if (spline && spline->m_uNumEntries)
    {
        for (unsigned int i = 0; i < 3; ++i)
            spline->GetTransformAtDistance(m_splitTransforms[i], track.m_fSplitDistances[i], 0);
        spline->GetTransformAtDistance(m_finishTransform, track.m_fFinishDistance, 0);
    }
}

// Exact float comparison is right here, because m_fBuiltWidth is a plain copy of the setting and
// not a computed value.
unsigned int Minimap::NeedsRibbon() const
{
    return (ms_settings.m_fWidth != m_fBuiltWidth || ms_settings.m_trackColour != m_builtColour) ? 1u : 0u;
}

// The settings are recorded before building and the recorded values are passed on, so what
// NeedsRibbon compares is what the vertices were made from.
void Minimap::BuildRibbon(KeCoreArray<RibbonVertex>& outVertices)
{
    m_fBuiltWidth = ms_settings.m_fWidth;
    m_builtColour = ms_settings.m_trackColour;
    BuildRibbonVertices(m_pTrack, m_fBuiltWidth, m_builtColour, outVertices);
}

// Writes two vertices per kept spline point, the + side first and then the - side, so consecutive
// pairs form the cross-sections of the road. A missing or empty spline leaves the output empty.
void Minimap::BuildRibbonVertices(const Track* track, float width, unsigned int colour,
                                  KeCoreArray<RibbonVertex>& outVertices)
{
    outVertices.SetCount(0);
    const Track* m_pTrack = track;
    const KeAITrackSplineResource* spline = m_pTrack ? m_pTrack->m_ai.m_spline.Get() : nullptr;
    if (!spline || spline->m_uNumEntries == 0)
        return;
    const unsigned int n = spline->m_uNumEntries;
    // A closed road visits its first point again at the end. With n = 4, P is 5 and j runs 0, 2,
    // 4; 4 % 4 is entry 0, which joins the ring.
    const unsigned int P = spline->m_bClosed ? n + 1 : n;
    // An upper bound, as about half of the points are skipped below.
    outVertices.GrowTo(2 * P);
    const float s = m_pTrack->m_fStartDistance;
    const float f = m_pTrack->m_fFinishDistance;
    const unsigned int alphaByte = colour >> 24;
    for (unsigned int j = 0; j < P; ++j)
    {
        // Every other point is enough at map scale; the last one closes the road.
        if ((j & 1u) && j != P - 1)
            continue;
        const KeAITrackSplineResourceEntry& entry = spline->m_pEntries[j % n];
        float a = 1.0f;
        if (!spline->m_bClosed)
        {
            // Fade in along the road before the start; nothing past the finish.
            const float d = entry.m_fStartDistance;
            // With the start at 200, a point at 50 gets a = 0.25, and a full alpha byte of 255
            // becomes 63 after truncation. The test on d and s also keeps a start distance of 0
            // from being a divisor.
            if (d < s)
                a = (d > 0.0f && s > 0.0f) ? d / s : 0.0f;
            else if (d > f)
                a = 0.0f;
        }
        const unsigned char alpha = (unsigned char)(a * float(alphaByte));
        const KeVector4 centre = entry.m_mCentreLine.r[3];
        // The width is laid off to both sides, so with a unit side vector the ribbon is twice the
        // setting across.
        const KeVector4 side = entry.m_mCentreLine.r[0] * width;
        for (int sign = 1; sign >= -1; sign -= 2)
        {
            RibbonVertex v;
            v.m_afPosition[0] = centre.x + float(sign) * side.x;
            v.m_afPosition[1] = 0.0f;
            v.m_afPosition[2] = centre.z + float(sign) * side.z;
            v.m_afPosition[3] = 1.0f;
            // The packed colour has its first channel in the low byte and alpha in the top byte;
            // PlaceCamera unpacks icon colours in the same order.
            v.m_colour[0] = (unsigned char)(colour & 0xFFu);
            v.m_colour[1] = (unsigned char)((colour >> 8) & 0xFFu);
            v.m_colour[2] = (unsigned char)((colour >> 16) & 0xFFu);
            v.m_colour[3] = alpha;
            v.m_fU = sign > 0 ? 0.0f : 1.0f;
            v.m_fV = 0.5f;
            outVertices.Add(v);
        }
    }
}

void Minimap::AddIcon(const KeMatrix4& frame, float size, unsigned int colour, eMaterial material)
{
    Icon icon{frame, size, colour, material};
    // Marks sampled from the spline carry the road's height; dropping it puts them in the plane of
    // the ribbon.
    icon.m_frame.r[3].y = 0.0f;
    m_icons.Add(icon);
}

// Rebuilds the frame with a vertical up axis and flattened side and forward axes, so the icon
// follows the car's heading but does not tilt when the car pitches or rolls.
void Minimap::AddCar(const KeMatrix4& transform, float size, unsigned int colour)
{
    KeMatrix4 frame;
    frame.r[0] = FlatNormalised(transform.r[0]);
    frame.r[1] = KeVector4(0, 1, 0, 0);
    frame.r[2] = FlatNormalised(transform.r[2]);
    frame.r[3] = KeVector4(transform.r[3].x, 0.0f, transform.r[3].z, 1.0f);
    // Base before top: list order is the order in which the quads are added, and the top lies over
    // the base.
    AddIcon(frame, size, ms_settings.m_carBaseColour, MATERIAL_CAR_BASE);
    AddIcon(frame, size, colour, MATERIAL_CAR_TOP);
}

// Starts the icon list afresh and refills it from back to front, then aims the camera. The list
// and camera are computed even when the window is disabled.
void Minimap::Update(float, const HUDSubject& subject, unsigned int rotateWithCar)
{
    const Settings& s = ms_settings;
    m_windowEnabled = s.m_enable && subject.m_bMinimapOption ? 1u : 0u;
    m_icons.SetCount(0);
    // A closed road shows only the finish mark, not the checkpoints.
    if (!m_closed)
        for (unsigned int i = 0; i < m_splitCount; ++i)
            AddIcon(m_splitTransforms[i], s.m_fCheckpointSize, s.m_checkpointColour, MATERIAL_CHECKPOINT);
    AddIcon(m_finishTransform, s.m_fFinishSize, s.m_finishColour, MATERIAL_FINISH);
    for (unsigned int i = 0; i < subject.m_otherCarTransforms.GetCount(); ++i)
        AddCar(subject.m_otherCarTransforms[i], s.m_fCarOtherSize,
               i < subject.m_otherCarColours.GetCount() ? subject.m_otherCarColours[i] : s.m_carOtherColour);
    if (subject.m_bGhostVisible)
        AddCar(subject.m_ghostTransform, s.m_fCarOtherSize, subject.m_ghostColour);
    // The player last: on top of every other icon.
    AddCar(subject.m_transform, s.m_fCarSize, s.m_carTopColour);

    const KeVector4 forward = subject.m_transform.r[2];
    // Yaw 0 looks along +z, matching the sine and cosine in D below: a forward of (1, 0, 0) gives
    // pi / 2 and D = (1, 0, 0).
    const float yaw = rotateWithCar ? std::atan2(forward.x, forward.z) : m_fStartYaw;
    const KeVector4 up(0, 1, 0, 0);
    const KeVector4 D(std::sin(yaw), 0.0f, std::cos(yaw), 0.0f);
    const KeVector4 R = Normalised3(up.Cross3(D));
    // D turned down by Angle about R: 90 degrees looks straight down.
    const float angle = s.m_fAngleDeg * 0.017453292f;
    const KeVector4 V = Normalised3(D * std::cos(angle) + R.Cross3(D) * std::sin(angle));
    KeVector4 target;
    KeMatrix4 ahead;
    // With a fixed heading the camera aims at a point on the centre line ahead, so it follows the
    // bends. The value 0xFFFFFFFF marks a failed lookup; then, as when turning with the car, the
    // aim is straight ahead of the car.
    if (!rotateWithCar && subject.m_pSplineTracker &&
        subject.m_pSplineTracker->GetCentralPositionDownTrack(ahead, s.m_fLookAhead, 0.0f) != 0xFFFFFFFFu)
        target = ahead.r[3];
    else
        target = KeVector4(subject.m_transform.r[3].x, 0.0f, subject.m_transform.r[3].z, 1.0f) +
                 forward * s.m_fLookAhead;
    m_camera.r[0] = R;
    // At an angle of 90 V points straight down and this axis becomes D, so the heading is at the
    // top of the picture.
    m_camera.r[1] = V.Cross3(R);
    m_camera.r[2] = V;
    // Backs away from the target along the view: looking straight down with a distance of 500, the
    // camera sits 500 above it.
    m_camera.r[3] = target - V * s.m_fDistance;
    m_camera.r[3].w = 1.0f;
    const float aspect = m_height ? float(m_width) / float(m_height) : 1.0f;
    const float f = s.m_fFieldOfViewDeg * 0.017453292f;
    // Converts the angle setting by the aspect ratio: 30 degrees at aspect 2 gives atan(0.577 /
    // 2), about 16.1 degrees, and at aspect 1 it is unchanged. At the setting's limit of 90,
    // rounding can push f just past a right angle, where tan is negative; fabs keeps the result
    // positive.
    m_fCameraFov = std::fabs(std::atan(std::tan(f) / aspect));
    PlaceCamera();
}

void Minimap::PlaceCamera()
{
    // The first argument holds the flags to set and the second those to clear, so exactly one of
    // them carries the enabled bit.
    if (m_window)
        m_window->ModifyNodeBaseFlags(m_windowEnabled ? KeSceneNodeBase::k_flagEnabled : 0u,
                                      m_windowEnabled ? 0u : KeSceneNodeBase::k_flagEnabled);
    // Null when Create made no node; the icons are then kept in m_icons but not drawn.
    KeRenderRuntimePrimitive* geometry = m_node ? m_node->GetIconGeometry() : nullptr;
    if (geometry)
    {
        for (const Icon& icon : m_icons)
        {
            const unsigned int c = icon.m_colour;
            const KeRenderDebugPrimitive::Colour colour((unsigned char)(c & 0xFFu), (unsigned char)((c >> 8) & 0xFFu),
                                                        (unsigned char)((c >> 16) & 0xFFu),
                                                        (unsigned char)((c >> 24) & 0xFFu));
            KeRenderDebugPrimitive::Quad(geometry, icon.m_frame, icon.m_fSize, icon.m_fSize, colour,
                                         m_materials[icon.m_material], nullptr, 0);
        }
    }
    if (!m_cameraNode)
        return;
    KeSceneNodeCamera::Data& data = m_cameraNode->GetData();
    data.m_fFov = m_fCameraFov;
    data.m_fNear = ms_settings.m_fNearPlane;
    data.m_fFar = ms_settings.m_fFarPlane;
    // Set only when the renderer reports a non-zero orientation for render textures, and not
    // cleared here; Create starts with a new camera node.
    if (g_pRenderManager && g_pRenderManager->m_renderTextureOrientation)
        data.m_uInvertY = 1;
    m_cameraNode->SetLocalTransform(m_camera);
}

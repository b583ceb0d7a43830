/*
 * Builds a small yard from a table of models and a table of lights, renders it through a scene
 * window for a few frames and writes the last one as a picture. The session must be open and both
 * packs loaded before the yard is drawn, because the models are looked up by name in the resource
 * database. The drawing step also takes its window and scene down again, so only the pixels are
 * left when the session closes.
 */
#include "tools/kescene/KesceneLights.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "tools/kescene/KescenePng.h"
#include "tools/kescene/KesceneSession.h"

#include <cstdio>
#include <vector>

namespace
{
constexpr unsigned int k_width = 1280;
constexpr unsigned int k_height = 720;

// One row of the yard: the resource name to look up, the position, the turn about the y axis in
// degrees and the scale along the model's own axes.
struct Placement
{
    const char* m_model;
    KeVector4 m_at;
    float m_yawDeg;
    KeVector4 m_scale;
};

// In front of the camera, which looks down +z from 1.5 m up.
// The unit cube stretched into a 16 m x 16 m ground slab.
const Placement k_yard[] = {
    {"models.model.cube", {0, -0.1f, 12, 1}, 0, {16, 0.2f, 16, 1}},
    {"models.model.carbody", {0, 0.35f, 9, 1}, 30, {1, 1, 1, 1}},
    {"models.model.wheel", {-0.8f, 0.33f, 8.2f, 1}, 0, {1, 1, 1, 1}},
    {"models.model.wheel", {0.8f, 0.33f, 8.2f, 1}, 0, {1, 1, 1, 1}},
    {"models.model.wheel", {-0.8f, 0.33f, 9.8f, 1}, 0, {1, 1, 1, 1}},
    {"models.model.wheel", {0.8f, 0.33f, 9.8f, 1}, 0, {1, 1, 1, 1}},
    {"models.model.cones", {2.5f, 0, 7, 1}, 0, {1, 1, 1, 1}},
    {"models.model.signpost", {3.5f, 0, 11, 1}, 0, {1, 1, 1, 1}},
    {"models.model.signpost", {-3.5f, 0, 11, 1}, 180, {1, 1, 1, 1}},
};

// The direction need not have unit length, since Placed normalises it. It becomes the z axis of
// the light's node, so (0, 0, 1) leaves the node unturned.
struct LightPlacement
{
    eKeLightType m_type;
    KeVector4 m_colour;
    float m_intensity;
    KeVector4 m_parameters;
    KeVector4 m_direction;
    KeVector4 m_at;
};

const LightPlacement k_lights[] = {
    {eKeLightType_Directional, {1, 0.92f, 0.75f, 0}, 0.8f, {1, 1, 1, 1}, {-0.4f, -0.7f, 0.6f, 0}, {0, 0, 0, 1}},
    {eKeLightType_Ambient, {0.25f, 0.3f, 0.45f, 0}, 1.0f, {1, 1, 1, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}},
    {eKeLightType_Point, {1, 0.45f, 0.1f, 0}, 1.5f, {2, 0.5f, -2, 1}, {0, 0, 1, 0}, {3.5f, 2.6f, 10.2f, 1}},
    {eKeLightType_Spot, {0.2f, 1, 0.3f, 0}, 1.5f, {5, 0.5f, 0.9f, 10}, {0.3f, -1, 0, 0}, {-3.5f, 3, 7, 1}},
};

// Builds a transform with the unit direction as its z row, x and y rows at right angles to it, and
// the position in row 3. World y is the up hint unless the direction lies within about 26 degrees
// of it, where the cross product would shrink towards zero and x takes over. The spot's (0.3, -1,
// 0) has a unit y of about -0.96 and uses x; the sun's is about -0.70 and keeps y.
KeMatrix4 Placed(const KeVector4& direction, const KeVector4& at)
{
    KeMatrix4 m;
    m.r[2] = direction.Normalised3();
    const KeVector4 up = m.r[2].y > 0.9f || m.r[2].y < -0.9f ? KeVector4(1, 0, 0, 0) : KeVector4(0, 1, 0, 0);
    m.r[0] = up.Cross3(m.r[2]).Normalised3();
    m.r[1] = m.r[2].Cross3(m.r[0]);
    m.r[3] = at;
    return m;
}

std::vector<uint8_t> DrawYard(const KesceneSession& session)
{
    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
    // The view axis drops 0.12 m per metre: from 1.5 m it is down to 0.06 m at z 12, the middle of
    // the ground slab.
    camera->SetLocalTransform(Placed({0, -0.12f, 1, 0}, {0, 1.5f, 0, 1}));
    scene->AddChildTail(camera);
    KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
    for (const Placement& p : k_yard)
    {
        KeModelResourceModel* model = database.FindResourceByName<KeModelResourceModel>(p.m_model).Get();
        // A missing model only leaves a gap in the picture; the other rows are still drawn and the
        // exit code does not change.
        if (!model)
        {
            std::fprintf(stderr, "kescene: the models pack holds no %s\n", p.m_model);
            continue;
        }
        KeCoreRefPtr<KesceneModelNode> node(KeCoreAllocator::New<KesceneModelNode>(model));
        // The factor is pi / 180. Scaling the rows of the rotation stretches the model along its
        // own axes, before the turn, so a turned model is not sheared. The position row is set
        // separately and stays unscaled.
        KeMatrix4 place = KeMatrix4::RotationY(p.m_yawDeg * 0.017453292f);
        place.r[0] = place.r[0] * p.m_scale.x;
        place.r[1] = place.r[1] * p.m_scale.y;
        place.r[2] = place.r[2] * p.m_scale.z;
        place.r[3] = p.m_at;
        node->SetLocalTransform(place);
        scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(node.Get()));
    }
    for (const LightPlacement& l : k_lights)
    {
        KeCoreRefPtr<KeSceneNodeDefLight> definition(KeCoreAllocator::New<KeSceneNodeDefLight>());
        KeModelResourceLight* resource = definition->GetLightResource();
        resource->SetTypeValue(l.m_type);
        resource->SetColour(l.m_colour);
        resource->SetIntensity(l.m_intensity);
        resource->SetParameters(l.m_parameters);
        resource->UpdateAABB();
        // The cast is unchecked: it holds only as long as a light definition's instance derives
        // from KeSceneNodeTransform.
        KeCoreRefPtr<KeSceneNodeBase> light = definition->Instance(nullptr, scene);
        static_cast<KeSceneNodeTransform*>(light.Get())->SetLocalTransform(Placed(l.m_direction, l.m_at));
    }
    KeCoreRefPtr<KeSceneNodeWindow> window(KeCoreAllocator::New<KeSceneNodeWindow>());
    window->QueueRenderField(&window->m_uClearColourEnabled, 1u);
    window->QueueRenderField(&window->m_uClearDepthEnabled, 1u);
    window->OnCreate(KeSceneNodeWindowCreationParams());
    // The yard has no sky model, so this colour is the backdrop wherever no model covers the view.
    window->QueueRenderField(&window->m_clearColour, KeSceneNodeWindow::Colour(0.45f, 0.55f, 0.7f, 1.0f));
    window->QueueRenderField(&window->m_viewport, KeCoreRect(0.0f, 0.0f, 1.0f, 1.0f));
    window->SetCamera(camera);
    window->SetScene(scene);
    g_pKeSceneManager->AddWindow(1, window);
    // Shaders compile at the hand-shakes; lights reach the render thread a frame late.
    for (unsigned int i = 0; i < 8; ++i)
        KesceneSession::RunFrame();
    std::vector<uint8_t> frame = session.RenderThreadReadFrame();
    // The flush runs while the local references still hold the window, camera and scene; they are
    // dropped when the function returns.
    g_pKeSceneManager->RemoveWindow(window.Get());
    scene->RemoveFromParent(1);
    g_pRenderManager->Flush();
    return frame;
}
} // namespace

int KesceneLights(const std::string& outPath, const std::string& buildDir)
{
    KesceneSession session;
    KesceneSession::Params params;
    params.m_width = k_width;
    params.m_height = k_height;
    params.m_dataDir = buildDir;
    if (!session.Open(params))
        return 1;
    // An early return here leaves the session open; its destructor then unloads the packs that
    // were asked for and closes the managers.
    if (!session.LoadPacks({"data/shaders/shaders.res", "data/models/models.res"}))
        return 1;
    const std::vector<uint8_t> frame = DrawYard(session);
    session.Close();
    std::string error;
    if (!KescenePngWriteBottomUp(outPath, frame, k_width, k_height, error))
    {
        std::fprintf(stderr, "kescene: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

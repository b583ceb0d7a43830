#include "tools/kescene/KesceneLights.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeModelResourceModelInstance.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/linux/KeFileManager_Platform.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "engine/scene/KeSceneTaskForward.h"
#include "tools/kescene/KescenePng.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <vector>

namespace
{
constexpr unsigned int k_width = 1280;
constexpr unsigned int k_height = 720;
const char* const k_packs[] = {"data/shaders/shaders.res", "data/models/models.res"};

// Draws one model instance in the opaque lists with the pass its lights ask for
// (model entities take this over once they exist).
class ModelNode : public KeSceneNodeRenderable
{
public:
    explicit ModelNode(KeModelResourceModel* model)
        : m_instance(KeCoreAllocator::New<KeModelResourceModelInstance>(model))
    {
    }
    void RenderThreadGatherRenderables(KeRenderContext&, const KeSceneNodeRenderContext& rc) const override
    {
        rc.AddToListsWithAllBits(KeSceneTaskForward::k_maskOpaque, KeSceneSortKey{0, 0.0f}, 0, this);
    }
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& rc, unsigned int) const override
    {
        KeModelResourceModel* model = m_instance->GetModel();
        for (unsigned int s = 0; model && s < model->GetSegmentCount(); ++s)
            m_instance->RenderThreadRenderSegment(context, &m_renderWorld, 1, s, rc.GetShaderPass(-1.0f));
    }

private:
    KeCoreRefPtr<KeModelResourceModelInstance> m_instance;
};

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

unsigned int LoadPacks()
{
    for (const char* pack : k_packs)
        g_pKeResourceManager->LoadResource(pack);
    for (const char* pack : k_packs)
    {
        // Loads finish on the file thread; the database registers on update.
        while (g_pKeResourceManager->IsLoading(pack))
        {
            g_pKeResourceManager->Update();
            g_pRenderManager->Synchronise();
        }
        if (g_pKeResourceManager->IsFailed(pack))
        {
            std::fprintf(stderr, "kescene: could not load %s: %s\n", pack, g_pKeResourceManager->GetLoadError(pack));
            return 0;
        }
    }
    g_pRenderManager->Synchronise();
    return 1;
}

void RunFrame()
{
    g_pKeSceneManager->Update(1.0f / 60.0f);
    g_pRenderManager->StartRender();
    g_pKeSceneManager->Render();
    g_pRenderManager->EndRender();
    g_pRenderManager->Present();
    g_pRenderManager->Synchronise();
}

// The picture as it stands after the last frame, bottom row first.
std::vector<uint8_t> RenderThreadReadFrame()
{
    std::vector<uint8_t> rgba(size_t(k_width) * k_height * 4u);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, k_width, k_height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

std::vector<uint8_t> DrawYard()
{
    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
    camera->SetLocalTransform(Placed({0, -0.12f, 1, 0}, {0, 1.5f, 0, 1}));
    scene->AddChildTail(camera);
    KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
    for (const Placement& p : k_yard)
    {
        KeModelResourceModel* model = database.FindResourceByName<KeModelResourceModel>(p.m_model).Get();
        if (!model)
        {
            std::fprintf(stderr, "kescene: the models pack holds no %s\n", p.m_model);
            continue;
        }
        KeCoreRefPtr<ModelNode> node(KeCoreAllocator::New<ModelNode>(model));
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
        KeCoreRefPtr<KeSceneNodeBase> light = definition->Instance(nullptr, scene);
        static_cast<KeSceneNodeTransform*>(light.Get())->SetLocalTransform(Placed(l.m_direction, l.m_at));
    }
    KeCoreRefPtr<KeSceneNodeWindow> window(KeCoreAllocator::New<KeSceneNodeWindow>());
    window->QueueRenderField(&window->m_uClearColourEnabled, 1u);
    window->QueueRenderField(&window->m_uClearDepthEnabled, 1u);
    window->OnCreate(KeSceneNodeWindowCreationParams());
    window->QueueRenderField(&window->m_clearColour, KeSceneNodeWindow::Colour(0.45f, 0.55f, 0.7f, 1.0f));
    window->QueueRenderField(&window->m_viewport, KeCoreRect(0.0f, 0.0f, 1.0f, 1.0f));
    window->SetCamera(camera);
    window->SetScene(scene);
    g_pKeSceneManager->AddWindow(1, window);
    // Shaders compile at the hand-shakes; lights reach the render thread a frame late.
    for (unsigned int i = 0; i < 8; ++i)
        RunFrame();
    std::vector<uint8_t> frame = RenderThreadReadFrame();
    g_pKeSceneManager->RemoveWindow(window.Get());
    scene->RemoveFromParent(1);
    g_pRenderManager->Flush();
    return frame;
}
} // namespace

int KesceneLights(const std::string& outPath, const std::string& buildDir)
{
    KeFileManager::Open(KeFileManagerParams());
    g_pFileManager->GetPlatform().SetBundlePath(buildDir.c_str());
    KeResourceManager::Open(KeResourceManagerParams());
    KeRenderManagerInitParams init;
    init.m_threaded = 0;
    KeRenderDisplayParams display;
    display.m_width = k_width;
    display.m_height = k_height;
    if (!KeRenderManager::Open(init, display))
    {
        std::fprintf(stderr, "kescene: no GL ES device (headless runs need SDL_VIDEODRIVER=offscreen)\n");
        KeResourceManager::Close();
        KeFileManager::Close();
        return 1;
    }
    KeModelManager::Open();
    KeSceneManager::Open();
    std::vector<uint8_t> frame;
    const unsigned int loaded = LoadPacks();
    if (loaded)
        frame = DrawYard();
    KeSceneManager::Close();
    for (const char* pack : k_packs)
        g_pKeResourceManager->UnloadResource(pack);
    // The manager unregisters on its update; the unregistration tasks free the
    // GPU copies at the hand-shakes.
    g_pKeResourceManager->Update();
    g_pRenderManager->Flush();
    KeModelManager::Close();
    KeRenderManager::Close();
    KeResourceManager::Close();
    KeFileManager::Close();
    if (!loaded)
        return 1;
    std::string error;
    if (!KescenePngWriteBottomUp(outPath, frame, k_width, k_height, error))
    {
        std::fprintf(stderr, "kescene: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

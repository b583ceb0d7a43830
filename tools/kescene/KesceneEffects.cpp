#include "tools/kescene/KesceneEffects.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeModelResourceModelInstance.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderShader.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/linux/KeFileManager_Platform.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeBillBoardData.h"
#include "engine/scene/KeSceneNodeBillBoardRenderable.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeSkyDome.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "engine/scene/KeSceneTaskForward.h"
#include "tools/kescene/KescenePng.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr unsigned int k_width = 1280;
constexpr unsigned int k_height = 720;
const char* const k_packs[] = {"data/shaders/shaders.res", "data/models/models.res", "data/effects/effects.res"};

// One model instance in the opaque lists, lit.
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

template <class T>
T* Find(const char* name)
{
    T* found = g_pKeResourceManager->GetDatabase().FindResourceByName<T>(name).Get();
    if (!found)
        std::fprintf(stderr, "kescene: the packs hold no %s\n", name);
    return found;
}

unsigned int LoadPacks()
{
    for (const char* pack : k_packs)
        g_pKeResourceManager->LoadResource(pack);
    for (const char* pack : k_packs)
    {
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

std::vector<uint8_t> RenderThreadReadFrame()
{
    std::vector<uint8_t> rgba(size_t(k_width) * k_height * 4u);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, k_width, k_height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

void AddModel(KeSceneNodeScene& scene, const char* name, const KeVector4& at, const KeVector4& scale)
{
    KeModelResourceModel* model = Find<KeModelResourceModel>(name);
    if (!model)
        return;
    KeCoreRefPtr<ModelNode> node(KeCoreAllocator::New<ModelNode>(model));
    KeMatrix4 place = KeMatrix4Identity;
    place.r[0] = place.r[0] * scale.x;
    place.r[1] = place.r[1] * scale.y;
    place.r[2] = place.r[2] * scale.z;
    place.r[3] = at;
    node->SetLocalTransform(place);
    scene.AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(node.Get()));
}

void AddLights(KeSceneNodeScene& scene)
{
    struct Light
    {
        eKeLightType m_type;
        KeVector4 m_colour;
        float m_intensity;
        KeVector4 m_direction;
    };
    const Light lights[] = {
        {eKeLightType_Directional, {1, 0.93f, 0.8f, 0}, 0.45f, {-0.3f, -0.8f, 0.5f, 0}},
        {eKeLightType_Ambient, {0.3f, 0.32f, 0.36f, 0}, 1.0f, {0, 0, 1, 0}},
    };
    for (const Light& l : lights)
    {
        KeCoreRefPtr<KeSceneNodeDefLight> definition(KeCoreAllocator::New<KeSceneNodeDefLight>());
        KeModelResourceLight* resource = definition->GetLightResource();
        resource->SetTypeValue(l.m_type);
        resource->SetColour(l.m_colour);
        resource->SetIntensity(l.m_intensity);
        resource->SetParameters({1, 1, 1, 1});
        resource->UpdateAABB();
        KeCoreRefPtr<KeSceneNodeBase> light = definition->Instance(nullptr, &scene);
        static_cast<KeSceneNodeTransform*>(light.Get())->SetLocalTransform(Placed(l.m_direction, {0, 0, 0, 1}));
    }
}

// Trees scattered either side of a straight road along +z, with red-and-white
// markers on both verges every 8 m; both fade out towards their cull distances.
KeCoreRefPtr<KeSceneNodeBillBoardRenderable> AddRoadside(KeSceneNodeScene& scene, KeSceneNodeWindow& window)
{
    KeRenderShader* shader = Find<KeRenderShader>("shaderbillboard.shader");
    KeRenderTexture* tree = Find<KeRenderTexture>("effects.texture.tree");
    KeRenderTexture* marker = Find<KeRenderTexture>("effects.texture.marker");
    // Lit drawables pick their pass by light count (up to the shadow-map pass 34),
    // so every pass runs the billboard shader.
    KeRenderShader* passes[35];
    for (KeRenderShader*& pass : passes)
        pass = shader;
    KeCoreRefPtr<KeRenderMaterial> material(KeCoreAllocator::New<KeRenderMaterial>(passes, 35u));
    KeCoreRefPtr<KeSceneNodeBillBoardData> data(KeCoreAllocator::New<KeSceneNodeBillBoardData>(material.Get()));
    data->SeedRandom(5489);
    KeCoreRandom random;
    random.init_genrand(1234);
    const KeCoreColourU8T<0, 1, 2, 3> white(255, 255, 255, 255);
    for (unsigned int i = 0; i < 400; ++i)
    {
        const float side = (i & 1u) ? 1.0f : -1.0f;
        const float x = side * (9.0f + random.genrand_range(0.0f, 40.0f));
        const float z = random.genrand_range(-10.0f, 170.0f);
        const float height = random.genrand_range(3.0f, 6.0f);
        data->Add(tree, {x, height, z, 1}, height * 0.45f, height, 0.15f, 0.3f, white, 400, 130.0f, 45.0f, 80);
    }
    for (unsigned int i = 0; i < 100; ++i)
    {
        const float side = (i & 1u) ? 1.0f : -1.0f;
        data->Add(marker, {side * 5.5f, 0.5f, float(i / 2) * 8.0f, 1}, 0.12f, 0.5f, 0.0f, 0.0f, white, 100, 90.0f, 30.0f,
                  80);
    }
    scene.AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(data.Get()));
    KeCoreRefPtr<KeSceneNodeBillBoardRenderable> renderer(KeCoreAllocator::New<KeSceneNodeBillBoardRenderable>());
    renderer->AddBillBoardData(data);
    renderer->SetUpdateWindow(&window);
    scene.AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(renderer.Get()));
    return renderer;
}

std::vector<uint8_t> DrawEffects(unsigned int frames)
{
    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
    camera->GetData().m_fFar = 2000.0f;
    camera->SetLocalTransform(Placed({0.05f, -0.07f, 1, 0}, {-1.0f, 2.2f, -12.0f, 1}));
    scene->AddChildTail(camera);
    AddLights(*scene);
    // The ground: the unit cube stretched into a 400 m square slab.
    AddModel(*scene, "models.model.cube", {0, -0.1f, 100, 1}, {400, 0.2f, 400, 1});

    KeCoreRefPtr<KeSceneNodeSkyDome> sky(KeCoreAllocator::New<KeSceneNodeSkyDome>());
    sky->Create();
    sky->SetTexture(Find<KeRenderTexture>("effects.texture.sky"));
    sky->SetParams(0.0f, 10.0f, 1.0f);
    scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(sky.Get()));

    KeCoreRefPtr<KeSceneNodeWindow> window(KeCoreAllocator::New<KeSceneNodeWindow>());
    window->QueueRenderField(&window->m_uClearColourEnabled, 1u);
    window->QueueRenderField(&window->m_uClearDepthEnabled, 1u);
    window->OnCreate(KeSceneNodeWindowCreationParams());
    // Magenta shows wherever nothing was drawn.
    window->QueueRenderField(&window->m_clearColour, KeSceneNodeWindow::Colour(1.0f, 0.0f, 1.0f, 1.0f));
    window->QueueRenderField(&window->m_viewport, KeCoreRect(0.0f, 0.0f, 1.0f, 1.0f));
    window->SetCamera(camera);
    window->SetScene(scene);
    KeCoreRefPtr<KeSceneNodeBillBoardRenderable> roadside = AddRoadside(*scene, *window);
    g_pKeSceneManager->AddWindow(1, window);
    for (unsigned int i = 0; i < frames; ++i)
        RunFrame();
    std::vector<uint8_t> frame = RenderThreadReadFrame();
    g_pKeSceneManager->RemoveWindow(window.Get());
    scene->RemoveFromParent(1);
    g_pRenderManager->Flush();
    return frame;
}
} // namespace

int KesceneEffects(const std::string& outPath, const std::string& buildDir, unsigned int frames)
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
        frame = DrawEffects(frames ? frames : 1);
    KeSceneManager::Close();
    for (const char* pack : k_packs)
        g_pKeResourceManager->UnloadResource(pack);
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

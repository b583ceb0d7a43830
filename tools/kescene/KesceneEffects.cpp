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
#include "engine/collision/KeCollisionMeshBuilder.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeBlobShadow.h"
#include "engine/scene/KeSceneNodeBillBoardData.h"
#include "engine/scene/KeSceneNodeBillBoardRenderable.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeSkidMarks.h"
#include "engine/scene/KeSceneNodeSkyDome.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "engine/scene/KeSceneTaskForward.h"
#include "tools/kescene/KescenePng.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdio>
#include <memory>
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

KeCoreRefPtr<ModelNode> AddModel(KeSceneNodeScene& scene, const char* name, const KeVector4& at,
                                 const KeVector4& scale)
{
    KeModelResourceModel* model = Find<KeModelResourceModel>(name);
    if (!model)
        return nullptr;
    KeCoreRefPtr<ModelNode> node(KeCoreAllocator::New<ModelNode>(model));
    KeMatrix4 place = KeMatrix4Identity;
    place.r[0] = place.r[0] * scale.x;
    place.r[1] = place.r[1] * scale.y;
    place.r[2] = place.r[2] * scale.z;
    place.r[3] = at;
    node->SetLocalTransform(place);
    scene.AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(node.Get()));
    return node;
}

// A material whose every pass (lit drawables pick one by light count, up to the
// shadow-map pass 34) runs the shader.
KeCoreRefPtr<KeRenderMaterial> EveryPassMaterial(const char* shaderName)
{
    KeRenderShader* shader = Find<KeRenderShader>(shaderName);
    KeRenderShader* passes[35];
    for (KeRenderShader*& pass : passes)
        pass = shader;
    return KeCoreRefPtr<KeRenderMaterial>(KeCoreAllocator::New<KeRenderMaterial>(passes, 35u));
}

// The collision ground the blob shadow is laid on: the slab's top as two
// triangles of category 1, collision type 2.
class CollisionGround
{
public:
    CollisionGround()
    {
        const KeVector4 corners[4] = {{-200, 0, -100, 1}, {-200, 0, 300, 1}, {200, 0, 300, 1}, {200, 0, -100, 1}};
        KeCollisionMeshBuilder::Tri tris[2] = {};
        const uint32_t order[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (unsigned int t = 0; t < 2; ++t)
            for (unsigned int j = 0; j < 3; ++j)
                tris[t].m_v[j] = order[t][j];
        KeCollisionMeshBuilder::Surface surface;
        surface.m_flags = 1;
        KeCollisionMeshBuilder builder;
        m_mesh = std::make_unique<KeCollisionResourceMesh>();
        if (!builder.Create(corners, 4, nullptr, 0, tris, 2, &surface, 1, 100.0f, 100.0f, 100.0f) ||
            !m_mesh->Create(builder))
            return;
        m_object.SetFlags(KeCollisionObjectBase::FLAG_ENABLED | KeCollisionObjectBase::FLAG_STATIC);
        m_object.SetShape(KeCollisionShapeMesh::Create(m_mesh.get()));
        // Ground is of the type the vehicles' shadow queries look for.
        if (m_object.GetShape())
            m_object.GetShape()->SetAllShapesCollisionType(2);
        m_world.Add(&m_object);
    }
    ~CollisionGround() { m_world.Remove(&m_object); }
    KeCollisionWorld& GetWorld() { return m_world; }

private:
    std::unique_ptr<KeCollisionResourceMesh> m_mesh;
    KeCollisionObject m_object;
    KeCollisionWorld m_world;
};

// The box car drives a circle that crosses the road (tarmac, |x| < 4 m) and the
// gravel beside it, laying a strip behind each wheel on the surface under it.
class CircleCar
{
public:
    static constexpr unsigned int k_tarmac = 1;
    static constexpr unsigned int k_gravel = 2;
    static constexpr float k_radius = 7.0f;
    static constexpr float k_speed = 0.9f; // radians per second

    CircleCar(KeSceneNodeScene& scene, KeSceneNodeWindow& window, KeCollisionWorld& world)
    {
        // The soft shadow under the body, sized as the vehicles size theirs.
        m_shadows = KeCoreAllocator::New<KeSceneNodeBlobShadow>();
        KeSceneNodeBlobShadow::Params params;
        params.m_pTexture = Find<KeRenderTexture>("effects.texture.blob");
        params.m_uBufferSize = 400;
        params.m_centre = {0, 0, 0, 0};
        params.m_halfExtent = {0.9f * 1.25f, 0.35f, 1.6f * 1.15f, 0};
        params.m_uCollisionType = 0x10000000u;
        params.m_uCollisionFlags = 2;
        params.m_uCategoryMask = 1;
        m_pShadow = m_shadows->CreateShadow(params);
        if (m_pShadow)
            m_pShadow->AddToWorld(&world);
        m_shadows->SetUpdateWindow(&window);
        scene.AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_shadows.Get()));

        m_body = AddModel(scene, "models.model.carbody", {0, 0.35f, 0, 1}, {1, 1, 1, 1});
        m_skids = KeCoreAllocator::New<KeSceneNodeSkidMarks>();
        KeCoreRefPtr<KeRenderMaterial> material = EveryPassMaterial("shaderskidmark.shader");
        m_skids->CreateBuffer(k_tarmac, Find<KeRenderTexture>("effects.texture.skidtarmac"), material.Get(), 0);
        m_skids->CreateBuffer(k_gravel, Find<KeRenderTexture>("effects.texture.skidgravel"), material.Get(), 0);
        m_pMarks = m_skids->CreateSkidMarks(4, 150);
        scene.AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_skids.Get()));
    }
    // The ground's world goes before the scene lets go of the shadow node.
    ~CircleCar()
    {
        if (m_pShadow)
            m_pShadow->AddToWorld(nullptr);
    }
    // Places the car at time t and feeds its wheels.
    void Step(float t)
    {
        const float angle = t * k_speed;
        const KeVector4 centre(2.0f, 0.0f, 14.0f, 1.0f);
        const KeVector4 at(centre.x + k_radius * std::cos(angle), 0.35f, centre.z + k_radius * std::sin(angle), 1.0f);
        // Driving anticlockwise seen from above: forward is the tangent.
        const KeVector4 forward(-std::sin(angle), 0.0f, std::cos(angle), 0.0f);
        KeMatrix4 place = Placed(forward, at);
        if (m_body)
            m_body->SetLocalTransform(place);
        if (m_pShadow)
        {
            m_pShadow->m_worldTransform = place;
            m_pShadow->m_uNeedsUpdate = 1;
        }
        if (!m_pMarks)
            return;
        const KeVector4 side = place.r[0];
        const float offsets[4][2] = {{-0.8f, -0.8f}, {0.8f, -0.8f}, {-0.8f, 0.8f}, {0.8f, 0.8f}};
        for (unsigned int w = 0; w < 4; ++w)
        {
            const KeVector4 wheel(at.x + side.x * offsets[w][0] + forward.x * offsets[w][1], 0.02f,
                                  at.z + side.z * offsets[w][0] + forward.z * offsets[w][1], 1.0f);
            const unsigned int surface = std::fabs(wheel.x) < 4.0f ? k_tarmac : k_gravel;
            m_pMarks->UpdateWheel(int(w), 0.85f, surface, 0.3f, wheel, side, {0, 1, 0, 0});
        }
    }

private:
    KeCoreRefPtr<ModelNode> m_body;
    KeCoreRefPtr<KeSceneNodeBlobShadow> m_shadows;
    KeSceneEffectBlobShadow* m_pShadow = nullptr;
    KeCoreRefPtr<KeSceneNodeSkidMarks> m_skids;
    KeSceneEffectSkidMarks* m_pMarks = nullptr;
};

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
    KeRenderTexture* tree = Find<KeRenderTexture>("effects.texture.tree");
    KeRenderTexture* marker = Find<KeRenderTexture>("effects.texture.marker");
    KeCoreRefPtr<KeRenderMaterial> material = EveryPassMaterial("shaderbillboard.shader");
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

// What a person checks in the picture, tested on its pixels (rows bottom first):
// the sky above the horizon shows the sky texture, not the magenta clear colour;
// the tyre trail on the ground is much darker than untouched ground.
unsigned int CheckPicture(const std::vector<uint8_t>& rgba)
{
    auto pixel = [&](unsigned int x, unsigned int y) { return &rgba[(size_t(y) * k_width + x) * 4u]; };
    unsigned int ok = 1;
    const uint8_t* sky = pixel(k_width / 2, k_height - 10);
    const bool magenta = sky[0] > 200 && sky[1] < 60 && sky[2] > 200;
    if (magenta || !(sky[2] > sky[0] && sky[2] > 150))
    {
        std::fprintf(stderr, "kescene: above the horizon: %u %u %u is not sky\n", sky[0], sky[1], sky[2]);
        ok = 0;
    }
    // A ground band across the far half of the car's circle (clear of the trees
    // and of the car's start): its typical brightness, and the near-black pixels
    // the tarmac trail leaves in it (red marker stripes stay above the limit).
    unsigned int histogram[256] = {};
    unsigned int count = 0;
    for (unsigned int y = k_height * 58 / 100; y < k_height * 67 / 100; ++y)
    {
        for (unsigned int x = k_width * 30 / 100; x < k_width * 70 / 100; ++x)
        {
            const uint8_t* p = pixel(x, y);
            ++histogram[(p[0] * 77u + p[1] * 150u + p[2] * 29u) >> 8];
            ++count;
        }
    }
    unsigned int median = 0;
    for (unsigned int seen = 0; median < 255 && seen + histogram[median] < count / 2; ++median)
        seen += histogram[median];
    // The slab takes its material's colour, so the limit follows the ground's
    // own brightness rather than a fixed grey.
    const unsigned int darkLimit = median / 2 < 60 ? median / 2 : 60;
    unsigned int dark = 0;
    for (unsigned int level = 0; level < darkLimit; ++level)
        dark += histogram[level];
    if (median < 70 || dark < 200)
    {
        std::fprintf(stderr, "kescene: no trail darker than the ground (median %u, %u dark pixels)\n", median, dark);
        ok = 0;
    }
    return ok;
}

std::vector<uint8_t> DrawEffects(unsigned int frames)
{
    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
    camera->GetData().m_fFar = 2000.0f;
    camera->SetLocalTransform(Placed({0.0f, -0.16f, 1, 0}, {2.0f, 4.0f, -16.0f, 1}));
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
    CollisionGround ground;
    CircleCar car(*scene, *window, ground.GetWorld());
    g_pKeSceneManager->AddWindow(1, window);
    for (unsigned int i = 0; i < frames; ++i)
    {
        car.Step(float(i) / 60.0f);
        RunFrame();
    }
    std::vector<uint8_t> frame = RenderThreadReadFrame();
    g_pKeSceneManager->RemoveWindow(window.Get());
    scene->RemoveFromParent(1);
    g_pRenderManager->Flush();
    return frame;
}
} // namespace

int KesceneEffects(const std::string& outPath, const std::string& buildDir, unsigned int frames, unsigned int check)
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
    return check && !CheckPicture(frame) ? 1 : 0;
}

#include "tools/kescene/KesceneEffects.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderShader.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/collision/KeCollisionMeshBuilder.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/core/KeCoreXMLFileLoader.h"
#include "engine/particle/KeParticleEmitter.h"
#include "engine/particle/KeParticleEmitterDef.h"
#include "engine/particle/KeParticleManager.h"
#include "engine/particle/KeSceneNodeParticles.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/scene/KeSceneNodeBlobShadow.h"
#include "engine/scene/KeSceneNodeLightFlares.h"
#include "engine/scene/KeSceneNodeBillBoardData.h"
#include "engine/scene/KeSceneNodeBillBoardRenderable.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeSkidMarks.h"
#include "engine/scene/KeSceneNodeSkyDome.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "tools/kescene/KescenePng.h"
#include "tools/kescene/KesceneSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
constexpr unsigned int k_width = 1280;
constexpr unsigned int k_height = 720;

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

void RunFrame()
{
    // Particles move before the scene is updated and drawn.
    if (g_pKeParticleManager)
        g_pKeParticleManager->Update(1.0f / 60.0f);
    KesceneSession::RunFrame();
}

KeCoreRefPtr<KesceneModelNode> AddModel(KeSceneNodeScene& scene, const char* name, const KeVector4& at,
                                 const KeVector4& scale)
{
    KeModelResourceModel* model = Find<KeModelResourceModel>(name);
    if (!model)
        return nullptr;
    KeCoreRefPtr<KesceneModelNode> node(KeCoreAllocator::New<KesceneModelNode>(model));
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

        // Dust thrown up behind the rear wheels, smoke from the tail pipe.
        if (KeParticleEmitterDef* dust = Find<KeParticleEmitterDef>("effects.particle.dust"))
            m_dust = dust->Instance();
        if (KeParticleEmitterDef* exhaust = Find<KeParticleEmitterDef>("effects.particle.exhaust"))
            m_exhaust = exhaust->Instance();
        if (m_exhaust)
            m_exhaust->m_spaceMode = KeParticleSprite::k_spaceAttached;
    }
    // The ground's world goes before the scene lets go of the shadow node.
    ~CircleCar()
    {
        if (m_pShadow)
            m_pShadow->AddToWorld(nullptr);
    }
    const KeMatrix4& GetPlace() const { return m_place; }
    // Places the car at time t and feeds its wheels.
    void Step(float t)
    {
        const float angle = t * k_speed;
        const KeVector4 centre(2.0f, 0.0f, 14.0f, 1.0f);
        const KeVector4 at(centre.x + k_radius * std::cos(angle), 0.35f, centre.z + k_radius * std::sin(angle), 1.0f);
        // Driving anticlockwise seen from above: forward is the tangent.
        const KeVector4 forward(-std::sin(angle), 0.0f, std::cos(angle), 0.0f);
        KeMatrix4 place = Placed(forward, at);
        m_place = place;
        if (m_body)
            m_body->SetLocalTransform(place);
        if (m_pShadow)
        {
            m_pShadow->m_worldTransform = place;
            m_pShadow->m_uNeedsUpdate = 1;
        }
        PlaceEmitter(m_dust, place, {0.0f, -0.3f, -1.7f, 0.0f});
        PlaceEmitter(m_exhaust, place, {0.5f, -0.1f, -1.9f, 0.0f});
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
    // Places the emitter at the car-relative point and switches it on once.
    static void PlaceEmitter(const KeCoreRefPtr<KeParticleEmitter>& emitter, const KeMatrix4& car,
                             const KeVector4& local)
    {
        if (!emitter)
            return;
        KeMatrix4 m = car;
        m.r[3] = car.r[3] + car.r[0] * local.x + car.r[1] * local.y + car.r[2] * local.z;
        emitter->m_matrix = m;
        emitter->SetEnabled(1, 1);
    }

    KeMatrix4 m_place = KeMatrix4Identity;
    KeCoreRefPtr<KeParticleEmitter> m_dust;
    KeCoreRefPtr<KeParticleEmitter> m_exhaust;
    KeCoreRefPtr<KesceneModelNode> m_body;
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

// A flare read from the effects pack's XML: the first "LensFlare" element.
KeSceneNodeLightFlares::Flare* AddFlare(KeSceneNodeLightFlares& node, const char* xmlName, const char* textureName)
{
    KeResourceBinary* xml = Find<KeResourceBinary>(xmlName);
    KeRenderTexture* texture = Find<KeRenderTexture>(textureName);
    if (!xml || !texture)
        return nullptr;
    KeCoreXMLFileLoader document;
    document.LoadFile(xml->GetData(), xml->GetSize());
    KeCoreXMLElement* element = document.FindChildRecurse("LensFlare", nullptr);
    if (!document.IsWellFormed() || !element)
    {
        std::fprintf(stderr, "kescene: %s is not a flare document\n", xmlName);
        return nullptr;
    }
    KeSceneNodeLightFlares::Flare* flare = node.AddFlare(KeCoreRefPtr<KeRenderTexture>(texture));
    if (flare)
    {
        flare->ExtractFromXML(*element);
        flare->m_intensity = 1.0f;
    }
    return flare;
}

// The sun's lens flare, two street lamps with their flares, and a wall that
// slides in front of the second lamp half way through the run.
class Lamps
{
public:
    static constexpr float k_wallZ = 31.0f;

    Lamps(KeSceneNodeScene& scene, KeSceneNodeWindow& window, const KeVector4& eye)
    {
        m_flares = KeCoreAllocator::New<KeSceneNodeLightFlares>();
        m_flares->Create(2000);
        m_flares->SetUpdateWindow(&window);
        scene.AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_flares.Get()));
        m_pSun = AddFlare(*m_flares, "effects.binary.sunflare.xml", "effects.texture.flare");
        if (m_pSun)
        {
            // Low over the far end of the road, where no tree stands in front of it.
            const KeVector4 toward = KeVector4(0.05f, 0.035f, 1.0f, 0.0f).Normalised3();
            m_pSun->m_transform.r[3] = eye + toward * 800.0f;
            m_pSun->m_transform.r[3].w = 1.0f;
        }
        // One lamp on each side of the road beyond the car's circle, clear of the trees.
        const KeVector4 posts[2] = {{6.0f, 0.0f, 40.0f, 1.0f}, {-5.5f, 0.0f, 36.0f, 1.0f}};
        for (unsigned int i = 0; i < 2; ++i)
        {
            AddModel(scene, "models.model.cube", {posts[i].x, 2.0f, posts[i].z, 1}, {0.15f, 4.0f, 0.15f, 1});
            AddModel(scene, "models.model.cube", {posts[i].x + 0.35f, 4.0f, posts[i].z, 1}, {0.8f, 0.12f, 0.3f, 1});
            m_pLamps[i] = AddFlare(*m_flares, "effects.binary.lampflare.xml", "effects.texture.glow");
            if (m_pLamps[i])
                m_pLamps[i]->m_transform.r[3] = KeVector4(posts[i].x + 0.6f, 3.85f, posts[i].z, 1.0f);
        }
        m_wall = AddModel(scene, "models.model.cube", WallAt(0.0f), {4.5f, 5.0f, 0.4f, 1});
    }
    // Slides the wall in front of the second lamp over the middle of the run.
    void Step(float t, float end)
    {
        const float s = std::clamp((t - end * 0.3f) / (end * 0.2f), 0.0f, 1.0f);
        if (m_wall)
        {
            KeMatrix4 place = m_wall->GetLocalTransform();
            place.r[3] = WallAt(s);
            m_wall->SetLocalTransform(place);
        }
    }
    KeSceneNodeLightFlares::Flare* GetLamp(unsigned int i) const { return m_pLamps[i]; }
    KeSceneNodeLightFlares::Flare* GetSun() const { return m_pSun; }

private:
    // From out of view on the left to the line of sight to the second lamp.
    static KeVector4 WallAt(float s) { return {-20.0f + 15.76f * s, 2.5f, k_wallZ, 1.0f}; }

    KeCoreRefPtr<KeSceneNodeLightFlares> m_flares;
    KeSceneNodeLightFlares::Flare* m_pSun = nullptr;
    KeSceneNodeLightFlares::Flare* m_pLamps[2] = {nullptr, nullptr};
    KeCoreRefPtr<KesceneModelNode> m_wall;
};

// A burst of sparks off the ground beside the road, every second and a half.
class Sparks
{
public:
    explicit Sparks(const KeVector4& at) : m_at(at)
    {
        if (KeParticleEmitterDef* sparks = Find<KeParticleEmitterDef>("effects.particle.sparks"))
            m_emitter = sparks->Instance();
        if (m_emitter)
            m_emitter->m_matrix.r[3] = at;
    }
    // A new burst every 90 frames, timed so that the last frame shows one 20
    // frames into its flight.
    void Step(unsigned int framesLeft)
    {
        if (!m_emitter || framesLeft % 90u != 20u)
            return;
        m_emitter->SetEnabled(1, 1);
        m_emitter->ReTrigger();
    }

    const KeVector4& GetPosition() const { return m_at; }

private:
    KeVector4 m_at;
    KeCoreRefPtr<KeParticleEmitter> m_emitter;
};

// The two lamps' flare visibility frame by frame and where they land in the
// picture, for the check.
struct FlareRecord
{
    std::vector<float> m_open;   // the lamp that stays in the open
    std::vector<float> m_hidden; // the lamp the wall slides in front of
    float m_pixel[2][2] = {};    // x, y (rows bottom first) of each lamp
    unsigned int m_onScreen[2] = {};
    float m_carPixel[2] = {};    // the ground under the car's centre

    void Record(unsigned int, const Lamps& lamps)
    {
        m_open.push_back(lamps.GetLamp(0) ? lamps.GetLamp(0)->m_visibility : 0.0f);
        m_hidden.push_back(lamps.GetLamp(1) ? lamps.GetLamp(1)->m_visibility : 0.0f);
    }
    static void ToPixel(const KeSceneNodeCamera& camera, const KeVector4& world, float* outPixel)
    {
        KeVector4 clip;
        camera.GetClipSpacePoint(world, clip);
        // Clip y grows downwards; picture rows are counted from the bottom.
        outPixel[0] = (clip.x * 0.5f + 0.5f) * float(k_width);
        outPixel[1] = (0.5f - clip.y * 0.5f) * float(k_height);
    }
    void Project(const KeSceneNodeCamera& camera, const Lamps& lamps, const KeMatrix4& car)
    {
        ToPixel(camera, {car.r[3].x, 0.0f, car.r[3].z, 1.0f}, m_carPixel);
        for (unsigned int i = 0; i < 2; ++i)
        {
            if (!lamps.GetLamp(i))
                continue;
            KeVector4 clip;
            camera.GetClipSpacePoint(lamps.GetLamp(i)->m_transform.r[3], clip);
            // Clip y grows downwards; picture rows are counted from the bottom.
            m_pixel[i][0] = (clip.x * 0.5f + 0.5f) * float(k_width);
            m_pixel[i][1] = (0.5f - clip.y * 0.5f) * float(k_height);
            m_onScreen[i] = std::fabs(clip.x) < 0.95f && std::fabs(clip.y) < 0.95f ? 1u : 0u;
        }
    }
};

// What a person checks in the picture, tested on its pixels (rows bottom first):
// the sky above the horizon shows the sky texture, not the magenta clear colour;
// the tyre trail on the ground is much darker than untouched ground.
// Flares: the lamp in the open shows its glow; the lamp the wall slid in front
// of had faded in before and is gone a few frames after it was covered, in the
// node's fade and in the pixels.
unsigned int CheckFlares(const std::vector<uint8_t>& rgba, const FlareRecord& flares)
{
    const size_t frames = flares.m_open.size();
    if (frames < 60 || !flares.m_onScreen[0] || !flares.m_onScreen[1])
    {
        std::fprintf(stderr, "kescene: the lamps are not both in view over 60 frames or more\n");
        return 0;
    }
    unsigned int ok = 1;
    float before = 0.0f;
    for (size_t i = 0; i < frames * 3 / 10; ++i)
        before = std::max(before, flares.m_hidden[i]);
    // The wall covers the lamp from half way; the answer is a frame late and the
    // fade takes a fifteenth of a second.
    float after = 0.0f;
    for (size_t i = frames / 2 + 10; i < frames; ++i)
        after = std::max(after, flares.m_hidden[i]);
    if (before < 0.99f || after > 0.0f || flares.m_open.back() < 0.99f)
    {
        std::fprintf(stderr, "kescene: lamp fades: hidden lamp %.2f before the wall, %.2f after it; open lamp %.2f\n",
                     before, after, flares.m_open.back());
        ok = 0;
    }
    // The brightest warm pixel near each lamp.
    unsigned int warm[2] = {0, 0};
    for (unsigned int lamp = 0; lamp < 2; ++lamp)
    {
        const int cx = int(flares.m_pixel[lamp][0]);
        const int cy = int(flares.m_pixel[lamp][1]);
        for (int y = cy - 4; y <= cy + 4; ++y)
            for (int x = cx - 4; x <= cx + 4; ++x)
            {
                if (x < 0 || y < 0 || x >= int(k_width) || y >= int(k_height))
                    continue;
                const uint8_t* p = &rgba[(size_t(y) * k_width + unsigned(x)) * 4u];
                if (p[0] > 230 && p[1] > 180)
                    ++warm[lamp];
            }
    }
    if (warm[0] < 20 || warm[1] > 0)
    {
        std::fprintf(stderr, "kescene: lamp glow pixels: %u in the open, %u behind the wall\n", warm[0], warm[1]);
        ok = 0;
    }
    return ok;
}

// The spark burst's last frame drawn again with bloom off (the sprites held
// where they were), and where the burst shows.
struct SparkRecord
{
    std::vector<uint8_t> m_withoutBloom;
    float m_pixel[2] = {}; // x, y (rows bottom first) of the emitter
};

// The sparks glow: around the burst, the bloom frame is brighter than the same
// frame without bloom over a wide area (the halo reaches past the small
// sprites), and open ground far from any bright source is left alone.
unsigned int CheckSparkBloom(const std::vector<uint8_t>& rgba, const SparkRecord& sparks)
{
    if (sparks.m_withoutBloom.size() != rgba.size())
    {
        std::fprintf(stderr, "kescene: no frame without bloom to compare the sparks with\n");
        return 0;
    }
    auto brighter = [&](int cx, int cy, int halfW, int halfH, unsigned int& outCount) {
        unsigned int count = 0, raised = 0;
        for (int y = cy - halfH; y <= cy + halfH; ++y)
            for (int x = cx - halfW; x <= cx + halfW; ++x)
            {
                if (x < 0 || y < 0 || x >= int(k_width) || y >= int(k_height))
                    continue;
                const size_t i = (size_t(y) * k_width + unsigned(x)) * 4u;
                const int with = rgba[i] * 77 + rgba[i + 1] * 150 + rgba[i + 2] * 29;
                const int without = sparks.m_withoutBloom[i] * 77 + sparks.m_withoutBloom[i + 1] * 150 +
                                    sparks.m_withoutBloom[i + 2] * 29;
                ++count;
                if (with - without >= 6 * 256)
                    ++raised;
            }
        outCount = count;
        return raised;
    };
    unsigned int around = 0, control = 0;
    const unsigned int raised = brighter(int(sparks.m_pixel[0]), int(sparks.m_pixel[1]), 100, 60, around);
    const unsigned int open = brighter(450, 120, 100, 60, control);
    if (raised < around / 10 || open > control / 100)
    {
        std::fprintf(stderr, "kescene: spark bloom: %u of %u pixels around the burst brighter with bloom, %u of %u "
                             "in open ground\n", raised, around, open, control);
        return 0;
    }
    return 1;
}

unsigned int CheckPicture(const std::vector<uint8_t>& rgba, const FlareRecord& record)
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
    // The blob shadow: around the car's footprint, ground-coloured pixels (red
    // over blue, which leaves out the blue body, and above the trail's black)
    // come well below the open ground's brightness; a window of open ground in
    // the foreground has next to none.
    auto countShadowed = [&](int cx, int cy, unsigned int& outGround) {
        unsigned int shadowed = 0;
        outGround = 0;
        for (int y = cy - 30; y <= cy + 20; ++y)
        {
            for (int x = cx - 90; x <= cx + 90; ++x)
            {
                if (x < 0 || y < 0 || x >= int(k_width) || y >= int(k_height))
                    continue;
                const uint8_t* p = pixel(unsigned(x), unsigned(y));
                const unsigned int level = (p[0] * 77u + p[1] * 150u + p[2] * 29u) >> 8;
                if (p[0] < p[2] + 40u || level < darkLimit)
                    continue;
                ++outGround;
                if (level * 100u < median * 80u)
                    ++shadowed;
            }
        }
        return shadowed;
    };
    unsigned int ground = 0;
    unsigned int openGround = 0;
    const unsigned int shadowed = countShadowed(int(record.m_carPixel[0]), int(record.m_carPixel[1]), ground);
    const unsigned int control = countShadowed(450, 120, openGround);
    if (shadowed < 150 || control > 20)
    {
        std::fprintf(stderr, "kescene: no shadow under the car (%u of %u ground pixels darker than %u; %u of %u in open ground)\n",
                     shadowed, ground, median * 80u / 100u, control, openGround);
        ok = 0;
    }
    return ok;
}

std::vector<uint8_t> DrawEffects(const KesceneSession& session, unsigned int frames, FlareRecord& ioFlares,
                                 SparkRecord* outSparks)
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
    KeSceneNodeWindowCreationParams creation;
    creation.m_uAllowBloom = 1;
    window->OnCreate(creation);
    window->GetParams().SetAllowBloom(1);
    // Magenta shows wherever nothing was drawn.
    window->QueueRenderField(&window->m_clearColour, KeSceneNodeWindow::Colour(1.0f, 0.0f, 1.0f, 1.0f));
    window->QueueRenderField(&window->m_viewport, KeCoreRect(0.0f, 0.0f, 1.0f, 1.0f));
    window->SetCamera(camera);
    window->SetScene(scene);
    KeCoreRefPtr<KeSceneNodeBillBoardRenderable> roadside = AddRoadside(*scene, *window);
    CollisionGround ground;
    CircleCar car(*scene, *window, ground.GetWorld());
    Lamps lamps(*scene, *window, camera->GetLocalTransform().r[3]);
    Sparks sparks({7.0f, 0.1f, 5.0f, 1.0f});
    KeCoreRefPtr<KeSceneNodeParticles> particles(KeCoreAllocator::New<KeSceneNodeParticles>());
    particles->SetUpdateWindow(window.Get());
    scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(particles.Get()));
    g_pKeSceneManager->AddWindow(1, window);
    const float end = float(frames) / 60.0f;
    for (unsigned int i = 0; i < frames; ++i)
    {
        const float t = float(i) / 60.0f;
        car.Step(t);
        lamps.Step(t, end);
        sparks.Step(frames - i);
        RunFrame();
        ioFlares.Record(i, lamps);
    }
    std::vector<uint8_t> frame = session.RenderThreadReadFrame();
    ioFlares.Project(*camera, lamps, car.GetPlace());
    if (outSparks)
    {
        // The same sprites again (the particles are not stepped) without bloom.
        window->GetParams().SetAllowBloom(0);
        KesceneSession::RunFrame();
        outSparks->m_withoutBloom = session.RenderThreadReadFrame();
        FlareRecord::ToPixel(*camera, sparks.GetPosition(), outSparks->m_pixel);
    }
    g_pKeSceneManager->RemoveWindow(window.Get());
    scene->RemoveFromParent(1);
    g_pRenderManager->Flush();
    return frame;
}
} // namespace

int KesceneEffects(const std::string& outPath, const std::string& buildDir, unsigned int frames, unsigned int check)
{
    KesceneSession session;
    KesceneSession::Params params;
    params.m_width = k_width;
    params.m_height = k_height;
    params.m_dataDir = buildDir;
    params.m_particles = 1;
    if (!session.Open(params))
        return 1;
    if (!session.LoadPacks({"data/shaders/shaders.res", "data/models/models.res", "data/effects/effects.res"}))
        return 1;
    FlareRecord flares;
    SparkRecord sparks;
    const std::vector<uint8_t> frame = DrawEffects(session, frames ? frames : 1, flares, check ? &sparks : nullptr);
    session.Close();
    std::string error;
    if (!KescenePngWriteBottomUp(outPath, frame, k_width, k_height, error))
    {
        std::fprintf(stderr, "kescene: %s\n", error.c_str());
        return 1;
    }
    if (!check)
        return 0;
    const unsigned int picture = CheckPicture(frame, flares);
    const unsigned int flaresOk = CheckFlares(frame, flares);
    const unsigned int sparksOk = CheckSparkBloom(frame, sparks);
    return picture && flaresOk && sparksOk ? 0 : 1;
}

#include "game/flow/RaceView.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeMatrix4.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeRenderBlendState.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderRuntimePrimitive.h"
#include "engine/render/KeRenderShader.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "engine/scene/KeSceneNodeRuntimePrims.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeSkyDome.h"
#include "engine/scene/KeSceneTaskForward.h"
#include "engine/scene/KeSceneNodeTransform.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "engine/vehicle/KeCar.h"
#include "game/flow/World.h"
#include "game/track/LightingDatabase.h"
#include "game/track/Track.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleCameraSubject.h"

#include <cmath>

namespace
{
// Depth tested and written, no culling, no blending: the sky ring and cars.
constexpr unsigned long long k_SOLID_PASS_STATE = 0x0002A001003E67C2ull;
constexpr unsigned int k_CAPACITY = 200000;      // vertices per half of the drawing
constexpr unsigned int k_PACKET_VERTICES = 60000;  // below the 16-bit index limit, a multiple of 3
constexpr unsigned int k_WHEEL_SEGMENTS = 12;

typedef KeRenderRuntimePrimitive::Vertex Vertex;
typedef KeCoreColourU8T<0, 1, 2, 3> Colour;

// A fixed sun, up and to the side, for shading by the face's slope.
const KeVector4 k_SUN(0.36f, 0.86f, 0.36f, 0.0f);

Colour Shaded(const unsigned char rgb[3], const KeVector4& normal)
{
    const float lit = normal.Dot3(k_SUN);
    const float shade = 0.45f + 0.55f * (lit > 0.0f ? lit : 0.0f);
    return Colour(static_cast<unsigned char>(float(rgb[0]) * shade), static_cast<unsigned char>(float(rgb[1]) * shade),
                  static_cast<unsigned char>(float(rgb[2]) * shade), 255);
}

KeVector4 Normal(const KeVector4& a, const KeVector4& b, const KeVector4& c)
{
    const KeVector4 n = (b - a).Cross3(c - a);
    const float length = std::sqrt(n.Dot3(n));
    return length > 0.0f ? n * (1.0f / length) : KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
}

// Gathers flat-coloured triangles and hands them to the runtime primitive in
// packets a 16-bit index can address. A packet that does not fit is dropped
// whole for this frame (the primitive counts it).
class TriangleWriter
{
public:
    TriangleWriter(KeRenderRuntimePrimitive& prim, const KeCoreRefPtr<KeRenderMaterial>& material)
        : m_prim(prim), m_material(material)
    {
    }
    ~TriangleWriter() { Flush(); }

    void Add(const KeVector4& a, const KeVector4& b, const KeVector4& c, const Colour& colour)
    {
        Add(a, b, c, colour, colour, colour);
    }
    // A triangle with a colour per corner (blended across it).
    void Add(const KeVector4& a, const KeVector4& b, const KeVector4& c, const Colour& ca, const Colour& cb,
             const Colour& cc)
    {
        if (m_vertices.GetCount() + 3 > k_PACKET_VERTICES)
            Flush();
        const KeVector4* corners[3] = {&a, &b, &c};
        const Colour* colours[3] = {&ca, &cb, &cc};
        for (unsigned int k = 0; k < 3; ++k)
        {
            Vertex v;
            v.Set(corners[k]->x, corners[k]->y, corners[k]->z, 1.0f, *colours[k], 0.0f, 0.0f);
            m_vertices.Add(v);
        }
    }
    // A quad a, b, c, d (in order round its edge) lit by its own normal.
    void AddQuad(const KeVector4& a, const KeVector4& b, const KeVector4& c, const KeVector4& d,
                 const unsigned char rgb[3])
    {
        KeVector4 n = Normal(a, b, c);
        // Both faces are drawn; light the one that faces up or out.
        if (n.y < 0.0f)
            n = n * -1.0f;
        const Colour colour = Shaded(rgb, n);
        Add(a, b, c, colour);
        Add(a, c, d, colour);
    }
    void Flush()
    {
        const unsigned int count = m_vertices.GetCount();
        if (count == 0)
            return;
        KeRenderRuntimePrimitive::Packet packet;
        if (m_prim.GetBuffer(m_material, eKeRenderPrimitiveType_Triangles, count, count, packet))
        {
            for (unsigned int i = 0; i < count; ++i)
            {
                packet.m_pVertices[i] = m_vertices[i];
                packet.m_pIndices[i] = static_cast<uint16_t>(packet.m_baseVertex + i);
            }
        }
        m_vertices.RemoveAll();
    }

private:
    KeRenderRuntimePrimitive& m_prim;
    const KeCoreRefPtr<KeRenderMaterial>& m_material;
    KeCoreArray<Vertex> m_vertices;
};

KeVector4 ToWorld(const KeMatrix4& m, float x, float y, float z)
{
    KeVector4 p = m.r[0] * x + m.r[1] * y + m.r[2] * z + m.r[3];
    p.w = 1.0f;
    return p;
}

// A box of the car's frame from lo to hi (car space, metres).
void AddBox(TriangleWriter& out, const KeMatrix4& frame, const KeVector4& lo, const KeVector4& hi,
            const unsigned char rgb[3])
{
    KeVector4 c[8];
    for (unsigned int i = 0; i < 8; ++i)
        c[i] = ToWorld(frame, (i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
    static const unsigned char k_FACES[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& f : k_FACES)
        out.AddQuad(c[f[0]], c[f[1]], c[f[2]], c[f[3]], rgb);
}

// A wheel: a cylinder of radius about axis through centre, width wide.
void AddWheel(TriangleWriter& out, const KeVector4& centre, const KeVector4& axis, const KeVector4& forward,
              float radius, float width)
{
    static const unsigned char k_TYRE[3] = {34, 34, 36};
    static const unsigned char k_RIM[3] = {170, 172, 178};
    const KeVector4 up = axis.Cross3(forward);
    const KeVector4 half = axis * (0.5f * width);
    KeVector4 rim[k_WHEEL_SEGMENTS];
    for (unsigned int i = 0; i < k_WHEEL_SEGMENTS; ++i)
    {
        const float a = 6.2831853f * float(i) / float(k_WHEEL_SEGMENTS);
        rim[i] = centre + forward * (radius * std::cos(a)) + up * (radius * std::sin(a));
    }
    for (unsigned int i = 0; i < k_WHEEL_SEGMENTS; ++i)
    {
        const KeVector4& p = rim[i];
        const KeVector4& q = rim[(i + 1) % k_WHEEL_SEGMENTS];
        out.AddQuad(p + half, q + half, q - half, p - half, k_TYRE);
        // The hubs, at two thirds of the radius, show the wheel's side.
        const KeVector4 hp = centre + (p - centre) * 0.66f;
        const KeVector4 hq = centre + (q - centre) * 0.66f;
        const Colour hub = Shaded(k_RIM, axis.y >= 0.0f ? axis : axis * -1.0f);
        out.Add(centre + half * 1.02f, hp + half * 1.02f, hq + half * 1.02f, hub);
        out.Add(centre - half * 1.02f, hp - half * 1.02f, hq - half * 1.02f, hub);
    }
}
// The drawn sky and ground, and the cars without a model, among the scene's
// solid objects, their depth kept, so the cars' models stand on the ground.
class UnderlayPrims : public KeSceneNodeRuntimePrims
{
public:
    void RenderThreadGatherRenderables(KeRenderContext&, const KeSceneNodeRenderContext& renderContext) const override
    {
        if (renderContext.m_uPass != KeSceneNodeRenderContext::PASS_VIEW || !GetRuntimePrimitive())
            return;
        const KeSceneSortKey key = {k_renderLayer, 0.0f};
        renderContext.AddToListsWithAllBits(KeSceneTaskForward::k_maskOpaque, key, 0, this);
    }

private:
    // Last of the solid things, just before the sky dome: depth decides what
    // shows whatever the order, and drawn after the stage the ring's hidden
    // pixels fail the depth test before they are shaded.
    static constexpr int k_renderLayer = KeSceneNodeSkyDome::k_renderLayer - 1;
};
}  // namespace

RaceView::RaceView() : m_uCreated(0), m_uLit(0) {}

RaceView::~RaceView()
{
    Destroy();
}

unsigned int RaceView::Create(KeSceneNodeScene* scene)
{
    Destroy();
    if (!scene)
        return 0;
    m_prims = KeCoreRefPtr<KeSceneNodeRuntimePrims>(KeCoreAllocator::New<UnderlayPrims>());
    KeCoreRefPtr<KeRenderShader> shader;
    if (g_pKeResourceManager)
        shader = g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderShader>("shaderposcol.shader");
    if (shader)
        m_material = KeCoreAllocator::New<KeRenderMaterial>(shader.Get());
    if (!m_prims || !m_material || m_material->GetPassCount() == 0 || !m_prims->OnCreate(k_CAPACITY, 0))
    {
        Destroy();
        return 0;
    }
    m_material->SetPassState(0, KeRenderBlendState(k_SOLID_PASS_STATE));
    m_scene = scene;
    m_scene->AddChildTail(m_prims);
    m_uCreated = 1;
    return 1;
}

void RaceView::Destroy()
{
    if (m_prims && m_prims->GetParent())
        m_prims->RemoveFromParent(1);
    m_prims = nullptr;
    m_scene = nullptr;
    m_material = nullptr;
    m_uCreated = 0;
    m_uLit = 0;
}

void RaceView::OnWorldLoaded(const World& world)
{
    if (!m_scene || m_uLit || !world.GetTrack())
        return;
    m_uLit = 1;
    AddLights(world);
}

void RaceView::AddLights(const World& world)
{
    // The stage's lighting, as the track points its sun; a stage without
    // one gets the lighting table's defaults.
    const LightingDatabase::LightingDef fallback;
    const TrackDatabase::Stage* stage = world.GetStage();
    const LightingDatabase::LightingDef& lighting = stage && stage->m_pLighting ? *stage->m_pLighting : fallback;
    const KeMatrix4& sun = world.GetTrack()->m_sunLight.m_transform;
    const KeCoreColourF32T<0, 1, 2, 3>& sunColour = lighting.m_directionalColour;
    const KeCoreColourF32T<0, 1, 2, 3>& fillColour = lighting.m_ambientColour;
    const struct
    {
        eKeLightType m_type;
        KeVector4 m_colour;
        float m_fIntensity;
    } lights[2] = {
        {eKeLightType_Directional, KeVector4(sunColour.c[0], sunColour.c[1], sunColour.c[2], 0.0f),
         lighting.m_fDirectionalIntensity},
        {eKeLightType_Ambient, KeVector4(fillColour.c[0], fillColour.c[1], fillColour.c[2], 0.0f),
         lighting.m_fAmbientIntensity},
    };
    for (const auto& light : lights)
    {
        KeCoreRefPtr<KeSceneNodeDefLight> definition(KeCoreAllocator::New<KeSceneNodeDefLight>());
        if (!definition)
            continue;
        KeModelResourceLight* resource = definition->GetLightResource();
        resource->SetTypeValue(light.m_type);
        resource->SetColour(light.m_colour);
        resource->SetIntensity(light.m_fIntensity);
        resource->SetParameters(KeVector4(1, 1, 1, 1));
        resource->UpdateAABB();
        KeCoreRefPtr<KeSceneNodeBase> node = definition->Instance(nullptr, m_scene.Get());
        if (node && light.m_type == eKeLightType_Directional)
        {
            KeMatrix4 frame = sun;
            frame.r[3] = KeVector4(0.0f, 0.0f, 0.0f, 1.0f);
            static_cast<KeSceneNodeTransform*>(node.Get())->SetLocalTransform(frame);
        }
    }
}

void RaceView::Update(const World& world, float)
{
    if (!m_uCreated || !world.GetCamera())
        return;
    KeRenderRuntimePrimitive* prim = m_prims->GetRuntimePrimitive();
    if (!prim)
        return;
    DrawSky(*prim, world.GetCamera()->GetLastView());
    for (unsigned int i = 0; i < world.GetCarCount(); ++i)
    {
        if (!world.GetCar(i)->GetEntity())
            DrawCar(*world.GetCar(i), *prim);
    }
}

void RaceView::DrawSky(KeRenderRuntimePrimitive& prim, const KeCameraInfo& view) const
{
    // A ring of bands round the eye, just inside the far plane: distant land
    // below the horizon (where the stage's terrain ends), a pale horizon and
    // a deeper blue overhead. Heights are shares of the radius.
    const float k_RADIUS = view.m_fFar * k_SKY_RADIUS_SHARE;  // m
    const KeVector4& eye = view.m_position;
    static const unsigned int k_SIDES = 16;
    const float k_HEIGHTS[4] = {-0.33f * k_RADIUS, -0.004f * k_RADIUS, 0.1f * k_RADIUS, 0.75f * k_RADIUS};
    static const unsigned char k_COLOURS[4][3] = {{96, 120, 92}, {150, 168, 150}, {196, 214, 232}, {96, 140, 206}};
    TriangleWriter out(prim, m_material);
    for (unsigned int i = 0; i < k_SIDES; ++i)
    {
        const float a0 = 6.2831853f * float(i) / float(k_SIDES);
        const float a1 = 6.2831853f * float(i + 1) / float(k_SIDES);
        for (unsigned int band = 0; band < 3; ++band)
        {
            KeVector4 p[4];
            const float h[4] = {k_HEIGHTS[band], k_HEIGHTS[band], k_HEIGHTS[band + 1], k_HEIGHTS[band + 1]};
            const float a[4] = {a0, a1, a1, a0};
            for (unsigned int k = 0; k < 4; ++k)
                p[k] = KeVector4(eye.x + k_RADIUS * std::cos(a[k]), eye.y + h[k], eye.z + k_RADIUS * std::sin(a[k]), 1.0f);
            const Colour low(k_COLOURS[band][0], k_COLOURS[band][1], k_COLOURS[band][2], 255);
            const Colour high(k_COLOURS[band + 1][0], k_COLOURS[band + 1][1], k_COLOURS[band + 1][2], 255);
            out.Add(p[0], p[1], p[2], low, low, high);
            out.Add(p[0], p[2], p[3], low, high, high);
        }
        const KeVector4 top(eye.x, eye.y + k_HEIGHTS[3], eye.z, 1.0f);
        const KeVector4 e0(eye.x + k_RADIUS * std::cos(a0), eye.y + k_HEIGHTS[3], eye.z + k_RADIUS * std::sin(a0), 1.0f);
        const KeVector4 e1(eye.x + k_RADIUS * std::cos(a1), eye.y + k_HEIGHTS[3], eye.z + k_RADIUS * std::sin(a1), 1.0f);
        const Colour overhead(k_COLOURS[3][0], k_COLOURS[3][1], k_COLOURS[3][2], 255);
        out.Add(top, e0, e1, overhead);
    }
}

void RaceView::DrawCar(const Vehicle& vehicle, KeRenderRuntimePrimitive& prim) const
{
    const KeCar* car = vehicle.GetCar();
    if (!car)
        return;
    const KeMatrix4& frame = car->GetWorldTransform();
    const KeVector4 lo = car->m_setup.m_collisionBoxMin;
    const KeVector4 hi = car->m_setup.m_collisionBoxMax;
    // The car's table colour (red in the low byte).
    const unsigned int packed = vehicle.GetSetup().m_uColour;
    const unsigned char paint[3] = {static_cast<unsigned char>(packed & 0xFFu),
                                    static_cast<unsigned char>((packed >> 8) & 0xFFu),
                                    static_cast<unsigned char>((packed >> 16) & 0xFFu)};
    static const unsigned char k_GLASS[3] = {48, 62, 84};
    TriangleWriter out(prim, m_material);
    // The body stands clear of the wheels' tops; the cabin sits on its middle
    // and rear, narrower than the body.
    const float bodyBottom = lo.y + 0.15f;
    const float bodyTop = bodyBottom + (hi.y - lo.y) * 0.55f;
    AddBox(out, frame, KeVector4(lo.x, bodyBottom, lo.z, 0.0f), KeVector4(hi.x, bodyTop, hi.z, 0.0f), paint);
    const float length = hi.z - lo.z;
    AddBox(out, frame, KeVector4(lo.x * 0.82f, bodyTop, lo.z + length * 0.22f, 0.0f),
           KeVector4(hi.x * 0.82f, bodyTop + (hi.y - lo.y) * 0.45f, lo.z + length * 0.68f, 0.0f), k_GLASS);
    for (unsigned int i = 0; i < 4; ++i)
    {
        const KeCarWheel& wheel = car->m_wheels[i];
        const float steer = wheel.m_steerAngle * 0.017453292f;
        const KeVector4 axis = frame.r[0] * std::cos(steer) - frame.r[2] * std::sin(steer);
        const KeVector4 forward = frame.r[2] * std::cos(steer) + frame.r[0] * std::sin(steer);
        KeVector4 centre = wheel.GetTransform().Pos();
        centre.w = 0.0f;
        AddWheel(out, centre, axis, forward, wheel.m_radius, car->m_setup.m_wheels[i].m_width);
    }
}

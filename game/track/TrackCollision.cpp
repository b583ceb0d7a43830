#include "game/track/TrackCollision.h"

#include "engine/app/KeExposedVarsManager.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreColourStatic.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeMemoryReserve.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/vehicle/KeCarWheel.h"
#include "game/track/TrackMaterialType.h"
#include "game/track/TrackSideObjectsNode.h"
#include "game/trackgen/TrackGen.h"
#include "game/trackgen/TrackGenWorkers.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <new>

namespace
{
struct FrictionSlot
{
    float m_fFriction;
    float m_fFrictionSlide;
    float m_fSlideAngleDeg;
};

FrictionSlot k_FRICTIONS[k_SURFACE_TABLE_SIZE] = {
    {1, 1, 45}, {1, 1, 45}, {1, 1, 45}, {1, 1, 45}, {1, 1, 45}, {1, 1, 45}, {1, 1, 45},
    {1, 1, 45}, {1, 1, 45}, {1, 1, 45}, {1, 1, 45}, {1, 1, 45}, {1, 1, 45}, {1, 1, 45},
    {1, 1, 45}, {1, 1, 45}, {1, 1, 45}, {1, 1, 45}, {1, 1, 45}, {1, 1, 45}};
// Nothing writes it: every surface rolls alike.
const float k_ROLLING_RESIST[k_SURFACE_TABLE_SIZE] = {
    0.0125f, 0.0125f, 0.0125f, 0.0125f, 0.0125f, 0.0125f, 0.0125f, 0.0125f, 0.0125f, 0.0125f,
    0.0125f, 0.0125f, 0.0125f, 0.0125f, 0.0125f, 0.0125f, 0.0125f, 0.0125f, 0.0125f, 0.0125f};
float k_DIRT_MUL[k_SURFACE_TABLE_SIZE] = {};

// Side of the collision cells in x and z, metres; the cells are one layer tall.
float g_fCollisionSplit = 150.0f;
constexpr float k_CELL_HEIGHT = 100000.0f;

struct CollisionSplitRegistrar
{
    CollisionSplitRegistrar()
    {
        if (KeExposedVarsManager* manager = KeExposedVarsManager::GetInstance())
            manager->ExposeF32("Game/TrackGen/", "Track Collision Split", &g_fCollisionSplit, 10.0f, 10000.0f, 10.0f,
                               0, nullptr, nullptr, nullptr);
    }
};
const CollisionSplitRegistrar g_collisionSplitRegistrar;

// The bump generator. Seeded from each stage's seed as the stage loads (the
// load thread, before any car of the stage drives); only the game thread's
// physics steps draw from it afterwards. A fixed seed covers the first use
// when no stage has been loaded, so bumps never depend on the clock.
KeCoreRandom& GetRandom()
{
    static KeCoreRandom s_random;
    if (!s_random.IsSeeded())
        s_random.init_genrand(0);
    return s_random;
}

constexpr KeCoreColourU8T<0, 1, 2, 3> k_ORANGE = KeCoreColourU8T<0, 1, 2, 3>::FromLevels(255, 165, 0, 255);

// Twice the triangle's area below this (m^2) has no usable normal: the
// collision code would divide by its length.
constexpr float k_MIN_CROSS_LENGTH_SQ = 1.0e-12f;

// The generator's workers as a row runner for the collision's engine side.
// Blocks a row allocates come from the load's reserve, as they would on the
// calling thread, so no worker's heap maps fresh pages for them each load.
void RunOnGenWorkers(void*, unsigned int rows, KeCoreRowRunner::RowFunction function, const void* context)
{
    TrackGenWorkers::Run(rows, [&](unsigned int row) {
        KeMemoryReserve::ThreadScope reserve;
        function(context, row);
    });
}
}  // namespace

void SetSurfaceFriction(unsigned int id, float friction, float frictionSlide, float slideAngleDeg)
{
    if (id >= k_SURFACE_TABLE_SIZE)
        return;
    k_FRICTIONS[id] = FrictionSlot{friction, frictionSlide, slideAngleDeg};
}

void SetSurfaceDirtMul(unsigned int id, float mul)
{
    if (id >= k_SURFACE_TABLE_SIZE)
        return;
    k_DIRT_MUL[id] = mul;
}

float GetSurfaceDirtMul(unsigned int id)
{
    return id < k_SURFACE_TABLE_SIZE ? k_DIRT_MUL[id] : 0.0f;
}

void SeedSurfaceBumps(unsigned int seed)
{
    GetRandom().init_genrand(seed);
}

float GetBumpHeight(unsigned int flags, float distance, float scale)
{
    // Bands by the first flag bit set: amplitude a (metres) and a wavelength
    // w (metres) jittered by r in [0, 1) on every call, so neighbouring wheels
    // never bump in step. The profile a (1 - cos(2 pi d / 2w)) rises from 0
    // to 2a over w metres of rolling.
    float amplitude;
    float wavelength;
    if (flags & 2u)
    {
        amplitude = 0.0f;
        wavelength = 3.0f;
    }
    else if (flags & 4u)
    {
        amplitude = 0.02f;
        wavelength = 3.0f;
    }
    else if (flags & 8u)
    {
        amplitude = 0.04f;
        wavelength = 4.0f;
    }
    else if (flags & 16u)
    {
        amplitude = 0.05f;
        wavelength = 4.0f;
    }
    else
        return 0.0f;
    wavelength += float(GetRandom().genrand_u32()) * 2.3283064e-10f;
    const float k = 1.0f / (2.0f * wavelength);
    return amplitude * (1.0f - std::cos(6.2831853f * distance * k)) * scale;
}

void KeRacingGameCarSurfaceFunction(WheelSurfaceInput& in, WheelSurfaceResult& out)
{
    const unsigned int id = in.m_surfaceId;
    const bool known = id < k_SURFACE_TABLE_SIZE;
    const float rollingResistance = known ? k_ROLLING_RESIST[id] : 1.0f;

    // Bumps fade in between 5 and 10 m/s forward; none when reversing.
    const float v = in.m_longitudinalSpeed;
    const float speedScale = v > 10.0f ? 1.0f : (v > 5.0f ? (v - 5.0f) / 5.0f : 0.0f);
    float bump = GetBumpHeight(in.m_surfaceFlags, in.m_rolledDistance, speedScale);
    if (id == TrackCollision::k_MATERIAL_RUNOFF)
        bump = -bump;  // run-off is dug out: a dip

    const float slipDeg = std::fabs(in.m_slipAngle) * 57.29578f;
    float grip = 1.0f;
    if (known)
    {
        // Grip blends linearly from rolling to sliding friction as the slip
        // angle rises from 0 to the slot's slide angle A (degrees).
        const FrictionSlot& slot = k_FRICTIONS[id];
        grip = slot.m_fFriction;
        if (slot.m_fSlideAngleDeg > 0.0f)
        {
            const float A = slot.m_fSlideAngleDeg;
            const float t = slipDeg > A ? 1.0f : (slipDeg > 0.0f ? slipDeg / A : 0.0f);
            grip = (1.0f - t) * slot.m_fFriction + t * slot.m_fFrictionSlide;
        }
    }
    if (id == TrackCollision::k_MATERIAL_TERRAIN || id == TrackCollision::k_MATERIAL_RUNOFF)
    {
        // A car sliding sideways over soft ground skims it: from 30 degrees of
        // slip only a tenth of the bump is felt.
        const float t = slipDeg > 30.0f ? 1.0f : (slipDeg > 0.0f ? slipDeg / 30.0f : 0.0f);
        bump *= 0.1f * t + (1.0f - t);
    }
    out.m_grip = grip;
    out.m_rollingResistance = rollingResistance;
    out.m_bumpHeight = bump;
}

TrackCollision::TrackCollision()
    : m_pObject(KeCoreAllocator::New<KeCollisionObject>()), m_apScenery{nullptr, nullptr}, m_pSideObjects(nullptr), m_pMesh(nullptr)
{
    if (m_pObject)
        m_pObject->m_userWord64 = reinterpret_cast<uintptr_t>(this);
}

TrackCollision::~TrackCollision()
{
    if (m_pObject)
    {
        if (KeCollisionWorld* world = m_pObject->GetWorld())
            world->Remove(m_pObject);
        KeCoreAllocator::Delete(m_pObject);
    }
    if (m_pMesh)
        KeCoreAllocator::Delete(m_pMesh);
}

void TrackCollision::SetupSurface(KeCollisionMeshBuilder::Surface& surface, const char* name,
                                  const StyleDatabase::SurfaceDef* def, unsigned int index,
                                  KeCoreColourU8T<0, 1, 2, 3> colour)
{
    surface.m_name = name ? name : "";
    surface.m_debugColour = colour.GetAll();
    surface.m_flags = 1;
    surface.m_surfaceId = (index == SURFACE_TRACK2 || index == SURFACE_TRACK2_BLEND) ? k_MATERIAL_ROAD2
                                                                                      : k_MATERIAL_ROAD1;
    switch (index)
    {
    case SURFACE_ROCK:
        surface.m_flags = 0x20091;
        surface.m_surfaceId = k_MATERIAL_TERRAIN;
        break;
    case SURFACE_TERRAIN:
        surface.m_flags = 0x2049;
        surface.m_surfaceId = k_MATERIAL_TERRAIN;
        break;
    case SURFACE_TERRAIN_IN_FIELD:
        surface.m_flags = 0x42049;
        surface.m_surfaceId = k_MATERIAL_TERRAIN;
        break;
    case SURFACE_CORNER_RUNOFF:
        surface.m_flags = 0x42049;
        surface.m_surfaceId = k_MATERIAL_RUNOFF;
        break;
    case SURFACE_TRACK:
    case SURFACE_TRACK2:
        surface.m_flags = 0x41003;
        break;
    case SURFACE_TRACK_BLEND:
    case SURFACE_TRACK2_BLEND:
        surface.m_flags = 0x43005;
        break;
    case SURFACE_RUMBLE_STRIP:
        surface.m_flags = 0x41001;
        surface.m_surfaceId = k_MATERIAL_RUMBLE;
        break;
    default:
        break;
    }
    if (!def)
        return;
    SetSurfaceFriction(surface.m_surfaceId, def->m_fFriction, def->m_fFrictionSlide, def->m_fFrictionSlideAngle);
    SetSurfaceDirtMul(surface.m_surfaceId, def->m_fVehicleDirtMul);
}

namespace
{
unsigned int SurfaceOfTriangle(const TrackVert& a, const TrackVert& b, const TrackVert& c)
{
    const bool allRoad2 = a.m_fRoadChangeBlend == 1.0f && b.m_fRoadChangeBlend == 1.0f &&
                          c.m_fRoadChangeBlend == 1.0f;
    switch (TrackMaterialType::Get(a, b, c))
    {
    case TrackMaterialType::MAT_ROAD:
        return allRoad2 ? TrackCollision::SURFACE_TRACK2 : TrackCollision::SURFACE_TRACK;
    case TrackMaterialType::MAT_ROAD_BLEND:
        return allRoad2 ? TrackCollision::SURFACE_TRACK2_BLEND : TrackCollision::SURFACE_TRACK_BLEND;
    case TrackMaterialType::MAT_TERRAIN:
    {
        // Terrain touching road-mesh vertices lies inside the road's own
        // cross-section (verges, the inside of hairpins), unless it is run-off.
        const bool inField = a.m_uIsTrack != 0 || b.m_uIsTrack != 0 || c.m_uIsTrack != 0;
        return inField && a.m_uRunOffSection == 0 ? TrackCollision::SURFACE_TERRAIN_IN_FIELD
                                                   : TrackCollision::SURFACE_TERRAIN;
    }
    case TrackMaterialType::MAT_ROCK_BLEND:
    case TrackMaterialType::MAT_ROCK:
        return TrackCollision::SURFACE_ROCK;
    default:
        return TrackCollision::SURFACE_CORNER_RUNOFF;
    }
}

KeVector4 Position(const TrackVert& v)
{
    return KeVector4(v.m_afPosition[0], v.m_afPosition[1], v.m_afPosition[2], 0.0f);
}
}  // namespace

unsigned int TrackCollision::Create(const TrackGen& gen, const StyleDatabase::SurfaceDef& road1,
                                    const StyleDatabase::SurfaceDef& road2, const StyleDatabase::SurfaceDef& terrain,
                                    unsigned int seed)
{
    SeedSurfaceBumps(seed);
    static const KeCoreArray<TrackVert> s_noVertices;
    static const KeCoreArray<unsigned int> s_noIndices;
    const KeCoreArray<TrackVert>& vertices = gen.m_meshLods.GetCount() ? gen.m_meshLods[0].m_vertices : s_noVertices;
    const KeCoreArray<unsigned int>& indices = gen.m_meshLods.GetCount() ? gen.m_meshLods[0].m_indices : s_noIndices;

    KeCoreArray<KeVector4> positions;
    KeCoreArray<KeVector4> normals;
    if (!positions.SetCount(vertices.GetCount()) || !normals.SetCount(vertices.GetCount()))
        return 0;
    for (unsigned int i = 0; i < vertices.GetCount(); ++i)
    {
        const TrackVert& v = vertices[i];
        positions[i] = Position(v);
        normals[i] = KeVector4(v.m_afNormal[0], v.m_afNormal[1], v.m_afNormal[2], 0.0f);
    }

    typedef KeCoreColourStatic<KeCoreColourU8T<0, 1, 2, 3> > Colour;
    static const char* const k_NAMES[SURFACE_COUNT] = {"Track",  "TrackBlend",  "Track2",
                                                       "Track2Blend", "Terrain", "Rock",
                                                       "RumbleStrip", "TerrainInField", "CornerRunoff"};
    const StyleDatabase::SurfaceDef* const defs[SURFACE_COUNT] = {&road1,   &road1,   &road2,   &road2,  &terrain,
                                                                  &terrain, &road1,   &terrain, &terrain};
    const KeCoreColourU8T<0, 1, 2, 3> colours[SURFACE_COUNT] = {Colour::RED,   Colour::BLUE,  Colour::MAGENTA,
                                                                Colour::CYAN,  Colour::GREEN, Colour::GREY,
                                                                Colour::WHITE, Colour::YELLOW, k_ORANGE};
    m_surfaces.RemoveAll();
    if (!m_surfaces.SetCount(SURFACE_COUNT))
        return 0;
    for (unsigned int i = 0; i < SURFACE_COUNT; ++i)
        SetupSurface(m_surfaces[i], k_NAMES[i], defs[i], i, colours[i]);

    m_triangles.RemoveAll();
    const unsigned int n = indices.GetCount();
    if (n >= 3 && vertices.GetCount() >= 3)
    {
        const bool strip = gen.m_ePrimitiveType == 3;
        const unsigned int count = strip ? n - 2 : n / 3;
        if (!m_triangles.GrowTo(count))
            return 0;
        // Each triangle is judged on its own, so the generator's workers
        // judge runs of them, each run packing the triangles it keeps at its
        // own start; the runs are then joined in order, which is the order
        // one pass over the indices keeps them in.
        constexpr unsigned int k_RUN = 4096;
        const unsigned int runs = (count + k_RUN - 1) / k_RUN;
        std::unique_ptr<KeCollisionMeshBuilder::Tri[]> judged(new (std::nothrow) KeCollisionMeshBuilder::Tri[count]);
        std::unique_ptr<unsigned int[]> kept(new (std::nothrow) unsigned int[runs]);
        if (!judged || !kept)
            return 0;
        TrackGenWorkers::Run(runs, [&](unsigned int run) {
            const unsigned int first = run * k_RUN;
            const unsigned int end = count - first < k_RUN ? count : first + k_RUN;
            KeCollisionMeshBuilder::Tri* out = judged.get() + first;
            for (unsigned int t = first; t < end; ++t)
            {
                const unsigned int k = strip ? t : 3 * t;
                unsigned int i0 = indices[k], i1 = indices[k + 1];
                const unsigned int i2 = indices[k + 2];
                if (i0 >= vertices.GetCount() || i1 >= vertices.GetCount() || i2 >= vertices.GetCount())
                    continue;
                // Strip joins repeat an index and snapped terrain corners
                // share a point: no area, no normal.
                const KeVector4 e1 = positions[i1] - positions[i0];
                const KeVector4 e2 = positions[i2] - positions[i0];
                const KeVector4 face = e1.Cross3(e2);
                const float lengthSq = face.Dot3(face);
                if (!(lengthSq > k_MIN_CROSS_LENGTH_SQ) || !std::isfinite(lengthSq))
                    continue;
                const unsigned int surface = SurfaceOfTriangle(vertices[i0], vertices[i1], vertices[i2]);
                // The mesh's faces point up out of the ground, as the vertex
                // normals do.
                if (!(face.Dot3(normals[i0]) > 0.0f))
                {
                    const unsigned int swap = i0;
                    i0 = i1;
                    i1 = swap;
                }
                *out++ = KeCollisionMeshBuilder::Tri{{i0, i1, i2}, {i0, i1, i2}, surface};
            }
            kept[run] = (unsigned int)(out - (judged.get() + first));
        });
        for (unsigned int run = 0; run < runs; ++run)
        {
            const KeCollisionMeshBuilder::Tri* from = judged.get() + run * k_RUN;
            for (unsigned int i = 0; i < kept[run]; ++i)
                m_triangles.Add(from[i]);
        }
    }

    KeCollisionMeshBuilder builder;
    const float split = g_fCollisionSplit;
    if (!builder.Divide(positions.GetData(), positions.GetCount(), normals.GetData(), normals.GetCount(),
                        m_triangles.GetData(), m_triangles.GetCount(), m_surfaces.GetData(), m_surfaces.GetCount(),
                        split, k_CELL_HEIGHT, split))
        return 0;
    // The cells' trees are most of the build and each reads only its own
    // cell, so the generator's workers share them: every tree is the same
    // bits whichever thread built it, and the mesh takes them in cell order.
    // Their scratch and nodes come from the load's reserve, as they would on
    // this thread, so no worker's heap maps fresh pages for them each load.
    std::atomic<unsigned int> failed{0};
    TrackGenWorkers::Run(builder.GetSectionCount(), [&](unsigned int section) {
        KeMemoryReserve::ThreadScope reserve;
        if (!builder.BuildSection(section))
            failed.store(1, std::memory_order_relaxed);
    });
    if (failed.load())
        return 0;
    if (!m_pObject)
        return 0;
    KeCollisionMaterial material;
    material.m_pUser = nullptr;
    material.m_flags = 1;
    material.m_surfaceId = k_MATERIAL_ROAD1;
    material.m_friction = 0.85f;
    material.m_restitution = 0.25f;
    // Copying the sections into the mesh and the mesh into the shape's walk
    // layout is a third of the build after the trees, and each section is
    // copied on its own: the workers share that too.
    return TrackInstallCollisionMesh(*m_pObject, m_pMesh, builder, k_SHAPE_COLLISION_TYPE, material, k_OBJECT_TYPE,
                                     KeCoreRowRunner(&RunOnGenWorkers, nullptr));
}

unsigned int TrackInstallCollisionMesh(KeCollisionObject& object, KeCollisionResourceMesh*& ioMesh,
                                       const KeCollisionMeshBuilder& builder, unsigned int shapeCollisionType,
                                       const KeCollisionMaterial& material, unsigned int objectType,
                                       const KeCoreRowRunner& rows)
{
    KeCollisionResourceMesh* mesh = KeCoreAllocator::New<KeCollisionResourceMesh>();
    if (!mesh || !mesh->Create(builder, rows))
    {
        if (mesh)
            KeCoreAllocator::Delete(mesh);
        return 0;
    }
    KeCollisionShapeMesh* shape = KeCollisionShapeMesh::Create(mesh, rows);
    if (!shape)
    {
        KeCoreAllocator::Delete(mesh);
        return 0;
    }
    shape->SetAllShapesCollisionType(shapeCollisionType);
    shape->SetMaterial(material);
    // The old shape goes with SetShape; the mesh it borrowed only afterwards.
    object.SetShape(shape);
    if (ioMesh)
        KeCoreAllocator::Delete(ioMesh);
    ioMesh = mesh;
    object.m_userWord32 = objectType;
    object.SetFlags(object.GetFlags() & ~uint32_t(KeCollisionObjectBase::FLAG_OWNER_32));
    return 1;
}

const KeCollisionShapeMesh* TrackCollision::GetMeshShape() const
{
    const KeCollisionShape* shape = m_pObject && m_pMesh ? m_pObject->GetShape() : nullptr;
    if (!shape || shape->GetType() != KeCollisionShape::TYPE_MESH)
        return nullptr;
    return static_cast<const KeCollisionShapeMesh*>(shape);
}

void TrackCollision::AddToWorld(KePhysicsWorld* world)
{
    if (m_pObject)
        MoveToWorld(*m_pObject, world);
    for (KeCollisionObject* object : m_apScenery)
    {
        // Scenery without a shape (no kerbs or fences built) stays out.
        if (object && (object->GetShape() || object->GetWorld()))
            MoveToWorld(*object, world);
    }
    if (m_pSideObjects)
        m_pSideObjects->SetPhysicsWorld(world);
}

void TrackCollision::SetSceneryObjects(KeCollisionObject* kerbs, KeCollisionObject* fences)
{
    m_apScenery[0] = kerbs;
    m_apScenery[1] = fences;
}

void TrackCollision::MoveToWorld(KeCollisionObject& object, KePhysicsWorld* world)
{
    if (!world)
    {
        if (KeCollisionWorld* current = object.GetWorld())
            current->Remove(&object);
        return;
    }
    KeCollisionWorld& target = world->GetCollisionWorld();
    if (object.GetWorld() && object.GetWorld() != &target)
        object.GetWorld()->Remove(&object);
    if (!object.GetWorld())
        target.Add(&object);
}

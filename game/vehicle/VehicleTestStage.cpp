/*
 * Builds a small drivable world from generated track and steps cars through it. Create runs the
 * generator, turns its first mesh level into upward-facing ground triangles, wraps them in a
 * collision mesh and a static body, and makes the spline from the centre line. Destroy undoes the
 * ground and the worlds, and also serves Create's later failure paths. Step then drives the cars
 * and the physics world together at a fixed rate.
 */
#include "game/vehicle/VehicleTestStage.h"

#include "engine/collision/KeCollisionMeshBuilder.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreArray.h"
#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsWorld.h"
#include "game/trackgen/TrackGen.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/vehicle/Vehicle.h"

namespace
{
const unsigned int k_GROUND_TYPE = 2;
const unsigned int k_GROUND_FLAGS = 1;
const float k_SECTION = 100.0f;  // m, collision grid cell
}  // namespace

VehicleTestStage::VehicleTestStage()
    : m_pCollisionWorld(nullptr), m_pWorld(nullptr), m_pMesh(nullptr), m_pGround(nullptr), m_uTriangles(0)
{
    // The tracker and the cars hold counted references to the spline; this
    // object's own reference keeps it from ever being freed through them.
    m_spline.IncRef();
}

VehicleTestStage::~VehicleTestStage()
{
    Destroy();
}

// Copes with a half-built stage, since every pointer is tested and then cleared. The order
// matters: the ground leaves the world before it is deleted, the physics world goes before the
// collision world it was built on, and the mesh goes after the body whose shape uses it.
void VehicleTestStage::Destroy()
{
    if (m_pGround)
    {
        if (m_pWorld)
            m_pWorld->RemoveBody(m_pGround);
        KeCoreAllocator::Delete(m_pGround);
        m_pGround = nullptr;
    }
    if (m_pWorld)
        KeCoreAllocator::Delete(m_pWorld);
    m_pWorld = nullptr;
    if (m_pMesh)
        KeCoreAllocator::Delete(m_pMesh);
    m_pMesh = nullptr;
    if (m_pCollisionWorld)
        KeCoreAllocator::Delete(m_pCollisionWorld);
    m_pCollisionWorld = nullptr;
}

TrackGenParameters VehicleTestStage::FixedStage(unsigned int seed, float length, float startDistance)
{
    TrackGenParameters p;
    p.m_uSeed = seed;
    p.m_uHeightSeed = seed * 7u + 3u;
    // The last 100 m are road beyond the finish: a length of 1000 with 50 before the start asks
    // for 1150 m.
    p.m_fLength = startDistance + length + 100.0f;
    p.m_fRotation = 30.0f;
    for (float w : {1.0f, 1.2f, 0.8f, 1.1f})
        p.m_wiggliness.Add(w);
    p.m_fTrackWidth = 8.0f;
    p.m_fTerrainHeight = 30.0f;
    p.m_fTrackHeight = 6.0f;
    p.m_fBumpFrequency = 0.5f;
    p.m_fBumpHeight = 0.3f;
    return p;
}

unsigned int VehicleTestStage::Create(const TrackGenParameters& params)
{
    Destroy();
    TrackGen stage;
    if (stage.GenerateTrackFromParameters(params, 0, TrackGenTunables::Capture()) != TRACKGEN_OK ||
        stage.m_meshLods.GetCount() == 0 || stage.m_centreEntries.GetCount() < 2)
        return 0;
    const TrackGen::MeshLOD& lod = stage.m_meshLods[0];
    KeCoreArray<KeVector4> vertices;
    KeCoreArray<KeCollisionMeshBuilder::Tri> triangles;
    // A strip yields at most one triangle per index, so the index count is room enough.
    if (!vertices.GrowTo(lod.m_vertices.GetCount()) || !triangles.GrowTo(lod.m_indices.GetCount()))
        return 0;
    for (unsigned int i = 0; i < lod.m_vertices.GetCount(); ++i)
    {
        const float* p = lod.m_vertices[i].m_afPosition;
        vertices.Add(KeVector4(p[0], p[1], p[2], 1.0f));
    }
    // The mesh is one strip with degenerate joins (two equal corners), which
    // are left out. The ground is one-sided and the strip's parity is not kept
    // across its joins, so each triangle is turned to face up (the stage is a
    // height field) for the wheel rays to hit it.
    for (unsigned int i = 0; i + 2 < lod.m_indices.GetCount(); ++i)
    {
        unsigned int a = lod.m_indices[i], b = lod.m_indices[i + 1];
        const unsigned int c = lod.m_indices[i + 2];
        if (a == b || b == c || a == c || a >= vertices.GetCount() || b >= vertices.GetCount() ||
            c >= vertices.GetCount())
            continue;
        // The y of the cross product tells which way the triangle faces. Corners (0,0,0), (0,0,1),
        // (1,0,0) give y = 1 and stay; with the last two exchanged y is -1, and swapping a and b
        // turns the face over.
        const KeVector4 n = (vertices[b] - vertices[a]).Cross3(vertices[c] - vertices[a]);
        if (n.y < 0.0f)
        {
            const unsigned int t = a;
            a = b;
            b = t;
        }
        triangles.Add(KeCollisionMeshBuilder::Tri{{a, b, c}, {0, 0, 0}, 0});
    }
    m_uTriangles = triangles.GetCount();
    KeCollisionMeshBuilder::Surface surface;
    surface.m_flags = k_GROUND_FLAGS;
    KeCollisionMeshBuilder builder;
    if (!builder.Create(vertices.GetData(), vertices.GetCount(), nullptr, 0, triangles.GetData(), triangles.GetCount(),
                        &surface, 1, k_SECTION, 1.0e6f, k_SECTION))
        return 0;
    m_pCollisionWorld = KeCoreAllocator::New<KeCollisionWorld>();
    m_pMesh = KeCoreAllocator::New<KeCollisionResourceMesh>();
    if (!m_pCollisionWorld || !m_pMesh || !m_pMesh->Create(builder))
    {
        Destroy();
        return 0;
    }
    // Takes the collision world by reference, so that one has to outlive it.
    m_pWorld = KeCoreAllocator::New<KePhysicsWorld>(*m_pCollisionWorld);
    KeCollisionShapeMesh* shape = KeCollisionShapeMesh::Create(m_pMesh);
    m_pGround = KeCoreAllocator::New<KePhysicsRigidBody>();
    if (!m_pWorld || !shape || !m_pGround)
    {
        // The shape has not been given to the body yet, so Destroy would not reach it and it is
        // freed here; deleting null does nothing.
        delete shape;
        Destroy();
        return 0;
    }
    shape->SetAllShapesCollisionType(k_GROUND_TYPE);
    m_pGround->SetShape(shape);
    m_pGround->SetMass(0.0f);
    m_pWorld->AddStaticBody(m_pGround);
    m_spline.CreateFromPoints(stage.m_centreEntries, 1, 0.1f, 20.0f);
    return 1;
}

// A height of 1 and an offset of 2 put the frame 1 m up its own y axis and 2 m to the right, so on
// banked road the shift follows the banking.
KeMatrix4 VehicleTestStage::GetTransformAtDistance(float distance, float height, float offset) const
{
    KeMatrix4 frame;
    m_spline.GetTransformAtDistance(frame, distance, 0);
    // The frame's x axis points to the left edge.
    frame.r[3] = frame.r[3] + frame.r[1] * height - frame.r[0] * offset;
    frame.r[3].w = 1.0f;
    return frame;
}

void VehicleTestStage::Step(Vehicle* const* vehicles, unsigned int count)
{
    if (!m_pWorld)
        return;
    // Every car finishes its pre-integrate before the world moves, and none runs its
    // post-integrate until the world is done, so no car sees another one half a step ahead. The
    // entries must not be null.
    for (unsigned int i = 0; i < count; ++i)
        vehicles[i]->OnPreIntegrate(k_STEP);
    m_pWorld->OnUpdate(k_STEP);
    for (unsigned int i = 0; i < count; ++i)
        vehicles[i]->OnPostIntegrate(k_STEP);
}

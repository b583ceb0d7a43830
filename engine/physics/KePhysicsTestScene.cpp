/*
 * Builds small physics scenes on a private pair of worlds and steps them. Create must succeed
 * first, since the body factories return null without a physics world and Step uses it unchecked.
 * Each factory makes a shape, puts it in a new body and hands that body to AddBody, which records
 * it in m_bodies before the physics world sees it. Those arrays are what Reset walks to tear a
 * scene down, while the worlds live until the destructor. CreatePile is built from the same
 * factories, so its bodies are tracked like the others.
 */
#include "engine/physics/KePhysicsTestScene.h"

#include "engine/collision/KeCollisionMeshBuilder.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionShapePlane.h"
#include "engine/collision/KeCollisionShapeSphere.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeMatrix4.h"
#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsWorld.h"

namespace
{
// Ground sections of 20 m: a hundred broad-phase boxes of 200 triangles
// each, so a box only walks the trees under it.
constexpr float k_groundSectionSize = 20.0f;
}

KePhysicsTestScene::~KePhysicsTestScene()
{
    // Users go before what they use: bodies are unregistered while both worlds exist, and the
    // collision world goes last because the physics world keeps a pointer to it.
    Reset();
    KeCoreAllocator::Delete(m_pWorld);
    KeCoreAllocator::Delete(m_pCollisionWorld);
}

unsigned int KePhysicsTestScene::Create()
{
    // A repeated call keeps the existing worlds and their bodies.
    if (m_pWorld) return 1;
    m_pCollisionWorld = KeCoreAllocator::New<KeCollisionWorld>();
    if (!m_pCollisionWorld) return 0;
    m_pWorld = KeCoreAllocator::New<KePhysicsWorld>(*m_pCollisionWorld);
    if (!m_pWorld)
    {
        KeCoreAllocator::Delete(m_pCollisionWorld);
        // Back to null, so that a later Create can try again and the destructor does not delete
        // the same world twice.
        m_pCollisionWorld = nullptr;
        return 0;
    }
    return 1;
}

void KePhysicsTestScene::Reset()
{
    for (unsigned int i = 0; i < m_bodies.GetCount(); ++i)
    {
        // The world's lists hold plain pointers, so a body has to leave them before it is
        // destroyed.
        if (m_pWorld) m_pWorld->RemoveBody(m_bodies[i]);
        KeCoreAllocator::Delete(m_bodies[i]);
    }
    m_bodies.RemoveAll();
    // Meshes follow the bodies, whose shapes were created from them.
    for (unsigned int i = 0; i < m_meshes.GetCount(); ++i) KeCoreAllocator::Delete(m_meshes[i]);
    m_meshes.RemoveAll();
}

KePhysicsRigidBody* KePhysicsTestScene::AddBody(KePhysicsRigidBody* body, unsigned int isStatic)
{
    // Recorded first, so no body enters the world without an owner that will remove it. If the
    // array cannot take it, the body is destroyed here and callers just pass the null on.
    if (m_bodies.Add(body) == 0xFFFFFFFFu)
    {
        KeCoreAllocator::Delete(body);
        return nullptr;
    }
    if (isStatic)
        m_pWorld->AddStaticBody(body);
    else
        m_pWorld->AddDynamicBody(body);
    return body;
}

KePhysicsRigidBody* KePhysicsTestScene::CreateBox(const KeVector4& halfExtents, const KeVector4& position, float mass)
{
    if (!m_pWorld) return nullptr;
    KeCollisionShapeBox* shape = KeCollisionShapeBox::Create(halfExtents.Xyz0());
    // No body is tried without a shape, so the one null test below covers both failures; deleting
    // a null shape does nothing.
    KePhysicsRigidBody* body = shape ? KeCoreAllocator::New<KePhysicsRigidBody>() : nullptr;
    if (!body)
    {
        delete shape;
        return nullptr;
    }
    body->SetShape(shape);
    body->SetMass(mass);
    body->SetWorldTransform(KeMatrix4::Translation(position.Xyz1()));
    return AddBody(body, 0);
}

KePhysicsRigidBody* KePhysicsTestScene::CreateSphere(float radius, const KeVector4& position, float mass)
{
    if (!m_pWorld) return nullptr;
    KeCollisionShapeSphere* shape = KeCollisionShapeSphere::Create(radius);
    KePhysicsRigidBody* body = shape ? KeCoreAllocator::New<KePhysicsRigidBody>() : nullptr;
    if (!body)
    {
        delete shape;
        return nullptr;
    }
    body->SetShape(shape);
    body->SetMass(mass);
    body->SetWorldTransform(KeMatrix4::Translation(position.Xyz1()));
    return AddBody(body, 0);
}

KePhysicsRigidBody* KePhysicsTestScene::CreateStaticBox(const KeVector4& halfExtents, const KeVector4& position)
{
    if (!m_pWorld) return nullptr;
    KeCollisionShapeBox* shape = KeCollisionShapeBox::Create(halfExtents.Xyz0());
    KePhysicsRigidBody* body = shape ? KeCoreAllocator::New<KePhysicsRigidBody>() : nullptr;
    if (!body)
    {
        delete shape;
        return nullptr;
    }
    body->SetShape(shape);
    body->SetMass(0.0f);
    body->SetWorldTransform(KeMatrix4::Translation(position.Xyz1()));
    return AddBody(body, 1);
}

KePhysicsRigidBody* KePhysicsTestScene::CreateGroundPlane()
{
    if (!m_pWorld) return nullptr;
    KeCollisionShapePlane* shape = KeCollisionShapePlane::Create();
    KePhysicsRigidBody* body = shape ? KeCoreAllocator::New<KePhysicsRigidBody>() : nullptr;
    if (!body)
    {
        delete shape;
        return nullptr;
    }
    body->SetShape(shape);
    body->SetMass(0.0f);
    return AddBody(body, 1);
}

KePhysicsRigidBody* KePhysicsTestScene::CreateGroundMesh(float size, float cellSize)
{
    // Written as negated comparisons so that NaN is refused too. A size of at least one cell
    // guarantees one square or more.
    if (!m_pWorld || !(cellSize > 0.0f) || !(size >= cellSize)) return nullptr;
    // Rounded to nearest, so a quotient just under a whole number does not lose a row. The pile's
    // 200 m at 2 m gives 100 cells and 101 vertices per side: 10201 vertices and 20000 triangles.
    const unsigned int cells = (unsigned int)(size / cellSize + 0.5f);
    const unsigned int side = cells + 1;
    KeCoreArray<KeVector4> vertices;
    KeCoreArray<KeCollisionMeshBuilder::Tri> triangles;
    if (!vertices.GrowTo(side * side) || !triangles.GrowTo(cells * cells * 2)) return nullptr;
    const float origin = -0.5f * size;
    for (unsigned int z = 0; z < side; ++z)
        for (unsigned int x = 0; x < side; ++x)
            vertices.Add(KeVector4(origin + (float)x * cellSize, 0.0f, origin + (float)z * cellSize, 1.0f));
    for (unsigned int z = 0; z < cells; ++z)
    {
        for (unsigned int x = 0; x < cells; ++x)
        {
            // Counter-clockwise seen from above, so the face normals point up.
            const unsigned int i00 = z * side + x;
            // Vertices are stored row by row along X. With 101 per side, the cell at x = 0, z = 1
            // has corners 101, 102, 202 and 203.
            const unsigned int i10 = i00 + 1;
            const unsigned int i01 = i00 + side;
            const unsigned int i11 = i01 + 1;
            triangles.Add(KeCollisionMeshBuilder::Tri{{i00, i01, i10}, {0, 0, 0}, 0});
            triangles.Add(KeCollisionMeshBuilder::Tri{{i10, i01, i11}, {0, 0, 0}, 0});
        }
    }
    const KeCollisionMeshBuilder::Surface surface;

    KeCollisionMeshBuilder builder;
    if (!builder.Create(vertices.GetData(), vertices.GetCount(), nullptr, 0, triangles.GetData(),
                        triangles.GetCount(), &surface, 1, k_groundSectionSize, 1.0e6f, k_groundSectionSize))
        return nullptr;
    KeCollisionResourceMesh* mesh = KeCoreAllocator::New<KeCollisionResourceMesh>();
    if (!mesh) return nullptr;
    // The mesh joins m_meshes only once it is built. From then on Reset destroys it, which is why
    // the failure path further down deletes the shape alone.
    if (!mesh->Create(builder) || m_meshes.Add(mesh) == 0xFFFFFFFFu)
    {
        KeCoreAllocator::Delete(mesh);
        return nullptr;
    }
    KeCollisionShapeMesh* shape = KeCollisionShapeMesh::Create(mesh);
    KePhysicsRigidBody* body = shape ? KeCoreAllocator::New<KePhysicsRigidBody>() : nullptr;
    if (!body)
    {
        delete shape;
        return nullptr;
    }
    body->SetShape(shape);
    body->SetMass(0.0f);
    return AddBody(body, 1);
}

unsigned int KePhysicsTestScene::CreatePile(unsigned int boxCount)
{
    // Nothing is cleared beforehand, and a failure part-way leaves the ground and the boxes made
    // so far until Reset.
    if (!CreateGroundMesh(k_pileGroundSize, k_pileGroundCell)) return 0;
    const KeVector4 halfExtents(0.5f, 0.5f, 0.5f, 0.0f);
    // Centres the grid on the origin: ten columns 2 m apart run from -9 to 9.
    const float first = -0.5f * k_pileColumnSpacing * (float)(k_pileColumns - 1);
    for (unsigned int i = 0; i < boxCount; ++i)
    {
        // Fills a whole layer of 100 before starting the next. Box 123 is column 23 of layer 1, so
        // it sits at x = -3, y = 2.5, z = -5.
        const unsigned int column = i % (k_pileColumns * k_pileColumns);
        const unsigned int layer = i / (k_pileColumns * k_pileColumns);
        const KeVector4 position(first + k_pileColumnSpacing * (float)(column % k_pileColumns),
                                 k_pileFirstLayerY + k_pileLayerSpacing * (float)layer,
                                 first + k_pileColumnSpacing * (float)(column / k_pileColumns), 1.0f);
        if (!CreateBox(halfExtents, position, 1.0f)) return 0;
    }
    return 1;
}

void KePhysicsTestScene::Step(unsigned int updates, float frameTime)
{
    // Counts updates, not physics steps: the world carries leftover time between calls. At its
    // default settings, a frame time of 0.01 s runs no step on the first update and one on the
    // second.
    for (unsigned int i = 0; i < updates; ++i) m_pWorld->OnUpdate(frameTime);
}

void KePhysicsTestScene::Simulate(float seconds)
{
    // Rounded to the nearest update: 1.01 s is 60.6 updates' worth and runs 61.
    const unsigned int updates = (unsigned int)(seconds * 60.0f + 0.5f);
    Step(updates, 1.0f / 60.0f);
}

unsigned int KePhysicsTestScene::CountAsleep() const
{
    unsigned int count = 0;
    // Static bodies share m_bodies with the dynamic ones, so they are filtered out here.
    for (unsigned int i = 0; i < m_bodies.GetCount(); ++i)
        if (!m_bodies[i]->IsStatic() && m_bodies[i]->IsAsleep()) ++count;
    return count;
}

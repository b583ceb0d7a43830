#pragma once

#include "engine/core/KeCorePtrArray.h"
#include "engine/core/KeVector4.h"

class KeCollisionResourceMesh;
class KeCollisionWorld;
class KePhysicsRigidBody;
class KePhysicsWorld;

// Named, fixed physics scenes shared by the unit tests, the benchmarks and
// the kesim developer tool, so that a figure printed by one is the scene
// checked by the others. Owns a private collision world, a physics world on
// it, every body it creates and the ground mesh. Single-threaded: whoever
// created it steps it.
//
// The "pile": N boxes of half extents 0.5 dropped in a 10 by 10 grid of
// columns (2 m apart, layers 1.5 m apart from 1 m above the ground) onto a
// static 200 m by 200 m triangle-mesh ground of 2 m cells, friction 0.85 and
// restitution 0.25, gravity −9.81 on Y, fixed 1/60 s steps.
class KePhysicsTestScene
{
public:
    KePhysicsTestScene() = default;
    ~KePhysicsTestScene();
    KePhysicsTestScene(const KePhysicsTestScene&) = delete;
    KePhysicsTestScene& operator=(const KePhysicsTestScene&) = delete;

    // Builds the two worlds. Returns 0 when they could not be made.
    unsigned int Create();
    // Removes and destroys every body and the ground mesh; the worlds stay.
    void Reset();

    // A dynamic box of the given half extents (m) with its centre at position; null on failure.
    KePhysicsRigidBody* CreateBox(const KeVector4& halfExtents, const KeVector4& position, float mass);
    // A sphere of radius (m); null on failure.
    KePhysicsRigidBody* CreateSphere(float radius, const KeVector4& position, float mass);
    // A static box (the world's floor in small scenes); null on failure.
    KePhysicsRigidBody* CreateStaticBox(const KeVector4& halfExtents, const KeVector4& position);
    // A static infinite plane through the origin, normal +Y; null on failure.
    KePhysicsRigidBody* CreateGroundPlane();
    // A static square grid of triangles at y = 0, centred on the origin: size
    // (m) per side, cells (m) per square. Null on failure.
    KePhysicsRigidBody* CreateGroundMesh(float size, float cellSize);
    // The pile above with boxCount boxes; returns 0 on failure.
    unsigned int CreatePile(unsigned int boxCount);

    // Runs whole updates of the world with the given frame time (s).
    void Step(unsigned int updates, float frameTime = 1.0f / 60.0f);
    // Fixed 1/60 s updates covering the given time (s).
    void Simulate(float seconds);

    KePhysicsWorld& GetWorld() const { return *m_pWorld; }
    KeCollisionWorld& GetCollisionWorld() const { return *m_pCollisionWorld; }
    unsigned int GetBodyCount() const { return m_bodies.GetCount(); }
    KePhysicsRigidBody* GetBody(unsigned int index) const { return m_bodies[index]; }
    // Dynamic bodies flagged asleep.
    unsigned int CountAsleep() const;

    static constexpr unsigned int k_pileColumns = 10;   // per side of the grid
    static constexpr float k_pileColumnSpacing = 2.0f;  // m
    static constexpr float k_pileLayerSpacing = 1.5f;   // m
    static constexpr float k_pileFirstLayerY = 1.0f;    // m, centre of the lowest box
    static constexpr float k_pileGroundSize = 200.0f;   // m
    static constexpr float k_pileGroundCell = 2.0f;     // m

private:
    KePhysicsRigidBody* AddBody(KePhysicsRigidBody* body, unsigned int isStatic);

    KeCollisionWorld* m_pCollisionWorld = nullptr;
    KePhysicsWorld* m_pWorld = nullptr;
    KeCorePtrArray<KePhysicsRigidBody> m_bodies;
    KeCorePtrArray<KeCollisionResourceMesh> m_meshes;
};

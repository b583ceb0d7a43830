#pragma once

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/core/KeMatrix4.h"
#include "game/trackgen/TrackGenParameters.h"

class KeCollisionResourceMesh;
class KeCollisionWorld;
class KePhysicsRigidBody;
class KePhysicsWorld;
class Vehicle;

// A generated stage to drive on without the track world: the generator's mesh
// as static ground (collision type 2, surface flags 1, as the cars' wheel rays
// expect), its centre line as the AI spline, and a physics world. Shared by the
// vehicle tests, the vehicle benchmarks, 'kesim vehicle' and the stand-in game,
// so that they all drive the same stage. Owns everything it builds; fixed
// 1/60 s steps; single-threaded: whoever created it steps it.
class VehicleTestStage
{
public:
    static constexpr float k_STEP = 1.0f / 60.0f;

    VehicleTestStage();
    ~VehicleTestStage();
    VehicleTestStage(const VehicleTestStage&) = delete;
    VehicleTestStage& operator=(const VehicleTestStage&) = delete;

    // The fixed stage of the tests and benchmarks: seed, length (m) of road
    // between start and finish, with startDistance metres before the start.
    static TrackGenParameters FixedStage(unsigned int seed, float length, float startDistance);

    // Generates the stage and builds its ground and spline. 0 (nothing kept)
    // when the generator refuses the parameters or the ground cannot be built.
    unsigned int Create(const TrackGenParameters& params);

    // The frame on the centre line at distance (m) along the spline, lifted by
    // height (m) and shifted across by offset (m, positive to the right).
    KeMatrix4 GetTransformAtDistance(float distance, float height, float offset) const;

    // One physics step: every vehicle's pre-integrate, the world, every
    // vehicle's post-integrate.
    void Step(Vehicle* const* vehicles, unsigned int count);

    KePhysicsWorld& GetWorld() const { return *m_pWorld; }
    const KeAITrackSplineResource& GetSpline() const { return m_spline; }
    unsigned int GetTriangleCount() const { return m_uTriangles; }

private:
    void Destroy();

    KeCollisionWorld* m_pCollisionWorld;
    KePhysicsWorld* m_pWorld;
    KeCollisionResourceMesh* m_pMesh;
    KePhysicsRigidBody* m_pGround;
    KeAITrackSplineResource m_spline;
    unsigned int m_uTriangles;
};

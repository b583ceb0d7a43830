#pragma once

class KeAITrackSplineResource;
class KePhysicsWorld;
class KeSceneNodeBase;

// The hooks every per-car service hangs on. A car holds up to nine services in
// a fixed order (crash, stats, slow-down, respot, wrong way, ghost recording,
// collision listener, co-driver, damage; Vehicle::eService) and calls each
// present one at the same points of its step and life, in that order. The
// services live in the car's component pack and die with it; game thread only
// (the step hooks run inside the physics step on that thread).
class ServiceBase
{
public:
    virtual ~ServiceBase() = default;

    // Before each physics step, before the controller fills the car's input.
    virtual void OnPreIntegrate(float) {}
    // After each physics step, once the car's spline tracker has followed it.
    virtual void OnPostIntegrate(float) {}
    // Inside the physics step, after the wheels have applied their forces.
    virtual void OnPostWheelApplyForces(float) {}
    // Inside the physics step, after the controls and before the car's forces.
    virtual void PreApplyAllExternalForces(float) {}
    // Once in the frame in which the car's clock reports a finish-line crossing.
    virtual void OnCrossedFinishLine() {}
    // Once per frame, after the car's looks.
    virtual void Update(float) {}
    // The car was put somewhere (created, restarted, respotted): forget the moment.
    virtual void Reset() = 0;
    // A new race, after Reset.
    virtual void Restart() {}
    virtual void Create() {}
    virtual void Destroy() {}
    virtual void RenderDebug() const {}
    // The car joins a world, scene and stage spline (nulls: it leaves them).
    virtual void AddToWorld(KePhysicsWorld*, KeSceneNodeBase*, const KeAITrackSplineResource*) {}
    // 0 easy .. 3 expert.
    virtual void SetDifficulty(unsigned int) {}
};

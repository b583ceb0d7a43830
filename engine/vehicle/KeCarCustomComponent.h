#pragma once

struct KePhysicsTimeStep;

// Hook through which handling assists and the game's own car parts join a car's
// step at fixed points. A component adds itself to its car's list when built and
// removes itself when destroyed; the car never deletes it. Game thread only.
// Deliberately without a virtual destructor: nobody deletes through this type.
class KeCarCustomComponent
{
public:
    virtual void ExposeSetup(const char* prefix, unsigned int remove, void (*callback)(void*), void* context)
    {
        (void)prefix; (void)remove; (void)callback; (void)context;
    }
    virtual void Reset() {}
    virtual void PreApplyAllExternalForces(const KePhysicsTimeStep&) {}
    virtual void OnPostSuspensionApplyForces(const KePhysicsTimeStep&) {}
    virtual void OnPostWheelApplyForces(const KePhysicsTimeStep&) {}
    virtual void UpdateVelocity(const KePhysicsTimeStep&) {}
    virtual void OnRenderDebug() const {}

protected:
    ~KeCarCustomComponent() = default;
};

#pragma once

class KePhysicsBody;

// Hooks around the physics world's update and its steps. The game's world,
// viewport and race-mode states implement it to run vehicle controllers before
// each step and to read results after it. Listeners append and remove
// themselves from the world's listener list; the world does not own them.
// Every call comes from the game thread inside KePhysicsWorld::OnUpdate (or
// an add/remove) with the world's mutex held, so a listener may add or remove
// bodies and joints from inside any hook.
class KePhysicsListener
{
public:
    virtual ~KePhysicsListener() = default;
    virtual void OnAddRigidBody(KePhysicsBody* body) { (void)body; }
    virtual void OnRemoveRigidBody(KePhysicsBody* body) { (void)body; }
    // Before and after each step; step is the step length in seconds.
    virtual void OnPreIntegrate(float step) { (void)step; }
    virtual void OnPostIntegrate(float step) { (void)step; }
    // After and before each update that has a non-zero frame time, in seconds.
    virtual void OnPostUpdate(float frameTime) { (void)frameTime; }
    virtual void OnPreUpdate(float frameTime) { (void)frameTime; }
};

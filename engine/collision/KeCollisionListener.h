#pragma once

class KeCollisionPoint;
class KeCollisionResult;
struct KeCollisionResultInfo;
struct KePhysicsTimeStep;

// Hears about one collision object's contacts; any game class may implement
// it. Called on the thread that updates the world (under the world lock for
// world results, unlocked for phantoms). Every default does nothing.
class KeCollisionListener
{
public:
    virtual ~KeCollisionListener() = default;
    // Every time a test or a caller reports the pair, not only the first time.
    virtual void OnAddResult(const KeCollisionResultInfo&) {}
    // After a contact point was inserted or merged.
    virtual void OnAddPoint(KeCollisionPoint*) {}
    virtual void OnPreSolveSetup(KeCollisionResult&, const KePhysicsTimeStep&) {}
    virtual void OnPostSolve(KeCollisionResult&, const KePhysicsTimeStep&) {}
};

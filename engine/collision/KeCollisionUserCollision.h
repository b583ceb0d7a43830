#pragma once

class KeCollisionWorld;

// Hook for objects that run collision tests of their own once per world
// update (car suspensions). Called under the world lock.
class KeCollisionUserCollision
{
public:
    virtual ~KeCollisionUserCollision() = default;
    virtual void UserCollisionDetect(KeCollisionWorld& world) = 0;
};

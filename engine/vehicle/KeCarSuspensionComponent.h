#pragma once

class KeCollisionWorld;
struct KeMatrix4;

// What a suspension needs of the wheel it carries. Implemented by KeCarWheel.
class KeCarSuspensionComponent
{
public:
    virtual ~KeCarSuspensionComponent() = default;
    // Compression of the suspension in metres for the current hub position.
    virtual float SolveSuspensionMovement() = 0;
    virtual void SetSuspensionTransform(const KeMatrix4& matrix) = 0;
    // Contact frame: side X, normal Y, forward Z, contact point.
    virtual const KeMatrix4& GetApplyMatrix() const = 0;
    virtual void SetLoad(float load) = 0;
    virtual void UserCollisionDetect(KeCollisionWorld* world, unsigned int fullyCompressed) = 0;
};

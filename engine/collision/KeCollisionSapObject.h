#pragma once

// Root of everything the broad phase stores; it is reported back with every
// pair, so the owner can find itself again.
class KeCollisionSapObject
{
public:
    virtual ~KeCollisionSapObject() = default;
};

#pragma once

#include <cstdint>

class KeCollisionAlgorithmTable;
class KeCollisionObject;
class KeCollisionResultInterface;
class KeCollisionShape;

// What a caller hands to a narrow-phase algorithm. Sub-ids are the
// broad-phase handles of the two boxes that were paired (a mesh uses its own
// to find the section). contactsWanted 1 asks for penetrations with points,
// 0 for overlaps only.
struct KeCollisionAlgorithmData
{
    KeCollisionObject* m_pObjectA = nullptr;
    KeCollisionObject* m_pObjectB = nullptr;
    KeCollisionShape* m_pShapeA = nullptr;
    KeCollisionShape* m_pShapeB = nullptr;
    uint32_t m_subIdA = 0xFFFFFFFFu;
    uint32_t m_subIdB = 0xFFFFFFFFu;
    const KeCollisionAlgorithmTable* m_pTable = nullptr;
    KeCollisionResultInterface* m_pResults = nullptr;
    uint32_t m_contactsWanted = 1;
};

// A stateless narrow-phase test for one pair of shape types, accepting its
// two shapes in either order. Reports go to the data's result interface;
// nothing is returned. Shared by every pair, any thread.
class KeCollisionAlgorithm
{
public:
    virtual ~KeCollisionAlgorithm() = default;
    virtual void ProcessCollision(const KeCollisionAlgorithmData& data) const = 0;
};

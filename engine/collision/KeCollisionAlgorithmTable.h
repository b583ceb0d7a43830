#pragma once

#include <cstdint>

#include "engine/collision/KeCollisionShape.h"

class KeCollisionAlgorithm;

// The 8 by 8 matrix of narrow-phase algorithms indexed by the two shapes'
// type codes (row = A, column = B); null means the pair is never tested.
// Owns the seven algorithm objects. Read-only after construction.
class KeCollisionAlgorithmTable
{
public:
    KeCollisionAlgorithmTable();
    ~KeCollisionAlgorithmTable();
    KeCollisionAlgorithmTable(const KeCollisionAlgorithmTable&) = delete;
    KeCollisionAlgorithmTable& operator=(const KeCollisionAlgorithmTable&) = delete;

    // Null for type codes outside the table.
    const KeCollisionAlgorithm* Get(uint32_t typeA, uint32_t typeB) const
    {
        if (typeA >= KeCollisionShape::TYPE_COUNT || typeB >= KeCollisionShape::TYPE_COUNT) return nullptr;
        return m_matrix[typeA][typeB];
    }
    const KeCollisionAlgorithm* GetConvexConvex() const { return m_pAlgorithms[0]; }

private:
    const KeCollisionAlgorithm* m_matrix[KeCollisionShape::TYPE_COUNT][KeCollisionShape::TYPE_COUNT];
    KeCollisionAlgorithm* m_pAlgorithms[7];
};

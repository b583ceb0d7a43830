#pragma once

#include <cstdint>

#include "engine/core/KeVector4.h"

class KeCollisionResult;
struct KeCollTriangleData;
struct KeCollisionPointContact;
struct KeCollisionResultInfo;

// What narrow-phase algorithms report into. The triangle in hand is set by
// the convex-versus-concave algorithm around each triangle test, so that a
// contact against a mesh takes the triangle's face normal and material.
class KeCollisionResultInterface
{
public:
    virtual ~KeCollisionResultInterface() = default;
    virtual void AddOverlap(const KeCollisionResultInfo& info) = 0;
    // Normal from B towards A; the points are the deepest points of A and B (world).
    virtual void AddPenetration(const KeCollisionResultInfo& info, const KeVector4& normal, const KeVector4& pointOnA,
                                const KeVector4& pointOnB) = 0;

    // Fills a contact record from a report (world space).
    void GenerateContactInfo(KeCollisionPointContact& contact, KeCollisionResult& result, const KeVector4& normal,
                             const KeVector4& pointOnA, const KeVector4& pointOnB,
                             const KeCollisionResultInfo& info) const;

    const KeCollTriangleData* m_pTriangleInHand = nullptr;
    // Set when an object of the pair under test leaves the world from inside a
    // listener; the algorithms then stop walking and reporting that pair.
    uint32_t m_pairRemoved = 0;
};

#pragma once

#include <cstdint>

#include "engine/collision/KeCollisionTriangleCallBack.h"

class KeCollisionObject;
class KeCollisionRayCastTriangleListener;
class KeCollisionShape;

// Triangle callback of one ray: the segment in the concave shape's local
// frame, tested against each reported triangle. Short-lived, on the stack.
class KeCollisionRayCastTriangle : public KeCollisionTriangleCallBack
{
public:
    // flags not 0: triangles count from both sides.
    void SetupForProcess(KeCollisionObject* pObject, const KeCollisionShape* pShape, const KeVector4& start,
                         const KeVector4& displacement, uint32_t flags, uint32_t handle,
                         KeCollisionRayCastTriangleListener* pListener);
    void ProcessTriangle(const KeCollTriangleData& triangle) override;

    // Segment against triangle (v0, v0 + e1, v0 + e2); 1 with the fraction on a hit.
    static uint32_t SegmentTriangleIntersection(float& outT, const KeVector4& start, const KeVector4& displacement,
                                                const KeVector4& edge1, const KeVector4& edge2,
                                                const KeVector4& vertex0);

private:
    KeCollisionObject* m_pObject = nullptr;
    const KeCollisionShape* m_pShape = nullptr;
    KeVector4 m_localStart;
    KeVector4 m_localDisplacement;
    uint32_t m_flags = 0;
    uint32_t m_handle = 0xFFFFFFFFu;
    KeCollisionRayCastTriangleListener* m_pListener = nullptr;
};

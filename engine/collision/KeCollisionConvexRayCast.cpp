#include "engine/collision/KeCollisionConvexRayCast.h"

#include "engine/collision/KeCollisionRayCastResult.h"
#include "engine/collision/KeCollisionShapeConvex.h"
#include "engine/collision/KeCollisionSimplex.h"

namespace
{
constexpr float k_closeEnough2 = 1e-7f;
constexpr uint32_t k_maxIterations = 32;

// Support point of the shape in world space along a world direction.
KeVector4 WorldSupport(const KeCollisionShapeConvex& shape, const KeVector4& d)
{
    const KeMatrix4& m = shape.GetWorldTransform();
    const KeVector4 local(m.r[0].Dot3(d), m.r[1].Dot3(d), m.r[2].Dot3(d), 0.0f);
    KeVector4 p;
    shape.GetLocalSupporVert(local, p);
    return m.TransformPoint(p).Xyz0();
}
}

void KeCollisionConvexRayCast::PerformRayCast(const KeCollisionShapeConvex* pShape, const KeVector4& start,
                                              const KeVector4& displacement, KeCollisionObject* pObject,
                                              uint32_t handle, KeCollisionRayCastTriangleListener* pListener)
{
    if (!pShape || !pListener) return;
    const KeVector4 s = start.Xyz0();
    const KeVector4 r = displacement.Xyz0();
    float lambda = 0.0f;
    KeVector4 x = s;
    const KeVector4 firstDirection = r.LengthSquared3() > 0.0f ? -r : KeVector4(1.0f, 0.0f, 0.0f, 0.0f);
    KeVector4 v = x - WorldSupport(*pShape, firstDirection);
    KeCollisionSimplex simplex;
    // The separating direction of the last advance along the ray. At the hit
    // the closest vector itself has shrunk to rounding noise, so the normal is
    // taken from the advance instead.
    KeVector4 advanceNormal;
    if (v.LengthSquared3() > k_closeEnough2)
    {
        for (uint32_t i = 0; i < k_maxIterations; ++i)
        {
            const KeVector4 p = WorldSupport(*pShape, v);
            KeVector4 w = x - p;
            const float vw = v.Dot3(w);
            if (vw > 0.0f)
            {
                const float vr = v.Dot3(r);
                if (vr >= -1e-14f) return;
                lambda = lambda - vw / vr;
                advanceNormal = v;
                x = s + r * lambda;
                w = x - p;
                simplex.Reset();
            }
            simplex.AddPoint(w, x, p);
            if (!simplex.UpdateClosest()) break;
            v = simplex.m_V;
            if (v.LengthSquared3() <= k_closeEnough2) break;
            // A full tetrahedron that did not shrink has nothing more to give.
            if (simplex.m_count >= 4) break;
        }
    }
    if (!(lambda <= 1.0f)) return;
    KeCollisionRayCastResult* slot = pListener->GetRayResultFillIn(lambda);
    if (!slot) return;
    slot->m_position = s + r * lambda;
    slot->m_normal = lambda == 0.0f ? (-r).Normalised3() : advanceNormal.Normalised3();
    slot->m_fraction = lambda;
    slot->m_material = KeCollisionMaterial();
    slot->m_material.m_flags = pShape->GetMaterial().m_flags;
    slot->m_material.m_surfaceId = pShape->GetMaterial().m_surfaceId;
    slot->m_pObject = pObject;
    slot->m_handle = handle;
    slot->m_triangleFlag = 0;
    slot->m_hitFlag = 1;
}

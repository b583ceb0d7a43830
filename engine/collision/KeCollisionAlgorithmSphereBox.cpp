#include "engine/collision/KeCollisionAlgorithmSphereBox.h"

#include <cmath>

#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/collision/KeCollisionResultInterface.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeSphere.h"

void KeCollisionAlgorithmSphereBox::ProcessCollision(const KeCollisionAlgorithmData& data) const
{
    const bool sphereIsA = data.m_pShapeA->GetType() == KeCollisionShape::TYPE_SPHERE;
    const auto* sphere = static_cast<const KeCollisionShapeSphere*>(sphereIsA ? data.m_pShapeA : data.m_pShapeB);
    const auto* box = static_cast<const KeCollisionShapeBox*>(sphereIsA ? data.m_pShapeB : data.m_pShapeA);
    const KeMatrix4& bw = box->GetWorldTransform();
    const KeVector4 c = sphere->GetWorldTransform().r[3].Xyz0();
    const KeVector4 p = box->GetInverseWorldTransform().TransformPoint(c);
    const KeVector4& h = box->GetHalfExtents();
    const float r = sphere->GetRadius();

    // q is the box's point closest to the centre, in the box's frame, and n
    // the box's outward normal there (world space), pointing at the sphere.
    KeVector4 q = p;
    KeVector4 n;
    float gap;   // centre to box surface along n (m), negative inside
    const bool outside = std::fabs(p.x) > h.x || std::fabs(p.y) > h.y || std::fabs(p.z) > h.z;
    if (outside)
    {
        for (unsigned int i = 0; i < 3; ++i) q[i] = std::fmin(std::fmax(p[i], -h[i]), h[i]);
        const KeVector4 d = c - bw.TransformPoint(q).Xyz0();
        gap = d.Length3();
        n = d.Normalised3();
    }
    else
    {
        // The centre is inside (or on) the box: the face nearest to it is
        // the shortest way out. Ties keep the first axis, so the choice does
        // not depend on anything but the numbers. A NaN centre is neither
        // outside nor inside and reports nothing.
        if (!(std::fabs(p.x) <= h.x && std::fabs(p.y) <= h.y && std::fabs(p.z) <= h.z)) return;
        unsigned int axis = 0;
        float nearest = h.x - std::fabs(p.x);
        for (unsigned int i = 1; i < 3; ++i)
        {
            const float toFace = h[i] - std::fabs(p[i]);
            if (toFace < nearest)
            {
                nearest = toFace;
                axis = i;
            }
        }
        const float side = p[axis] < 0.0f ? -1.0f : 1.0f;
        q[axis] = side * h[axis];
        n = (bw.r[axis] * side).Xyz0().Normalised3();
        gap = -nearest;
    }
    if (!(gap - r <= 0.0f)) return;

    const KeCollisionResultInfo info{data.m_pObjectA, data.m_pObjectB, data.m_pShapeA, data.m_pShapeB};
    if (!data.m_contactsWanted)
    {
        data.m_pResults->AddOverlap(info);
        return;
    }
    const KeVector4 onBox = bw.TransformPoint(q).Xyz0();
    const KeVector4 onSphere = c - n * r;
    if (sphereIsA) data.m_pResults->AddPenetration(info, n, onSphere, onBox);
    else data.m_pResults->AddPenetration(info, -n, onBox, onSphere);
}

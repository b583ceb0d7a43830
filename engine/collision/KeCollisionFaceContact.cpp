#include "engine/collision/KeCollisionFaceContact.h"

#include <cmath>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/collision/KeCollisionFrameLanes.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeTriangle.h"
#include "engine/core/KeMatrix4.h"

namespace
{
// v.Normalised3() for a v with w = 0 whose length is already known: the
// same operations, without taking the root a second time.
KeVector4 Normalised3Of(const KeVector4& v, float length)
{
    if (length <= 0.0f) return {0.0f, 0.0f, 0.0f, 0.0f};
    const float inv = 1.0f / length;
    return {v.x * inv, v.y * inv, v.z * inv, 0.0f};
}

// A convex planar polygon in world space with its outward unit normal. Only
// the first count corners hold anything: the corners are left unset when a
// face is made, since a pair's faces and clipped polygons are made a dozen
// times a step for every pair and each corner is written before it is read.
struct Face
{
    Face() {}
    union
    {
        KeVector4 corners[KeCollisionFaceContact::k_maxPoints * 2];
    };
    KeVector4 normal;
    uint32_t count = 0;
};

// The face of a box whose outward normal is closest to direction: the axis
// with the largest |axis · direction|, on the side of its sign. Returns that
// alignment (1 for a face square to direction). unitAxes and axisLengths,
// when given, are the box's unit axes and their lengths as
// LeastOverlapFaceAxis made them from the same rows, so they are not made again.
float BoxFace(const KeCollisionShapeBox& box, const KeVector4& direction, Face& outFace,
              const KeVector4* unitAxes = nullptr, const float* axisLengths = nullptr)
{
    const KeMatrix4& m = box.GetWorldTransform();
    const KeVector4& h = box.GetHalfExtents();
    uint32_t axis = 0;
    float best = -1.0f;
    float sign = 1.0f;
    float lengths[3];
    for (uint32_t i = 0; i < 3; ++i)
    {
        lengths[i] = axisLengths ? axisLengths[i] : m.r[i].Xyz0().Length3();
        const float d = (unitAxes ? unitAxes[i] : Normalised3Of(m.r[i].Xyz0(), lengths[i])).Dot3(direction);
        if (std::fabs(d) > best)
        {
            best = std::fabs(d);
            axis = i;
            sign = d < 0.0f ? -1.0f : 1.0f;
        }
    }
    const uint32_t u = (axis + 1) % 3;
    const uint32_t v = (axis + 2) % 3;
    // Corners in order around the face.
    const float su[4] = {1.0f, -1.0f, -1.0f, 1.0f};
    const float sv[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    for (uint32_t k = 0; k < 4; ++k)
    {
        KeVector4 local;
        local[axis] = sign * h[axis];
        local[u] = su[k] * h[u];
        local[v] = sv[k] * h[v];
        outFace.corners[k] = KeCollisionFrameLanes::TransformPoint(m, local).Xyz0();
    }
    outFace.count = 4;
    // Turned by a sign of ±1 the axis keeps its length to the bit.
    outFace.normal = Normalised3Of((m.r[axis] * sign).Xyz0(), lengths[axis]);
    return best;
}

// The face axis of two boxes along which they overlap least, as the
// direction from B towards A, and that overlap (m). Each box's three axes
// are tested: the overlap along a unit axis u is the sum of the boxes'
// projected half sizes less the distance of their centres along u.
float LeastOverlapFaceAxis(const KeCollisionShapeBox& a, const KeCollisionShapeBox& b, KeVector4& outTowardsA,
                           KeVector4 outAxesA[3], KeVector4 outAxesB[3], float outHalfA[3], float outHalfB[3],
                           float outLengthA[3], float outLengthB[3])
{
    const KeMatrix4& ma = a.GetWorldTransform();
    const KeMatrix4& mb = b.GetWorldTransform();
    KeVector4 axes[6];
    float* halfA = outHalfA;
    float* halfB = outHalfB;
    for (uint32_t i = 0; i < 3; ++i)
    {
        const float la = ma.r[i].Xyz0().Length3(), lb = mb.r[i].Xyz0().Length3();
        axes[i] = Normalised3Of(ma.r[i].Xyz0(), la);
        axes[i + 3] = Normalised3Of(mb.r[i].Xyz0(), lb);
        outAxesA[i] = axes[i];
        outAxesB[i] = axes[i + 3];
        outLengthA[i] = la;
        outLengthB[i] = lb;
        halfA[i] = a.GetHalfExtents()[i] * la;
        halfB[i] = b.GetHalfExtents()[i] * lb;
    }
    const KeVector4 between = (ma.r[3] - mb.r[3]).Xyz0();
    float overlaps[8], alongs[8];
#if defined(__SSE2__)
    // The six axes' overlaps side by side, one axis u a lane: each lane
    // makes the scalar form's products and sums below in their order (a dot
    // product (x·x' + y·y') + z·z', the reach summed from 0 over i), and
    // fabs is the sign bit cleared, so each overlap has the scalar bits.
    {
        const __m128 noSign = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 ux[2] = {_mm_setr_ps(axes[0].x, axes[1].x, axes[2].x, axes[3].x),
                              _mm_setr_ps(axes[4].x, axes[5].x, 0.0f, 0.0f)};
        const __m128 uy[2] = {_mm_setr_ps(axes[0].y, axes[1].y, axes[2].y, axes[3].y),
                              _mm_setr_ps(axes[4].y, axes[5].y, 0.0f, 0.0f)};
        const __m128 uz[2] = {_mm_setr_ps(axes[0].z, axes[1].z, axes[2].z, axes[3].z),
                              _mm_setr_ps(axes[4].z, axes[5].z, 0.0f, 0.0f)};
        // v.Dot3(u) for every lane's u.
        auto dotLanes = [&](const KeVector4& v, uint32_t half) {
            return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(v.x), ux[half]), _mm_mul_ps(_mm_set1_ps(v.y), uy[half])),
                              _mm_mul_ps(_mm_set1_ps(v.z), uz[half]));
        };
        for (uint32_t half = 0; half < 2; ++half)
        {
            __m128 reach = _mm_setzero_ps();
            for (uint32_t i = 0; i < 3; ++i)
            {
                const __m128 a = _mm_mul_ps(_mm_set1_ps(halfA[i]), _mm_and_ps(dotLanes(axes[i], half), noSign));
                const __m128 b = _mm_mul_ps(_mm_set1_ps(halfB[i]), _mm_and_ps(dotLanes(axes[i + 3], half), noSign));
                reach = _mm_add_ps(reach, _mm_add_ps(a, b));
            }
            const __m128 along = dotLanes(between, half);
            _mm_storeu_ps(&alongs[4 * half], along);
            _mm_storeu_ps(&overlaps[4 * half], _mm_sub_ps(reach, _mm_and_ps(along, noSign)));
        }
    }
#else
    for (uint32_t k = 0; k < 6; ++k)
    {
        const KeVector4& u = axes[k];
        float reach = 0.0f;
        for (uint32_t i = 0; i < 3; ++i)
            reach += halfA[i] * std::fabs(axes[i].Dot3(u)) + halfB[i] * std::fabs(axes[i + 3].Dot3(u));
        alongs[k] = between.Dot3(u);
        overlaps[k] = reach - std::fabs(alongs[k]);
    }
#endif
    float least = 3.4e38f;
    for (uint32_t k = 0; k < 6; ++k)
    {
        const KeVector4& u = axes[k];
        const float along = alongs[k];
        const float overlap = overlaps[k];
        // B's axes come last and win ties, as B's face wins them as reference.
        if (overlap <= least)
        {
            least = overlap;
            outTowardsA = along < 0.0f ? -u : u;
        }
    }
    return least;
}

bool BothBoxes(const KeCollisionShape* shapeA, const KeCollisionShape* shapeB)
{
    return shapeA && shapeB && shapeA->GetType() == KeCollisionShape::TYPE_BOX &&
           shapeB->GetType() == KeCollisionShape::TYPE_BOX;
}

// A triangle's face, its normal by its winding (the side a mesh faces).
bool TriangleFace(const KeCollisionShapeTriangle& triangle, Face& outFace)
{
    const KeVector4* v = triangle.GetVertices();
    if (!v) return false;
    const KeMatrix4& m = triangle.GetWorldTransform();
    for (uint32_t k = 0; k < 3; ++k) outFace.corners[k] = KeCollisionFrameLanes::TransformPoint(m, v[k]).Xyz0();
    outFace.count = 3;
    const KeVector4 n = (outFace.corners[1] - outFace.corners[0]).Cross3(outFace.corners[2] - outFace.corners[0]);
    if (!(n.LengthSquared3() > 0.0f)) return false;
    outFace.normal = n.Normalised3();
    return true;
}

// Sutherland-Hodgman: the part of the polygon on the inner side of the plane
// through point with outward normal side goes to out (a face of its own).
void ClipToSide(const Face& polygon, const KeVector4& point, const KeVector4& side, Face& out)
{
    out.count = 0;
    const uint32_t n = polygon.count;
    if (n == 0) return;
    // Each corner's distance once: it is p's for one edge and q's for the one before.
    float distance[KeCollisionFaceContact::k_maxPoints * 2];
    for (uint32_t i = 0; i < n; ++i) distance[i] = KeCollisionFrameLanes::DotFrom(side, polygon.corners[i], point);
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t next = i + 1 < n ? i + 1 : 0;
        const KeVector4& p = polygon.corners[i];
        const KeVector4& q = polygon.corners[next];
        const float dp = distance[i];
        const float dq = distance[next];
        if (dp <= 0.0f && out.count < KeCollisionFaceContact::k_maxPoints * 2) out.corners[out.count++] = p;
        if ((dp < 0.0f && dq > 0.0f) || (dp > 0.0f && dq < 0.0f))
            if (out.count < KeCollisionFaceContact::k_maxPoints * 2)
                out.corners[out.count++] = KeCollisionFrameLanes::Lerp(p, q, dp / (dp - dq));
    }
}
}

bool KeCollisionFaceContact::LeastOverlapBoxAxis(const KeCollisionShape* shapeA, const KeCollisionShape* shapeB,
                                                 BoxAxis& out)
{
    if (!BothBoxes(shapeA, shapeB)) return false;
    out.m_overlap = LeastOverlapFaceAxis(*static_cast<const KeCollisionShapeBox*>(shapeA),
                                         *static_cast<const KeCollisionShapeBox*>(shapeB), out.m_towardsA,
                                         out.m_axesA, out.m_axesB, out.m_halfA, out.m_halfB, out.m_lengthA,
                                         out.m_lengthB);
    return true;
}

uint32_t KeCollisionFaceContact::Build(const KeCollisionShape* shapeA, const KeCollisionShape* shapeB,
                                       const KeVector4& normal, float depth, KeVector4* outPointsOnA,
                                       KeVector4* outPointsOnB, KeVector4& outNormal, const BoxAxis* boxAxis)
{
    if (!shapeA || !shapeB) return 0;
    const uint32_t typeA = shapeA->GetType();
    const uint32_t typeB = shapeB->GetType();
    const bool flatA = typeA == KeCollisionShape::TYPE_BOX || typeA == KeCollisionShape::TYPE_TRIANGLE;
    const bool flatB = typeB == KeCollisionShape::TYPE_BOX || typeB == KeCollisionShape::TYPE_TRIANGLE;
    if (!flatA || !flatB || (typeA == KeCollisionShape::TYPE_TRIANGLE && typeB == KeCollisionShape::TYPE_TRIANGLE))
        return 0;

    // Each shape's face towards the other: B's along +normal, A's along -normal.
    // A triangle's own normal replaces EPA's: the contact takes the face
    // normal in the end (KeCollisionResultInterface), and a box on the
    // triangle must offer the face that lies against it.
    Face faceA, faceB;
    float alignA = 2.0f, alignB = 2.0f;
    KeVector4 towardsA = normal;
    if (typeA == KeCollisionShape::TYPE_TRIANGLE)
    {
        if (!TriangleFace(*static_cast<const KeCollisionShapeTriangle*>(shapeA), faceA)) return 0;
        towardsA = -faceA.normal;
    }
    if (typeB == KeCollisionShape::TYPE_TRIANGLE)
    {
        if (!TriangleFace(*static_cast<const KeCollisionShapeTriangle*>(shapeB), faceB)) return 0;
        towardsA = faceB.normal;
    }
    // EPA may end on a hull that never enclosed the origin when the contact
    // is shallower than its tolerances, and return a slanted normal (a box
    // resting 0.15 mm deep on a box came back with (0.89, -0.45, 0)); the
    // face that normal picks is a side face whose corners lie a whole box
    // deep. Between two boxes a face axis that overlaps no more than EPA's
    // depth is the true direction of least penetration.
    std::optional<BoxAxis> computed;
    if (typeA == KeCollisionShape::TYPE_BOX && typeB == KeCollisionShape::TYPE_BOX)
    {
        if (!boxAxis)
        {
            LeastOverlapBoxAxis(shapeA, shapeB, computed.emplace());
            boxAxis = &*computed;
        }
        if (!(boxAxis->m_overlap > depth + k_faceAxisTolerance)) towardsA = boxAxis->m_towardsA;
    }
    else
    {
        boxAxis = nullptr;
    }
    if (typeA == KeCollisionShape::TYPE_BOX)
        alignA = BoxFace(*static_cast<const KeCollisionShapeBox*>(shapeA), -towardsA, faceA,
                         boxAxis ? boxAxis->m_axesA : nullptr, boxAxis ? boxAxis->m_lengthA : nullptr);
    if (typeB == KeCollisionShape::TYPE_BOX)
        alignB = BoxFace(*static_cast<const KeCollisionShapeBox*>(shapeB), towardsA, faceB,
                         boxAxis ? boxAxis->m_axesB : nullptr, boxAxis ? boxAxis->m_lengthB : nullptr);

    // The reference face is a triangle's when there is one (the contact
    // takes its face normal anyway), else the squarer face, B's on a near
    // tie so that the choice does not flicker from step to step.
    const bool referenceIsA = alignA > alignB + 1e-3f;
    const Face& reference = referenceIsA ? faceA : faceB;
    // Each clip writes the polygon into the other of two faces, so none is copied back.
    Face clipped[2];
    const Face* incident = referenceIsA ? &faceB : &faceA;
    uint32_t next = 0;

    // Clip to every side of the reference face; a side's outward normal is
    // its edge crossed with the face normal, turned away from the centre.
    KeVector4 centre;
    for (uint32_t i = 0; i < reference.count; ++i) centre += reference.corners[i];
    centre = centre * (1.0f / (float)reference.count);
    for (uint32_t i = 0; i < reference.count && incident->count > 0; ++i)
    {
        const KeVector4& p = reference.corners[i];
        const KeVector4& q = reference.corners[(i + 1) % reference.count];
        KeVector4 side = (q - p).Cross3(reference.normal);
        if (!(side.LengthSquared3() > 0.0f)) continue;
        if (side.Dot3(centre - p) > 0.0f) side = -side;
        ClipToSide(*incident, p, side.Normalised3(), clipped[next]);
        incident = &clipped[next];
        next ^= 1u;
    }

    // Corners below the reference face (or within the margin above it) touch;
    // their partners are their projections onto that face.
    uint32_t count = 0;
    for (uint32_t k = 0; k < incident->count && count < k_maxPoints; ++k)
    {
        const uint32_t i = k;
        const KeVector4& p = incident->corners[i];
        const float above = KeCollisionFrameLanes::DotFrom(reference.normal, p, reference.corners[0]);
        if (!(above <= k_margin)) continue;
        const KeVector4 onReference = KeCollisionFrameLanes::SubScaled(p, reference.normal, above);
        outPointsOnA[count] = (referenceIsA ? onReference : p).Xyz1();
        outPointsOnB[count] = (referenceIsA ? p : onReference).Xyz1();
        ++count;
    }
    outNormal = referenceIsA ? -reference.normal : reference.normal;
    return count;
}

uint32_t KeCollisionFaceContact::BuildTouching(const KeCollisionShape* shapeA, const KeCollisionShape* shapeB,
                                               KeVector4* outPointsOnA, KeVector4* outPointsOnB, KeVector4& outNormal,
                                               const BoxAxis* boxAxis)
{
    if (!BothBoxes(shapeA, shapeB)) return 0;
    BoxAxis computed;
    if (!boxAxis)
    {
        LeastOverlapBoxAxis(shapeA, shapeB, computed);
        boxAxis = &computed;
    }
    if (!(boxAxis->m_overlap >= -k_touchDistance)) return 0;
    return Build(shapeA, shapeB, boxAxis->m_towardsA, boxAxis->m_overlap, outPointsOnA, outPointsOnB, outNormal,
                 boxAxis);
}

bool KeCollisionFaceContact::BoxesApart(const KeCollisionShape* shapeA, const KeCollisionShape* shapeB)
{
    BoxAxis axis;
    return LeastOverlapBoxAxis(shapeA, shapeB, axis) && BoxesApart(axis);
}

bool KeCollisionFaceContact::FaceAxisIsLeast(const KeCollisionShape* shapeA, const KeCollisionShape* shapeB,
                                             const BoxAxis& axis)
{
    if (!BothBoxes(shapeA, shapeB) || !(axis.m_overlap >= -k_touchDistance)) return false;
    // In A's frame: r[i][j] = aᵢ·bⱼ and t the centres' offset. Then with
    // (i, i1, i2) a cyclic turn, aᵢ × bⱼ = r[i1][j]·a_i2 − r[i2][j]·a_i1,
    // and each box's reach along it takes the two terms its other edges give.
    const KeVector4* a = axis.m_axesA;
    const KeVector4* b = axis.m_axesB;
    const float* ha = axis.m_halfA;
    const float* hb = axis.m_halfB;
    float r[3][3], absR[3][3];
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = 0; j < 3; ++j)
        {
            r[i][j] = a[i].Dot3(b[j]);
            absR[i][j] = std::fabs(r[i][j]);
        }
    const KeVector4 between = (shapeA->GetWorldTransform().r[3] - shapeB->GetWorldTransform().r[3]).Xyz0();
    const float t[3] = {between.Dot3(a[0]), between.Dot3(a[1]), between.Dot3(a[2])};
    // Below this squared sine the edges count as parallel.
    constexpr float k_parallel = 1e-6f;
    const float least = axis.m_overlap - k_faceAxisTolerance;
    for (uint32_t i = 0; i < 3; ++i)
    {
        const uint32_t i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (uint32_t j = 0; j < 3; ++j)
        {
            const uint32_t j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float lengthSquared = r[i1][j] * r[i1][j] + r[i2][j] * r[i2][j];
            if (!(lengthSquared >= k_parallel)) continue;
            const float reach = ha[i1] * absR[i2][j] + ha[i2] * absR[i1][j] + hb[j1] * absR[i][j2] + hb[j2] * absR[i][j1];
            const float along = std::fabs(t[i2] * r[i1][j] - t[i1] * r[i2][j]);
            if (!(reach - along >= least * std::sqrt(lengthSquared))) return false;
        }
    }
    return true;
}

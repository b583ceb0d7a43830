#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeVector4.h"

// A smooth curve through a list of points: cubic Hermite segments whose
// tangents come from the neighbouring points, evaluated by distance along the
// polyline. Missiles, ghost playback and the track generator use it.
//
// Build with AddPoint, call Finalise once, then evaluate. Owned by its user; no
// locking, one thread at a time.
//
// Limitation: the same point added twice in a row makes a segment of length 0.
// Evaluation steps over such a segment rather than dividing by its length, and
// Finalise gives an end point next to it a zero tangent, but the curve's shape
// around it is no longer smooth. Callers drop repeated points.
class KeCubicSpline
{
public:
    struct SplineData
    {
        KeVector4 tangent;   // unit direction; scaled by the segment length when evaluated
        KeVector4 position;
        float length;        // distance to the next point, 0 for the last
    };

    KeCubicSpline();
    ~KeCubicSpline();

    // Forgets every point; the storage is kept.
    void Clear();
    // Appends a point; the previous last point's length becomes the 3-D
    // distance to it. Returns 0 when storage could not grow (point not added).
    unsigned int AddPoint(const KeVector4& position);
    // Computes the tangents. Call after the last AddPoint and before evaluating.
    void Finalise();

    // The point at a distance along the curve: the first point below 0, the
    // last at or beyond the total length. With no points outPosition is untouched.
    void GetPositionFromDistance(KeVector4& outPosition, float distance) const;
    // As GetPositionFromDistance with distance = ratio * total length.
    void GetPositionFromRatio(KeVector4& outPosition, float ratio) const;

    // Cubic Hermite segment from p0 (velocity vel0) at t = 0 to p1 (vel1) at t = 1,
    // all four components.
    static void GetPositionWithVels(const KeVector4& p0, const KeVector4& vel0, const KeVector4& p1,
                                    const KeVector4& vel1, KeVector4& outPosition, float t);

    float GetTotalLength() const { return m_totalLength; }
    unsigned int GetPointCount() const { return m_points.GetCount(); }
    const SplineData& GetPoint(unsigned int i) const { return m_points[i]; }

private:
    float m_totalLength;
    KeCoreArray<SplineData> m_points;
};

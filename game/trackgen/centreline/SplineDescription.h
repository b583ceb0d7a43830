#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeVector4.h"

// One control point of a centre line.
struct SplineControlPoint
{
    KeVector4 m_vPosition;
    // Unit direction of the line at the point; only the cubic function reads it.
    KeVector4 m_vTangent;
    // Control-polygon length up to this point over the whole polygon length.
    float m_fLengthFraction = 0.0f;
};

// One point of an interpolated spline.
struct SplineInterpolatedPoint
{
    KeVector4 m_vPosition;
    float m_fLengthFraction = 0.0f;
    // Curvature 0..1 after interpolation; the signed corner angle in radians
    // once the track spline has been made.
    float m_fCornerAngle = 0.0f;
    // 0 = road style 1, 1 = road style 2.
    float m_fRoadChangeBlend = 0.0f;
    // Parameter inside the source segment: 0 at its start, 1 at its end.
    float m_fSegmentT = 0.0f;
};

struct SplineDescriptionCreationParameters
{
    KeCoreArray<SplineControlPoint> m_controlPoints;
    float m_fControlPointLength = 0.0f;
    unsigned int m_bClosed = 0;
};

// The control points of a spline: n points make n - 1 segments when open and
// n when closed (the last runs back to point 0). Immutable once made; shared
// by reference between the spline and its copies. Any thread that holds it.
class SplineDescription : public KeCoreRefCounted<SplineDescription>
{
public:
    explicit SplineDescription(const SplineDescriptionCreationParameters& params);

    unsigned int GetNumSegments() const;

    KeCoreArray<SplineControlPoint> m_controlPoints;
    float m_fControlPointLength;
    unsigned int m_bClosed;
};

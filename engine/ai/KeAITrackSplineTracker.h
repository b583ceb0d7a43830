#pragma once

#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"

class KeAITrackSplineResource;

// Follows one moving position along an AI track spline: current entry, distance
// along, place across the road and racing line, and look-ups down the road. Owned
// by whoever follows (a car, a camera); the spline is not held by reference, its
// owner keeps it alive. Game thread (one tracker, one thread).
class KeAITrackSplineTracker
{
public:
    static constexpr unsigned int k_NO_SEGMENT = 0xFFFFFFFFu;
    static constexpr float k_NO_APEX = 3.4028235e37f;

    void SetResource(const KeAITrackSplineResource* spline);
    void SetPosition(const KeVector4& position);
    void SetCurrSegment(unsigned int index);
    // Nothing without a spline or on a spline with no entries.
    void Update(const KeVector4& position);

    // Distance to the next entry marked as an apex; k_NO_APEX when there is none.
    float GetNextApexDistance(unsigned int* outIndex, float* outCornerAngle) const;
    float GetConvertRatioAcrossTrackToRacingLineOffset(float ratio) const;
    // Frame d metres ahead (or back when negative) on the centre (line 0) or racing
    // line, shifted sideways by offset (-1 left edge, +1 right edge). Returns the
    // entry used; k_NO_SEGMENT (out = position only) without a usable spline.
    unsigned int GetPositionDownTrack(KeMatrix4& out, float distance, unsigned int line, float offset) const;
    unsigned int GetRacingLinePositionDownTrack(KeMatrix4& out, float distance, float offset) const
    {
        return GetPositionDownTrack(out, distance, 1, offset);
    }
    unsigned int GetCentralPositionDownTrack(KeMatrix4& out, float distance, float offset) const
    {
        return GetPositionDownTrack(out, distance, 0, offset);
    }

    KeVector4 m_vPosition;
    KeVector4 m_vTrackForward;
    KeVector4 m_vTrackUp;
    KeVector4 m_vTrackSide;
    unsigned int m_uCurrSegment = k_NO_SEGMENT;
    float m_fDistanceAlong = 0.0f;
    float m_fOutsideDistance = 0.0f;
    float m_fRacingLineOffset = 0.0f;
    float m_fRatioAcrossTrack = 0.5f;
    float m_fRatioAcrossRacingLine = 0.5f;
    float m_fRacingLineRatio = 0.5f;
    float m_fWidth = 1.0f;
    float m_fSegmentAlong = 0.0f;
    unsigned int m_bClosed = 0;
    const KeAITrackSplineResource* m_pResource = nullptr;
};

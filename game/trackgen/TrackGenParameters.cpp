#include "game/trackgen/TrackGenParameters.h"

#include "game/trackgen/TrackGenTunables.h"

#include <cmath>

namespace
{
bool AllFinite(std::initializer_list<float> values)
{
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

bool StyleFinite(const TrackGenRoadStyle& s)
{
    return AllFinite({s.m_fBorderWidth, s.m_fCornerRunoffWidth, s.m_fCrossSectionMul, s.m_fLengthBump,
                      s.m_fJaggyEdgeSide, s.m_fJaggyEdgeMain, s.m_fTrackBumpScale});
}

// Longest stage the height maps are sized for: beyond this the two maps
// alone would need gigabytes.
constexpr float k_maxLengthMetres = 100000.0f;
}

eTrackGenResult TrackGenParameters::Validate(const TrackGenTunables& tunables) const
{
    if (!AllFinite({m_fRotation, m_fLength, m_fRatioStraight, m_fRatioSharp, m_fCPMinGap, m_fCPMaxGap,
                    m_fTrackWidth, m_fHillBorderWidth, m_fHillBorderWidthDelta, m_fGradientMax, m_fGradientMaxScale,
                    m_fCamberFrequency, m_fCamberHeight, m_fBumpFrequency, m_fBumpHeight, m_fBumpForceLength,
                    m_fTerrainHeight, m_fTrackHeight, m_fTrackHeightOffset, m_fGullyBlendDistance,
                    m_fGullyMinOffset, m_fGullyMaxOffset, m_fWidthRandom, m_fHeightMapScale, m_fHeightBumpScale,
                    m_fGradientAngle, m_fGradientMul, m_fSegmentWidthScale, m_fBorderSegmentWidthScale,
                    m_fSplineStepsScale, m_fFallOffOffset, m_fFallOffLeftOffset, m_fFallOffRightOffset,
                    m_fCornerRunoffDist, m_fClearingWidth}) ||
        !StyleFinite(m_roadStyle1) || !StyleFinite(m_roadStyle2))
        return TRACKGEN_ERROR_NOT_FINITE;
    for (unsigned int i = 0; i < m_wiggliness.GetCount(); ++i)
        if (!std::isfinite(m_wiggliness[i]))
            return TRACKGEN_ERROR_NOT_FINITE;
    for (unsigned int i = 0; i < m_points.GetCount(); ++i)
    {
        const TrackGenSplinePoint& p = m_points[i];
        if (!AllFinite({p.m_vPosition.x, p.m_vPosition.y, p.m_vPosition.z, p.m_vPosition.w, p.m_fWidthLeft,
                        p.m_fWidthRight}))
            return TRACKGEN_ERROR_NOT_FINITE;
    }

    if (m_points.GetCount() == 1)
        return TRACKGEN_ERROR_SINGLE_AUTHORED_POINT;
    if (m_points.GetCount() < 2)
    {
        // The random walk: every leg must make progress, and the walk must be
        // able to back out of a dead end.
        if (!(m_fLength > 0.0f) || m_fLength > k_maxLengthMetres)
            return TRACKGEN_ERROR_LENGTH;
        if (!(m_fCPMinGap > 0.0f) || !(m_fCPMaxGap > 0.0f) || m_fCPMinGap > m_fCPMaxGap)
            return TRACKGEN_ERROR_CONTROL_POINT_GAPS;
        if (tunables.m_uNumRandomAngleRetries == 0)
            return TRACKGEN_ERROR_RETRY_COUNT;
    }
    else
    {
        float length = 0.0f;
        for (unsigned int i = 1; i < m_points.GetCount(); ++i)
            length += (m_points[i].m_vPosition - m_points[i - 1].m_vPosition).Length3();
        if (!(length > 0.0f) || length > k_maxLengthMetres)
            return TRACKGEN_ERROR_LENGTH;
        // The width control points are spaced by the gaps along the line.
        if (!(m_fCPMinGap > 0.0f) || !(m_fCPMaxGap > 0.0f) || m_fCPMinGap > m_fCPMaxGap)
            return TRACKGEN_ERROR_CONTROL_POINT_GAPS;
    }

    if (m_fCamberFrequency < 0.0f || m_fCamberFrequency > 1.0f)
        return TRACKGEN_ERROR_CAMBER_FREQUENCY;
    if (m_fBumpFrequency < 0.0f || m_fBumpFrequency > 1.0f)
        return TRACKGEN_ERROR_BUMP_FREQUENCY;
    if (tunables.m_uCamberHeightMinVertexOffset >= tunables.m_uCamberHeightMaxVertexOffset)
        return TRACKGEN_ERROR_CAMBER_VERTEX_OFFSETS;
    if (!(m_fSegmentWidthScale > 0.0f) || !(m_fBorderSegmentWidthScale > 0.0f) ||
        !(tunables.m_fTrackMeshSegmentTargetWidth > 0.0f) || m_fSplineStepsScale < 0.0f)
        return TRACKGEN_ERROR_SEGMENT_WIDTH;
    if (m_pHeightMap)
    {
        const GenericMap<float>& map = *m_pHeightMap;
        if (map.m_uWidth < 2 || map.m_uHeight < 2 || map.m_values.GetCount() < map.m_uWidth * map.m_uHeight)
            return TRACKGEN_ERROR_HEIGHT_MAP;
    }
    if (!(tunables.m_fHeightResolution > 0.0f))
        return TRACKGEN_ERROR_TOO_LARGE;
    return TRACKGEN_OK;
}

const char* TrackGenParameters::GetResultText(eTrackGenResult result)
{
    switch (result)
    {
    case TRACKGEN_OK: return "ok";
    case TRACKGEN_ERROR_NOT_FINITE: return "a parameter is not a finite number";
    case TRACKGEN_ERROR_LENGTH: return "the stage length is zero, negative or too long";
    case TRACKGEN_ERROR_CONTROL_POINT_GAPS: return "the control-point gaps are not positive or min exceeds max";
    case TRACKGEN_ERROR_RETRY_COUNT: return "the random angle retry count is 0";
    case TRACKGEN_ERROR_CAMBER_FREQUENCY: return "the camber frequency is outside 0..1";
    case TRACKGEN_ERROR_BUMP_FREQUENCY: return "the bump frequency is outside 0..1";
    case TRACKGEN_ERROR_CAMBER_VERTEX_OFFSETS: return "the camber blend minimum offset is not below its maximum";
    case TRACKGEN_ERROR_SINGLE_AUTHORED_POINT: return "a single authored point is not a centre line";
    case TRACKGEN_ERROR_SEGMENT_WIDTH: return "the road mesh segment widths are not positive";
    case TRACKGEN_ERROR_HEIGHT_MAP: return "the authored height map is empty or smaller than 2 x 2";
    case TRACKGEN_ERROR_TOO_LARGE: return "the stage would need an oversized height map";
    case TRACKGEN_ERROR_BOXED_IN: return "the control-point walk boxed itself in";
    case TRACKGEN_ERROR_EMPTY_SPLINE: return "the centre line has fewer than two points";
    }
    return "unknown";
}

#pragma once

// The cross section of the road at one point of the centre line: five lanes
// per side, outward from the centre line, plus the terrain factors that the
// terrain shaping reads. Right is the side LineSegment2DUtil::FindNormal
// points to.
//
// Lanes: [0] road (half the road width), [1] border, [2] corner run-off,
// [3] hill border, [4] clearing. Metres.
//
// Plain value record (17 floats); any thread.
struct TrackWidth
{
    float m_afRight[5] = {};
    float m_afLeft[5] = {};
    float m_afTerrainHeightDistanceMix[2] = {};
    float m_afTrackHeightDistanceMix[2] = {};
    float m_afGullyBlendDistance[2] = {};
    // 0, or the side (+1 / -1) on which the terrain falls away; eased between
    // control widths.
    float m_fFallOffSide = 0.0f;

    // Takes lanes first..end-1 of one side (non-zero = right) down until they
    // sum to at most maxWidth, the outermost lane first, none below minLane.
    void SetMaxWidth(unsigned int side, float maxWidth, unsigned int first, unsigned int end, float minLane);

    float GetFullRight() const;
    float GetFullLeft() const;
};

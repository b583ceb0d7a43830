#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeVector4.h"

// Relaxes a lateral lane per road cross-section so that the driven line's curvature
// varies smoothly, from a coarse spacing of points down to every point, in the x-z
// plane. Filled and run by the AI spline build on the thread that builds it; not shared.
class KeAICreateTrackRacingLine
{
public:
    struct sSegment
    {
        KeVector4 m_vLeft;
        KeVector4 m_vRight;
        KeVector4 m_vBandLeft;
        KeVector4 m_vBandRight;
        KeVector4 m_vRacing;
    };

    static constexpr unsigned int k_MAX_PASSES = 32;

    KeAICreateTrackRacingLine() = default;
    virtual ~KeAICreateTrackRacingLine() {}

    // Returns 1. Fewer than three segments leave the racing points on the band.
    unsigned int Calculate(float innerMargin, float outerMargin, float stepDistance);
    void Smooth(int step);
    void Interpolate(int step);
    void StepInterpolate(int iMin, int iMax, int step);
    void AdjustRadius(int prev, int i, int next, float targetInverseRadius, float security);

    // The passes Calculate runs for a first step size: step sizes and smoothing
    // sweeps per pass. Returns the pass count.
    static unsigned int BuildPassPlan(int firstStep, int* outSteps, int* outSweeps);
    static int GetFirstStep(float trackLength, unsigned int segmentCount, float stepDistance);
    // Signed inverse radius through a, p, b (p in the middle), in x and z.
    static float GetInverseRadius(const KeVector4& a, const KeVector4& p, const KeVector4& b);

    KeCoreArray<sSegment> m_segments;
    float m_fSideMarginOuter = 0.0f;
    float m_fSideMarginInner = 0.0f;
    float m_fTrackLength = 0.0f;

private:
    // A band's figures, fixed while Calculate moves the racing points: its unit
    // direction from left to right (zero when it has no width), centre and width.
    struct sBand
    {
        KeVector4 m_vAcross;
        KeVector4 m_vCentre;
        float m_fWidth;
    };

    // The figures of segment i's band, measured now or, while Calculate runs,
    // read from the ones it measured once.
    sBand GetBand(int i) const;

    // AdjustRadius on the point p between pp and pn, of the given segment and
    // band figures.
    static void Adjust(KeVector4& p, const KeVector4 pp, const KeVector4 pn, const sSegment& seg, const sBand& figures,
                       float target, float security, float marginOuter, float marginInner);

    // Where p lies across a band of the given centre, unit direction and width:
    // 0 at its left edge, 1 at its right.
    static float GetLane(const KeVector4& centre, const KeVector4& across, float width, const KeVector4& p);

    KeCoreArray<sBand> m_bands;
};

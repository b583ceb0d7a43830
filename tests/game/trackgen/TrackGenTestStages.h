#pragma once

#include "game/trackgen/TrackGenParameters.h"

// Named stage rows shared by the tests and the benchmarks, built the way the
// stage table fills the parameters.
namespace TrackGenTestStages
{
// An open stage of the given length with the table's usual columns.
inline TrackGenParameters OpenStage(unsigned int seed, float lengthMetres)
{
    TrackGenParameters p;
    p.m_uSeed = seed;
    p.m_uHeightSeed = seed * 7u + 3u;
    p.m_fLength = lengthMetres;
    p.m_fRotation = 30.0f;
    for (float w : {1.0f, 1.2f, 0.8f, 1.1f})
        p.m_wiggliness.Add(w);
    p.m_fTrackWidth = 6.75f;
    p.m_fWidthRandom = 1.5f;
    p.m_fTerrainHeight = 120.0f;
    p.m_fTrackHeight = 40.0f;
    p.m_fCamberFrequency = 0.5f;
    p.m_fCamberHeight = 0.8f;
    p.m_fBumpFrequency = 0.5f;
    p.m_fBumpHeight = 0.6f;
    p.m_uSurfaceChanges = 1;
    p.m_uFallOffSeed = 5;
    p.m_iFallOffNumChanges = -2;
    p.m_fFallOffOffset = 4.0f;
    p.m_roadStyle2.m_fBorderWidth = 1.5f;
    p.m_roadStyle1.m_fCrossSectionMul = 1.0f;
    p.m_roadStyle2.m_fCrossSectionMul = 0.8f;
    p.m_roadStyle2.m_uCrossSectionIndex = 1;
    p.m_roadStyle1.m_fJaggyEdgeSide = 0.1f;
    p.m_roadStyle1.m_fJaggyEdgeMain = 0.05f;
    p.m_roadStyle1.m_fLengthBump = 1.0f;
    return p;
}

inline TrackGenParameters LoopStage(unsigned int seed, float lengthMetres)
{
    TrackGenParameters p = OpenStage(seed, lengthMetres);
    p.m_bLooped = 1;
    p.m_uSurfaceChanges = 3;
    return p;
}
}

#pragma once

#include "engine/core/KeCoreArray.h"

class TrackSpline;

// One lane band beside the road (the same on both sides). Band e stands for
// lane e + 1 of TrackWidth: 0 border, 1 corner run-off, 2 hill border,
// 3 clearing. A band whose width is not above 0 does not exist.
struct TrackMeshBorder
{
    float m_fWidth = 0.0f;
    unsigned int m_uNumSegments = 0;
    // Vertex k of n lies at (k / n)^exponent of the band's width from its outer edge.
    float m_fExponent = 1.0f;
};

// The part of a road style the road mesh uses.
struct TrackMeshRoadStyle
{
    unsigned int m_uStretchUV = 1;
    float m_fCrossSectionMul = 0.0f;
    unsigned int m_uCrossSectionIndex = 0;
    float m_fLengthBump = 0.0f;
    float m_fJaggyEdgeSide = 0.0f;
    float m_fJaggyEdgeMain = 0.0f;
    float m_fTrackBumpScale = 1.0f;
};

// What the road mesh is built from. Lives on the pipeline's stack for one
// generation and borrows the spline and the blend array.
struct TrackMeshParams
{
    TrackSpline* m_pTrackSpline = nullptr;
    float m_fTrackWidth = 0.0f;
    unsigned int m_uNumTrackSegments = 0;
    KeCoreArray<TrackMeshBorder> m_borders;
    const KeCoreArray<float>* m_pRoadChangeBlend = nullptr;
    float m_fCamberFrequency = 0.0f;
    float m_fCamberHeight = 0.0f;
    float m_fBumpFrequency = 0.0f;
    float m_fBumpHeight = 0.0f;
    unsigned int m_bNewGeneration = 0;
    float m_fBumpForceLength = 0.0f;
    unsigned int m_bLooped = 0;
    TrackMeshRoadStyle m_roadStyle1;
    TrackMeshRoadStyle m_roadStyle2;
    unsigned int m_uSeed = 0;
    unsigned int m_uTrackMeshLodFlag = 0;

    // Road segments plus twice the segments of every existing band; a cross
    // section has one more vertex than this.
    unsigned int GetNumWidthSegments() const;
};

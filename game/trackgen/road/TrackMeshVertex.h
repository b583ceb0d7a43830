#pragma once

#include "engine/core/KeVector4.h"

// One vertex of the road, support and terrain meshes of the generator.
// Zero-filled when default-constructed.
struct TrackMeshVertex
{
    KeVector4 m_vPosition;
    KeVector4 m_vNormal;
    // 0 on road columns, 1 on lane bands and terrain.
    float m_fTerrainBlend = 0.0f;
    float m_fAdditionBlend = 0.0f;
    float m_fTrackU = 0.0f;
    float m_fTrackV = 0.0f;
    float m_fTerrainU = 0.0f;
    float m_fTerrainV = 0.0f;
    float m_fGullyBlend = 0.0f;
    float m_fDistanceToTrack = 0.0f;
    float m_fTrackHeight = 0.0f;
    float m_fRoadChangeBlend = 0.0f;
    unsigned int m_uIsTrack = 0;
    // 1-based corner run-off section, 0 for none.
    unsigned int m_uRunOffSection = 0;
    unsigned int m_uRunOffSectionEnd = 0;
    // Bit 0 road column; bit e + 1 bounds a segment of lane band e.
    unsigned int m_uCrossSectionFlags = 0;
};

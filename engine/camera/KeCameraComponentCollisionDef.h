#pragma once

// Tuning of the scenery avoidance: minimum distance to the target after a hit, probe
// radius, blend back speed and time, and flags. Plain record; game thread.
struct KeCameraComponentCollisionDef
{
    float m_fMinDistance = 1.5f;
    float m_fProbeRadius = 0.85f;
    float m_fBlendSpeed = 6.0f;
    float m_fBlendTime = 0.2f;
    unsigned int m_bRayCast = 1;
    unsigned int m_bNoBlending = 0;
    unsigned int m_bUnused = 1;
    unsigned int m_bEnabled = 1;
    unsigned int m_bPushMode = 1;
};

#pragma once

#include "engine/core/KeVector4.h"

// The car the racing line is drawn for: its position, speed and segment on
// the stage's main spline, refreshed by Update, and the braking it needs for
// a coming segment. Implemented by the vehicle side; the racing line node
// reads it on the game thread.
class RacingLineSubject
{
public:
    virtual ~RacingLineSubject() = default;
    // Refreshes the three fields; dt in seconds.
    virtual void Update(float dt) = 0;
    // Metres needed to brake from the present speed to the corner speed of
    // the segment; 0 or less when no braking is needed, negative when unknown.
    virtual float GetBrakingDistanceForSegment(unsigned int segment) = 0;

    KeVector4 m_vPosition;
    float m_fSpeedMph = 0.0f;
    unsigned int m_currentSegment = 0;
};

#pragma once

#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"

// The per-frame facts about what a camera films. Owned and filled by the game (which
// derives its own subject); cameras only read it. Game thread only.
class KeCameraSubject
{
public:
    KeCameraSubject() = default;
    virtual ~KeCameraSubject() {}

    // Refills the subject; the base only clears the reset request.
    virtual void Update(float dt);
    virtual void Reset();
    // Clears the per-frame impact flag.
    virtual void ResetFrameVars();

    KeMatrix4 m_transform;
    KeVector4 m_velocity;
    KeVector4 m_halfExtents{1.0f, 1.0f, 1.0f, 0.0f};
    float m_fTimeInAir = 0.0f;
    float m_fSkidAngleDegs = 0.0f;
    float m_fEngineSpeedRatio = 0.0f;
    float m_fSteering = 0.0f;
    float m_fPedal = 0.0f;
    unsigned int m_uResetRequested = 1;
    float m_fAspectRatio = 1.7777778f;
    KeMatrix4 m_headingFrame;
    KeVector4 m_comOffset;
    float m_fTilt = 0.0f;
    unsigned int m_uTiltSet = 0;
    unsigned int m_uLookBehind = 0;
    float m_fLookX = 0.0f;
    float m_fLookY = 0.0f;
    unsigned int m_uFreeLookOff = 0;
    unsigned int m_uImpactThisFrame = 0;
    KeVector4 m_impactDirection;
    float m_fImpactStrength = 0.0f;
    float m_fImpactLift = 0.0f;
};

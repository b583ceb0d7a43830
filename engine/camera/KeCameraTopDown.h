#pragma once

#include "engine/camera/KeCameraBase.h"
#include "engine/camera/KeCameraComponentEulerInstance.h"
#include "engine/camera/KeCameraSpring.h"
#include "engine/camera/KeCameraTopDownParams.h"

// High camera at a fixed elevation and compass angle above a point ahead of the
// subject, easing with speed and ground height. Owned by the game's camera set;
// game thread.
class KeCameraTopDown : public KeCameraBase
{
public:
    explicit KeCameraTopDown(const char* name);

    KeCameraTopDownParams m_params;
    KeVector4 m_smoothedOffset;
    float m_fSmoothedLookAhead = 0.0f;
    KeCameraComponentEulerInstance m_euler;
    KeCameraSpring m_offsetSprings[3];
    KeCameraSpring m_lookAheadSpring;
    KeCameraSpring m_zoomSpring;
    KeCameraSpring m_heightSpring;

protected:
    void OnUpdate(float dt) override;
    void OnExposeSetup(const char* path, unsigned int remove) override;
};

#pragma once

#include "engine/camera/KeCameraComponentCommon.h"
#include "engine/camera/KeCameraComponentImpactDef.h"
#include "engine/camera/KeCameraShakePerlinNoiseInstance.h"
#include "engine/camera/KeCameraSpring.h"
#include "engine/core/KeMatrix4.h"

// Impact shake of one camera: a spring kick of a position given in a frame's space
// and a decaying noise rotation left in m_rotation for the camera to apply. Lives
// inside its camera; game thread.
struct KeCameraComponentImpactInstance
{
    KeVector4 m_impulse;
    KeCameraSpring m_spring;
    unsigned int m_uActive = 0;
    KeCameraShakePerlinNoiseInstance m_noise;
    float m_fShakeAmount = 0.0f;
    float m_fDecayRate = 0.0f;
    KeMatrix4 m_rotation;

    void UpdateImpactShake(const KeCameraComponentCommon& common, const KeMatrix4& frame, KeVector4& ioLocalPosition,
                           const KeCameraComponentImpactDef& def);
};

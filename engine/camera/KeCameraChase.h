#pragma once

#include "engine/camera/KeCameraBase.h"
#include "engine/camera/KeCameraChaseParams.h"
#include "engine/camera/KeCameraComponentAccelInstance.h"
#include "engine/camera/KeCameraComponentCollisionInstance.h"
#include "engine/camera/KeCameraComponentEulerInstance.h"
#include "engine/camera/KeCameraComponentFovInstance.h"
#include "engine/camera/KeCameraComponentImpactInstance.h"
#include "engine/camera/KeCameraComponentShakeInstance.h"

// Films the subject from behind and above in a smoothed, travel-following frame,
// widened and pulled in with speed, swung by acceleration, lagged over jumps, with
// free look, tilt roll and scenery avoidance. Owned by the game's camera set; game thread.
class KeCameraChase : public KeCameraBase
{
public:
    explicit KeCameraChase(const char* name);

    KeCameraChaseParams m_params;
    KeCameraComponentFovInstance m_fov;
    KeCameraComponentEulerInstance m_euler;
    KeCameraComponentAccelInstance m_accel;
    KeCameraComponentCollisionInstance m_collision;
    KeCameraComponentImpactInstance m_impact;
    KeCameraComponentShakeInstance m_shake;

protected:
    void OnUpdate(float dt) override;
    void OnExposeSetup(const char* path, unsigned int remove) override;
};

#pragma once

#include "engine/camera/KeCameraBase.h"
#include "engine/camera/KeCameraBonnetParams.h"
#include "engine/camera/KeCameraComponentEulerInstance.h"
#include "engine/camera/KeCameraComponentImpactInstance.h"
#include "engine/camera/KeCameraComponentShakeInstance.h"

// Camera rigidly mounted on the subject (bonnet or wheel view), kicked and shaken by
// impacts, with free look. Owned by the game's camera set; game thread.
class KeCameraBonnet : public KeCameraBase
{
public:
    explicit KeCameraBonnet(const char* name);

    KeCameraBonnetParams m_params;
    KeCameraComponentEulerInstance m_euler;
    KeCameraComponentShakeInstance m_shake;
    KeCameraComponentImpactInstance m_impact;

protected:
    void OnUpdate(float dt) override;
    void OnExposeSetup(const char* path, unsigned int remove) override;
};

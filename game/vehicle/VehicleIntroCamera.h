#pragma once

#include "engine/camera/KeCameraBase.h"
#include "engine/camera/KeCameraComponentCollisionDef.h"
#include "engine/camera/KeCameraComponentCollisionInstance.h"

// The shape of the intro camera's orbit (distances in metres, angles in
// degrees, speed in radians per second).
struct VehicleIntroParams
{
    // The defaults, or with alternativeScreens the values of the alternative
    // screen family.
    explicit VehicleIntroParams(unsigned int alternativeScreens = 0);
    // Radius, offset, offset y, field of view and elevation = (1 - f) a + f b;
    // the speed and the collision tuning are left as they are.
    void SetLerp(const VehicleIntroParams& a, const VehicleIntroParams& b, float f);

    float m_fRadius;      // m from the target point
    float m_fOffset;      // m of sideways shift of camera and target, scaled by the side-offset blend
    float m_fOffsetY;     // m of the target point above the car's origin
    float m_fSpeed;       // rad/s round the car
    float m_fFovDegs;
    float m_fElevationDegs;  // above the target's horizontal plane
    KeCameraComponentCollisionDef m_collision;
};

// The camera that circles the player's car while the stage is introduced and
// behind the pre-race and result screens (type 6 of the camera set, which owns
// it). It eases from one orbit shape to another over a given time. Game thread.
class VehicleIntroCamera : public KeCameraBase
{
public:
    explicit VehicleIntroCamera(const char* name);

    // Eases from the current shape to params over seconds (a cosine ease).
    void SetTargetParams(const VehicleIntroParams& params, float seconds);
    // The setup shape changed: it becomes current at once.
    void OnParamChanged();

    const VehicleIntroParams& GetCurrentParams() const { return m_current; }

    float m_fSideOffsetTarget;  // 0 or 1
    float m_fSideOffsetBlend;   // moves toward the target at 2 per second
    float m_fOrbitAngle;        // rad, 0 to 2 pi
    float m_fNear;              // m
    float m_fFar;               // m
    VehicleIntroParams m_setup;
    KeCameraComponentCollisionInstance m_collisionInstance;

protected:
    void OnUpdate(float dt) override;

private:
    VehicleIntroParams m_current;
    VehicleIntroParams m_target;
    VehicleIntroParams m_start;
    float m_fEaseTimeLeft;
    float m_fEaseTime;
};

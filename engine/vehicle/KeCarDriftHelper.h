#pragma once

#include "engine/core/KeVector4.h"
#include "engine/vehicle/KeCarCustomComponent.h"

class KeCar;

// Fields in field order; angles in degrees, speeds in mph, bools as 32-bit words.
struct KeCarDriftHelperSetup
{
    unsigned int m_bYawUsingImpulses;
    unsigned int m_bYawWithContactNormal;
    unsigned int m_bSelfRestoreOnlyStraighten;
    float m_fSelfRestoreMaxAngle;
    float m_fSelfRestoreAccel;
    float m_fSteerInMaxAngle;
    float m_fSteerInAccel;
    float m_fCounterSteerFadeInAngle;
    float m_fCounterSteerAccel;
    float m_fCounterSteerSlowMul;
    float m_fMaxYaw;
    float m_fSteerStiffness;
    unsigned int m_bUseRealSideForces;
    unsigned int m_bUseRealSteerInForces;
    float m_fActiveFwdFrictionMul;
    float m_fActiveFwdFrictionMulNoAccel;
    float m_fAngleForFwdActiveMulDegs;
    float m_fActiveSideFrictionMul;
    float m_fActiveSideFrictionMulNoAccel;
    float m_fAngleForSideActiveMulDegs;
    float m_fSideDampAccel;
    float m_fSideDampNoAccel;
    float m_fSideDampCounterSteer;
    float m_fSideDampSteer;
    float m_fAngleForMaxSideDamp;
    float m_fSpeedForMaxSideDampMPH;
    float m_fSpeedForMinSideDampMPH;
    float m_fSideDampMulAtZero;
    float m_fMinProperSideForceMul;
    float m_fMaxApplySideMul;
    unsigned int m_bAllowSpeedMaintain;
    float m_fSpeedMaintainAccel;
    float m_fSpeedMaintainNoAccel;
    float m_fSpeedMaxForceMul;
    float m_fMinSpeedMPH;
    float m_fStartSlideSkidAngleDegs;
    float m_fHoldSlideSkidAngleDegs;
    float m_fStartSlideSlipAngleDegs;
    float m_fHoldSlideSlipAngleDegs;
    float m_fAccelBrakeTapStartTime;
    float m_fAccelBrakeMaxGap;
    float m_fManualStartTimerWait;
    unsigned int m_bEnable;
    unsigned int m_bDebug;
    unsigned int m_bUseDigitalSteer;
    unsigned int m_bManualBrakeStart;
    unsigned int m_bManualHandbrakeStart;
    unsigned int m_bBrakeAccelHoldStart;
    unsigned int m_bBrakeAccelTapStart;
    unsigned int m_bAccelAccelTapStart;
};

// Drift assist: decides each physics step whether the car is sliding on purpose and,
// while it is, reshapes the tyre friction, damps or replaces the sideways forces,
// holds the speed and drives the yaw rate towards a target moved by the steering.
// Built with its car by the game's vehicle layer, which writes the inputs before
// each step; game thread only. Every new helper copies ms_defaultSetup.
class KeCarDriftHelper final : public KeCarCustomComponent
{
public:
    typedef KeCarDriftHelperSetup Setup;

    explicit KeCarDriftHelper(KeCar& car);
    ~KeCarDriftHelper();
    KeCarDriftHelper(const KeCarDriftHelper&) = delete;
    KeCarDriftHelper& operator=(const KeCarDriftHelper&) = delete;

    void ExposeSetup(const char* prefix, unsigned int remove, void (*callback)(void*), void* context) override;
    void Reset() override;
    void OnPostSuspensionApplyForces(const KePhysicsTimeStep& step) override;
    void OnPostWheelApplyForces(const KePhysicsTimeStep& step) override;
    void UpdateVelocity(const KePhysicsTimeStep& step) override;

    unsigned int UpdateCanBeActive();
    void UpdateTelemetry();
    void UpdateYaw(float dt);
    void UpdateSpeed(float dt);
    unsigned int IsActive() const { return m_fActiveTime > 0.0f; }

    static KeCarDriftHelperSetup ms_defaultSetup;

    KeCarDriftHelperSetup m_setup;
    KeCar* m_pCar;
    float m_fSteerInput = 0.0f;
    float m_fAccelInput = 0.0f;
    float m_fBrakeInput = 0.0f;
    float m_fHandbrakeInput = 0.0f;
    KeVector4 m_vSideAxis;
    KeVector4 m_vForwardAxis;
    KeVector4 m_vVelocityDir;
    KeVector4 m_vYawAxis;
    float m_fYawTarget = 0.0f;
    float m_fSpeedRef = 0.0f;
    float m_fYawRate = 0.0f;
    float m_fSideSpeed = 0.0f;
    float m_fForwardSpeed = 0.0f;
    unsigned int m_bCounterSlide = 0;
    float m_fSkidAngle = 0.0f;
    unsigned int m_bSteerWithSlide = 0;
    float m_fRearSideSpeed = 0.0f;
    float m_fSteer = 0.0f;
    float m_fInactiveTime = 0.0f;
    float m_fActiveTime = 0.0f;
    float m_fManualStartTimer = 0.0f;
    float m_fActiveDistance = 0.0f;
    unsigned int m_bHoldStart = 0;
    // Set by the owner to keep the assist off for this car whatever the setup says.
    unsigned int m_bDisable = 0;
    unsigned int m_spare = 0;
    unsigned int m_bAccel = 0, m_bBrake = 0, m_bHandbrake = 0;
    unsigned int m_bBrakePrev = 0, m_bHandbrakePrev = 0, m_bAccelPrev = 0;
    float m_fSinceBrakePress = 10.0f;
    float m_fSinceBrakeRelease = 10.0f;
    float m_fSinceBrakeTap = 10.0f;
    float m_fSinceAccelPress = 10.0f;
    float m_fSinceAccelTap = 10.0f;

private:
    float PedalMix() const;
};

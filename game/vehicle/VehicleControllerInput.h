#pragma once

// One physics step's driving input, filled by the car's controller and fed to
// the physics car. Plain data.
struct VehicleControllerInput
{
    float m_fAccelerate = 0.0f;    // 0..1
    float m_fBrake = 0.0f;         // 0..1
    float m_fSteer = 0.0f;         // -1..1, positive towards the left keys
    float m_fClutch = 0.0f;        // 0..1
    float m_fHandbrake = 0.0f;     // 0 and above
    float m_fTurbo = 0.0f;         // 0 and above; the turbo fires when it rises from 0
    float m_fLookSideways = 0.0f;  // -1..1
    float m_fLookBack = 0.0f;      // -1..1
    unsigned int m_bSteeringOffScreen = 0;
    unsigned int m_bRemotePresent = 0;
    unsigned int m_bRespotRequested = 0;
};

// The on-screen driving controls, as the HUD implements them.
class VehicleControlInterface
{
public:
    virtual float GetSteer() = 0;
    virtual float GetAccel() = 0;
    virtual float GetBrake() = 0;
    virtual float GetHandBrake() = 0;
    virtual float GetTurbo() = 0;
    virtual float GetRearView() = 0;

protected:
    ~VehicleControlInterface() = default;
};

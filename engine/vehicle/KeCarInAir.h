#pragma once

#include "engine/core/KeVector4.h"
#include "engine/vehicle/KeCarCustomComponent.h"

class KeCar;

struct KeCarInAirSetup
{
    unsigned int m_bOrientToGround;
    unsigned int m_bOrientToVelocity;
    unsigned int m_bAftertouchEnabled;
    float m_fOrientEaseInTime;          // s
    float m_fOrientRateGain;            // 1/s
    float m_fOrientMaxRate;             // rad/s
    float m_fAftertouchYawAccel;        // rad/s²
    float m_fAftertouchMaxYawRate;      // rad/s
    float m_fAftertouchSlideDrag;
    float m_fAftertouchMaxSlideSpeed;   // m/s
    float m_fAftertouchForwardRatio;
    float m_fExtraDownForceScale;
    float m_fAirRearOffsetScale;
};

// Tracks the car's ground contact every sub-step (wheels down, ground normal, air
// and ground time) and, while the front wheels are free, applies aftertouch, an
// extra down force and an optional re-orientation. Built with its car by the game's
// vehicle layer, which reads the public state; game thread only. Every new
// component copies ms_defaultSetup.
class KeCarInAir final : public KeCarCustomComponent
{
public:
    typedef KeCarInAirSetup Setup;

    explicit KeCarInAir(KeCar& car);
    ~KeCarInAir();
    KeCarInAir(const KeCarInAir&) = delete;
    KeCarInAir& operator=(const KeCarInAir&) = delete;

    void ExposeSetup(const char* prefix, unsigned int remove, void (*callback)(void*), void* context) override;
    void Reset() override;
    void OnPostWheelApplyForces(const KePhysicsTimeStep& step) override;
    void UpdateVelocity(const KePhysicsTimeStep& step) override;

    void ApplyAftertouchForce(float dt);
    void ApplyExtraDownForce(float dt);
    void ApplyOrientate(float dt);
    void ApplyAfterTouch(float dt);

    static KeCarInAirSetup ms_defaultSetup;

    KeVector4 m_groundNormal{0.0f, 1.0f, 0.0f, 0.0f};
    float m_airTime = 0.0f;
    float m_groundTime = 100.0f;
    unsigned int m_frontWheelContact = 0;
    unsigned int m_wheelsOnGround = 4;
    KeCarInAirSetup m_setup;
    KeCar& m_car;
};

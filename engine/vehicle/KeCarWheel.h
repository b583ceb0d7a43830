#pragma once

#include "engine/collision/KeCollisionListener.h"
#include "engine/collision/KeCollisionRayCastResult.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"
#include "engine/vehicle/KeCarDrivelineComponent.h"
#include "engine/vehicle/KeCarSuspensionComponent.h"
#include "engine/vehicle/KeTyreModelBase.h"

class KeCollisionPhantom;
class KeCollisionRayGroup;
class KePhysicsBody;

// Given to the surface callback once per wheel per sub-step.
struct WheelSurfaceInput
{
    unsigned int m_surfaceId = 0;
    unsigned int m_surfaceFlags = 0;
    float m_rolledDistance = 0.0f;      // m
    float m_longitudinalSpeed = 0.0f;   // m/s
    float m_lateralSpeed = 0.0f;        // m/s
    float m_slipAngle = 0.0f;           // rad
};

struct WheelSurfaceResult
{
    float m_grip = 1.0f;
    float m_rollingResistance = 0.0125f;
    float m_bumpHeight = 0.0f;          // m
};

typedef void (*KeCarWheelSurfaceFunction)(WheelSurfaceInput& input, WheelSurfaceResult& result);

struct KeCarWheelSetup
{
    KeCarWheelSurfaceFunction m_surfaceFunction = nullptr;
    float m_radius = 0.328f;            // m
    float m_inertia = 0.8f;             // kg m²
    float m_width = 0.323f;             // m
    float m_brakeTorque = 3580.0f;      // N m at full brake
    float m_handbrakeTorque = 0.0f;     // N m at full handbrake
    float m_distanceFactor = 1.0f;
    float m_bumpScale = 0.0f;
    float m_camber = 0.0f;              // degrees
    float m_toe = 0.0f;                 // degrees
    float m_spareAngle = 0.0f;          // degrees; not read by the car model
    unsigned int m_cylinderCollision = 1;
};

// One road wheel: finds the ground with two edge rays, builds the contact frame,
// measures slip, asks the surface callback and the tyre model, and puts the tyre
// forces on the body. Also the last node of the driveline (brake, handbrake, ABS,
// TCS act on its spin). Owned by its car or trailer, which call it in their fixed
// step order on the game thread. Owns its tyre model, phantom and ray group.
class KeCarWheel : public KeCarDrivelineComponent, public KeCarSuspensionComponent, public KeCollisionListener
{
public:
    static constexpr unsigned int k_RESULTS_PER_RAY = 5;

    KeCarWheel(const char* name = "Wheel");
    ~KeCarWheel() override;
    KeCarWheel(const KeCarWheel&) = delete;
    KeCarWheel& operator=(const KeCarWheel&) = delete;

    // Returns 0 when the tyre model or the collision objects could not be made.
    unsigned int OnCreate(unsigned int leftSide, KePhysicsBody* body, const KeCarWheelSetup* setup,
                          const KeTyreModelBaseSetup* tyreSetup);
    unsigned int CreateCollision();
    void UpdateSetup() override;
    void Reset() override;
    void CalculateAccelerations(const KePhysicsTimeStep& step) override;

    float SolveSuspensionMovement() override;
    void SetSuspensionTransform(const KeMatrix4& matrix) override;
    const KeMatrix4& GetApplyMatrix() const override { return m_contactFrame; }
    void SetLoad(float load) override { m_load = load; }
    void UserCollisionDetect(KeCollisionWorld* world, unsigned int fullyCompressed) override;
    void OnAddPoint(KeCollisionPoint* point) override;

    KeMatrix4 GetTransform() const;
    void UpdateSAPVisibility(unsigned int visible);
    void OnAddToWorld();
    void OnRemoveFromWorld();
    void SetCollisionFlags(unsigned int group, unsigned int mask, unsigned int ignoreFlags);
    void UpdateSignedToeAndCamber(float toeDegrees, float camberDegrees);
    void ResetReactionForces();

    void CalcReactionAccelerations(const KePhysicsTimeStep& step);
    void ApplyForces(const KePhysicsTimeStep& step);
    void CalcContactArea();
    void CalcContactSpeed();
    void CalcSlipAngle();
    void CalcSlipRatio(float dt);

    unsigned int InContact() const { return m_compression > 0.0f; }
    float GetPeakSlipRatio() const { return m_pTyreModel ? m_pTyreModel->m_peakSlipRatio : 0.0f; }

    KeTyreModelBase* m_pTyreModel = nullptr;
    KePhysicsBody* m_pBody = nullptr;
    const KeCarWheelSetup* m_pSetup = nullptr;
    KeCollisionPhantom* m_pPhantom = nullptr;
    KeCollisionRayGroup* m_pRayGroup = nullptr;
    unsigned int m_rayIndex[2] = {0, 1};

    unsigned int m_leftSide = 0;
    float m_signedCamber = 0.0f;   // rad
    float m_signedToe = 0.0f;      // rad

    unsigned int m_contactFlags = 0;
    unsigned int m_surfaceId = 0;
    unsigned int m_beyondFlags = 0;
    unsigned int m_beyondSurfaceId = 0;
    float m_compression = 0.0f;
    KeMatrix4 m_contactFrame;
    KeVector4 m_contactPointBody;
    KeVector4 m_rayPointBody[2];
    KeVector4 m_rayPoint[2];
    KeVector4 m_suspensionUp{0.0f, 1.0f, 0.0f, 0.0f};
    float m_groundCamber = 0.0f;
    float m_contactWidth = 0.0f;

    float m_grip = 0.0f;
    float m_rollingResistance = 0.0f;
    float m_bumpHeight = 0.0f;
    float m_longitudinalGripFactor = 1.0f;
    float m_lateralGripFactor = 1.0f;

    KeVector4 m_contactVelocity;
    KeVector4 m_slidingDirection;
    float m_slidingSpeed = 0.0f;
    float m_longitudinalSpeed = 0.0f;
    float m_previousLongitudinalSpeed = 0.0f;
    float m_lateralSpeed = 0.0f;
    float m_slipAngle = 0.0f;
    float m_slipRatio = 0.0f;
    float m_slipState = 0.0f;

    KeTyreModelOutput m_tyreOutput;
    KeVector4 m_longitudinalForceVector;
    KeVector4 m_lateralForceVector;
    KeVector4 m_forceLever;

    float m_rotationAngle = 0.0f;
    float m_load = 0.0f;
    float m_rolledDistance = 0.0f;

    float m_brakeDemand = 0.0f;
    float m_handbrakeDemand = 0.0f;
    float m_handbrakeSlipLimit = -1.0f;
    unsigned int m_steerable = 1;
    float m_steerAngle = 0.0f;        // degrees
    unsigned int m_absEnabled = 0;
    unsigned int m_absActive = 0;
    unsigned int m_tcsEnabled = 0;
    unsigned int m_tcsActive = 0;
    float m_tcsSlipMul = 1.0f;
    unsigned int m_locked = 0;

    float m_radius = 0.328f;
    float m_inverseRadius = 1.0f / 0.328f;
    unsigned int m_ignoreFlags = 0;
    unsigned int m_fullyCompressed = 0;
    unsigned int m_maskWord = 0xFFFFFFFFu;
    unsigned int m_groupWord = 1;

    KeCollisionRayCastResult m_rayResults[2 * k_RESULTS_PER_RAY];

private:
    // Empties the results this wheel keyed with itself; they are dropped at
    // the end of the collision pass.
    void DropBodyContacts(KeCollisionWorld* world);
    void AddBodyContact(KeCollisionObject* other, const KeVector4& pointOnBody, const KeVector4& pointOnOther,
                        const KeVector4& normal, float separation, const KeCollisionMaterial& otherMaterial);
};

#pragma once

#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"

class KeAITrackSplineTracker;

// Turns a car's place on its AI spline into accelerator, brake and steering each
// step; everything that depends on the car is asked of the owner through Interface.
// Owned by the game's AI vehicle controller; the tracker is the car's and is only
// read. Game thread (inside the pre-physics vehicle controller pass).
class KeAIVehicleDriveTrack
{
public:
    struct CornerInfo
    {
        float m_fApexDistance = 0.0f;
        float m_fCornerAngle = 0.0f;
        float m_fHillAngle = 0.0f;
        float m_fCornerSpeed = 0.0f;
        unsigned int m_uApexIndex = 0;
    };

    struct VehicleInfo
    {
        KeMatrix4 m_mTransform;
        KeVector4 m_vLinearVelocity;
        KeVector4 m_vAngularVelocity;
        float m_fLateralError = 0.5f;
        float m_fLateralErrorPrev = 0.5f;
        float m_fMaxSteerAngle = 0.0f;
    };

    class Interface
    {
    public:
        // Metres needed to slow to speed; negative when no braking is needed.
        virtual float GetBrakingDistance(float speed) = 0;
        virtual float GetCornerSpeed(float cornerAngle, float hillAngle) = 0;
        virtual float GetSteerLookAhead(const CornerInfo& corner) = 0;
        virtual void GetVehicleInfo(VehicleInfo& info) = 0;
        virtual void GetAdjustFinalSteeringAngleAndAccel(float& ioSteerAngle, float& ioAccel, float& ioBrake) = 0;

    protected:
        ~Interface() = default;
    };

    void Init(const KeAITrackSplineTracker* tracker, Interface* owner);
    void Reset();
    // Nothing unless owner, tracker and the tracker's spline are set. dt is unused.
    void Update(float dt);
    // The point the controller aims for at distance down the track from the
    // car: the racing line at the target offset, kept m_fEdgeMargin inside
    // both road edges, and the index of the spline entry it lies on. Needs
    // the tracker's spline.
    unsigned int GetTargetDownTrack(KeMatrix4& out, float distance) const;

    Interface* m_pInterface = nullptr;
    const KeAITrackSplineTracker* m_pTracker = nullptr;
    CornerInfo m_cornerInfo;
    KeMatrix4 m_mSteerTarget;
    KeMatrix4 m_mTarget;
    VehicleInfo m_vehicleInfo;
    float m_fTargetRatio = -1.0f;
    // Metres the aimed-for point keeps from each road edge. An offset line
    // toward the outside of a bend otherwise aims the car at the edge itself,
    // and any slide then carries it off the road; 0 aims where the offset says.
    float m_fEdgeMargin = 0.0f;
    float m_fAccel = 0.0f;
    float m_fBrake = 0.0f;
    float m_fSteer = 0.0f;

private:
    float GetOffset() const;
    void UpdateNextCorner();
    void UpdateSpeed();
    void UpdateSteering();
};

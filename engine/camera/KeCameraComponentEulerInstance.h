#pragma once

#include "engine/camera/KeCameraComponentCommon.h"
#include "engine/camera/KeCameraComponentEulerDef.h"
#include "engine/camera/KeCameraSpring.h"
#include "engine/core/KeQuaternion.h"
#include "engine/core/KeVector4.h"

class KeCameraSubject;

// Smoothed camera orientation of one camera (body, travel direction, steer and tilt
// roll, in-air hold) and its free look. Lives inside its camera; the first (reset)
// update gives it its values. Game thread.
struct KeCameraComponentEulerInstance
{
    KeCameraComponentEulerInstance();

    float m_fBodyYaw = 0.0f, m_fBodyPitch = 0.0f, m_fBodyRoll = 0.0f;
    float m_fYaw = 0.0f, m_fPitch = 0.0f, m_fRoll = 0.0f;
    float m_fSteerRoll = 0.0f;
    KeCameraSpring m_tiltSpring;
    KeQuaternion m_targetOrientation;
    KeQuaternion m_outputOrientation;
    KeQuaternion m_lastBodyOrientation;
    float m_fGroundTime = 0.0f;
    float m_fHold = 0.0f;
    KeQuaternion m_heldBodyOrientation;
    KeQuaternion m_heldOutputOrientation;

    void Update(float dt, const KeCameraSubject* subject, unsigned int reset, const KeCameraComponentEulerDef& def);
    void UpdateFreeLook(const KeCameraComponentCommon& common, const KeVector4& pivot, KeVector4& ioAnchor,
                        KeVector4& ioFollower, KeVector4& ioUp, const KeVector4& axis,
                        const KeCameraComponentEulerDef& def) const;

    // Yaw about Y, roll about Z, pitch about X.
    static void GetQuaternionfromEulers(KeQuaternion& outQ, float yaw, float pitch, float roll);
    static void GetEulersFromQuaternion(const KeQuaternion& q, float& outYaw, float& outPitch, float& outRoll);
};

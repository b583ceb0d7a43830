/*
 * Works out the eye and target as offsets from the subject, applies the distance, jump, speed and
 * acceleration changes to those offsets, and then moves them to world space. Free look, roll and
 * collision follow on the world positions. The order matters, since later steps read the info that
 * earlier ones wrote.
 */
#include "engine/camera/KeCameraChase.h"

#include "engine/camera/KeCameraSubject.h"

#include <cmath>

using namespace KeCameraMath;

KeCameraChase::KeCameraChase(const char* name) : KeCameraBase(name) { m_params.m_fov.m_fFovAtMinSpeed = 45.0f; }

void KeCameraChase::OnExposeSetup(const char* path, unsigned int remove) { m_params.ExposeSetup(path, remove); }

void KeCameraChase::OnUpdate(float dt)
{
    KeCameraSubject* subject = m_pSubject;
    if (!subject) return;
    const KeCameraComponentCommon common{dt, subject, m_uResetRequested};
    const KeMatrix4& st = subject->m_transform;
    const KeVector4 subjectPos = st.Pos();

    m_euler.Update(dt, subject, m_uResetRequested, m_params.m_euler);
    const KeMatrix4 r = QuatToFrame(m_euler.m_outputOrientation);

    // A negative distance lies behind the subject, where a positive elevation raises the eye. With
    // the defaults and a zero m_comOffset.z, d is -11, so local is about y 1.73 and z -11.0.
    const float d = m_params.m_fDistanceOffset - subject->m_comOffset.z;
    const float e = m_params.m_fBaseElevation;
    KeVector4 local(m_params.m_targetOffset.x, m_params.m_targetOffset.y + d * std::sin(-e), d * std::cos(e), 0.0f);
    m_accel.UpdateDistance(common, local, m_params.m_accel);

    KeVector4 world = subjectPos + r.TransformDirection(local);
    m_accel.UpdateJumpHeightOffset(common, local, world, m_params.m_accel);

    m_info.m_position = local;
    m_info.m_target = m_params.m_targetOffset;
    m_info.m_up = r.YAxis();

    m_fov.UpdateFOV(dt, m_uResetRequested, subject, m_params.m_fov);
    float pullIn = 0.0f;
    m_fov.UpdateFOVDistance(pullIn, subject, m_params.m_fov);
    // pullIn is a fraction of the z offset: 0.25 takes z from -11 to -8.25.
    m_info.m_position.z -= m_info.m_position.z * pullIn;
    m_info.m_fFovDegs = m_fov.m_fFovDegs;
    m_info.m_fNear = m_params.m_fNear;
    m_info.m_fFar = m_params.m_fFar;

    m_accel.UpdatePositionAcceleration(common, m_info.m_position, m_info.m_target, m_params.m_accel);

    const float posW = m_info.m_position.w;
    m_info.m_position = subjectPos + r.TransformDirection(m_info.m_position);
    m_info.m_position.w = posW;

    const float yaw = m_euler.m_fBodyYaw, pitch = m_euler.m_fPitch;
    const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    // The target uses axes made from body yaw and pitch alone, not the eye's r. Both angles at 0
    // give the plain x, y and z axes; a positive pitch tips the forward axis t2 down.
    const KeVector4 fwd(sy, 0.0f, cy, 0.0f), upAxis(0.0f, 1.0f, 0.0f, 0.0f);
    const KeVector4 t0(cy, 0.0f, -sy, 0.0f);
    const KeVector4 t1 = upAxis * cp + fwd * sp;
    const KeVector4 t2 = upAxis * (-sp) + fwd * cp;
    const KeVector4 tl = m_info.m_target;
    m_info.m_target = subjectPos.Xyz1() + t0 * tl.x + t1 * tl.y + t2 * tl.z;

    m_euler.UpdateFreeLook(common, subjectPos, m_info.m_target, m_info.m_position, m_info.m_up, st.YAxis(),
                           m_params.m_euler);

    const float tilt = m_euler.m_tiltSpring.m_fPosition * k_pi / 180.0f;
    const KeVector4 view = (m_info.m_target - m_info.m_position).Xyz0().Normalised3();
    // Eye and target at one point give no axis to roll about, so up stays as it is.
    if (view.LengthSquared3() > 0.0f)
    {
        const float upW = m_info.m_up.w;
        m_info.m_up = KeMatrix4::RotationAxisAngle(view, tilt).TransformDirection(m_info.m_up);
        m_info.m_up.w = upW;
    }

    m_collision.Update(common, m_info, m_params.m_collision);
}

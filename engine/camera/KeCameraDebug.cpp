/*
 * Flies a free camera from rates and steps set from outside. Each update reads the last eye,
 * target and up back from m_info, shifts eye and target together along the view axes, then turns
 * the view about the eye, so m_info is both the output and the state carried between frames.
 */
#include "engine/camera/KeCameraDebug.h"

#include "engine/camera/KeCameraExpose.h"
#include "engine/camera/KeCameraSubject.h"

#include <cmath>

KeCameraDebug::KeCameraDebug(const char* name) : KeCameraBase(name)
{
    m_info.m_position = KeVector4(10.0f, 0.0f, 0.0f, 0.0f);
    m_info.m_target = KeVector4();
    m_info.m_up = KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
    m_info.m_fFovDegs = 60.0f;
}

void KeCameraDebug::OnExposeSetup(const char* path, unsigned int remove)
{
    KeCameraExpose::F32(path, "Near", &m_fNear, 0, 2, 0.01f, remove);
    KeCameraExpose::F32(path, "Far", &m_fFar, 0, 50000, 1, remove);
}

void KeCameraDebug::OnUpdate(float dt)
{
    // While a reset is requested the inputs are ignored and eye, target and up are placed afresh;
    // later updates keep the eye-to-target distance set here.
    if (m_uResetRequested)
    {
        if (m_pSubject)
        {
            const KeMatrix4& m = m_pSubject->m_transform;
            m_info.m_up = m.YAxis();
            m_info.m_position = m.Pos();
            m_info.m_target = m.Pos() + m.ZAxis();
        }
        else
        {
            m_info.m_up = KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
            m_info.m_position = KeVector4(0.0f, 0.0f, 1.0f, 0.0f);
            m_info.m_target = KeVector4();
        }
        return;
    }
    const KeVector4 look = (m_info.m_target - m_info.m_position).Xyz0();
    const float distance = look.Length3();
    const KeVector4 f = look.Normalised3();
    const KeVector4 x = m_info.m_up.Cross3(f).Normalised3();
    const KeVector4 y = f.Cross3(x).Normalised3();
    const KeVector4 move = (f * m_fMoveForward + x * m_fMoveRight + y * m_fMoveUp) * (m_fMoveSpeed * dt);
    m_info.m_position += move;
    m_info.m_target += move;
    m_info.m_up = y;

    KeMatrix4 cam;
    m_info.CreateMatrix(cam);
    // Rates are scaled by dt but steps are not, so a step turns the same angle at any frame rate.
    // A rate of 1 held for 0.5 s at scale 0.785398 gives about 0.39 radians.
    const float p = (m_fPitchRate * dt + m_fPitchStep) * m_fTurnScale;
    const KeVector4 y1 = cam.YAxis() * std::cos(p) + cam.ZAxis() * std::sin(p);
    const KeVector4 z1 = cam.YAxis() * -std::sin(p) + cam.ZAxis() * std::cos(p);
    const float w = (m_fYawRate * dt + m_fYawStep) * m_fTurnScale;
    const float cw = std::cos(w), sw = std::sin(w);
    // Yaw turns about world Y and leaves the y components alone, so turning left or right does not
    // bank the view.
    const KeVector4 y2(y1.x * cw + y1.z * sw, y1.y, -y1.x * sw + y1.z * cw, 0.0f);
    const KeVector4 z2(z1.x * cw + z1.z * sw, z1.y, -z1.x * sw + z1.z * cw, 0.0f);
    const float tw = m_info.m_target.w;
    m_info.m_target = m_info.m_position + z2 * distance;
    m_info.m_target.w = tw;
    m_info.m_up = y2;
    m_info.m_fFovDegs += m_fFovRate * dt;
    m_info.m_fNear = m_fNear;
    m_info.m_fFar = m_fFar;
}

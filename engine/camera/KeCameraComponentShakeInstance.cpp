/*
 * Shakes a camera matrix with noise that grows with speed, turning it about a point ahead so that
 * this point stays in the middle of the view. UpdateSpeedShake scales the noise, builds the turn
 * with MakeShakeRotation and writes the axes and position back. The impact shake uses the same
 * rotation builder.
 */
#include "engine/camera/KeCameraComponentShakeInstance.h"

#include "engine/camera/KeCameraMath.h"
#include "engine/camera/KeCameraSubject.h"

#include <cmath>

using namespace KeCameraMath;

// For row vectors yaw acts first, then pitch, then roll. Positive yaw turns +Z towards +X.
KeMatrix4 KeCameraComponentShakeInstance::MakeShakeRotation(float yaw, float pitch, float roll)
{
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    const float cr = std::cos(roll), sr = std::sin(roll);
    const KeMatrix4 ry({cy, 0, -sy, 0}, {0, 1, 0, 0}, {sy, 0, cy, 0}, {0, 0, 0, 1});
    const KeMatrix4 rx({1, 0, 0, 0}, {0, cp, sp, 0}, {0, -sp, cp, 0}, {0, 0, 0, 1});
    const KeMatrix4 rz({cr, sr, 0, 0}, {-sr, cr, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
    // Matrix product in the written order: (A*B) rows are A's rows combining B's rows.
    return ry * (rx * rz);
}

void KeCameraComponentShakeInstance::UpdateSpeedShake(const KeCameraComponentCommon& common, KeMatrix4& ioCamera,
                                                      const KeCameraComponentShakeDef& def)
{
    if (common.m_uReset)
    {
        m_noise.Clear();
        return;
    }
    const KeCameraSubject* subject = common.m_pSubject;
    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
    const float s = subject ? subject->m_velocity.Length3() * k_mphPerMs : 0.0f;
    const float range = def.m_fMaxSpeed - def.m_fMinSpeed;
    // In the air or at low speed the angles stay zero and the noise does not advance, so the
    // matrix keeps its place.
    if (subject && subject->m_fTimeInAir <= 0.0f && s > def.m_fMinSpeed && range > 0.0f)
    {
        const float f = Clamp((s - def.m_fMinSpeed) / range, 0.0f, 1.0f);
        // The speed share f scales both noise time and angle: halfway through the range the shake
        // is half as fast and half as wide.
        m_noise.Update(def.m_noise, f * def.m_fNoiseSpeed * common.m_fDt, f * def.m_fMaxAngleDegs * k_pi / 180.0f, yaw,
                       pitch, roll);
    }
    const KeVector4 pivot = ioCamera.Pos() + ioCamera.ZAxis() * def.m_fPivotDistance;
    const KeMatrix4 r = MakeShakeRotation(yaw, pitch, roll);
    KeMatrix4 axes(ioCamera.XAxis(), ioCamera.YAxis(), ioCamera.ZAxis(), KeVector4(0, 0, 0, 1));
    // With r on the left, its rows combine the camera's axes, so the turn happens in camera space.
    const KeMatrix4 turned = r * axes;
    const float posW = ioCamera.Pos().w;
    ioCamera.r[0] = turned.r[0];
    ioCamera.r[1] = turned.r[1];
    ioCamera.r[2] = turned.r[2];
    // Stepping back from the pivot along the turned Z axis keeps it straight ahead at the same
    // distance.
    ioCamera.r[3] = pivot - turned.r[2] * def.m_fPivotDistance;
    ioCamera.r[3].w = posW;
}

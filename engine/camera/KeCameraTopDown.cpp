/*
 * Places a high camera around a subject. Speed picks the wanted offset, look-ahead and zoom,
 * critically damped springs ease towards them, and elevation and rotation then turn the eased zoom
 * into an eye position relative to the subject. Only these relative values are smoothed, so the
 * subject's own movement passes straight into eye and target. Without a subject, m_info keeps its
 * last values.
 */
#include "engine/camera/KeCameraTopDown.h"

#include "engine/camera/KeCameraSubject.h"

#include <cmath>

using namespace KeCameraMath;

namespace
{
void Seat(KeCameraSpring& s, float position)
{
    s.m_fPosition = position;
    s.m_fVelocity = 0.0f;
}
void Step(KeCameraSpring& s, float stiffness, float dt, float target)
{
    s.m_fStiffness = stiffness;
    // Twice the square root of the stiffness is critical damping for unit mass, the quickest
    // approach without overshoot: stiffness 10 gives about 6.32. The guard keeps a negative
    // stiffness from producing NaN.
    s.m_fDamping = 2.0f * std::sqrt(stiffness > 0.0f ? stiffness : 0.0f);
    s.UpdateSpring(dt, target);
}
} // namespace

KeCameraTopDown::KeCameraTopDown(const char* name) : KeCameraBase(name) {}

void KeCameraTopDown::OnExposeSetup(const char* path, unsigned int remove) { m_params.ExposeSetup(path, remove); }

void KeCameraTopDown::OnUpdate(float dt)
{
    KeCameraSubject* subject = m_pSubject;
    if (!subject) return;
    const KeCameraTopDownParams& p = m_params;
    m_euler.Update(dt, subject, m_uResetRequested, p.m_euler);

    const float s = subject->m_velocity.Length3() * k_mphPerMs;
    float f = 0.0f;
    if (s > p.m_fMaxSpeedMph) f = 1.0f;
    else if (p.m_fMinSpeedMph < p.m_fMaxSpeedMph && s > p.m_fMinSpeedMph)
        f = (s - p.m_fMinSpeedMph) / (p.m_fMaxSpeedMph - p.m_fMinSpeedMph);
    // At 37.5 mph with the default 15 and 60, f is 0.5, so the look-ahead is 9.25 and the zoom
    // 33.5.
    const KeVector4 v = p.m_atMinSpeed + (p.m_atMaxSpeed - p.m_atMinSpeed) * f;
    const float a = v.z, zoomWanted = v.w;
    // With m_bOrientToEuler set, the look-ahead is added further down along the view direction, so
    // it is left out here to avoid counting it twice.
    const float a2 = p.m_bOrientToEuler ? 0.0f : a;

    const KeMatrix4& st = subject->m_transform;
    float h, pitch, roll;
    KeCameraComponentEulerInstance::GetEulersFromQuaternion(QuatFromRows(st.XAxis(), st.YAxis(), st.ZAxis()), h, pitch, roll);
    const float ch = std::cos(h), sh = std::sin(h);
    // (x, y, a') turned by h about world Y (positive turns +Z towards +X).
    const KeVector4 o(v.x * ch + a2 * sh, v.y, -v.x * sh + a2 * ch, 0.0f);
    const float height = st.Pos().y;

    // Seating the springs on their targets with no velocity makes a reset cut straight to the new
    // view instead of gliding there.
    if (m_uResetRequested)
    {
        m_smoothedOffset = o;
        m_fSmoothedLookAhead = a;
        for (int i = 0; i < 3; ++i) Seat(m_offsetSprings[i], o[i]);
        Seat(m_lookAheadSpring, a);
        Seat(m_zoomSpring, zoomWanted);
        Seat(m_heightSpring, height);
    }
    else
    {
        for (int i = 0; i < 3; ++i)
        {
            Step(m_offsetSprings[i], p.m_fTargetBlendStrength, dt, o[i]);
            m_smoothedOffset[i] = m_offsetSprings[i].m_fPosition;
        }
        Step(m_lookAheadSpring, p.m_fTargetBlendStrength, dt, a);
        m_fSmoothedLookAhead = m_lookAheadSpring.m_fPosition;
        Step(m_zoomSpring, p.m_fZoomBlendStrength, dt, zoomWanted);
        Step(m_heightSpring,
             m_heightSpring.m_fPosition < height ? p.m_fHeightBlendStrengthRising : p.m_fHeightBlendStrengthLowering, dt,
             height);
    }
    // The height spring's lag shortens the zoom while the ground rises and lengthens it while it
    // falls. If the height jumps from 0 to 2 with the spring still at 0, a zoom of 25 becomes 23,
    // which softens the jump of the eye.
    const float zoom = m_zoomSpring.m_fPosition + (m_heightSpring.m_fPosition - height);
    const float e = p.m_fElevationDegs * k_pi / 180.0f;
    float r = p.m_fRotationDegs * k_pi / 180.0f;
    if (p.m_bOrientToEuler) r += m_euler.m_fYaw;

    KeVector4 relTarget = m_smoothedOffset;
    // Rotation 0 puts the eye on the +Z side. With the defaults of 45 and 180 degrees and a zoom
    // of 25, the eye sits at about (0, 17.7, -17.7) from the offset point.
    KeVector4 relEye = m_smoothedOffset +
                       KeVector4(zoom * std::cos(e) * std::sin(r), zoom * std::sin(e), zoom * std::cos(e) * std::cos(r), 0.0f);
    if (p.m_bOrientToEuler)
    {
        KeVector4 d = relTarget - relEye;
        d.y = 0.0f;
        d = d.Xyz0().Normalised3();
        // Eye and target shift by the same amount, so the viewing angle stays as set.
        relTarget += d * m_fSmoothedLookAhead;
        relEye += d * m_fSmoothedLookAhead;
    }
    const KeVector4 pos = st.Pos();
    m_info.m_position = (pos + relEye).Xyz0();
    m_info.m_position.w = pos.w;
    m_info.m_target = (pos + relTarget).Xyz0();
    m_info.m_target.w = pos.w;
    m_info.m_up = KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
    m_info.m_fFovDegs = p.m_fFovDegs;
    m_info.m_fNear = p.m_fNear;
    m_info.m_fFar = p.m_fFar;
}

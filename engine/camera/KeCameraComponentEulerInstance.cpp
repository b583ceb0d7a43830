/*
 * Turns the subject's orientation and direction of travel into a smoothed camera orientation, and
 * swings the camera points round a pivot for free look. Update blends body and travel into a
 * target, adjusts its pitch and roll, then steps the previous output part of the way there, so it
 * depends on what the last call left behind. A hold weight can freeze both the body and the output
 * while the subject is tipped over in the air. UpdateFreeLook changes no state here and works on
 * the caller's vectors.
 */
#include "engine/camera/KeCameraComponentEulerInstance.h"

#include "engine/camera/KeCameraMath.h"
#include "engine/camera/KeCameraSubject.h"

#include <cmath>

using namespace KeCameraMath;

KeCameraComponentEulerInstance::KeCameraComponentEulerInstance() {}

// Builds yaw * roll * pitch, so pitch acts first and yaw last. Yaw alone of 90 degrees gives y = w
// = 0.707. GetEulersFromQuaternion undoes this order, so the two must change together.
void KeCameraComponentEulerInstance::GetQuaternionfromEulers(KeQuaternion& outQ, float yaw, float pitch, float roll)
{
    const float c1 = std::cos(yaw / 2), s1 = std::sin(yaw / 2);
    const float c2 = std::cos(roll / 2), s2 = std::sin(roll / 2);
    const float c3 = std::cos(pitch / 2), s3 = std::sin(pitch / 2);
    const KeQuaternion q(s1 * s2 * c3 + c1 * c2 * s3, s1 * c2 * c3 + c1 * s2 * s3, c1 * s2 * c3 - s1 * c2 * s3,
                         c1 * c2 * c3 - s1 * s2 * s3);
    outQ = QuatNormalised(q);
}

void KeCameraComponentEulerInstance::GetEulersFromQuaternion(const KeQuaternion& q, float& outYaw, float& outPitch,
                                                             float& outRoll)
{
    const float k = 2 * q.x * q.y + 2 * q.z * q.w;
    // k is the sine of the roll. At plus or minus 90 degrees yaw and pitch turn about the same
    // axis, so the whole turn goes to yaw and pitch is zero. The test also catches rounding past
    // 1, where asin would return NaN.
    if (k >= 1.0f)
    {
        outRoll = k_pi / 2;
        outYaw = 2 * std::atan2(q.x, q.w);
        outPitch = 0.0f;
    }
    else if (k <= -1.0f)
    {
        outRoll = -k_pi / 2;
        outYaw = -2 * std::atan2(q.x, q.w);
        outPitch = 0.0f;
    }
    else
    {
        outRoll = std::asin(k);
        outYaw = std::atan2(2 * q.y * q.w - 2 * q.x * q.z, 1 - 2 * q.y * q.y - 2 * q.z * q.z);
        outPitch = std::atan2(2 * q.x * q.w - 2 * q.y * q.z, 1 - 2 * q.x * q.x - 2 * q.z * q.z);
    }
}

void KeCameraComponentEulerInstance::Update(float dt, const KeCameraSubject* subject, unsigned int reset,
                                            const KeCameraComponentEulerDef& def)
{
    if (!subject) return;
    const KeMatrix4& m = subject->m_transform;
    const KeQuaternion qB = QuatFromRows(m.XAxis(), m.YAxis(), m.ZAxis());

    if (reset)
    {
        m_fSteerRoll = 0.0f;
        m_tiltSpring.m_fVelocity = 0.0f;
        m_tiltSpring.m_fPosition = 0.0f;
        m_fGroundTime = 10.0f;
        m_fHold = 0.0f;
        m_heldBodyOrientation = qB;
        m_heldOutputOrientation = qB;
    }
    // An up axis with y below 0.3 leans more than about 72 degrees. The hold takes the previous
    // update's orientations, and its release waits for more than 0.2 seconds on the ground, then
    // lasts one second.
    if (!reset && m.YAxis().y < 0.3f && def.m_bInAirHold && subject->m_fTimeInAir > 0.0f)
    {
        m_heldBodyOrientation = m_lastBodyOrientation;
        m_heldOutputOrientation = m_outputOrientation;
        m_fHold = 1.0f;
    }
    else if (m_fHold > 0.0f && m_fGroundTime > 0.2f)
    {
        m_fHold -= dt;
        if (m_fHold < 0.0f) m_fHold = 0.0f;
    }
    if (subject->m_fTimeInAir > 0.0f) m_fGroundTime = 0.0f;
    else m_fGroundTime += dt;

    const float h = Clamp(m_fHold, 0.0f, 1.0f);
    // Cosine ease of the hold: h of 1 gives weight 1, 0.5 gives 0.5 and 0 gives 0, with a gentle
    // start and end.
    const float w = (std::cos((1.0f - h) * k_pi) + 1.0f) / 2.0f;
    const KeQuaternion qH = QuatSlerp(qB, m_heldBodyOrientation, w, false);
    GetEulersFromQuaternion(qH, m_fBodyYaw, m_fBodyPitch, m_fBodyRoll);
    m_lastBodyOrientation = qH;

    const KeVector4& up = m.YAxis();
    const KeVector4 flat = (subject->m_velocity - up * subject->m_velocity.Dot3(up)).Xyz0();
    const float s = flat.Length3() * k_mphPerMs;
    // Travel direction gains weight between 3 and 8 mph: 5.5 mph gives 0.5, times a velocity blend
    // of 0.75 makes 0.375. A weight above zero also means flat is long enough to normalise.
    float v = s > 8.0f ? 1.0f : (s <= 3.0f ? 0.0f : (s - 3.0f) / 5.0f);
    v *= def.m_fVelocityBlend;
    if (v > 0.0f)
    {
        const KeQuaternion qV = QuatLookAlong(flat.Normalised3());
        m_targetOrientation = QuatSlerp(qB, qV, v, false);
    }
    else
        m_targetOrientation = qB;

    float r = 0.0f;
    if (s > def.m_fSteeringSpeedForMaxRoll) r = 1.0f;
    else if (s > 0.0f && def.m_fSteeringSpeedForMaxRoll > 0.0f) r = s / def.m_fSteeringSpeedForMaxRoll;
    const float goal = subject->m_fSteering * r * def.m_fSteeringRollAngle * k_pi / 180.0f;
    // The rate works as a share of the remaining gap per second, not as radians per second: 3 at
    // dt 1/60 closes 5 percent of it.
    m_fSteerRoll += (goal - m_fSteerRoll) * def.m_fSteeringRollRadsSec * dt;

    const bool exposedSet = subject->m_uTiltSet != 0;
    const float mul = exposedSet ? def.m_fTiltRollMul : def.m_fTiltRollMul2;
    const float maxAngle = exposedSet ? def.m_fTiltRollMaxAngle : def.m_fTiltRollMaxAngle2;
    const float stiffness = exposedSet ? def.m_fTiltRollStiffness : def.m_fTiltRollStiffness2;
    const float tiltGoal = Clamp(mul * subject->m_fTilt, -maxAngle, maxAngle);
    m_tiltSpring.m_fStiffness = stiffness;
    // Twice the root of the stiffness is the critical damping of a unit-mass spring, the least
    // that settles without swinging past the goal.
    m_tiltSpring.m_fDamping = 2.0f * std::sqrt(stiffness > 0.0f ? stiffness : 0.0f);
    m_tiltSpring.UpdateSpring(dt, tiltGoal);

    KeQuaternion candidate;
    if (reset)
        candidate = m_targetOrientation;
    else
    {
        float ty, tp, tr;
        GetEulersFromQuaternion(m_targetOrientation, ty, tp, tr);
        tp *= def.m_fPitchMul;
        tr = tr * def.m_fRollMul + m_fSteerRoll;
        KeQuaternion target;
        GetQuaternionfromEulers(target, ty, tp, tr);
        // World-axis rotation D with target = D * previous.
        const KeQuaternion& prev = m_outputOrientation;
        // The conjugate is the inverse of a unit quaternion, so d is the turn still missing.
        // Splitting it into angles lets yaw follow at its own rate.
        const KeQuaternion d = QuatMul(target, KeQuaternion(-prev.x, -prev.y, -prev.z, prev.w));
        float dy, dp, dr;
        GetEulersFromQuaternion(d, dy, dp, dr);
        // Scaling by 60 * dt makes the amount a share per 60 Hz frame: 0.065 stays 0.065 at dt
        // 1/60 and becomes 0.13 at 1/30. The clamp stops a long frame from passing the target.
        const float ky = Clamp(60.0f * dt * def.m_fYawFrameLerpAmount, 0.0f, 1.0f);
        const float kpr = Clamp(60.0f * dt * def.m_fPitchRollFrameLerpAmount, 0.0f, 1.0f);
        KeQuaternion step;
        GetQuaternionfromEulers(step, dy * ky, dp * kpr, dr * kpr);
        candidate = QuatMul(step, prev);
    }
    m_outputOrientation = QuatSlerp(candidate, m_heldOutputOrientation, w, false);
    GetEulersFromQuaternion(m_outputOrientation, m_fYaw, m_fPitch, m_fRoll);
}

void KeCameraComponentEulerInstance::UpdateFreeLook(const KeCameraComponentCommon& common, const KeVector4& pivot,
                                                    KeVector4& ioAnchor, KeVector4& ioFollower, KeVector4& ioUp,
                                                    const KeVector4& axis, const KeCameraComponentEulerDef& def) const
{
    const KeCameraSubject* subject = common.m_pSubject;
    if (!subject) return;
    float angle = (subject->m_uLookBehind && !subject->m_uFreeLookOff) ? k_pi : 0.0f;
    float y = subject->m_fLookY;
    const bool behind = def.m_bLookBehind && y < 0.0f;
    if (behind) y = -1.0f;
    // Stick forward adds no turn, and stick fully to +X adds minus 90 degrees. Inside the 0.01
    // dead zone just the look-behind half turn is left.
    if (!subject->m_uFreeLookOff && (std::fabs(subject->m_fLookX) > 0.01f || std::fabs(y) > 0.01f))
        angle += std::atan2(-subject->m_fLookX, y);
    if (angle != 0.0f)
    {
        // Positive angle turns +Z towards +X about +Y.
        const KeMatrix4 r = KeMatrix4::RotationAxisAngle(axis.Normalised3(), angle);
        const float upW = ioUp.w, anchorW = ioAnchor.w, followerW = ioFollower.w;
        ioUp = r.TransformDirection(ioUp);
        ioUp.w = upW;
        ioAnchor = pivot + r.TransformDirection(ioAnchor - pivot);
        ioAnchor.w = anchorW;
        ioFollower = pivot + r.TransformDirection(ioFollower - pivot);
        ioFollower.w = followerW;
    }
    if (behind)
    {
        const KeMatrix4& m = subject->m_transform;
        const KeVector4& p = def.m_vLookBehindPos;
        KeVector4 newAnchor = m.Pos() + m.XAxis() * p.x + m.YAxis() * p.y + m.ZAxis() * p.z;
        newAnchor.w = ioAnchor.w;
        // The follower moves by the same shift as the anchor, keeping their turned offset. It has
        // to be worked out before ioAnchor is overwritten.
        ioFollower = ioFollower - ioAnchor + newAnchor;
        ioAnchor = newAnchor;
    }
}

/*
 * Films the subject from a fixed spot and cuts to a new one when the spot has been held long
 * enough and is lost, blocked or too far away. m_spot keeps the unshaken eye between frames, while
 * m_view is rebuilt each update, shaken, tested for sight and finally written to m_info.
 * m_pInterface supplies spots, shake strength and the distance verdict, and is tested for null
 * before each use.
 */
#include "engine/camera/KeCameraTrackSide.h"

#include "engine/camera/KeCameraMath.h"
#include "engine/camera/KeCameraSubject.h"

#include <cmath>

using namespace KeCameraMath;

KeCameraTrackSide::KeCameraTrackSide(const char* name) : KeCameraBase(name) {}

void KeCameraTrackSide::OnExposeSetup(const char* path, unsigned int remove) { m_def.ExposeSetup(path, remove); }

void KeCameraTrackSide::OnUpdate(float dt)
{
    // Nothing to film: leave every field as it is rather than follow a null subject.
    if (!m_pSubject) return;
    const KeCameraSubject* subject = m_pSubject;
    m_fLastDt = dt;
    if (m_uResetRequested)
    {
        // These huge values exceed the hold time and match the distance test below, so a reset
        // searches for a spot within the same update.
        m_fTimeOnCamera = k_bigFloat;
        m_fDistance = k_bigFloat;
        m_uCutCount = 0;
        m_spot = subject->m_transform.Pos();
        m_fHoldTime = m_def.m_fMinTimeOnCamera;
    }
    // UpdateInfo leaves the shaken eye in m_info, so each frame starts again from m_spot;
    // otherwise the shake would add up.
    m_info.m_position = m_spot;
    if (m_fHoldTime < m_fTimeOnCamera)
    {
        if (m_fDistance == k_bigFloat || !m_bValid || (m_pInterface && m_pInterface->OnDistanceToFar(m_fDistance)))
        {
            // This is set before the search because FindNewPosition may replace it with another
            // hold time.
            m_fHoldTime = m_def.m_fMinTimeOnCamera;
            FindNewPosition(dt);
        }
        else
            m_fTimeOnCamera += dt;
    }
    else
        m_fTimeOnCamera += dt;

    m_info.m_target = subject->m_transform.Pos();
    m_info.m_target.y += subject->m_halfExtents.y + m_def.m_fTargetOffsetY;
    // The order matters. The sight test needs the shaken m_view and the real target, and
    // UpdateInfo must come last because it replaces that target with a point just ahead of the
    // eye.
    UpdateMatrix();
    UpdateShake(dt);
    m_fDistance = (m_info.m_position - subject->m_transform.Pos()).Length3();
    UpdateCollision(0, dt);
    UpdateInfo();
}

void KeCameraTrackSide::FindNewPosition(float dt)
{
    const KeCameraSubject* subject = m_pSubject;
    m_fTimeOnCamera = 0.0f;
    m_bValid = 0;
    m_info.m_position = KeVector4();
    if (m_pInterface) m_bValid = m_pInterface->OnFindNewPosition(m_info.m_position, dt);
    if (m_bValid && subject)
    {
        m_info.m_target = subject->m_transform.Pos();
        m_def.m_collision.m_bRayCast = 1;
        m_def.m_collision.m_bNoBlending = 1;
        const KeCameraComponentCommon common{dt, subject, 1};
        m_collision.Update(common, m_info, m_def.m_collision);
        KeVector4 hitPos, hitNormal;
        // A spot is kept only if the ray from the eye to the subject hits nothing and the subject
        // is not closer than the minimum distance.
        m_bValid = !m_collision.RayCast(m_info.m_position, m_info.m_target - m_info.m_position, hitPos, hitNormal);
        m_fDistance = (m_info.m_position - subject->m_transform.Pos()).Length3();
        if (m_fDistance < m_def.m_fNewCameraMinSubjectDist) m_bValid = 0;
    }
    if (!m_bValid && m_pInterface)
    {
        // After a failed search, a positive answer here becomes the time to wait before the next
        // search; otherwise the usual minimum applies.
        const float t = m_pInterface->OnUseTrackSideOtherCamera();
        m_fHoldTime = t > 0.0f ? t : m_def.m_fMinTimeOnCamera;
    }
    m_bVisible = 1;
    m_spot = m_info.m_position;
    // Starting from zero makes UpdateShake pass its start flag to the shake component if the new
    // spot shakes at once.
    m_fShakeAmount = 0.0f;
    ++m_uCutCount;
}

void KeCameraTrackSide::UpdateMatrix()
{
    const KeVector4 z = (m_info.m_target - m_info.m_position).Xyz0().Normalised3();
    const KeVector4 x = KeVector4(0.0f, 1.0f, 0.0f, 0.0f).Cross3(z).Normalised3();
    const KeVector4 y = z.Cross3(x).Normalised3();
    m_view = KeMatrix4(x, y, z, m_info.m_position.Xyz1());
}

void KeCameraTrackSide::UpdateShake(float dt)
{
    const float previous = m_fShakeAmount;
    // The shake rises at once but fades linearly. With a falloff of 0.5 per second and dt 0.1, 0.8
    // drops to 0.75, unless the interface asks for more.
    float amount = m_fShakeAmount - m_def.m_fShakeFalloffPerSec * dt;
    if (amount < 0.0f) amount = 0.0f;
    if (m_pInterface)
    {
        const float want = Clamp(m_pInterface->OnGetShakeIntensity(m_view.Pos()), 0.0f, 1.0f);
        if (want > amount) amount = want;
    }
    m_fShakeAmount = amount;
    if (amount > 0.01f && m_pSubject)
    {
        const float s = m_pSubject->m_velocity.Length3() * k_mphPerMs;
        // Choosing the maximum this way makes speed divided by maximum equal the wanted amount: 60
        // mph at 0.5 gives a maximum of 120. The test above keeps the divisor away from zero.
        m_def.m_shake.m_fMaxSpeed = s / amount;
        KeMatrix4 shake;
        const KeCameraComponentCommon common{dt, m_pSubject, previous == 0.0f ? 1u : 0u};
        m_shake.UpdateSpeedShake(common, shake, m_def.m_shake);
        // With row vectors the left factor acts first, so the shake is applied in the camera's own
        // axes.
        m_view = shake * m_view;
    }
}

void KeCameraTrackSide::UpdateCollision(unsigned int mode, float dt)
{
    // Mode 0 only tests sight from the shaken eye and leaves m_info alone; other modes run the
    // collision component on m_info.
    if (mode == 0)
    {
        if (!m_bValid) return;
        KeVector4 hitPos, hitNormal;
        m_bVisible = !m_collision.RayCast(m_view.Pos(), m_info.m_target - m_view.Pos(), hitPos, hitNormal);
        if (m_bVisible && m_pInterface) m_bVisible = m_pInterface->OnGetIsCameraValid(m_view.Pos()) ? 1u : 0u;
        // Losing sight does not cut at once; OnUpdate looks for a new spot only after the hold
        // time has passed.
        if (!m_bVisible) m_bValid = 0;
        return;
    }
    if (!m_pSubject) return;
    m_def.m_collision.m_bRayCast = mode;
    m_def.m_collision.m_bNoBlending = mode;
    const KeCameraComponentCommon common{dt, m_pSubject, mode};
    m_collision.Update(common, m_info, m_def.m_collision);
}

void KeCameraTrackSide::UpdateInfo()
{
    m_info.m_up = m_view.YAxis();
    const float w = m_info.m_position.w;
    m_info.m_position = m_view.Pos();
    m_info.m_position.w = w;
    m_info.m_target = m_info.m_position + m_view.ZAxis();
    float fovDegs = m_def.m_fMinFov;
    if (m_pSubject)
    {
        const float fovX = GetFovAtDistance(m_fDistance, m_pSubject->m_halfExtents.z * m_def.m_fSubjectWidthMul);
        const float fovY = ConvertFovXToFovY(fovX, m_pSubject->m_fAspectRatio);
        fovDegs = std::fabs(fovY) * 180.0f / k_pi;
    }
    // A zero distance or a zero aspect gives NaN; the lower limit is the sound answer.
    if (!std::isfinite(fovDegs)) fovDegs = m_def.m_fMinFov;
    // Clamp would let NaN through because both its comparisons fail, so the finite test has to
    // come first.
    m_info.m_fFovDegs = Clamp(fovDegs, m_def.m_fMinFov, m_def.m_fMaxFov);
    m_info.m_fNear = m_def.m_fNear;
    m_info.m_fFar = m_def.m_fFar;
}

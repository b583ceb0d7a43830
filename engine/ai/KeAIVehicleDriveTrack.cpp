/*
 * Drives a car along its racing line by computing accelerator, brake and steering from a tracker
 * that someone else keeps up to date. Each Update finds the target beside the car, asks the owner
 * for the car's state, and then works out the next corner, the speed and the steering in that
 * order, since each stage uses results of the ones before. The owner supplies corner speeds,
 * braking distances and the look-ahead, and has the last word on the pedals and the steering
 * angle.
 */
#include "engine/ai/KeAIVehicleDriveTrack.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/ai/KeAITrackSplineTracker.h"

#include <cmath>

// The owner is replaced on each call, but the controls and target ratio are reset only when the
// tracker changes.
void KeAIVehicleDriveTrack::Init(const KeAITrackSplineTracker* tracker, Interface* owner)
{
    m_pInterface = owner;
    if (tracker != m_pTracker)
    {
        m_pTracker = tracker;
        Reset();
    }
}

void KeAIVehicleDriveTrack::Reset()
{
    m_fTargetRatio = -1.0f;
    m_fAccel = m_fBrake = m_fSteer = 0.0f;
    const float e = (m_pTracker && m_pTracker->m_pResource) ? m_pTracker->m_fRacingLineOffset : 0.5f;
    m_vehicleInfo.m_fLateralError = e;
    // Both errors start equal, so their first difference does not show a false sideways jump.
    m_vehicleInfo.m_fLateralErrorPrev = e;
}

float KeAIVehicleDriveTrack::GetOffset() const
{
    // Exactly -1 means no target ratio: follow the racing line itself. Other values are clamped to
    // 0..1 and stretched to -1..1, so 0.75 gives 0.5 and -0.2 gives the left edge.
    if (m_fTargetRatio == -1.0f) return 0.0f;
    const float r = m_fTargetRatio < 0.0f ? 0.0f : (m_fTargetRatio > 1.0f ? 1.0f : m_fTargetRatio);
    return 2.0f * r - 1.0f;
}

void KeAIVehicleDriveTrack::Update(float)
{
    if (!m_pInterface || !m_pTracker || !m_pTracker->m_pResource) return;
    GetTargetDownTrack(m_mTarget, 0.0f);
    // Set before GetVehicleInfo, so the owner receives the new error in the structure it fills.
    m_vehicleInfo.m_fLateralError = m_mTarget.XAxis().Dot3(m_pTracker->m_vPosition - m_mTarget.Pos());
    m_pInterface->GetVehicleInfo(m_vehicleInfo);
    UpdateNextCorner();
    UpdateSpeed();
    UpdateSteering();
    m_vehicleInfo.m_fLateralErrorPrev = m_vehicleInfo.m_fLateralError;
}

unsigned int KeAIVehicleDriveTrack::GetTargetDownTrack(KeMatrix4& out, float distance) const
{
    const unsigned int entry = m_pTracker->GetRacingLinePositionDownTrack(out, distance, GetOffset());
    if (!(m_fEdgeMargin > 0.0f)) return entry;
    KeMatrix4 centre, left;
    m_pTracker->GetCentralPositionDownTrack(centre, distance, 0.0f);
    m_pTracker->GetCentralPositionDownTrack(left, distance, -1.0f);
    const KeVector4 x = centre.XAxis();
    const float half = x.Dot3(left.Pos() - centre.Pos());
    // With a half width of 6 and a margin of 1 the limit is 5, so a target 5.7 m from the centre
    // moves back by 0.7. A margin wider than the half road leaves the centre line.
    float limit = (half < 0.0f ? -half : half) - m_fEdgeMargin;
    if (limit < 0.0f) limit = 0.0f;
    const float across = x.Dot3(out.Pos() - centre.Pos());
    const float kept = across > limit ? limit : (across < -limit ? -limit : across);
    if (kept != across) out.r[3] = out.r[3] + x * (kept - across);
    return entry;
}

void KeAIVehicleDriveTrack::UpdateNextCorner()
{
    const KeAITrackSplineResource* res = m_pTracker->m_pResource;
    unsigned int index = 0;
    float angle = 0.0f;
    m_cornerInfo.m_fApexDistance = m_pTracker->GetNextApexDistance(&index, &angle);
    m_cornerInfo.m_uApexIndex = index;
    m_cornerInfo.m_fCornerAngle = angle;
    // Without an apex the index is k_NO_SEGMENT, which fails this test and leaves a flat hill.
    m_cornerInfo.m_fHillAngle = index < res->m_uNumEntries ? res->m_pEntries[index].m_fHillAngle : 0.0f;
    m_cornerInfo.m_fCornerSpeed = m_pInterface->GetCornerSpeed(m_cornerInfo.m_fCornerAngle, m_cornerInfo.m_fHillAngle);
}

void KeAIVehicleDriveTrack::UpdateSpeed()
{
    const KeAITrackSplineResource* res = m_pTracker->m_pResource;
    const unsigned int n = res->m_uNumEntries;
    m_fAccel = 1.0f;
    m_fBrake = 0.0f;
    float a = m_cornerInfo.m_fApexDistance;
    float d = m_pInterface->GetBrakingDistance(m_cornerInfo.m_fCornerSpeed);
    // A negative braking distance means the car is already slow enough for the apex.
    if (d >= 0.0f && a <= d) m_fBrake = 1.0f;
    else if (d >= 0.0f && a > d && m_cornerInfo.m_uApexIndex < n)
    {
        // The approach may need a lower speed than the apex, so step back from it over the braking
        // distance. With the apex at 100 m, d = 60 and entries of 20 m, the entries at 80, 60 and
        // 40 m are checked.
        unsigned int i = m_cornerInfo.m_uApexIndex;
        // At most one lap back, so a loop whose entries have no length cannot spin.
        for (unsigned int step = 0; step < n && d > 0.0f; ++step)
        {
            if (i == 0)
            {
                if (!res->m_bClosed) break;
                i = n - 1;
            }
            else
                --i;
            const KeAITrackSplineResourceEntry& e = res->m_pEntries[i];
            const float hill = e.m_fHillAngle > m_cornerInfo.m_fHillAngle ? e.m_fHillAngle : m_cornerInfo.m_fHillAngle;
            const float se = m_pInterface->GetCornerSpeed(e.m_fCornerAngle, hill);
            const float de = m_pInterface->GetBrakingDistance(se);
            d -= e.m_fLength;
            a -= e.m_fLength;
            if (de >= 0.0f && a < de)
            {
                m_fBrake = 1.0f;
                break;
            }
        }
    }
    // Bends without an apex mark are caught here by checking the entry just ahead.
    if (m_fBrake == 0.0f)
    {
        const unsigned int cur = m_pTracker->m_uCurrSegment;
        if (cur < n && cur + 1 < n - 1)
        {
            const KeAITrackSplineResourceEntry& e = res->m_pEntries[cur + 1];
            const float se = m_pInterface->GetCornerSpeed(e.m_fCornerAngle, e.m_fHillAngle);
            const float de = m_pInterface->GetBrakingDistance(se);
            if (de >= 0.0f && e.m_fStartDistance - m_pTracker->m_fDistanceAlong < de) m_fBrake = 1.0f;
            else if (se < m_vehicleInfo.m_vLinearVelocity.Length3()) m_fAccel = 0.0f;
        }
    }
    if (m_fBrake == 1.0f) m_fAccel = 0.0f;
}

void KeAIVehicleDriveTrack::UpdateSteering()
{
    const float lookAhead = m_pInterface->GetSteerLookAhead(m_cornerInfo);
    GetTargetDownTrack(m_mSteerTarget, lookAhead);
    KeVector4 t = m_mSteerTarget.Pos() - m_vehicleInfo.m_mTransform.Pos();
    KeVector4 f = m_vehicleInfo.m_mTransform.ZAxis();
    // Steering is judged on the ground plane, so slopes add nothing to the angle.
    t.y = 0.0f;
    f.y = 0.0f;
    t = t.Xyz0().Normalised3();
    f = f.Xyz0().Normalised3();
    float dot = t.Dot3(f);
    // Rounding can push the dot product slightly past 1, where acos returns NaN.
    dot = dot < -1.0f ? -1.0f : (dot > 1.0f ? 1.0f : dot);
    float angle = std::acos(dot);
    // acos gives no side. For a car facing +Z, a target towards +X keeps a positive angle and one
    // towards -X turns negative.
    if (t.z * f.x - t.x * f.z > 0.0f) angle = -angle;
    // Called before scaling, so the owner adjusts an angle in radians and can still change both
    // pedals.
    m_pInterface->GetAdjustFinalSteeringAngleAndAccel(angle, m_fAccel, m_fBrake);
    if (m_vehicleInfo.m_fMaxSteerAngle == 0.0f) m_fSteer = 0.0f;
    else
    {
        const float s = angle / m_vehicleInfo.m_fMaxSteerAngle;
        m_fSteer = s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
    }
}

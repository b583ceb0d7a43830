#include "game/vehicle/VehicleRacingLineSubject.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleControllerTypeAI.h"

namespace
{
constexpr float k_MS_TO_MPH = 2.2367573f;
}  // namespace

void VehicleRacingLineSubject::Update(float)
{
    if (!m_pCar)
    {
        m_vPosition = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
        m_fSpeedMph = 0.0f;
        m_currentSegment = 0;
        return;
    }
    const KeAITrackSplineTracker& tracker = m_pCar->GetTracker();
    m_vPosition = tracker.m_vPosition;
    m_fSpeedMph = m_pCar->GetSpeed() * k_MS_TO_MPH;
    // A car not yet tracked has no segment; the line starts at the first.
    m_currentSegment = tracker.m_uCurrSegment == KeAITrackSplineTracker::k_NO_SEGMENT ? 0u : tracker.m_uCurrSegment;
}

float VehicleRacingLineSubject::GetBrakingDistanceForSegment(unsigned int segment)
{
    const KeAITrackSplineResource* spline = m_pCar ? m_pCar->GetTracker().m_pResource : nullptr;
    if (!spline || !spline->m_pEntries || segment >= spline->m_uNumEntries)
        return -1.0f;
    const KeAITrackSplineResourceEntry& entry = spline->m_pEntries[segment];
    // Without the surface's friction: the line shows the stage's corners for
    // this car's tyres, not the grip of the moment.
    const float cornerSpeed =
        VehicleControllerTypeAI::GetCornerSpeedFromVehicle(entry.m_fCornerAngle, entry.m_fHillAngle, *m_pCar, 0);
    return VehicleControllerTypeAI::GetBrakingDistanceFromVehicle(cornerSpeed, *m_pCar, 0, 1.0f);
}

/*
 * Forwards play statistics to the open save data and probes the ground below a car with that car's
 * own ray; either call quietly does nothing when the save data or collision world it needs is
 * absent.
 */
#include "game/vehicle/VehicleAddOnShared.h"

#include "engine/vehicle/KeCar.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataStats.h"

namespace VehicleAddOnShared
{
void IncStat(unsigned int type, float amount)
{
    if (!g_pGameSaveDataManager || type >= GameSaveDataStats::k_COUNT)
        return;
    GameSaveData* data = g_pGameSaveDataManager->GetSaveData();
    GameSaveDataProgress* progress = data ? data->GetProgress() : nullptr;
    if (progress)
        progress->GetStats().IncValue(GameSaveDataStats::Type(type), amount);
}

unsigned int GroundBelow(KeCar& car, const KeVector4& point, float depth, KeVector4& outNormal)
{
    if (!car.m_groundRay.GetWorld())
        return 0;
    // Only the first wheel's mask is used, so a different mask on another wheel has no effect on
    // the probe.
    const unsigned int mask = car.m_wheels[0].m_maskWord;
    if (!car.m_groundRay.RayCast(point.Xyz1(), KeVector4(0.0f, -depth, 0.0f, 0.0f), mask, &car, 0))
        return 0;
    outNormal = car.m_groundRay.GetResult(0).m_normal.Xyz0();
    return 1;
}
}  // namespace VehicleAddOnShared

#include "game/flow/KeRacingGameSetup.h"

#include "engine/core/KeCoreColourStatic.h"
#include "game/frontend/FrontEndGlobe.h"
#include "game/modes/StateModeGraphicsDetect.h"
#include "game/modes/StateModeRoadWorks.h"
#include "game/modes/StateModeSkillGates.h"
#include "game/modes/StateModeTurbo.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataStats.h"
#include "game/track/TrackDatabase.h"
#include "game/trackgen/TrackGen.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleCamera.h"
#include "game/vehicle/VehicleTurbo.h"

KeRacingGameSetup::KeRacingGameSetup()
{
    for (unsigned int i = 0; i < k_VALUE_COUNT; ++i)
        m_fValues[i] = 1.0f;
    m_fValues[17] = 0.0f;
    m_fValues[20] = 0.0f;
}

void KeRacingGameSetup::SetupKestaVuvaz2DefaultCarSetup(KeCarSetup&)
{
    // The car presets that fill the setup arrive with the car simulation.
}

void KeRacingGameSetup::SetAsKestaVuvaz2()
{
    // The camera types the player may choose.
    for (unsigned int i = 0; i < VehicleCamera::k_TYPE_COUNT; ++i)
        VehicleCamera::ms_bSupported[i] = (i == 2 || i == 3 || i == 4) ? 1u : 0u;

    m_fValues[7] = 0.0f;
    m_fValues[17] = 1.5f;
    m_fValues[18] = 1.0f;
    m_fValues[19] = 0.0f;

    StateModeGraphicsDetect::ms_RallyIndex = 0;
    StateModeGraphicsDetect::ms_StageIndex = 2;

    const KeCoreColourF32T<0, 1, 2, 3>& white = KeCoreColourStatic<KeCoreColourF32T<0, 1, 2, 3> >::WHITE;
    FrontEndGlobe::SetGlobeColours(white, 0.15f, white, 0.85f);
    FrontEndGlobe::SetPinboardPositions(2.75f, 0.5f);

    VehicleTurbo::ms_defaultSetup.m_fTopSpeedCapMul = 0.0f;
    VehicleCamera::ms_eDefaultGameType = 3;

    Vehicle::ms_SetupFunc = &KeRacingGameSetup::SetupKestaVuvaz2DefaultCarSetup;

    TrackDatabase::ms_fDistancePrePostStartFinish = 0.5f;

    TrackGen::ms_lodSetup.m_fSegmentWidthScale = 0.6f;
    TrackGen::ms_lodSetup.m_fSplineStepsScale = 1.0f;
    TrackGen::ms_lodSetup.m_fBorderSegmentWidthScale = 10.0f;
    TrackGen::ms_lodSetup.m_uTrackMeshLodFlag = 1;
    TrackGen::ms_lodSetup.m_bNewGeneration = 1;

    static const unsigned int k_ACHIEVEMENTS_OFF[] = {0, 4, 6, 15, 17, 18, 20, 22, 24, 26, 28, 30};
    for (unsigned int index : k_ACHIEVEMENTS_OFF)
        GameSaveDataAchievements::ms_bActive[index] = 0;
    static const unsigned int k_STATS_OFF[] = {10, 11, 17};
    for (unsigned int index : k_STATS_OFF)
        GameSaveDataStats::ms_bActive[index] = 0;

    for (unsigned int i = 0; i < 4; ++i)
        StateModeSkillGates::SetGateWidth(4.8f, i);
    StateModeSkillGates::SetGatePenalty(0.6f, 1.2f);
    StateModeSkillGates::SetGateHeight(3.0f);
    StateModeSkillGates::ms_ver = 2;

    StateModeRoadWorks::ms_ver = 2;
    StateModeRoadWorks::SetTwoLaneClosureWidth(5.0f, 8.0f);

    StateModeTurbo::SetTurboSize(0.7f, 1.0f, 140.0f);
}

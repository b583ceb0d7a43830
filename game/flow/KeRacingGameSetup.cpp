/*
 * Holds the game's tuning in one place. The constructor gives a record of numbers neutral values;
 * one start-up call then changes some of its slots and overwrites static defaults of the camera,
 * steering, drift, in-air, track-generation, save-data and race-mode classes. No car is set up
 * during that call: it leaves a function pointer with Vehicle, through which a car's setup is
 * filled from the presets. Since these defaults are shared static state, the call has to come
 * before the code that reads them.
 */
#include "game/flow/KeRacingGameSetup.h"

#include "engine/core/KeCoreColourStatic.h"
#include "engine/vehicle/KeCarDriftHelper.h"
#include "engine/vehicle/KeCarInAir.h"
#include "engine/vehicle/KeCarInputLayer.h"
#include "engine/vehicle/KeCarPresets.h"
#include "engine/vehicle/KeCarSelfRight.h"
#include "engine/vehicle/KeCarSetup.h"
#include "engine/vehicle/KeTyreModelBrushSetup.h"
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
    // Must follow the loop, which writes 1.0 to these slots too. GetValue counts from 1, so it
    // returns them for positions 18 and 21.
    m_fValues[17] = 0.0f;
    m_fValues[20] = 0.0f;
}

void KeRacingGameSetup::SetupKestaVuvaz2DefaultCarSetup(KeCarSetup& ioSetup)
{
    // The base goes in first so that the overrides have the last word on any field both of them
    // write.
    KeCarPresets::SetBaseAsRallyCar(ioSetup);
    KeCarPresets::SetKestaVuvaz2Overrides(ioSetup);
}

// Only m_fValues belongs to this object. Everything else written here is static and stays changed
// for the whole process, whatever happens to the record.
void KeRacingGameSetup::SetAsKestaVuvaz2()
{
    // The camera types the player may choose.
    for (unsigned int i = 0; i < VehicleCamera::k_TYPE_COUNT; ++i)
        VehicleCamera::ms_bSupported[i] = (i == 2 || i == 3 || i == 4) ? 1u : 0u;

    // No one-time camera choice or message before a player's first race.
    m_fValues[4] = 0.0f;
    // Array indices are one less than the positions GetValue takes: slots 4, 5 and 7 are read back
    // as positions 5, 6 and 8.
    m_fValues[5] = 0.0f;
    m_fValues[7] = 0.0f;
    // A ghost shows as the translucent car, without its blob shadow.
    m_fValues[15] = 0.0f;
    // Replaces the constructor's 0. Slot 20 is not touched here and keeps its 0, while slot 2, the
    // screen family switch, keeps its 1.0.
    m_fValues[17] = 1.5f;
    m_fValues[18] = 1.0f;
    m_fValues[19] = 0.0f;

    StateModeGraphicsDetect::ms_RallyIndex = 0;
    StateModeGraphicsDetect::ms_StageIndex = 2;

    const KeCoreColourF32T<0, 1, 2, 3>& white = KeCoreColourStatic<KeCoreColourF32T<0, 1, 2, 3> >::WHITE;
    FrontEndGlobe::SetGlobeColours(white, 0.15f, white, 0.85f);
    FrontEndGlobe::SetPinboardPositions(2.75f, 0.5f);

    VehicleTurbo::ms_defaultSetup.m_fTopSpeedCapMul = 0.0f;
    KeCarSelfRight::ms_defaultSetup.m_bEnabled = 1;
    VehicleCamera::ms_eDefaultGameType = 3;

    // A reference to the class static, so each assignment changes the shared default itself.
    // Taking a copy here would lose all of these values.
    KeCarInputLayer::Setup& input = KeCarInputLayer::ms_defaultSetup;
    input.m_fSteerSpeedSeconds = 0.42f;
    input.m_fRestoreSpeedMul = 0.1f;
    input.m_fTiltLockPower = 1.0f;
    input.m_fMinSpeedFullLock = 25.0f;
    input.m_fMaxSpeedMinLock = 80.0f;
    input.m_fLockAtMaxSpeed = 0.22f;
    input.m_fLockPower = 1.8f;
    input.m_fOppLockOpenMul = 0.5f;
    input.m_bSelfSteerVisualOnly = 0;
    input.m_fSkidAngleDegsNoSelfSteer = 5.0f;
    input.m_fSkidAngleDegsMaxSelfSteer = 35.0f;
    input.m_fSelfSteerMul = 0.5f;

    KeCarDriftHelper::Setup& drift = KeCarDriftHelper::ms_defaultSetup;
    drift.m_bYawUsingImpulses = 1;
    drift.m_bYawWithContactNormal = 0;
    drift.m_bSelfRestoreOnlyStraighten = 1;
    drift.m_fSelfRestoreMaxAngle = 15.0f;
    drift.m_fSelfRestoreAccel = 1.25f;
    drift.m_fSteerInMaxAngle = 50.0f;
    drift.m_fSteerInAccel = 2.0f;
    drift.m_fCounterSteerFadeInAngle = 0.0f;
    drift.m_fCounterSteerAccel = 6.0f;
    drift.m_fCounterSteerSlowMul = 1.0f;
    drift.m_fMaxYaw = 0.0f;
    drift.m_fSteerStiffness = 100.0f;
    drift.m_bUseRealSideForces = 1;
    drift.m_bUseRealSteerInForces = 1;
    drift.m_fActiveFwdFrictionMul = 1.0f;
    drift.m_fActiveFwdFrictionMulNoAccel = 1.0f;
    drift.m_fAngleForFwdActiveMulDegs = 25.0f;
    drift.m_fActiveSideFrictionMul = 1.4f;
    drift.m_fActiveSideFrictionMulNoAccel = 1.4f;
    drift.m_fAngleForSideActiveMulDegs = 55.0f;
    drift.m_bAllowSpeedMaintain = 0;
    drift.m_fSpeedMaintainAccel = 0.6f;
    drift.m_fSpeedMaintainNoAccel = 0.0f;
    drift.m_fSpeedMaxForceMul = 1.0f;
    drift.m_fMinSpeedMPH = 20.0f;
    drift.m_fStartSlideSkidAngleDegs = 0.0f;
    drift.m_fHoldSlideSkidAngleDegs = 0.0f;
    drift.m_fStartSlideSlipAngleDegs = 15.0f;
    drift.m_fHoldSlideSlipAngleDegs = 5.0f;
    drift.m_bUseDigitalSteer = 0;
    drift.m_bBrakeAccelHoldStart = 0;

    // The 3rd, 7th, 8th, 9th, 11th and 12th values of the in-air setup.
    KeCarInAir::Setup& air = KeCarInAir::ms_defaultSetup;
    // Fields of the in-air setup not assigned here keep the values they already had.
    air.m_bAftertouchEnabled = 0;
    air.m_fAftertouchYawAccel = 0.0f;
    air.m_fAftertouchMaxYawRate = 0.0f;
    air.m_fAftertouchSlideDrag = 0.0f;
    air.m_fAftertouchForwardRatio = 0.0f;
    air.m_fExtraDownForceScale = 0.0f;

    Vehicle::ms_SetupFunc = &KeRacingGameSetup::SetupKestaVuvaz2DefaultCarSetup;

    KeCarPresets::ShapeKestaVuvaz2TyreCurves();

    TrackDatabase::ms_fDistancePrePostStartFinish = 0.5f;

    TrackGen::ms_lodSetup.m_fSegmentWidthScale = 0.6f;
    TrackGen::ms_lodSetup.m_fSplineStepsScale = 1.0f;
    TrackGen::ms_lodSetup.m_fBorderSegmentWidthScale = 10.0f;
    TrackGen::ms_lodSetup.m_uTrackMeshLodFlag = 1;
    TrackGen::ms_lodSetup.m_bNewGeneration = 1;

    // Indices into ms_bActive. The loop only clears entries, so taking a number off this list
    // leaves that entry at its own initial value rather than setting it to 1. Nothing checks the
    // range here, so an index must lie within the array.
    static const unsigned int k_ACHIEVEMENTS_OFF[] = {0, 4, 6, 15, 17, 18, 20, 22, 24, 26, 28, 30};
    for (unsigned int index : k_ACHIEVEMENTS_OFF)
        GameSaveDataAchievements::ms_bActive[index] = 0;
    static const unsigned int k_STATS_OFF[] = {10, 11, 17};
    for (unsigned int index : k_STATS_OFF)
        GameSaveDataStats::ms_bActive[index] = 0;

    // The second argument is the index: entries 0 to 3 all get the same width, 4.8.
    for (unsigned int i = 0; i < 4; ++i)
        StateModeSkillGates::SetGateWidth(4.8f, i);
    StateModeSkillGates::SetGatePenalty(0.6f, 1.2f);
    StateModeSkillGates::SetGateHeight(3.0f);
    StateModeSkillGates::ms_ver = 2;

    StateModeRoadWorks::ms_ver = 2;
    StateModeRoadWorks::SetTwoLaneClosureWidth(5.0f, 8.0f);

    StateModeTurbo::SetTurboSize(0.7f, 1.0f, 140.0f);
}

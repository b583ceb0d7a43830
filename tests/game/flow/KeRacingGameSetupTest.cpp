/*
 * Checks the tuning that one start-up call puts in place. A setup object holds numbered values
 * that start at fixed defaults; SetAsKestaVuvaz2 is then expected to leave product numbers both in
 * that object and in static data of the vehicle, front-end, mode, track and save-data classes. The
 * last two tests therefore make that call before they read anything. The statics belong to the
 * process and no test here puts them back, so a new test that needs the untouched defaults cannot
 * count on running first.
 */
#include "game/flow/KeRacingGameSetup.h"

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

#include <gtest/gtest.h>

TEST(KeRacingGameSetupTest, ConstructionSetsOnesAndTwoZeros)
{
    KeRacingGameSetup setup;
    // Positions count from 1, and 21 is included.
    for (unsigned int position = 1; position <= 21; ++position)
    {
        SCOPED_TRACE(position);
        // The comparisons bind tighter than the conditional, so position 18 expects 0 and position
        // 17 expects 1. Both numbers are exact in a float, so plain equality is enough.
        EXPECT_EQ(position == 18 || position == 21 ? 0.0f : 1.0f, setup.GetValue(position));
    }
}

TEST(KeRacingGameSetupTest, ProductValuesAreInPlaceAfterStartUp)
{
    KeRacingGameSetup setup;
    setup.SetAsKestaVuvaz2();

    struct Value
    {
        unsigned int position;
        float expected;
    };
    // Positions 5, 6, 8, 16 and 20 must drop from the constructed 1 to 0, and 18 must rise from 0
    // to 1.5, so these six fail if the call does nothing. The other five expect 1, the constructed
    // value, and guard against an unwanted change.
    const Value values[] = {{2, 1.0f}, {3, 1.0f}, {4, 1.0f}, {5, 0.0f}, {6, 0.0f}, {8, 0.0f}, {14, 1.0f}, {16, 0.0f}, {18, 1.5f}, {19, 1.0f}, {20, 0.0f}};
    for (const Value& v : values)
    {
        SCOPED_TRACE(v.position);
        EXPECT_EQ(v.expected, setup.GetValue(v.position));
    }

    // Slots 2, 3 and 4 are on. The zeros are compared too, so a camera switched on by mistake
    // fails as well.
    const unsigned int cameras[10] = {0, 0, 1, 1, 1, 0, 0, 0, 0, 0};
    for (unsigned int i = 0; i < 10; ++i)
        EXPECT_EQ(cameras[i], VehicleCamera::ms_bSupported[i]) << i;
    EXPECT_EQ(3u, VehicleCamera::ms_eDefaultGameType);

    EXPECT_EQ(0u, StateModeGraphicsDetect::ms_RallyIndex);
    EXPECT_EQ(2u, StateModeGraphicsDetect::ms_StageIndex);
    // Decimals such as 0.15 have no exact float form, so they are compared within a few units in
    // the last place; the zeros further down are compared exactly.
    EXPECT_FLOAT_EQ(0.15f, FrontEndGlobe::ms_ambIntensity.m_value);
    EXPECT_FLOAT_EQ(0.85f, FrontEndGlobe::ms_dirIntensity.m_value);
    EXPECT_FLOAT_EQ(1.0f, FrontEndGlobe::ms_ambColour.m_value.c[1]);
    EXPECT_FLOAT_EQ(1.0f, FrontEndGlobe::ms_dirColour.m_value.c[0]);
    EXPECT_FLOAT_EQ(2.75f, FrontEndGlobe::ms_distPinboard.m_value);
    EXPECT_FLOAT_EQ(0.5f, FrontEndGlobe::ms_offsetPinboard.m_value);
    EXPECT_EQ(0.0f, VehicleTurbo::ms_defaultSetup.m_fTopSpeedCapMul);
    EXPECT_EQ(1u, KeCarSelfRight::ms_defaultSetup.m_bEnabled);
    EXPECT_FLOAT_EQ(1.8f, KeCarInputLayer::ms_defaultSetup.m_fLockPower);
    EXPECT_FLOAT_EQ(0.42f, KeCarInputLayer::ms_defaultSetup.m_fSteerSpeedSeconds);
    EXPECT_EQ(0u, KeCarInputLayer::ms_defaultSetup.m_bSelfSteerVisualOnly);
    EXPECT_FLOAT_EQ(100.0f, KeCarDriftHelper::ms_defaultSetup.m_fSteerStiffness);
    EXPECT_FLOAT_EQ(55.0f, KeCarDriftHelper::ms_defaultSetup.m_fAngleForSideActiveMulDegs);
    EXPECT_EQ(0u, KeCarDriftHelper::ms_defaultSetup.m_bAllowSpeedMaintain);
    const KeCarInAir::Setup& air = KeCarInAir::ms_defaultSetup;
    EXPECT_EQ(0u, air.m_bAftertouchEnabled);
    EXPECT_EQ(0.0f, air.m_fAftertouchYawAccel);
    EXPECT_EQ(0.0f, air.m_fAftertouchMaxYawRate);
    EXPECT_EQ(0.0f, air.m_fAftertouchSlideDrag);
    EXPECT_EQ(0.0f, air.m_fAftertouchForwardRatio);
    EXPECT_EQ(0.0f, air.m_fExtraDownForceScale);
    // Compares the address of the installed function; the function itself is not run here.
    EXPECT_EQ(&KeRacingGameSetup::SetupKestaVuvaz2DefaultCarSetup, Vehicle::ms_SetupFunc);
    EXPECT_FLOAT_EQ(0.5f, TrackDatabase::ms_fDistancePrePostStartFinish);
    EXPECT_FLOAT_EQ(0.6f, TrackGen::ms_lodSetup.m_fSegmentWidthScale);
    EXPECT_FLOAT_EQ(10.0f, TrackGen::ms_lodSetup.m_fBorderSegmentWidthScale);
    EXPECT_EQ(1u, TrackGen::ms_lodSetup.m_uTrackMeshLodFlag);
    EXPECT_EQ(1u, TrackGen::ms_lodSetup.m_bNewGeneration);

    // The list and the count work together: the loop below proves each listed index is off, and
    // the count of 12 proves no other is. Were index 5 also off, the count would be 13. Entries
    // must stay distinct, or the count no longer matches.
    const unsigned int achievementsOff[] = {0, 4, 6, 15, 17, 18, 20, 22, 24, 26, 28, 30};
    unsigned int offCount = 0;
    for (unsigned int i = 0; i < GameSaveDataAchievements::k_COUNT; ++i)
        offCount += GameSaveDataAchievements::ms_bActive[i] == 0 ? 1u : 0u;
    EXPECT_EQ(sizeof(achievementsOff) / sizeof(achievementsOff[0]), offCount);
    for (unsigned int index : achievementsOff)
        EXPECT_EQ(0u, GameSaveDataAchievements::ms_bActive[index]) << index;
    EXPECT_EQ(0u, GameSaveDataStats::ms_bActive[10]);
    EXPECT_EQ(0u, GameSaveDataStats::ms_bActive[11]);
    EXPECT_EQ(0u, GameSaveDataStats::ms_bActive[17]);
    // Index 12 follows the disabled 11 and must stay on, which catches a disabled range that runs
    // one too far.
    EXPECT_EQ(1u, GameSaveDataStats::ms_bActive[12]);

    for (unsigned int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(4.8f, StateModeSkillGates::ms_tuning.m_width[i].m_value);
    EXPECT_FLOAT_EQ(0.6f, StateModeSkillGates::ms_tuning.m_collidedPenalty.m_value);
    EXPECT_FLOAT_EQ(1.2f, StateModeSkillGates::ms_tuning.m_missedPenalty.m_value);
    EXPECT_FLOAT_EQ(3.0f, StateModeSkillGates::ms_tuning.m_height.m_value);
    EXPECT_EQ(2u, StateModeSkillGates::ms_ver);
    EXPECT_EQ(2u, StateModeRoadWorks::ms_ver);
    EXPECT_FLOAT_EQ(5.0f, StateModeRoadWorks::ms_tuning.m_minLaneWidth.m_value);
    EXPECT_FLOAT_EQ(8.0f, StateModeRoadWorks::ms_tuning.m_maxLaneWidth.m_value);
    // Scale, offset and speed, in force over the registered defaults.
    EXPECT_FLOAT_EQ(0.7f, StateModeTurbo::ms_tuning.m_turboScale.m_value);
    EXPECT_FLOAT_EQ(1.0f, StateModeTurbo::ms_tuning.m_turboOffset.m_value);
    EXPECT_FLOAT_EQ(140.0f, StateModeTurbo::ms_tuning.m_turboSpeed.m_value);
}

// The front curves are checked against literal numbers and the rear curves against the front, so a
// tuning change needs new numbers in one place. Range and scale are compared, not the points of
// the curves.
TEST(KeRacingGameSetupTest, FrontAndRearTyresMatchAfterStartUp)
{
    KeRacingGameSetup setup;
    setup.SetAsKestaVuvaz2();
    const KeTyreModelBrushSetup& front = k_VUVAZ2_DEFAULT_TYRE_SETUP_FRONT;
    const KeTyreModelBrushSetup& rear = k_VUVAZ2_DEFAULT_TYRE_SETUP_REAR;
    // Holds references, so the rows read the global tyre setups themselves rather than copies.
    struct Curve
    {
        const char* name;
        const KeCoreDataCurve& front;
        const KeCoreDataCurve& rear;
        float xMax, yScale;
    };
    const Curve curves[] = {{"lateral", front.m_lateral, rear.m_lateral, 1.3f, 1.7f},
                            {"longitudinal", front.m_longitudinal, rear.m_longitudinal, 0.55f, 1.8f}};
    for (const Curve& c : curves)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0.0f, c.front.GetXMin());
        EXPECT_FLOAT_EQ(c.xMax, c.front.GetXMax());
        EXPECT_FLOAT_EQ(c.yScale, c.front.GetYScale());
        // Exact equality: front and rear should hold identical floats, so no rounding allowance is
        // needed.
        EXPECT_EQ(c.front.GetXMin(), c.rear.GetXMin());
        EXPECT_EQ(c.front.GetXMax(), c.rear.GetXMax());
        EXPECT_EQ(c.front.GetYScale(), c.rear.GetYScale());
    }
}

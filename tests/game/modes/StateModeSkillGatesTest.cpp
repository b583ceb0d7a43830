#include "game/modes/StateModeSkillGates.h"

#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleTestStage.h"
#include "tests/game/modes/ChallengeTestStage.h"
#include "tests/game/vehicle/VehicleTestCar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{
typedef StateModeSkillGates Gates;

// The product's setup (4.8 m gates, 0.6 s touched, 1.2 s missed, 3 m high,
// version 2) for the test's length; the registered values come back after.
class ProductTuning
{
public:
    ProductTuning() : m_saved{}
    {
        Gates::Tuning& t = Gates::ms_tuning;
        for (unsigned int k = 0; k < 4; ++k)
            m_saved[k] = t.m_width[k].m_value;
        m_saved[4] = t.m_collidedPenalty.m_value;
        m_saved[5] = t.m_missedPenalty.m_value;
        m_saved[6] = t.m_height.m_value;
        m_saved[7] = t.m_warnDecalDistance.m_value;
        m_ver = Gates::ms_ver;
        for (unsigned int k = 0; k < 4; ++k)
            Gates::SetGateWidth(4.8f, k);
        Gates::SetGatePenalty(0.6f, 1.2f);
        Gates::SetGateHeight(3.0f);
        Gates::ms_ver = 2;
    }
    ~ProductTuning()
    {
        Gates::Tuning& t = Gates::ms_tuning;
        for (unsigned int k = 0; k < 4; ++k)
            t.m_width[k].m_value = m_saved[k];
        t.m_collidedPenalty.m_value = m_saved[4];
        t.m_missedPenalty.m_value = m_saved[5];
        t.m_height.m_value = m_saved[6];
        t.m_warnDecalDistance.m_value = m_saved[7];
        Gates::ms_ver = m_ver;
    }

private:
    float m_saved[8];
    unsigned int m_ver = 1;
};

// A placing skill-gates mode on the straight 8 m test stage, its generator
// seeded as the stage seed would be, with a 0.12 m pole and a 4 m bar 0.1 m
// high; and a car of the test record whose position the tests set.
class GatesFixture : public ::testing::Test
{
protected:
    void Place(ChallengeTest::Stage& stage, unsigned int seed = 12345, unsigned int withBar = 1)
    {
        Gates::Assets assets;
        assets.m_pPole = stage.Resources().AddEntity("pole", KeVector4(-0.06f, 0.0f, -0.06f, 0.0f),
                                                     KeVector4(0.06f, 1.8f, 0.06f, 0.0f));
        // One body record, so a placement has a node that carries its matrix.
        KeSceneNodeDefEntity::Record record;
        record.m_name = "ke_body_main";
        KeSceneNodeDefEntity::Reference reference;
        reference.m_uKind = 2;
        assets.m_pPole->SetRecords(&record, 1, &reference, 1);
        if (withBar)
            assets.m_pTopBar = stage.Resources().AddEntity("bar", KeVector4(-2.0f, -0.05f, -0.05f, 0.0f),
                                                           KeVector4(2.0f, 0.05f, 0.05f, 0.0f));
        KeCoreRandom random;
        random.init_genrand(seed);
        m_mode.PlaceGates(stage.Get(), random, assets);
        m_mode.RestartGates(0);
    }
    void MakeCar()
    {
        ASSERT_EQ(1u, m_carStage.Create(VehicleTestStage::FixedStage(3, 500.0f, 60.0f)));
        ASSERT_EQ(1u, m_car.Create(m_record, m_carStage.GetWorld(), m_carStage.GetTransformAtDistance(100.0f, 1.0f, 0.0f)));
    }
    // The car at t along the gate's right-to-left pole line (layout 0), at the
    // gate's distance along the stage.
    void DriveThrough(unsigned int gate, float t)
    {
        const Gates::GateInstance& g = m_mode.GetGates()[gate];
        const KeVector4 a = g.m_parts[Gates::PART_RIGHT_POLE].m_matrices[0].r[3];
        const KeVector4 b = g.m_parts[Gates::PART_LEFT_POLE].m_matrices[0].r[3];
        KeMatrix4 at = g.m_parts[Gates::PART_RIGHT_POLE].m_matrices[0];
        at.r[3] = a + (b - a) * t;
        at.r[3].y = 1.0f;
        at.r[3].w = 1.0f;
        m_car.ResetAtTransform(at, 0.0f, 0.0f, 0);
        m_car.GetStats().m_fDistanceAlongTrack = g.m_fDistance;
    }
    void TouchGate(unsigned int gate)
    {
        KeCollisionObject body;
        body.m_userWord32 = ChallengeObjects::USER_CAR_BODY;
        body.m_userWord64 = reinterpret_cast<uintptr_t>(&m_car);
        KeCollisionObject part;
        part.m_userWord32 = ChallengeObjects::USER_SKILL_GATE;
        part.m_userWord64 = gate;
        KeCollisionResultInfo info;
        info.m_pObjectA = &part;
        info.m_pObjectB = &body;
        m_mode.OnAddResult(info);
    }

    ProductTuning m_tuning;
    Gates m_mode;
    VehicleTestStage m_carStage;
    VehicleDatabase::Car m_record = VehicleTest::MakeCar();
    Vehicle m_car;
};

// Seed 12345 on the straight road: the draws are the first gap, then side,
// offset size and gap per gate. The first gate stands at 118.59 m with side
// 0.7803 and offset +1.2344 m, the next at 221.21 m; every gap lies between
// 100 and 120 m, every gate before the finish; with 4.8 m gates the layouts
// coincide and the poles stand 4.8 m apart about the centre.
TEST_F(GatesFixture, TheStageSeedDecidesEveryGate)
{
    ChallengeTest::Stage stage;
    Place(stage);
    const auto& gates = m_mode.GetGates();
    ASSERT_GT(gates.GetCount(), 10u);
    EXPECT_NEAR(118.59f, gates[0].m_fDistance, 0.005f);
    EXPECT_NEAR(1.2344f, gates[0].m_fCentreOffset, 0.0001f);
    EXPECT_NEAR(221.21f, gates[1].m_fDistance, 0.005f);

    KeCoreRandom random;
    random.init_genrand(12345);
    const float first = 100.0f + 20.0f * ChallengeObjects::Draw(random);
    const float side = 2.0f * ChallengeObjects::Draw(random) - 1.0f;
    EXPECT_NEAR(0.7803f, side, 0.0001f);
    EXPECT_FLOAT_EQ(first, gates[0].m_fDistance);
    EXPECT_FLOAT_EQ(side * 5.0f * ChallengeObjects::Draw(random), gates[0].m_fCentreOffset);
    EXPECT_FLOAT_EQ(first + 100.0f + 20.0f * ChallengeObjects::Draw(random), gates[1].m_fDistance);

    for (unsigned int i = 0; i < gates.GetCount(); ++i)
    {
        SCOPED_TRACE(i);
        const float gap = gates[i].m_fDistance - (i ? gates[i - 1].m_fDistance : 0.0f);
        EXPECT_GE(gap, 100.0f - 1e-3f);
        EXPECT_LE(gap, 120.0f + 1e-3f);
        EXPECT_LT(gates[i].m_fDistance, 2000.0f);
        for (unsigned int k = 0; k < 4; ++k)
        {
            const float right = gates[i].m_parts[Gates::PART_RIGHT_POLE].m_matrices[k].r[3].x;
            const float left = gates[i].m_parts[Gates::PART_LEFT_POLE].m_matrices[k].r[3].x;
            EXPECT_NEAR(4.8f, right - left, 1e-4f);
            EXPECT_NEAR(gates[i].m_fCentreOffset, (right + left) * 0.5f, 1e-4f);
            EXPECT_NEAR(0.0f, gates[i].m_parts[Gates::PART_RIGHT_POLE].m_matrices[k].r[3].y, 1e-4f);  // on the ground
        }
    }
}

// The bar spans from the outer side of one pole to the outer side of the
// other: its X scale is (pole X extent + width) / bar X extent, at the bar's
// half height over Gate Height above the feet. Without the bar the gates
// have poles only.
TEST_F(GatesFixture, TheBarSpansThePolesOrTheGatesHavePolesOnly)
{
    ChallengeTest::Stage stage;
    Place(stage);
    const Gates::GateInstance& gate = m_mode.GetGates()[0];
    const KeMatrix4& bar = gate.m_parts[Gates::PART_TOP_BAR].m_matrices[0];
    EXPECT_NEAR((0.12f + 4.8f) / 4.0f, bar.r[0].Length3(), 1e-5f);
    EXPECT_NEAR(3.05f, bar.r[3].y, 1e-5f);
    EXPECT_NEAR(gate.m_fCentreOffset, bar.r[3].x, 1e-4f);
    EXPECT_NEAR(1.0f, bar.r[1].y, 1e-5f);
    EXPECT_NE(nullptr, gate.m_parts[Gates::PART_TOP_BAR].m_pNode);

    ChallengeTest::Stage bare;
    Gates poles;
    Gates::Assets assets;
    assets.m_pPole = bare.Resources().AddEntity("pole", KeVector4(-0.06f, 0.0f, -0.06f, 0.0f),
                                                KeVector4(0.06f, 1.8f, 0.06f, 0.0f));
    KeCoreRandom random;
    random.init_genrand(12345);
    poles.PlaceGates(bare.Get(), random, assets);
    ASSERT_EQ(m_mode.GetGates().GetCount(), poles.GetGates().GetCount());
    EXPECT_EQ(nullptr, poles.GetGates()[0].m_parts[Gates::PART_TOP_BAR].m_pNode);
    EXPECT_NE(nullptr, poles.GetGates()[0].m_parts[Gates::PART_RIGHT_POLE].m_pNode);
    EXPECT_NE(nullptr, poles.GetGates()[0].m_parts[Gates::PART_LEFT_POLE].m_pNode);
    // Without a bar definition the bar's scale is the width itself.
    EXPECT_NEAR(4.8f, poles.GetGates()[0].m_parts[Gates::PART_TOP_BAR].m_matrices[0].r[0].Length3(), 1e-5f);
}

// Only the easy layout is held within half the road + Gate Off Track; the
// harder layouts share its centre with their own widths, so their poles may
// stand further out. A difficulty change shows the other layout at once.
TEST_F(GatesFixture, TheEdgeLimitHoldsTheEasyLayoutOnly)
{
    Gates::SetGateWidth(8.0f, 0);
    Gates::SetGateWidth(6.0f, 1);
    Gates::SetGateWidth(3.0f, 2);
    Gates::SetGateWidth(12.0f, 3);
    ChallengeTest::Stage stage;
    Place(stage);
    const float limit = 4.0f + 0.25f;
    const float widths[4] = {8.0f, 6.0f, 3.0f, 12.0f};
    unsigned int beyond = 0;
    for (unsigned int i = 0; i < m_mode.GetGates().GetCount(); ++i)
    {
        SCOPED_TRACE(i);
        const Gates::GateInstance& gate = m_mode.GetGates()[i];
        for (unsigned int k = 0; k < 4; ++k)
        {
            const float right = gate.m_parts[Gates::PART_RIGHT_POLE].m_matrices[k].r[3].x;
            const float left = gate.m_parts[Gates::PART_LEFT_POLE].m_matrices[k].r[3].x;
            EXPECT_NEAR(widths[k], right - left, 1e-4f);
            EXPECT_NEAR(gate.m_fCentreOffset, (right + left) * 0.5f, 1e-4f);
            if (k == 0)
            {
                EXPECT_LE(right, limit + 1e-4f);
                EXPECT_GE(left, -limit - 1e-4f);
            }
            beyond += std::fabs(right) > limit + 1e-3f || std::fabs(left) > limit + 1e-3f;
        }
    }
    EXPECT_GT(beyond, 0u);

    const Gates::GatePart& pole = m_mode.GetGates()[0].m_parts[Gates::PART_RIGHT_POLE];
    m_mode.UpdateGatePositions(3);
    EXPECT_NEAR(pole.m_matrices[3].r[3].x,
                ChallengeObjects::GetInstanceMatrix(pole.m_pNode, pole.m_uInstance, KeMatrix4()).r[3].x, 1e-4f);
    m_mode.UpdateGatePositions(0);
    EXPECT_NEAR(pole.m_matrices[0].r[3].x,
                ChallengeObjects::GetInstanceMatrix(pole.m_pNode, pole.m_uInstance, KeMatrix4()).r[3].x, 1e-4f);
}

// A gate passes when the car's projection on the pole line lies in [0, 1];
// outside it is missed (1.2 s); touched and then driven through cleanly it
// costs the touched penalty (0.6 s) instead. A touch of any gate but the next
// one changes nothing. The judgement waits for the car's distance.
TEST_F(GatesFixture, TheProjectionOnThePoleLineAndATouchJudgeTheGate)
{
    MakeCar();
    ChallengeTest::Stage stage;
    Place(stage);
    struct Case
    {
        float t;
        unsigned int touch;
        unsigned int passed;
        float penalty;
    };
    const Case cases[] = {
        {0.0f, 0, 1, 0.0f}, {0.5f, 0, 1, 0.0f}, {1.0f, 0, 1, 0.0f},  {-0.05f, 0, 0, 1.2f},
        {1.05f, 0, 0, 1.2f}, {0.5f, 1, 0, 0.6f}, {-0.5f, 1, 0, 0.6f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.t * 100.0f + float(c.touch) * 1000.0f);
        m_mode.RestartGates(0);
        m_car.GetStats().m_fTimeAmend = 0.0f;
        DriveThrough(0, c.t);
        m_car.GetStats().m_fDistanceAlongTrack -= 0.5f;
        if (c.touch)
            TouchGate(0);
        TouchGate(1);  // not the next gate
        m_mode.JudgeNextGate(&m_car);
        EXPECT_EQ(0u, m_mode.GetNextGate());
        DriveThrough(0, c.t);
        m_mode.JudgeNextGate(&m_car);
        EXPECT_EQ(1u, m_mode.GetNextGate());
        EXPECT_EQ(c.passed, m_mode.GetPassedCount());
        EXPECT_NEAR(c.penalty, m_car.GetStats().m_fTimeAmend, 1e-6f);
        EXPECT_EQ(0u, m_mode.GetNextGateTouched());
    }
}

// Two gate distances crossed within one frame are judged on two frames; a
// miss resets the streak.
TEST_F(GatesFixture, OneGateIsJudgedPerFrameAndAMissResetsTheStreak)
{
    MakeCar();
    ChallengeTest::Stage stage;
    Place(stage);
    DriveThrough(0, 0.5f);
    m_mode.JudgeNextGate(&m_car);
    EXPECT_EQ(1u, m_mode.GetStreak());
    DriveThrough(1, 0.5f);
    m_car.GetStats().m_fDistanceAlongTrack = m_mode.GetGates()[2].m_fDistance;
    m_mode.JudgeNextGate(&m_car);
    EXPECT_EQ(2u, m_mode.GetNextGate());
    EXPECT_EQ(2u, m_mode.GetStreak());
    DriveThrough(2, -2.0f);
    m_mode.JudgeNextGate(&m_car);
    EXPECT_EQ(3u, m_mode.GetNextGate());
    EXPECT_EQ(0u, m_mode.GetStreak());
    EXPECT_EQ(2u, m_mode.GetPassedCount());
}

// Streak messages come at whole sixths of the gates in a row (step = total
// / 6): with 13 or 12 gates at 2, 4, 6, 8 and 10, none for 12 of 12, none
// with fewer than 6 gates.
TEST(StateModeSkillGatesTest, StreakMessagesComeAtWholeSixths)
{
    Gates mode;
    struct Case
    {
        unsigned int streak, total, text;
    };
    const Case table[] = {
        {1, 13, 0},
        {2, 13, Gates::k_STREAK_TEXTS[0]},
        {3, 13, 0},
        {4, 13, Gates::k_STREAK_TEXTS[1]},
        {6, 13, Gates::k_STREAK_TEXTS[2]},
        {8, 13, Gates::k_STREAK_TEXTS[3]},
        {10, 13, Gates::k_STREAK_TEXTS[4]},
        {12, 13, 0},
        {13, 13, 0},
        {10, 12, Gates::k_STREAK_TEXTS[4]},
        {12, 12, 0},
        {1, 5, 0},
        {5, 5, 0},
        {0, 0, 0},
        {5, 6, Gates::k_STREAK_TEXTS[4]},
        {6, 6, 0},
    };
    for (const Case& c : table)
    {
        SCOPED_TRACE(c.streak * 100 + c.total);
        EXPECT_EQ(c.text, mode.GetGatesCompleteHUDMessage(c.streak, c.total));
    }
}

// A clean run of 13 gates posts the streak texts at 2, 4, 6, 8 and 10 in a
// row, then the all-passed text once; the counter reads 13 of 13.
TEST_F(GatesFixture, ACleanRunPostsTheStreaksThenAllPassedOnce)
{
    MakeCar();
    ChallengeTest::Stage stage(1500.0f);
    Place(stage);
    ASSERT_EQ(13u, m_mode.GetGates().GetCount());
    for (unsigned int i = 0; i < 13; ++i)
    {
        DriveThrough(i, 0.5f);
        m_mode.JudgeNextGate(&m_car);
        m_mode.UpdateAllPassed();
    }
    m_mode.UpdateAllPassed();
    const unsigned int expected[] = {Gates::k_STREAK_TEXTS[0], Gates::k_STREAK_TEXTS[1], Gates::k_STREAK_TEXTS[2],
                                     Gates::k_STREAK_TEXTS[3], Gates::k_STREAK_TEXTS[4], Gates::k_ALL_PASSED_TEXT};
    ASSERT_EQ(6u, m_mode.GetPostedMessages().GetCount());
    for (unsigned int i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], m_mode.GetPostedMessages()[i]) << i;
    EXPECT_EQ(13u, m_mode.GetPassedCount());
    EXPECT_NEAR(0.0f, m_car.GetStats().m_fTimeAmend, 1e-6f);
}

// Mended: a stage with no gate lays no trail (the trail read gate 0 whatever
// the count) and never shows the all-passed text for 0 of 0; a trail spacing
// tuned to 0 lays no trail instead of looping for ever.
TEST_F(GatesFixture, NoGateOrNoSpacingLaysNoTrail)
{
    ChallengeTest::Stage closed(2000.0f, 1);
    Place(closed);
    EXPECT_EQ(0u, m_mode.GetGates().GetCount());
    EXPECT_EQ(0u, closed.CountDecals());
    m_mode.UpdateAllPassed();
    EXPECT_EQ(0u, m_mode.GetPostedMessages().GetCount());

    ChallengeTest::Stage open;
    Gates::ms_tuning.m_warnDecalDistance.m_value = 0.0f;
    Place(open);
    EXPECT_GT(m_mode.GetGates().GetCount(), 0u);
    EXPECT_EQ(0u, open.CountDecals());

    ChallengeTest::Stage trail;
    Gates::ms_tuning.m_warnDecalDistance.m_value = 2.5f;
    Place(trail);
    // Every 2.5 m from the start to 2.5 m before the finish.
    EXPECT_EQ(799u, trail.CountDecals());
}
}  // namespace

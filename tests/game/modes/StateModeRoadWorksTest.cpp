#include "game/modes/StateModeRoadWorks.h"

#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "game/track/TSOObject.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleTestStage.h"
#include "tests/game/modes/ChallengeTestStage.h"
#include "tests/game/modes/RoadWorksTestEntities.h"
#include "tests/game/vehicle/VehicleTestCar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

namespace
{
typedef StateModeRoadWorks Works;

// The product's lane widths (5 and 8 m) and version 2 for the test's length;
// the registered values come back after.
class ProductTuning
{
public:
    ProductTuning()
        : m_min(Works::ms_tuning.m_minLaneWidth.m_value), m_max(Works::ms_tuning.m_maxLaneWidth.m_value),
          m_spacing(Works::ms_tuning.m_warnDecalDistance.m_value), m_oneSidedMax(Works::ms_tuning.m_maxOneSided.m_value),
          m_ver(Works::ms_ver)
    {
        Works::SetTwoLaneClosureWidth(5.0f, 8.0f);
        Works::ms_ver = 2;
    }
    ~ProductTuning()
    {
        Works::ms_tuning.m_minLaneWidth.m_value = m_min;
        Works::ms_tuning.m_maxLaneWidth.m_value = m_max;
        Works::ms_tuning.m_warnDecalDistance.m_value = m_spacing;
        Works::ms_tuning.m_maxOneSided.m_value = m_oneSidedMax;
        Works::ms_ver = m_ver;
    }

private:
    float m_min, m_max, m_spacing, m_oneSidedMax;
    unsigned int m_ver;
};

// A road-works mode over a test stage: its eight kinds from the stage's test
// resources (the cone with its body and two lamp nodes, a barrier 1 m high,
// so the barrier pitch is 3 m), the stage generators seeded as a stage's.
class WorksFixture : public ::testing::Test
{
protected:
    void Describe(ChallengeTest::Stage& stage) { Describe(stage, m_mode); }
    void Describe(ChallengeTest::Stage& stage, Works& mode)
    {
        TSOTest::Resources& r = stage.Resources();
        KeSceneNodeDefEntity* defs[Works::ENTITY_COUNT];
        AddRoadWorksTestEntities(r, defs);
        KeSceneNodeDefEntity::Record records[3];
        records[0].m_name = "ke_body_body";
        records[1].m_name = "ke_model_light_base";
        records[2].m_name = "ke_model_light_flare";
        KeSceneNodeDefEntity::Reference references[3];
        for (auto& reference : references)
            reference.m_uKind = 2;
        defs[0]->SetRecords(records, 3, references, 1);
        mode.SetDescriptions(defs, stage.Get());
        m_damage.m_pDecal = r.AddTexture("damage", 16, 16);
        m_damage.m_fDecalWidth = 3.0f;
    }
    void Seed(unsigned int seed = 12345)
    {
        m_random.init_genrand(seed);
        m_second.init_genrand(seed + 1);
    }
    void LayOut(ChallengeTest::Stage& stage, unsigned int seed = 12345)
    {
        Describe(stage);
        Seed(seed);
        m_mode.LayOut(stage.Get(), m_random, m_second, &m_damage, 0);
    }
    // Calls one builder over stage (the generators as they stand).
    template <typename F>
    unsigned int Build(ChallengeTest::Stage& stage, F build, Works* mode = nullptr)
    {
        Works& m = mode ? *mode : m_mode;
        m.SetLayoutStage(&stage.Get(), &m_random, &m_second, &m_damage);
        const unsigned int count = build();
        m.SetLayoutStage(nullptr, nullptr, nullptr, nullptr);
        return count;
    }
    static unsigned int CountOf(const Works& mode, Works::RoadworkEntityType type)
    {
        unsigned int count = 0;
        for (unsigned int i = 0; i < mode.GetInstances().GetCount(); ++i)
            count += mode.GetInstances()[i].m_pDescription == &mode.GetDescription(type) ? 1u : 0u;
        return count;
    }
    unsigned int CountOf(Works::RoadworkEntityType type) const { return CountOf(m_mode, type); }
    // Where along the stage an object stands.
    float AlongOf(const Works& mode, unsigned int index) const
    {
        const Works::RoadworkEntityInstance& object = mode.GetInstances()[index];
        return ChallengeObjects::GetInstanceMatrix(object.m_pNode, object.m_uInstance, KeMatrix4()).r[3].z;
    }

    ProductTuning m_tuning;
    Works m_mode;
    KeCoreRandom m_random;
    KeCoreRandom m_second;
    TSOObject m_damage;
};

// The Catmull-Rom read of the tuning curves: the default cone blend is
// 0.5u + 1.5u^2 - u^3 over its two samples, and the two-sided curve 1 holds
// 0 to a third, then rises.
TEST(StateModeRoadWorksTest, CurvesReadAsCatmullRomThroughTheirSamples)
{
    const Works::Tuning& t = Works::ms_tuning;
    const struct
    {
        const KeExposedVarsCurveVariable* curve;
        float x, y;
    } cases[] = {
        {&t.m_coneWidthBlend, 0.0f, 0.0f},       {&t.m_coneWidthBlend, 0.25f, 0.203125f},
        {&t.m_coneWidthBlend, 0.5f, 0.5f},       {&t.m_coneWidthBlend, 0.75f, 0.796875f},
        {&t.m_coneWidthBlend, 1.0f, 1.0f},       {&t.m_twoSidedBlend1, 0.3125f, 0.109375f},
        {&t.m_twoSidedBlend1, 0.4375f, 0.375f},  {&t.m_twoSidedBlend1, 0.5f, 0.5f},
        {&t.m_twoSidedBlend1, 0.125f, 0.0f},     {&t.m_twoSidedBlend1, 1.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(c.y, Works::SampleCurve(*c.curve, c.x), 1e-6f);
    }
}

// Seed 12345 on the straight 8 m road (no corner, so no two-sided closure):
// the first road work, at 118.59 m, is a one-sided closure (raw draw mod 2 =
// 1) of 58.98 m, w = -0.1846, its left half closed (an even draw), with 14
// cone positions; every section ends 5 m past its road work, and the run
// hits are sized for every count the builders returned.
TEST_F(WorksFixture, TheStageSeedDecidesTheFirstRoadWork)
{
    ChallengeTest::Stage stage;
    LayOut(stage);
    const auto& works = m_mode.GetRoadworks();
    ASSERT_GT(works.GetCount(), 5u);
    EXPECT_EQ(Works::ROADWORK_ONE_SIDED, works[0].m_type);
    EXPECT_NEAR(118.59f, works[0].m_fDistance, 0.005f);
    EXPECT_NEAR(58.98f, works[0].m_fLength, 0.005f);
    EXPECT_EQ(14u, works[0].m_uCount);

    KeCoreRandom random;
    random.init_genrand(12345);
    ChallengeObjects::Draw(random);
    EXPECT_EQ(1u, random.genrand_u32() % 2);
    ChallengeObjects::Draw(random);
    EXPECT_NEAR(-0.1846f, -0.25f + 0.5f * ChallengeObjects::Draw(random), 0.0001f);
    EXPECT_EQ(0u, random.genrand_u32() & 1u);
    // Left closed: the cones of the held middle stand at w x half to the left.
    unsigned int total = 0;
    for (unsigned int i = 0; i < works.GetCount(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NE(Works::ROADWORK_TWO_SIDED, works[i].m_type);
        EXPECT_LT(works[i].m_fDistance + works[i].m_fLength + 50.0f, 2000.0f);
        total += works[i].m_uCount;
        // A closure ends past its last cone position, a blockage past its length.
        const float end = works[i].m_type == Works::ROADWORK_BLOCKAGE ? works[i].m_fLength
                                                                      : 4.0f * float(works[i].m_uCount);
        if (works[i].m_uSection != 0xFFFFFFFFu)
        {
            EXPECT_NEAR(works[i].m_fDistance + end + 5.0f, m_mode.GetSectionEnds()[works[i].m_uSection], 1e-3f);
        }
    }
    EXPECT_GE(m_mode.GetRunHitCapacity(), total);
}

// A 40 m one-sided closure has 10 positions: a sign at 0 (the only multiple
// of 5 below 5), cones elsewhere, lights on the cones at 3, 6 and 9; the
// cones start at the edge and hold at w x half. With the defaults a closure
// places at most three fillers, each entry of the kinds list once.
TEST_F(WorksFixture, AOneSidedClosureHasItsSignLightsAndFillers)
{
    ChallengeTest::Stage stage;
    Describe(stage);
    Seed();
    float d = 300.0f;
    EXPECT_EQ(10u, Build(stage, [&] { return m_mode.CreateLaneClosureOneSidedRoadwork(40.0f, d); }));
    EXPECT_FLOAT_EQ(340.0f, d);
    EXPECT_EQ(1u, CountOf(Works::ENTITY_SIGN_CIRCULAR));
    EXPECT_EQ(9u, CountOf(Works::ENTITY_CONE));
    std::vector<float> lit;
    for (unsigned int i = 0; i < m_mode.GetLitCones().GetCount(); ++i)
        lit.push_back((AlongOf(m_mode, m_mode.GetLitCones()[i]) - 300.0f) / 4.0f);
    ASSERT_EQ(3u, lit.size());
    EXPECT_NEAR(3.0f, lit[0], 1e-3f);
    EXPECT_NEAR(6.0f, lit[1], 1e-3f);
    EXPECT_NEAR(9.0f, lit[2], 1e-3f);
    EXPECT_GE(m_mode.GetFillerCount(), 1u);

    for (unsigned int seed = 1; seed < 30; ++seed)
    {
        SCOPED_TRACE(seed);
        ChallengeTest::Stage road;
        Works mode;
        Describe(road, mode);
        Seed(seed);
        float at = 300.0f;
        Build(road, [&] { return mode.CreateLaneClosureOneSidedRoadwork(100.0f, at); }, &mode);
        EXPECT_LE(mode.GetFillerCount(), 3u);
        EXPECT_LE(CountOf(mode, Works::ENTITY_BULLDOZER), 1u);
        EXPECT_LE(CountOf(mode, Works::ENTITY_SKIP), 1u);
        // The list holds rubble twice.
        EXPECT_LE(CountOf(mode, Works::ENTITY_RUBBLE), 2u);
    }
}


// A road with bends: straights of straightLength metres joined by bends
// turning turnDeg over 40 m, alternately left and right, width metres wide.
std::vector<KeVector4> BendyRoad(unsigned int bends, float straightLength, float turnDeg)
{
    std::vector<KeVector4> points;
    KeVector4 at(0.0f, 0.0f, 0.0f, 1.0f);
    float heading = 0.0f;
    points.push_back(at);
    const float step = 5.0f;
    for (unsigned int b = 0; b <= bends; ++b)
    {
        for (float s = 0.0f; s < straightLength; s += step)
        {
            at = at + KeVector4(std::sin(heading), 0.0f, std::cos(heading), 0.0f) * step;
            points.push_back(at);
        }
        if (b == bends)
            break;
        const float turn = (b & 1u ? -turnDeg : turnDeg) * 0.0174532925f / 8.0f;
        for (unsigned int i = 0; i < 8; ++i)
        {
            heading += turn;
            at = at + KeVector4(std::sin(heading), 0.0f, std::cos(heading), 0.0f) * step;
            points.push_back(at);
        }
    }
    return points;
}

// Corners open at an entry turning 16 degrees or more and close at the first
// below; the distance to the next corner is 0 inside one and after the last.
// A two-sided closure is a candidate only 80 m or more before a corner on a
// road wider than the minimum lane (version 2); version 1 ignores the width.
TEST_F(WorksFixture, TwoSidedClosuresNeedRoomBeforeACornerAndAWideEnoughRoad)
{
    const std::vector<KeVector4> points = BendyRoad(8, 250.0f, 90.0f);
    const float length = 8.0f * 40.0f + 9.0f * 250.0f;
    const struct
    {
        float width;
        unsigned int ver;
        unsigned int twoSided;  // any two-sided closure laid
    } cases[] = {{9.0f, 2, 1}, {4.5f, 2, 0}, {4.5f, 1, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width * 10.0f + float(c.ver));
        Works::ms_ver = c.ver;
        ChallengeTest::Stage stage(points, std::vector<float>(points.size(), c.width), 0.0f, length);
        Works mode;
        Describe(stage, mode);
        unsigned int any = 0;
        for (unsigned int seed = 1; seed < 6; ++seed)
        {
            Seed(seed);
            mode.LayOut(stage.Get(), m_random, m_second, &m_damage, 0);
            ASSERT_GE(mode.GetCorners().GetCount(), 4u);
            for (unsigned int i = 0; i < mode.GetRoadworks().GetCount(); ++i)
            {
                const Works::Roadwork& work = mode.GetRoadworks()[i];
                if (work.m_type != Works::ROADWORK_TWO_SIDED)
                    continue;
                any = 1;
                EXPECT_GE(mode.GetDistanceToNextCorner(work.m_fDistance), 80.0f);
            }
        }
        EXPECT_EQ(c.twoSided, any);
        const Works::TrackCorner& first = mode.GetCorners()[0];
        EXPECT_EQ(0.0f, mode.GetDistanceToNextCorner((first.m_fStart + first.m_fEnd) * 0.5f));
        EXPECT_NEAR(first.m_fStart - 100.0f, mode.GetDistanceToNextCorner(100.0f), 1e-3f);
        EXPECT_EQ(0.0f, mode.GetDistanceToNextCorner(length));
    }
}

// A two-sided closure runs 20 m past each end of its drawn length; its trail
// starts 60 m before its first cones and runs 80 m, to the drawn position.
// Mended: a closure of a single cone row reads the first curve at 0 (its
// i / (n - 1) divided by 0).
TEST_F(WorksFixture, ATwoSidedClosureRunsPastBothEndsAndASingleRowIsSound)
{
    ChallengeTest::Stage stage;
    Describe(stage);
    Seed();
    float d = 500.0f;
    const unsigned int rows = Build(stage, [&] { return m_mode.CreateLaneClosureTwoSidedRoadwork(70.0f, d); });
    EXPECT_EQ(27u, rows);  // floor((70 + 40) / 4)
    EXPECT_FLOAT_EQ(480.0f + 27.0f * 4.0f, d);
    float lo = 1e9f, hi = -1e9f;
    for (unsigned int i = 0; i < m_mode.GetInstances().GetCount(); ++i)
    {
        if (m_mode.GetInstances()[i].m_pDescription != &m_mode.GetDescription(Works::ENTITY_CONE))
            continue;
        lo = std::fmin(lo, AlongOf(m_mode, i));
        hi = std::fmax(hi, AlongOf(m_mode, i));
    }
    EXPECT_NEAR(480.0f, lo, 1e-3f);
    EXPECT_NEAR(480.0f + 26.0f * 4.0f, hi, 1e-3f);
    EXPECT_EQ(2u * 27u, CountOf(Works::ENTITY_CONE));
    EXPECT_EQ(32u, stage.CountDecals());  // 80 m at 2.5 m

    Works::Tuning& t = Works::ms_tuning;
    const float extra = t.m_extraConeLength.m_value;
    const float gap = t.m_coneGap.m_value;
    t.m_extraConeLength.m_value = 0.0f;
    t.m_coneGap.m_value = 5.0f;
    ChallengeTest::Stage single;
    Works one;
    Describe(single, one);
    float at = 500.0f;
    EXPECT_EQ(1u, Build(single, [&] { return one.CreateLaneClosureTwoSidedRoadwork(6.0f, at); }, &one));
    t.m_extraConeLength.m_value = extra;
    t.m_coneGap.m_value = gap;
    ASSERT_EQ(2u, CountOf(one, Works::ENTITY_CONE));
    // Curve 1 at 0 is 0: the lane's centre stands at -half + lane / 2.
    for (unsigned int i = 0; i < one.GetInstances().GetCount(); ++i)
        EXPECT_TRUE(std::isfinite(ChallengeObjects::GetInstanceMatrix(one.GetInstances()[i].m_pNode,
                                                                      one.GetInstances()[i].m_uInstance, KeMatrix4())
                                      .r[3]
                                      .x));
}

// A blockage's gap is the slot that holds the racing line, counted from the
// right edge (here the middle of an 8 m road: two 3 m slots, the second the
// gap); a road narrower than two pitches gets one barrier at a quarter
// width, its side drawn from the second generator, and no gap trail.
TEST_F(WorksFixture, ABlockageLeavesTheRacingLinesSlotOrOneBarrierOnANarrowRoad)
{
    ChallengeTest::Stage stage;
    Describe(stage);
    Seed();
    float d = 400.0f;
    EXPECT_EQ(1u, Build(stage, [&] { return m_mode.CreateRoadBlockageRoadwork(d); }));
    EXPECT_FLOAT_EQ(401.0f, d);
    EXPECT_EQ(1u, CountOf(Works::ENTITY_BARRIER));
    EXPECT_EQ(30u, stage.CountDecals());  // the gap's trail: 75 m at 2.5 m

    for (unsigned int seed : {12345u, 777u})
    {
        SCOPED_TRACE(seed);
        ChallengeTest::Stage narrow(2000.0f, 0, 4.0f);
        Works mode;
        Describe(narrow, mode);
        Seed(seed);
        KeCoreRandom second;
        second.init_genrand(seed + 1);
        const float side = (second.genrand_u32() & 1u) ? -1.0f : 1.0f;
        float at = 400.0f;
        EXPECT_EQ(1u, Build(narrow, [&] { return mode.CreateRoadBlockageRoadwork(at); }, &mode));
        EXPECT_EQ(0u, narrow.CountDecals());
        KeMatrix4 frame;
        ChallengeObjects::GetFrame(narrow.Get(), frame, 400.0f, 1.0f * side, 0);
        ASSERT_EQ(1u, mode.GetInstances().GetCount());
        const KeMatrix4 placed =
            ChallengeObjects::GetInstanceMatrix(mode.GetInstances()[0].m_pNode, mode.GetInstances()[0].m_uInstance, frame);
        EXPECT_NEAR(frame.r[3].x, placed.r[3].x, 1e-3f);
    }
}

// Mended: a filler draw with one kind left places nothing and draws nothing
// (its mod (count - 1) divided by 0); a trail spacing of 0 lays no trail
// instead of taking a count from a division by 0.
TEST_F(WorksFixture, AFillerWithOneKindLeftAndATrailWithoutSpacingPlaceNothing)
{
    ChallengeTest::Stage stage;
    Describe(stage);
    Seed();
    Works::FillerKinds kinds;
    kinds.m_kinds[0] = Works::ENTITY_SKIP;
    kinds.m_uCount = 1;
    KeCoreRandom before = m_random;
    Build(stage, [&] {
        m_mode.PlaceRoadworkFiller(300.0f, 2.0f, kinds, 0.0f);
        return 0u;
    });
    EXPECT_EQ(0u, m_mode.GetInstances().GetCount());
    EXPECT_EQ(1u, kinds.m_uCount);
    EXPECT_EQ(before.genrand_u32(), m_random.genrand_u32());

    Works::ms_tuning.m_warnDecalDistance.m_value = 0.0f;
    Build(stage, [&] {
        m_mode.PlaceHelperDecals(300.0f, 60.0f, 1.0f);
        return 0u;
    });
    EXPECT_EQ(0u, stage.CountDecals());
}

// Mended (found by the placement fuzzer): with no free gap before the
// finish, a one-sided closure drawn just past it takes the negative rest of
// the stage as its length; it has no cone positions and adds no section,
// where its count wrapped round to billions of positions.
TEST_F(WorksFixture, AOneSidedClosurePastTheFinishHasNoPositions)
{
    ChallengeTest::Stage stage;
    Describe(stage);
    Seed();
    float d = 1900.0f;
    const float length = Build(stage, [&] {
        return unsigned(-m_mode.GetRoadworkLength(Works::ROADWORK_ONE_SIDED, 2010.0f, 2000.0f) * 1000.0f);
    });
    EXPECT_EQ(10000u, unsigned(length));  // lo = hi = the rest, -10 m
    EXPECT_EQ(0u, Build(stage, [&] { return m_mode.CreateLaneClosureOneSidedRoadwork(-10.0f, d); }));
    EXPECT_EQ(0u, m_mode.GetInstances().GetCount());
}

// A car of the test record touching the road works.
class WorksRunFixture : public WorksFixture
{
protected:
    void MakeCar()
    {
        ASSERT_EQ(1u, m_carStage.Create(VehicleTestStage::FixedStage(3, 500.0f, 60.0f)));
        ASSERT_EQ(1u, m_car.Create(m_record, m_carStage.GetWorld(), m_carStage.GetTransformAtDistance(100.0f, 1.0f, 0.0f)));
    }
    // The car body and object index of userType touching (either order).
    void Touch(unsigned int index, unsigned int userType, unsigned int objectFirst, KeCollisionObject& object)
    {
        KeCollisionObject body;
        body.m_userWord32 = ChallengeObjects::USER_CAR_BODY;
        body.m_userWord64 = reinterpret_cast<uintptr_t>(&m_car);
        object.m_userWord32 = userType;
        object.m_userWord64 = index;
        KeCollisionResultInfo info;
        info.m_pObjectA = objectFirst ? &object : &body;
        info.m_pObjectB = objectFirst ? &body : &object;
        m_mode.OnAddResult(info);
    }
    unsigned int FirstOf(Works::RoadworkEntityType type) const
    {
        for (unsigned int i = 0; i < m_mode.GetInstances().GetCount(); ++i)
            if (m_mode.GetInstances()[i].m_pDescription == &m_mode.GetDescription(type))
                return i;
        return 0xFFFFFFFFu;
    }

    VehicleTestStage m_carStage;
    VehicleDatabase::Car m_record = VehicleTest::MakeCar();
    Vehicle m_car;
};

// A cone costs 0.1 s and a barrier 1.0 s, each object once per run however
// often it is hit; signs cost nothing; a touch fails the running section.
TEST_F(WorksRunFixture, EachConeOrBarrierCostsOncePerRun)
{
    MakeCar();
    ChallengeTest::Stage stage;
    LayOut(stage, 9);
    const unsigned int cone = FirstOf(Works::ENTITY_CONE);
    const unsigned int barrier = FirstOf(Works::ENTITY_BARRIER);
    ASSERT_NE(0xFFFFFFFFu, cone);
    ASSERT_NE(0xFFFFFFFFu, barrier);
    KeCollisionObject coneBody, coneBodyAgain, barrierBody, sign;
    Touch(cone, ChallengeObjects::USER_ROADWORK_CONE, 0, coneBody);
    EXPECT_NEAR(0.1f, m_car.GetStats().m_fTimeAmend, 1e-6f);
    Touch(cone, ChallengeObjects::USER_ROADWORK_CONE, 1, coneBody);
    EXPECT_NEAR(0.1f, m_car.GetStats().m_fTimeAmend, 1e-6f);
    Touch(cone + 1, ChallengeObjects::USER_ROADWORK_CONE, 1, coneBodyAgain);
    EXPECT_NEAR(0.2f, m_car.GetStats().m_fTimeAmend, 1e-6f);
    Touch(barrier, ChallengeObjects::USER_ROADWORK_BARRIER, 0, barrierBody);
    EXPECT_NEAR(1.2f, m_car.GetStats().m_fTimeAmend, 1e-5f);
    Touch(0, ChallengeObjects::USER_ROADWORK_SIGN, 0, sign);
    EXPECT_NEAR(1.2f, m_car.GetStats().m_fTimeAmend, 1e-5f);
    EXPECT_EQ(3u, m_mode.GetRunHitCount());
    m_mode.OnFinishedRoadworkSection(1);
    EXPECT_EQ(0u, m_mode.GetSectionsPassed());
    m_mode.RestartRun();
    EXPECT_EQ(0u, m_mode.GetRunHitCount());
}

// Ten clean sections: the section messages go through 0, 0, 1, 1, 2, 2, 3,
// 3, 4 and the last is the perfect-run text; being off the track at a
// section's end fails it, and a later clean section never gets the
// perfect-run text after a touch.
TEST_F(WorksRunFixture, CleanSectionsWarmUpToThePerfectRun)
{
    ChallengeTest::Stage stage(1800.0f);
    LayOut(stage);
    ASSERT_EQ(10u, m_mode.GetSectionEnds().GetCount());
    m_mode.RestartRun();
    for (unsigned int i = 0; i < 10; ++i)
        m_mode.OnFinishedRoadworkSection(1);
    const unsigned int order[] = {0, 0, 1, 1, 2, 2, 3, 3, 4};
    ASSERT_EQ(10u, m_mode.GetPostedMessages().GetCount());
    for (unsigned int i = 0; i < 9; ++i)
        EXPECT_EQ(Works::k_SECTION_TEXTS[order[i]], m_mode.GetPostedMessages()[i]) << i;
    EXPECT_EQ(Works::k_PERFECT_TEXT, m_mode.GetPostedMessages()[9]);
    EXPECT_EQ(10u, m_mode.GetSectionsPassed());

    MakeCar();
    m_mode.RestartRun();
    m_mode.OnFinishedRoadworkSection(0);  // clean, but off the track
    EXPECT_EQ(0u, m_mode.GetSectionsPassed());
    KeCollisionObject cone;
    Touch(FirstOf(Works::ENTITY_CONE), ChallengeObjects::USER_ROADWORK_CONE, 0, cone);
    for (unsigned int i = 1; i < 10; ++i)
        m_mode.OnFinishedRoadworkSection(1);
    EXPECT_EQ(8u, m_mode.GetSectionsPassed());
    EXPECT_NE(Works::k_PERFECT_TEXT, m_mode.GetPostedMessages()[m_mode.GetPostedMessages().GetCount() - 1]);
}

// Every third lit cone shows its flare, and the lit one moves on a cone every
// 1/3 s; a restart starts the chain again.
TEST_F(WorksRunFixture, TheLightChainRunsAlongTheLitCones)
{
    ChallengeTest::Stage stage;
    LayOut(stage);
    const auto& lit = m_mode.GetLitCones();
    ASSERT_GT(lit.GetCount(), 6u);
    auto shown = [&](unsigned int j) {
        const Works::RoadworkEntityInstance& cone = m_mode.GetInstances()[lit[j]];
        const unsigned int node =
            cone.m_pNode->GetInstance(cone.m_uInstance).m_uFirstNode + cone.m_pDescription->m_uLightFlare;
        return cone.m_pNode->GetNode(node).m_uEnabled;
    };
    for (unsigned int step = 0; step < 4; ++step)
    {
        SCOPED_TRACE(step);
        m_mode.UpdateLights(step == 0 ? 0.0f : 1.0f / 3.0f + 1e-4f);
        for (unsigned int j = 0; j < 7; ++j)
            EXPECT_EQ(j % 3 == step % 3 ? 1u : 0u, shown(j)) << j;
    }
    m_mode.RestartRun();
    EXPECT_EQ(0.0f, m_mode.GetLightPhase());
}
}  // namespace

#include "game/modes/StateModeRoadWorks.h"

#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "game/track/TSOObject.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleTestStage.h"
#include "tests/game/modes/ChallengeTestStage.h"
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
        KeSceneNodeDefEntity* defs[Works::ENTITY_COUNT] = {
            r.AddEntity("cone", KeVector4(-0.2f, 0.0f, -0.2f, 0), KeVector4(0.2f, 0.75f, 0.2f, 0)),
            r.AddEntity("barrier", KeVector4(-0.9f, 0.0f, -0.2f, 0), KeVector4(0.9f, 1.0f, 0.2f, 0)),
            r.AddEntity("sign", KeVector4(-0.3f, 0.0f, -0.1f, 0), KeVector4(0.3f, 1.8f, 0.1f, 0)),
            r.AddEntity("largesign", KeVector4(-0.45f, 0.0f, -0.1f, 0), KeVector4(0.45f, 2.4f, 0.1f, 0)),
            r.AddEntity("triangle", KeVector4(-0.3f, 0.0f, -0.1f, 0), KeVector4(0.3f, 1.8f, 0.1f, 0)),
            r.AddEntity("rubble", KeVector4(-1.2f, 0.0f, -1.2f, 0), KeVector4(1.2f, 0.8f, 1.2f, 0)),
            r.AddEntity("skip", KeVector4(-1.0f, 0.0f, -1.8f, 0), KeVector4(1.0f, 1.2f, 1.8f, 0)),
            r.AddEntity("dozer", KeVector4(-1.3f, 0.0f, -2.4f, 0), KeVector4(1.3f, 2.8f, 2.4f, 0))};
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

}  // namespace

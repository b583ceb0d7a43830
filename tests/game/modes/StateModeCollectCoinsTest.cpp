#include "game/modes/StateModeCollectCoins.h"

#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionPhantom.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/physics/KePhysicsWorld.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleTestStage.h"
#include "tests/game/modes/ChallengeTestStage.h"
#include "tests/game/vehicle/VehicleTestCar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{
// Puts the tunables back after a test changes them.
class TuningGuard
{
public:
    TuningGuard() : m_t(StateModeCollectCoins::GetTuning()), m_saved{} { Save(); }
    ~TuningGuard() { Restore(); }

private:
    void Save()
    {
        m_saved[0] = m_t.m_minPatternDist.m_value;
        m_saved[1] = m_t.m_maxPatternDist.m_value;
        m_saved[2] = m_t.m_distanceBetweenCoins.m_value;
        m_counts[0] = m_t.m_coinsPatternMin.m_value;
        m_counts[1] = m_t.m_coinsPatternMax.m_value;
    }
    void Restore()
    {
        m_t.m_minPatternDist.m_value = m_saved[0];
        m_t.m_maxPatternDist.m_value = m_saved[1];
        m_t.m_distanceBetweenCoins.m_value = m_saved[2];
        m_t.m_coinsPatternMin.m_value = m_counts[0];
        m_t.m_coinsPatternMax.m_value = m_counts[1];
    }
    StateModeCollectCoins::Tuning& m_t;
    float m_saved[3];
    unsigned int m_counts[2] = {0, 0};
};

// A placing star mode on the straight test stage, its stage generator seeded
// as a stage seed would.
class StarsFixture : public ::testing::Test
{
protected:
    void Place(ChallengeTest::Stage& stage, unsigned int seed = 12345)
    {
        KeCoreRandom random;
        random.init_genrand(seed);
        StateModeCollectCoins::Assets assets;
        assets.m_pStar = stage.Resources().AddEntity("star", KeVector4(-0.4f, 0.0f, -0.1f, 0.0f),
                                                     KeVector4(0.4f, 0.8f, 0.1f, 0.0f));
        m_mode.PlaceStars(stage.Get(), random, assets);
    }
    // A car of the test record on its own stage: the player whose time is amended.
    void MakeCar()
    {
        ASSERT_EQ(1u, m_carStage.Create(VehicleTestStage::FixedStage(3, 500.0f, 60.0f)));
        ASSERT_EQ(1u, m_car.Create(m_record, m_carStage.GetWorld(), m_carStage.GetTransformAtDistance(100.0f, 1.0f, 0.0f)));
        m_carObject.m_userWord32 = ChallengeObjects::USER_CAR_BOX;
        m_carObject.m_userWord64 = reinterpret_cast<uintptr_t>(&m_car);
    }
    // The car's box touching star index (the pair in either order).
    void Touch(unsigned int star, unsigned int starFirst = 0)
    {
        KeCollisionObject object;
        object.m_userWord32 = ChallengeObjects::USER_STAR;
        object.m_userWord64 = star;
        KeCollisionResultInfo info;
        info.m_pObjectA = starFirst ? &object : &m_carObject;
        info.m_pObjectB = starFirst ? &m_carObject : &object;
        m_mode.OnAddResult(info);
    }
    // The stars of pattern p, in placement order.
    std::vector<unsigned int> StarsOf(unsigned int pattern) const
    {
        std::vector<unsigned int> out;
        for (unsigned int i = 0; i < m_mode.GetCoins().GetCount(); ++i)
            if (m_mode.GetCoins()[i].m_uPattern == pattern)
                out.push_back(i);
        return out;
    }
    float Amendment() const { return m_car.GetStats().m_fTimeAmend; }

    TuningGuard m_guard;
    StateModeCollectCoins m_mode;
    VehicleTestStage m_carStage;
    VehicleDatabase::Car m_record = VehicleTest::MakeCar();
    Vehicle m_car;
    KeCollisionObject m_carObject;
};

// Seeded 12345 the stage generator lays its first pattern 117.96 m in: a wave
// of 14 stars, sign -1, width 3.7357, base -1.5012, drawn as gap, type, count,
// sign, width, base and a turn per star.
TEST_F(StarsFixture, FirstPatternFollowsTheDrawOrder)
{
    KeCoreRandom draws;
    draws.init_genrand(12345);
    const unsigned int expected[6] = {3992670690u, 3823185381u, 1358822685u, 561383553u, 789925284u, 170765737u};
    for (unsigned int e : expected)
        EXPECT_EQ(e, draws.genrand_u32());

    ChallengeTest::Stage stage;
    Place(stage);
    const std::vector<unsigned int> first = StarsOf(0);
    ASSERT_EQ(14u, first.size());
    const auto& coins = m_mode.GetCoins();
    EXPECT_NEAR(117.96f, coins[first[0]].m_placed.r[3].z, 0.01f);
    // Offsets: base + sign x width/2 x cos(2 pi (14/16) s); the frame's +X is
    // the spline's own, so compare across with its sign taken from star 0.
    const float width = 3.7357f;
    const float base = -1.5012f;
    for (unsigned int k = 0; k < 14; ++k)
    {
        SCOPED_TRACE(k);
        const float s = float(k) / 13.0f;
        const float offset = base - width * 0.5f * std::cos(2.0f * 3.14159265f * 0.875f * s);
        EXPECT_NEAR(std::fabs(offset), std::fabs(coins[first[k]].m_placed.r[3].x), 2e-3f);
        EXPECT_NEAR(117.96f + 10.0f * float(k), coins[first[k]].m_placed.r[3].z, 0.01f);
        EXPECT_NEAR(0.0f, coins[first[k]].m_placed.r[3].y, 1e-3f);
        EXPECT_EQ(k, coins[first[k]].m_uStar);
    }
    // Every star and every laid pattern is in the bonus; the trail lies behind each pattern.
    const unsigned int patterns = coins[coins.GetCount() - 1].m_uPattern + 1;
    EXPECT_NEAR(0.25f * float(coins.GetCount()) + 0.75f * float(patterns), m_mode.GetTotalBonus(), 1e-3f);
    EXPECT_EQ(30u * patterns, stage.CountDecals());
}

// Stage layouts follow the seed alone, and a closed stage (finish at the start)
// has no room for a pattern.
TEST_F(StarsFixture, LayoutFollowsTheSeedAndAClosedStageHasNone)
{
    ChallengeTest::Stage a;
    Place(a, 7);
    std::vector<float> first;
    for (unsigned int i = 0; i < m_mode.GetCoins().GetCount(); ++i)
        first.push_back(m_mode.GetCoins()[i].m_placed.r[3].x + m_mode.GetCoins()[i].m_placed.r[3].z);
    ChallengeTest::Stage b;
    Place(b, 7);
    ASSERT_EQ(first.size(), m_mode.GetCoins().GetCount());
    for (unsigned int i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i], m_mode.GetCoins()[i].m_placed.r[3].x + m_mode.GetCoins()[i].m_placed.r[3].z);

    ChallengeTest::Stage closed(2000.0f, 1);
    Place(closed);
    EXPECT_EQ(0u, m_mode.GetCoins().GetCount());
    EXPECT_EQ(0.0f, m_mode.GetTotalBonus());
    m_mode.UpdateCollectedCoinsHUD();
    EXPECT_EQ(0u, m_mode.GetCollectedCount());
}

// Spacing at the bottom of its ranges would lay one pattern at one place for
// ever on the load thread: the walk stops where it would repeat.
TEST_F(StarsFixture, WalkThatDoesNotAdvanceStops)
{
    StateModeCollectCoins::Tuning& t = StateModeCollectCoins::GetTuning();
    struct Case
    {
        float minGap, maxGap, spacing;
        unsigned int most;  // stars at most
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 30},    // nothing moves: one pattern at most
        {0.0f, 0.0f, 10.0f, 400},  // the stars' own spacing still walks the stage
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.spacing);
        t.m_minPatternDist.m_value = c.minGap;
        t.m_maxPatternDist.m_value = c.maxGap;
        t.m_distanceBetweenCoins.m_value = c.spacing;
        ChallengeTest::Stage stage;
        Place(stage);
        EXPECT_LE(m_mode.GetCoins().GetCount(), c.most);
        EXPECT_GT(m_mode.GetCoins().GetCount(), 0u);
    }
}

// A pattern of one star has offset 0; a line has every offset 0; a wave of n
// has n/16 periods of amplitude width/2 and draws sign then width either way.
TEST(StateModeCollectCoinsTest, CoinPatterns)
{
    KeCoreRandom random;
    random.init_genrand(5);
    float one = 9.0f;
    StateModeCollectCoins::GetCoinPattern(StateModeCollectCoins::PATTERN_WAVE, &one, 1, random);
    EXPECT_EQ(0.0f, one);
    KeCoreRandom untouched;
    untouched.init_genrand(5);
    EXPECT_EQ(untouched.genrand_u32(), random.genrand_u32());  // no draw for one star

    float line[8];
    KeCoreRandom a;
    a.init_genrand(5);
    StateModeCollectCoins::GetCoinPattern(StateModeCollectCoins::PATTERN_LINE, line, 8, a);
    for (float v : line)
        EXPECT_EQ(0.0f, v);
    KeCoreRandom b;
    b.init_genrand(5);
    b.genrand_u32();
    b.genrand_u32();
    EXPECT_EQ(b.genrand_u32(), a.genrand_u32());  // the line drew sign and width too
}

// Collecting everything ends at no amendment; one missed star costs its
// 0.25 s and its pattern's 0.75 s.
TEST_F(StarsFixture, FullRunEndsAtNoAmendmentAndAMissCostsStarAndChain)
{
    MakeCar();
    ChallengeTest::Stage stage;
    Place(stage);
    const unsigned int total = m_mode.GetCoins().GetCount();
    ASSERT_GT(total, 20u);
    struct Case
    {
        unsigned int skip;  // star left waiting (total: none)
        float amendment;
    };
    const Case cases[] = {{total, 0.0f}, {3, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.skip);
        m_car.GetStats().m_fTimeAmend = 0.0f;
        m_mode.RestartStars(&m_car);
        EXPECT_NEAR(m_mode.GetTotalBonus(), Amendment(), 1e-3f);
        for (unsigned int i = 0; i < total; ++i)
            if (i != c.skip)
                Touch(i, i & 1u);
        EXPECT_NEAR(c.amendment, Amendment(), 1e-3f);
        EXPECT_EQ(c.skip == total ? total : total - 1, m_mode.GetCollectedCount());
    }
}

// A star is picked once; stars of a pattern taken out of order still complete
// it; skipping a whole pattern starts the chain texts again.
TEST_F(StarsFixture, ChainsFollowPatternsInAnyOrder)
{
    MakeCar();
    ChallengeTest::Stage stage(4000.0f);
    Place(stage);
    const std::vector<unsigned int> p0 = StarsOf(0);
    const std::vector<unsigned int> p1 = StarsOf(1);
    const std::vector<unsigned int> p3 = StarsOf(3);
    const std::vector<unsigned int> p4 = StarsOf(4);
    ASSERT_FALSE(p4.empty());
    m_mode.RestartStars(&m_car);

    for (auto it = p0.rbegin(); it != p0.rend(); ++it)
        Touch(*it);
    Touch(p0[0]);  // picked already: nothing
    EXPECT_EQ(p0.size(), m_mode.GetCollectedCount());
    for (unsigned int s : p1)
        Touch(s);
    for (unsigned int s : p3)  // pattern 2 skipped
        Touch(s);
    for (unsigned int s : p4)
        Touch(s);
    const KeCoreArray<unsigned int>& posted = m_mode.GetPostedMessages();
    const unsigned int expected[] = {StateModeCollectCoins::k_CHAIN_TEXTS[0], StateModeCollectCoins::k_CHAIN_TEXTS[1],
                                     StateModeCollectCoins::k_CHAIN_TEXTS[0], StateModeCollectCoins::k_CHAIN_TEXTS[1]};
    ASSERT_EQ(4u, posted.GetCount());
    for (unsigned int i = 0; i < 4; ++i)
        EXPECT_EQ(expected[i], posted[i]) << i;
    EXPECT_EQ(2u, m_mode.GetChainCount());
}

// The pass pitch rises 0.005 a star taken in a row and starts again at 1 after
// a gap; the all-collected text comes Message Time after the last star, once.
TEST_F(StarsFixture, PitchRisesInARowAndAllCollectedComesLater)
{
    MakeCar();
    ChallengeTest::Stage stage(400.0f);
    Place(stage);
    const unsigned int total = m_mode.GetCoins().GetCount();
    ASSERT_GT(total, 4u);
    m_mode.RestartStars(&m_car);
    Touch(0);
    Touch(1);
    Touch(2);
    EXPECT_NEAR(1.015f, m_mode.GetPassPitch(), 1e-5f);
    Touch(4);
    EXPECT_NEAR(1.005f, m_mode.GetPassPitch(), 1e-5f);
    for (unsigned int i = 0; i < total; ++i)
        Touch(i);
    EXPECT_NEAR(3.0f, m_mode.GetAllCollectedDelay(), 1e-6f);
    const unsigned int before = m_mode.GetPostedMessages().GetCount();
    for (unsigned int frame = 0; frame < 179; ++frame)
        m_mode.UpdateStars(1.0f / 60.0f, 0);
    EXPECT_EQ(before, m_mode.GetPostedMessages().GetCount());
    for (unsigned int frame = 0; frame < 120; ++frame)
        m_mode.UpdateStars(1.0f / 60.0f, 0);
    ASSERT_EQ(before + 1, m_mode.GetPostedMessages().GetCount());
    EXPECT_EQ(StateModeCollectCoins::k_ALL_COLLECTED_TEXT,
              m_mode.GetPostedMessages()[m_mode.GetPostedMessages().GetCount() - 1]);
    // A restart puts every star and count back.
    m_mode.RestartStars(&m_car);
    EXPECT_EQ(0u, m_mode.GetCollectedCount());
    EXPECT_EQ(-1.0f, m_mode.GetAllCollectedDelay());
    for (unsigned int i = 0; i < total; ++i)
        EXPECT_EQ(0.0f, m_mode.GetCoins()[i].m_fState);
}

// The car's own phantom finds a star's phantom in the collision world and the
// mode hears of it: the pick-up needs no hand-made pair.
TEST_F(StarsFixture, CarPhantomPicksUpAStarPhantom)
{
    MakeCar();
    ASSERT_NE(nullptr, m_car.GetPhantom());
    ASSERT_NE(nullptr, m_car.GetPhantom()->GetShape());
    EXPECT_EQ(Vehicle::k_PHANTOM_USER_TYPE, m_car.GetPhantom()->m_userWord32);
    ChallengeTest::Stage stage(400.0f);
    Place(stage);
    ASSERT_GT(m_mode.GetCoins().GetCount(), 0u);
    m_mode.RestartStars(&m_car);

    KeCollisionPhantom star;
    star.SetShape(KeCollisionShapeBox::Create(KeVector4(0.6f, 0.6f, 0.6f, 0.0f)));
    star.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
    ChallengeObjects::HookObject(&star, 0, &m_mode, ChallengeObjects::USER_STAR);
    star.SetWorldTransform(m_car.GetWorldTransform());
    m_carStage.GetWorld().GetCollisionWorld().Add(&star);
    m_car.UpdatePhantom();
    m_car.UpdatePhantom();
    m_carStage.GetWorld().GetCollisionWorld().Remove(&star);
    EXPECT_EQ(1u, m_mode.GetCollectedCount());
    EXPECT_GT(m_mode.GetCoins()[0].m_fState, 0.0f);
}
}  // namespace

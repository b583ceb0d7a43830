#include "game/modes/StateModeTrailer.h"

#include "engine/collision/KeCollisionPoint.h"
#include "engine/collision/KeCollisionResource.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "game/modes/ChallengeObjects.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleTestStage.h"
#include "game/vehicle/VehicleTrailer.h"
#include "tests/game/modes/TrailerTestBall.h"
#include "tests/game/track/TrackTestPack.h"
#include "tests/game/vehicle/VehicleTestCar.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float k_DT = 1.0f / 60.0f;

// The mode as the race runs it: load phase 5.
class RunningTrailer : public StateModeTrailer
{
public:
    RunningTrailer() { m_uLoadPhase = PHASE_RUNNING; }
};

// The car of the test record towing the generated trailer on the fixed stage,
// the mode's pool of test balls (radius 0.15 m unless a test asks for another)
// in the stage's physics world, the mode listening to its steps.
class TrailerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(1u, m_stage.Create(VehicleTestStage::FixedStage(3, 500.0f, 60.0f)));
        ASSERT_EQ(1u, m_car.Create(m_record, m_stage.GetWorld(), m_stage.GetTransformAtDistance(100.0f, 1.0f, 0.0f)));
        ASSERT_EQ(1u, m_car.CreateServices(1));
        ASSERT_EQ(1u, m_car.CreateTrailer());
        m_car.SetTrack(&m_stage.GetSpline());
        m_car.GetController().SetType(VehicleController::TYPE_NONE);
        m_car.ResetAtTransform(m_stage.GetTransformAtDistance(100.0f, 1.0f, 0.0f), 0.0f);
        m_link.m_tables[StateModeTrailer::k_COUNTER_FORMAT] = "%i of %i";
        m_mode.SetPlayer(&m_car);
        m_stage.GetWorld().m_listeners.Add(&m_mode);
    }
    void TearDown() override { m_stage.GetWorld().m_listeners.Remove(&m_mode); }
    // The pool made and attached as a race's load does, the mode restarted.
    void Load(float radius = TrailerTest::k_RADIUS)
    {
        m_mode.CreateBalls(m_ball.Get());
        ASSERT_NE(nullptr, m_mode.GetBallNode());
        m_mode.GetBallNode()->m_boundsHalfExtents = KeVector4(radius, radius, radius, 0.0f);
        m_mode.AttachBalls(nullptr, &m_stage.GetWorld());
        m_mode.GetStageRandom(0).init_genrand(12345);
        m_mode.RestartBalls();
        UpdateNode();
    }
    // What the race's scene update does between frames: shows, hides and
    // moves the placements.
    void UpdateNode()
    {
        m_mode.GetBallNode()->OnUpdate();
        m_mode.GetBallNode()->OnUpdateWorldTransform();
    }
    void Simulate(float seconds)
    {
        Vehicle* cars[1] = {&m_car};
        for (float t = 0.0f; t < seconds - 1e-4f; t += k_DT)
        {
            m_stage.Step(cars, 1);
            UpdateNode();
        }
    }
    // The ball's position in the load box's frame (x across, y up from the floor, z along).
    KeVector4 InBox(unsigned int i) const
    {
        KeMatrix4 T;
        m_car.GetTrailer()->GetWorldCenterTranform(T);
        const KeVector4 d = (m_mode.GetBall(i)->m_frame.r[3] - T.r[3]).Xyz0();
        return KeVector4(d.Dot3(T.r[0]), d.Dot3(T.r[1]), d.Dot3(T.r[2]), 0.0f);
    }
    void Timed(unsigned int active, unsigned int finish)
    {
        m_car.GetStats().m_bStatsActive = active;
        m_car.GetStats().m_uFinishState = finish;
    }

    TrackTest::RecordingUILink m_link;
    VehicleTestStage m_stage;
    VehicleDatabase::Car m_record = VehicleTest::MakeCar();
    Vehicle m_car;
    TrailerTest::Ball m_ball;
    RunningTrailer m_mode;
};

// The grid a load box holds: floor(half width / r) columns, floor(half
// length / r) rows, at most the pool of 60 (columns first, then whole rows),
// and no grid for a ball or box of no size.
TEST(StateModeTrailerTest, GridFollowsTheBoxAndStaysWithinThePool)
{
    const struct
    {
        float halfWidth, halfLength, radius;
        unsigned int columns, rows;
    } cases[] = {
        {1.0f, 1.5f, 0.25f, 4, 6},    // 24 balls
        {1.05f, 1.55f, 0.1f, 10, 6},  // a 10 x 15 fit: 60, centred, full width
        {100.0f, 1.0f, 0.1f, 60, 1},  // wider than the pool: one row of 60
        {0.7f, 1.0f, 0.5f, 1, 2},
        {0.1f, 1.0f, 0.25f, 0, 0},    // narrower than a ball
        {1.0f, 1.5f, 0.0f, 0, 0},     // a ball of no size would never end
        {0.0f, 0.0f, 0.25f, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.radius);
        unsigned int columns = 99, rows = 99;
        StateModeTrailer::GetGrid(c.halfWidth, c.halfLength, c.radius, columns, rows);
        EXPECT_EQ(c.columns, columns);
        EXPECT_EQ(c.rows, rows);
        EXPECT_LE(columns * rows, StateModeTrailer::k_POOL);
    }
}

// Drag on a 5 kg ball: -(0.5 x 1) s² - (0.5 x 10) s, bounded at 1500 N.
TEST(StateModeTrailerTest, DragGrowsWithSpeedUpToItsBound)
{
    const struct
    {
        float speed, force;
    } cases[] = {{0.0f, 0.0f}, {2.0f, -12.0f}, {10.0f, -100.0f}, {60.0f, -1500.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.force, StateModeTrailer::GetDrag(5.0f, c.speed)) << c.speed;
}

// The kick scale: speed factor (10 to 80 mph) x 0.8 x the pedal blend's mix of
// 1.0 and 0.4 x the steering's mix with 1.0; rough ground adds the terrain
// factor (up to 60 mph) x 0.3 for one wheel and 0.4 for two.
TEST(StateModeTrailerTest, KickScaleFollowsSpeedPedalsAndRoughGround)
{
    const struct
    {
        float mph, blend, steer;
        unsigned int rough;
        float k;
    } cases[] = {
        {45.0f, 0.0f, 0.0f, 0, 0.16f},
        {45.0f, 0.0f, 0.0f, 2, 0.46f},
        {45.0f, 0.0f, 0.0f, 1, 0.385f},
        {45.0f, 1.0f, -1.0f, 0, 0.4f},
        {90.0f, 0.0f, 0.0f, 2, 0.72f},
        {10.0f, 1.0f, 0.0f, 0, 0.0f},
        {0.0f, 1.0f, 0.0f, 2, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mph);
        SCOPED_TRACE(c.rough);
        EXPECT_NEAR(c.k,
                    StateModeTrailer::GetBumpScale(c.mph, c.blend, c.steer) +
                        StateModeTrailer::GetTerrainBump(c.mph, c.rough),
                    1e-6f);
    }
}

// The pedal blend rises 1 and falls 4 per second, never past the pedal.
TEST(StateModeTrailerTest, PedalBlendRisesSlowlyAndFallsFast)
{
    const struct
    {
        float blend, pedal, dt, expected;
    } cases[] = {
        {0.0f, 1.0f, 0.25f, 0.25f},
        {0.9f, 1.0f, 0.25f, 1.0f},
        {1.0f, 0.0f, 0.125f, 0.5f},
        {0.2f, 0.0f, 0.25f, 0.0f},
        {0.5f, 0.5f, 1.0f, 0.5f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.expected, StateModeTrailer::BlendPedal(c.blend, c.pedal, c.dt)) << c.blend;
}

// A restart lays out the full grid on the trailer's floor, centred and one
// diameter apart, every ball moving with the car; the rest of the pool stays
// hidden. The balls then rest there: the trailer's floor holds them.
TEST_F(TrailerFixture, RestartLaysTheGridOnTheFloorAndTheFloorHoldsIt)
{
    Load();
    const KeVector4 inner = m_car.GetTrailer()->GetInnerExtents();
    unsigned int columns = 0, rows = 0;
    StateModeTrailer::GetGrid(inner.x, inner.z, TrailerTest::k_RADIUS, columns, rows);
    ASSERT_GT(columns * rows, 12u);
    EXPECT_EQ(columns, m_mode.GetColumns());
    EXPECT_EQ(rows, m_mode.GetRows());
    EXPECT_EQ(columns * rows, m_mode.GetBallCount());
    EXPECT_EQ(m_mode.GetBallCount(), m_mode.CountInTrailer());
    const std::string full = std::to_string(columns * rows) + " of " + std::to_string(columns * rows);
    EXPECT_EQ(full, m_link.Narrow(StateModeTrailer::k_COUNTER_STRING));
    KeSceneNodeEntity* node = m_mode.GetBallNode();
    for (unsigned int i = 0; i < StateModeTrailer::k_POOL; ++i)
    {
        SCOPED_TRACE(i);
        KePhysicsBody* ball = m_mode.GetBall(i);
        ASSERT_NE(nullptr, ball);
        const unsigned int shown = i < m_mode.GetBallCount();
        EXPECT_EQ(shown, ChallengeObjects::GetInstanceVisible(node, i));
        EXPECT_EQ(shown, ball->IsEnabled() ? 1u : 0u);
        if (!shown)
            continue;
        const KeVector4 at = InBox(i);
        const unsigned int c = i % columns, k = i / columns;
        // Within 2 cm: the ray meets the floor's collision where the trailer
        // last stepped to.
        EXPECT_NEAR(0.3f * float(c) - 0.15f * float(columns - 1), at.x, 0.02f);
        EXPECT_NEAR(0.3f * float(k) - 0.15f * float(rows - 1), at.z, 0.02f);
        EXPECT_NEAR(TrailerTest::k_RADIUS, at.y, 1e-3f) << "on the floor, found by the ray";
        EXPECT_EQ(KE_PHYSICS_BODY_ALWAYS_AWAKE, ball->m_sleepState);
        EXPECT_EQ(StateModeTrailer::GetTuning().m_ballMass.m_value, ball->m_mass);
    }

    Simulate(1.0f);
    for (unsigned int i = 0; i < m_mode.GetBallCount(); ++i)
    {
        SCOPED_TRACE(i);
        const KeVector4 at = InBox(i);
        EXPECT_NEAR(TrailerTest::k_RADIUS, at.y, 0.05f) << "still lying on the floor";
        EXPECT_LT(std::fabs(at.x), inner.x);
        EXPECT_LT(std::fabs(at.z), inner.z);
    }
    EXPECT_EQ(m_mode.GetBallCount(), m_mode.CountInTrailer()) << "nothing falls out of a standing trailer";
}

// A box that would hold far more than the pool: 60 balls, every slot used,
// nothing past slot 59 (ASan watches the flag lists).
TEST_F(TrailerFixture, AnOversizedGridFillsThePoolAndNoMore)
{
    // Ten columns and fifteen rows fit: ten by six are laid.
    Load(m_car.GetTrailer()->GetInnerExtents().x / 10.5f);
    ASSERT_EQ(10u, m_mode.GetColumns());
    EXPECT_EQ(StateModeTrailer::k_POOL, m_mode.GetBallCount());
    EXPECT_EQ(StateModeTrailer::k_POOL, m_mode.GetColumns() * m_mode.GetRows());
    EXPECT_EQ("60 of 60", m_link.Narrow(StateModeTrailer::k_COUNTER_STRING));
    for (unsigned int i = 0; i < StateModeTrailer::k_POOL; ++i)
        EXPECT_EQ(1u, ChallengeObjects::GetInstanceVisible(m_mode.GetBallNode(), i)) << i;
    m_mode.OnRespotStateEnd();
    EXPECT_EQ(StateModeTrailer::k_POOL, m_mode.CountInTrailer());
}

// What a ball touches decides: the car nothing, the trailer's floor (from
// either side of the pair) a kick next step, the road a drop, but only while
// the clock runs, and once; a second touch of the road costs nothing more.
TEST_F(TrailerFixture, ABallIsDroppedOnceAndOnlyWhileTimed)
{
    Load();
    const float penalty = StateModeTrailer::GetTuning().m_dropPenalty.m_value;
    KeCollisionObject road, trailer, carBody;
    road.m_userWord32 = 0xFFFFFFFFu;
    trailer.m_userWord32 = StateModeTrailer::k_USER_TRAILER;
    carBody.m_userWord32 = ChallengeObjects::USER_CAR_BODY;
    auto touch = [&](KeCollisionObject& other, unsigned int ballFirst, float normalY) {
        KeCollisionPoint point;
        point.m_pObjectA = ballFirst ? m_mode.GetBall(0) : &other;
        point.m_pObjectB = ballFirst ? &other : m_mode.GetBall(0);
        point.m_normal = KeVector4(0.0f, normalY, 0.0f, 0.0f);
        m_mode.OnAddPoint(&point);
    };
    const unsigned int all = m_mode.GetBallCount();

    const struct
    {
        unsigned int active, finish;
        float amend;
        unsigned int aboard;
    } cases[] = {
        {0, 0, 0.0f, 1},  // the countdown
        {1, 2, 0.0f, 1},  // after the finish
        {1, 0, 1.0f, 0},  // the race
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.active * 10 + c.finish);
        m_mode.RestartBalls();
        Timed(c.active, c.finish);
        m_car.GetStats().m_fTimeAmend = 0.0f;
        touch(carBody, 1, 1.0f);
        EXPECT_EQ(1u, m_mode.GetInTrailer(0));
        touch(road, 0, -1.0f);
        touch(road, 1, 1.0f);
        EXPECT_EQ(c.aboard, m_mode.GetInTrailer(0));
        EXPECT_FLOAT_EQ(c.amend * penalty, m_car.GetStats().m_fTimeAmend);
        const std::string row = std::to_string(all - (c.aboard ? 0 : 1)) + " of " + std::to_string(all);
        EXPECT_EQ(row, m_link.Narrow(StateModeTrailer::k_COUNTER_STRING));
    }
    EXPECT_EQ(1u, m_mode.GetSounds().GetTriggerCount()) << "the fail sound once";
    EXPECT_FLOAT_EQ(StateModeTrailer::GetTuning().m_linDamping.m_value, m_mode.GetBall(0)->m_linearDamping);
    EXPECT_EQ(KE_PHYSICS_BODY_AWAKE, m_mode.GetBall(0)->m_sleepState);

    // Back on the floor after the drop: kicked like the others, not counted again.
    touch(trailer, 0, -1.0f);
    EXPECT_EQ(1u, m_mode.GetFloorContact(0)) << "the floor below, seen from the ball";
    EXPECT_EQ(0u, m_mode.GetInTrailer(0));
    touch(trailer, 1, 0.5f);
    EXPECT_EQ(1u, m_mode.GetFloorContact(0));
    m_mode.OnPostIntegrate(k_DT);
    EXPECT_EQ(0u, m_mode.GetFloorContact(0));
    EXPECT_EQ(all - 1, m_mode.CountInTrailer());
}

// Two balls touching push each other only sideways: the contact's two
// points move to their mean height, and the normal comes out level.
TEST_F(TrailerFixture, BallToBallContactsAreLevel)
{
    Load();
    KePhysicsBody* a = m_mode.GetBall(0);
    KePhysicsBody* b = m_mode.GetBall(1);
    KeMatrix4 at = a->GetWorldTransform();
    at.r[3] = at.r[3] + KeVector4(0.0f, 0.2f, 0.0f, 0.0f);
    b->SetWorldTransform(at);
    at.r[3] = at.r[3] + KeVector4(0.25f, 0.05f, 0.0f, 0.0f);
    a->SetWorldTransform(at);
    KeCollisionPoint point;
    point.m_pObjectA = a;
    point.m_pObjectB = b;
    point.m_localPointA = KeVector4(-0.1f, -0.1f, 0.0f, 0.0f);
    point.m_localPointB = KeVector4(0.1f, 0.1f, 0.0f, 0.0f);
    point.UpdatePoint(1);
    ASSERT_GT(std::fabs(point.m_normal.y), 0.1f);
    m_mode.OnAddPoint(&point);
    EXPECT_NEAR(0.0f, point.m_normal.y, 1e-6f);
    EXPECT_NEAR(1.0f, point.m_normal.Length3(), 1e-5f);
    EXPECT_NEAR(point.m_worldPointA.y, point.m_worldPointB.y, 1e-5f);
    EXPECT_EQ(m_mode.GetBallCount(), m_mode.CountInTrailer()) << "a ball is no drop";
}

// After a respot the balls still aboard are laid out in the trailer at its
// new place; a dropped ball stays where it lies. A restart puts every ball
// back and the counter full.
TEST_F(TrailerFixture, RespotLaysOutTheRemainingBallsAndRestartAllOfThem)
{
    Load();
    Timed(1, 0);
    m_mode.BallDropped(2);
    const KeVector4 dropped = m_mode.GetBall(2)->m_frame.r[3];
    m_car.ResetAtTransform(m_stage.GetTransformAtDistance(200.0f, 1.0f, 0.0f), 0.0f);
    m_mode.OnRespotStateEnd();
    for (unsigned int i = 0; i < m_mode.GetBallCount(); ++i)
    {
        SCOPED_TRACE(i);
        const KeVector4 at = InBox(i);
        if (i == 2)
        {
            EXPECT_EQ(dropped, m_mode.GetBall(i)->m_frame.r[3]);
            continue;
        }
        EXPECT_NEAR(TrailerTest::k_RADIUS, at.y, 1e-3f);
        EXPECT_LT(std::fabs(at.z), 1.0f);
    }
    EXPECT_EQ(m_mode.GetBallCount() - 1, m_mode.CountInTrailer());

    m_mode.RestartBalls();
    EXPECT_EQ(m_mode.GetBallCount(), m_mode.CountInTrailer());
    EXPECT_NEAR(TrailerTest::k_RADIUS, InBox(2).y, 1e-3f);
    EXPECT_EQ(0u, m_mode.GetDroppedCount());
}

// While timed, each ball that touched the floor gets one upward kick per
// step from the stage generator's draws; outside the race it gets none.
TEST_F(TrailerFixture, FloorContactGivesOneKickPerStepWhileTimed)
{
    Load();
    KePhysicsBody* ball = m_mode.GetBall(0);
    for (unsigned int active : {0u, 1u})
    {
        SCOPED_TRACE(active);
        Timed(active, 0);
        m_car.ResetAtTransform(m_stage.GetTransformAtDistance(100.0f, 1.0f, 0.0f), 45.0f);
        m_mode.RestartBalls();
        m_mode.GetStageRandom(0).init_genrand(12345);
        KeCollisionObject floor;
        floor.m_userWord32 = StateModeTrailer::k_USER_TRAILER;
        KeCollisionPoint point;
        point.m_pObjectA = ball;
        point.m_pObjectB = &floor;
        point.m_normal = KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
        m_mode.OnAddPoint(&point);
        const KeVector4 before = ball->m_velocity.m_linear;
        m_mode.Step(k_DT, m_car);
        KeMatrix4 T;
        m_car.GetTrailer()->GetWorldCenterTranform(T);
        const float mph = m_car.GetSpeedMPH();
        const float k = StateModeTrailer::GetBumpScale(mph, 0.0f, 0.0f);
        const float p = std::pow(0.9296161f, 1.25f);
        const float kick = active ? k * ((1.0f - p) * 1.5f + p * 2.5f) : 0.0f;
        const KeVector4 change = ball->m_velocity.m_linear - before;
        EXPECT_NEAR(kick, change.Dot3(T.r[1]), 1e-4f);
        EXPECT_EQ(0u, m_mode.GetFloorContact(0));
        EXPECT_EQ(active ? 3823185381u : 3992670690u, m_mode.GetStageRandom(0).genrand_u32())
            << "one draw per kicked ball";
    }
}

// A finish with every ball aboard completes achievement 14; one dropped ball,
// or a run that had no balls, completes nothing.
TEST_F(TrailerFixture, AchievementNeedsEveryBallAboard)
{
    Load();
    const struct
    {
        unsigned int drop, noBalls, completed;
    } cases[] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.drop * 10 + c.noBalls);
        GameSaveDataManager::Open();
        g_pGameSaveDataManager->ResetSaveData();
        const GameSaveDataAchievements& achievements =
            g_pGameSaveDataManager->GetSaveData()->GetProgress()->GetAchievements();
        m_mode.SetPlayer(c.noBalls ? nullptr : &m_car);
        m_mode.RestartBalls();
        m_mode.SetPlayer(&m_car);
        Timed(1, 0);
        if (c.drop)
            m_mode.BallDropped(0);
        ServiceStats& stats = m_car.GetStats();
        stats.m_fGoalTime = 100.0f;
        stats.m_fTimer = 50.0f;
        stats.m_fTimeAmend = 0.0f;
        stats.m_bIsPositionGoal = 0;
        stats.m_uFinishState = 2;
        m_mode.OnFinishGame();
        EXPECT_EQ(c.completed, achievements.GetCompleted(StateModeTrailer::k_ACHIEVEMENT));
        GameSaveDataManager::Close();
    }
}

// Changing Ball Mass sets it on every ball of the mode at once.
TEST_F(TrailerFixture, BallMassChangesEveryBall)
{
    Load();
    StateModeTrailer::Tuning& t = StateModeTrailer::GetTuning();
    const float saved = t.m_ballMass.m_value;
    t.m_ballMass.m_value = 12.0f;
    StateModeTrailer::_OnValueChanged(nullptr);
    for (unsigned int i = 0; i < StateModeTrailer::k_POOL; ++i)
        EXPECT_EQ(12.0f, m_mode.GetBall(i)->m_mass) << i;
    t.m_ballMass.m_value = saved;
    StateModeTrailer::_OnValueChanged(nullptr);
}

// Without a ball definition, or without a trailer, nothing is laid out and the
// row counts 0 of 0; a definition without the body node shows balls that have
// no bodies and drops nothing.
TEST_F(TrailerFixture, MissingBallsOrTrailerCountNothing)
{
    {
        RunningTrailer mode;
        mode.SetPlayer(&m_car);
        mode.CreateBalls(nullptr);
        mode.AttachBalls(nullptr, &m_stage.GetWorld());
        mode.RestartBalls();
        EXPECT_EQ(0u, mode.GetBallCount());
        EXPECT_EQ("0 of 0", m_link.Narrow(StateModeTrailer::k_COUNTER_STRING));
        mode.OnPostIntegrate(k_DT);
        mode.BallDropped(0);
        mode.OnExit();
    }
    {
        RunningTrailer mode;
        mode.SetPlayer(nullptr);
        mode.CreateBalls(m_ball.Get());
        mode.GetBallNode()->m_boundsHalfExtents = KeVector4(0.15f, 0.15f, 0.15f, 0.0f);
        mode.RestartBalls();
        EXPECT_EQ(0u, mode.GetBallCount());
        EXPECT_EQ(3u, mode.GetColumns());
        EXPECT_EQ("0 of 0", m_link.Narrow(StateModeTrailer::k_COUNTER_STRING));
        mode.OnExit();
    }
    {
        TrailerTest::Ball noBody(0);
        RunningTrailer mode;
        mode.SetPlayer(&m_car);
        mode.CreateBalls(noBody.Get());
        ASSERT_NE(nullptr, mode.GetBallNode());
        mode.GetBallNode()->m_boundsHalfExtents = KeVector4(0.15f, 0.15f, 0.15f, 0.0f);
        mode.AttachBalls(nullptr, &m_stage.GetWorld());
        mode.RestartBalls();
        EXPECT_EQ(1u, mode.GetBallNode()->GetInstanceCount()) << "no pool without bodies";
        EXPECT_EQ(nullptr, mode.GetBall(0));
        Timed(1, 0);
        mode.OnPostIntegrate(k_DT);
        mode.OnExit();
    }
}
}  // namespace

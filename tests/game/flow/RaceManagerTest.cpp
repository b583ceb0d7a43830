// AI pacing on a world of real cars standing on a short stage: the test puts
// each car at a distance along the stage (as the race order reads it), runs
// the phase timers out and reads the phases, throttles and timers chosen,
// with the manager's random draws scripted.
#include "game/flow/RaceManager.h"

#include "engine/ai/KeAIRenderer.h"
#include "engine/vehicle/KeCar.h"
#include "game/flow/World.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleControllerTypeAI.h"
#include "tests/game/flow/WorldTestFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
VehicleDatabase::Car PacedCar(float difficultyMul)
{
    VehicleDatabase::Car car = WorldTestCar();
    car.m_fDifficultyMul = difficultyMul;
    return car;
}

TrackDatabase::Stage PacingStage()
{
    TrackDatabase::Stage stage;
    stage.m_name = "Stage 1";
    stage.m_seed = 3;
    stage.m_fLengthPreStart = 80.0f;
    stage.m_fLength = 600.0f;
    return stage;
}

// Every draw is the scripted value.
class ScriptedRaceManager : public RaceManager
{
public:
    float m_fDraw = 0.5f;

protected:
    float Draw() override { return m_fDraw; }
};

// Puts back the switches a test turned.
struct PacingSwitches
{
    ~PacingSwitches()
    {
        RaceManager::ms_difficultyOverride.m_value = -1.0f;
        RaceManager::ms_enableDebug.m_value = false;
        RaceManager::SetForceAI(0);
    }
};

class RaceManagerTest : public ::testing::Test
{
protected:
    // A world of count cars on the grid: car 0 the player's (human), the
    // others AI; the manager restarted on it.
    void Build(unsigned int count)
    {
        m_player = PacedCar(0.8f);
        m_opponent = PacedCar(1.0f);
        std::vector<const VehicleDatabase::Car*> cars(count, &m_opponent);
        cars[0] = &m_player;
        m_stage = PacingStage();
        ASSERT_EQ(1u, m_world.Create(&m_stage, cars.data(), count, 0));
        ASSERT_EQ(1u, m_world.WaitForLoadBlocking());
        ASSERT_EQ(count, m_world.GetCarCount());
        m_world.Restart();
        m_pacing.SetWorld(&m_world);
        m_pacing.OnRestart();
    }
    // Each car's distance along the stage (m), then the race order.
    void PlaceAt(const std::vector<float>& distances)
    {
        for (unsigned int i = 0; i < distances.size(); ++i)
            m_world.GetCar(i)->GetStats().m_fDistanceAlongTrack = distances[i];
        m_world.UpdateRaceSortedVehicles();
    }
    unsigned int Phase(unsigned int car) const { return m_pacing.GetState(car)->m_uPhase; }
    float Throttle(unsigned int car) const { return m_pacing.GetState(car)->m_fThrottle; }
    float Timer(unsigned int car) const { return m_pacing.GetState(car)->m_fTimer; }

    PacingSwitches m_switches;
    WorldTestPhysics m_physics;
    VehicleDatabase::Car m_player;
    VehicleDatabase::Car m_opponent;
    TrackDatabase::Stage m_stage;
    World m_world;
    ScriptedRaceManager m_pacing;
};

// Records what the AI debug renderer is asked to draw.
class TextRecorder : public KeAIRenderer
{
public:
    struct Line
    {
        unsigned int column, row;
        std::string text;
    };
    void AIText(unsigned int column, unsigned int row, const KeCoreColourU8&, const char* text) override
    {
        m_lines.push_back({column, row, text});
    }
    std::vector<Line> m_lines;
};
}  // namespace

TEST_F(RaceManagerTest, StartThrottleFallsWithPlaceAmongTheAI)
{
    Build(6);
    // The player behind everyone; the five AI cars in order 5, 4, 3, 2, 1.
    PlaceAt({100.0f, 110.0f, 120.0f, 130.0f, 140.0f, 150.0f});
    EXPECT_EQ(RaceManager::PHASE_GRID, Phase(1));
    EXPECT_EQ(1u, m_world.GetCar(3)->GetController().m_bHoldBrake) << "held on the grid";
    EXPECT_EQ(VehicleController::TYPE_HUMAN, m_world.GetCar(0)->GetController().GetType());
    m_pacing.OnGameGo();
    const float expected[6] = {1.0f, 0.84f, 0.88f, 0.92f, 0.96f, 1.0f};
    for (unsigned int car = 1; car < 6; ++car)
    {
        SCOPED_TRACE(car);
        EXPECT_EQ(RaceManager::PHASE_START, Phase(car));
        EXPECT_NEAR(expected[car], Throttle(car), 1e-5f);
        EXPECT_FLOAT_EQ(Throttle(car), m_world.GetCar(car)->GetController().GetAI().m_fPaceMul);
        EXPECT_EQ(0u, m_world.GetCar(car)->GetController().GetAI().m_bBrakeForCarAhead) << "lifts, never brakes";
        EXPECT_EQ(0u, m_world.GetCar(car)->GetController().m_bHoldBrake);
    }
    EXPECT_FLOAT_EQ(0.8f, m_pacing.GetCarDifficulty()) << "the real cars' smallest multiplier";
    m_pacing.m_fStageAILevel = 0.5f;
    EXPECT_FLOAT_EQ(0.4f, m_pacing.GetDifficulty());
    RaceManager::ms_difficultyOverride.m_value = 0.5f;
    EXPECT_FLOAT_EQ(0.5f, m_pacing.GetDifficulty()) << "the override wins over the stage";
}

TEST_F(RaceManagerTest, ALoneAIRunsAtTheDifficulty)
{
    Build(2);
    RaceManager::ms_difficultyOverride.m_value = 0.5f;
    PlaceAt({100.0f, 140.0f});
    m_pacing.OnGameGo();
    EXPECT_FLOAT_EQ(1.0f, Throttle(1)) << "no place among others";
    // Twenty metres ahead of the human would be In Front; put it level but apart.
    PlaceAt({100.0f, 108.0f});
    m_pacing.Update(10.0f);
    EXPECT_EQ(RaceManager::PHASE_SPREAD_OUT, Phase(1));
    EXPECT_FLOAT_EQ(0.5f, Throttle(1)) << "no random pull back: exactly f";
}

TEST_F(RaceManagerTest, PhasesFollowTheirOrderOfPrecedence)
{
    Build(4);
    const float front = m_world.GetCar(2)->GetFrontLength();
    ASSERT_GT(front, 0.5f);
    struct Case
    {
        const char* what;
        std::vector<float> distances;  // player, then AI cars 1 to 3
        unsigned int phase;            // of car 1
    };
    const Case cases[] = {
        // Car 2 overlaps car 1 in the first three cases.
        {"far ahead of the human, overlapping", {100.0f, 120.0f, 120.2f, 60.0f}, RaceManager::PHASE_IN_FRONT},
        {"well behind the human behind an AI car, overlapping", {100.0f, 80.0f, 80.2f, 60.0f},
         RaceManager::PHASE_CATCH_UP},
        {"level with a car", {100.0f, 105.0f, 105.2f, 60.0f}, RaceManager::PHASE_EASE_OFF},
        {"on its own", {100.0f, 105.0f, 90.0f, 60.0f}, RaceManager::PHASE_SPREAD_OUT},
        // Straight behind the human the gap allowed follows the difficulty
        // (0.8 here: 5 x 0.8 + 15 x 0.2 = 7 m); behind an AI car it is 10 m.
        {"8 m behind the human", {100.0f, 92.0f, 60.0f, 50.0f}, RaceManager::PHASE_CATCH_UP},
        {"6 m behind the human", {100.0f, 94.0f, 60.0f, 50.0f}, RaceManager::PHASE_SPREAD_OUT},
        {"9 m behind the human, 5 m behind an AI car", {100.0f, 91.0f, 96.0f, 50.0f}, RaceManager::PHASE_SPREAD_OUT},
        {"11 m behind the human, 5 m behind an AI car", {100.0f, 89.0f, 94.0f, 50.0f}, RaceManager::PHASE_CATCH_UP},
    };
    m_pacing.OnGameGo();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PlaceAt(c.distances);
        m_pacing.Update(10.0f);
        EXPECT_EQ(c.phase, Phase(1)) << RaceManager::GetPhaseName(Phase(1));
    }
}

TEST_F(RaceManagerTest, PhaseTimersByPhase)
{
    Build(4);
    struct Case
    {
        const char* what;
        float draw;
        std::vector<float> distances;
        unsigned int phase;
        float timer;
    };
    const Case cases[] = {
        {"spread out, shortest", 0.0f, {100.0f, 105.0f, 90.0f, 60.0f}, RaceManager::PHASE_SPREAD_OUT, 4.0f},
        {"spread out, longest", 0.999999f, {100.0f, 105.0f, 90.0f, 60.0f}, RaceManager::PHASE_SPREAD_OUT, 8.0f},
        {"ease off, held to 3 s", 0.5f, {100.0f, 105.0f, 105.2f, 60.0f}, RaceManager::PHASE_EASE_OFF, 3.0f},
        {"in front, 0.3 of the draw", 0.5f, {100.0f, 120.0f, 90.0f, 60.0f}, RaceManager::PHASE_IN_FRONT, 1.8f},
    };
    m_pacing.OnGameGo();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_pacing.m_fDraw = c.draw;
        PlaceAt(c.distances);
        m_pacing.Update(10.0f);
        EXPECT_EQ(c.phase, Phase(1));
        EXPECT_NEAR(c.timer, Timer(1), 1e-4f);
    }
    // A phase holds until its timer has run out.
    m_pacing.m_fDraw = 0.5f;
    PlaceAt({100.0f, 105.0f, 90.0f, 60.0f});
    m_pacing.Update(10.0f);
    ASSERT_EQ(RaceManager::PHASE_SPREAD_OUT, Phase(1));
    PlaceAt({100.0f, 120.0f, 90.0f, 60.0f});
    m_pacing.Update(5.9f);
    EXPECT_EQ(RaceManager::PHASE_SPREAD_OUT, Phase(1));
    m_pacing.Update(0.2f);
    EXPECT_EQ(RaceManager::PHASE_IN_FRONT, Phase(1));
}

// Ahead of the leading human, an AI car lifts the more the further ahead it
// is (none at 15 m, half from 125 m on) and holds the phase for 0.3 of the
// drawn time, or 0.09 while it is also pulling away.
TEST_F(RaceManagerTest, InFrontLiftsWithTheLeadAndShortensWhilePullingAway)
{
    Build(4);
    m_pacing.OnGameGo();
    // Car 1 leads the AI cars in every placing, so only the phase differs.
    PlaceAt({100.0f, 105.0f, 90.0f, 60.0f});
    m_pacing.Update(10.0f);
    ASSERT_EQ(RaceManager::PHASE_SPREAD_OUT, Phase(1));
    const float spreadOut = Throttle(1);
    struct Case
    {
        const char* what;
        float lead;  // m ahead of the human
        float mph;   // car 1's speed; the human stands
        float lift;  // the throttle over Spread Out's
        float timer;
    } cases[] = {
        {"just in front", 15.5f, 0.0f, 1.0f - 0.5f * 0.5f / 110.0f, 6.0f * 0.3f},
        {"half way", 70.0f, 0.0f, 0.75f, 6.0f * 0.3f},
        {"beyond the full cut", 400.0f, 0.0f, 0.5f, 6.0f * 0.3f},
        {"pulling away", 70.0f, 20.0f, 0.75f, 6.0f * 0.09f},
        {"faster, but within the margin", 70.0f, 4.5f, 0.75f, 6.0f * 0.3f},
    };
    KeCar& body = *m_world.GetCar(1)->GetCar();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        body.m_velocity.m_linear = KeVector4(0.0f, 0.0f, c.mph / 2.2369363f, 0.0f);
        PlaceAt({100.0f, 100.0f + c.lead, 90.0f, 60.0f});
        m_pacing.Update(10.0f);
        ASSERT_EQ(RaceManager::PHASE_IN_FRONT, Phase(1));
        EXPECT_NEAR(c.lift * spreadOut, Throttle(1), 1e-5f);
        EXPECT_NEAR(c.timer, Timer(1), 1e-5f);
    }
    body.m_velocity.m_linear = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
}

TEST_F(RaceManagerTest, WithoutARealCarTheDistancesKeepTheirRestartValues)
{
    Build(3);
    // The player's car under the AI without "Force AI" is not a real car.
    m_world.GetCar(0)->GetController().SetType(VehicleController::TYPE_AI);
    PlaceAt({150.0f, 120.0f, 90.0f});
    m_pacing.OnGameGo();
    m_pacing.Update(10.0f);
    EXPECT_EQ(nullptr, m_pacing.GetFurthestRealCar());
    EXPECT_EQ(0.0f, m_pacing.GetFurthestRealDistance());
    EXPECT_EQ(0.0f, m_pacing.GetLastRealDistance());
    EXPECT_NE(RaceManager::PHASE_START, Phase(0)) << "the player's car is paced like the others";

    // "Force AI" switches car 0 at once, and it counts as real again.
    RaceManager::SetForceAI(1);
    EXPECT_EQ(VehicleController::TYPE_AI, m_world.GetCar(0)->GetController().GetType());
    m_pacing.Update(0.1f);
    EXPECT_EQ(m_world.GetCar(0), m_pacing.GetFurthestRealCar());
    EXPECT_FLOAT_EQ(150.0f, m_pacing.GetFurthestRealDistance());
    EXPECT_EQ(0u, m_pacing.GetFurthestRealPosition());
    RaceManager::SetForceAI(0);
    EXPECT_EQ(VehicleController::TYPE_HUMAN, m_world.GetCar(0)->GetController().GetType());
}

TEST_F(RaceManagerTest, CarsWithoutAStateWaitForTheNextRestart)
{
    Build(3);
    // A manager that has not been restarted on this world has no states for
    // its cars: it paces none of them and reads no state it lacks.
    ScriptedRaceManager late;
    late.SetWorld(&m_world);
    PlaceAt({100.0f, 120.0f, 90.0f});
    late.OnGameGo();
    late.Update(10.0f);
    late.RenderDebug();
    EXPECT_EQ(0u, late.GetStateCount());
    late.OnRestart();
    EXPECT_EQ(3u, late.GetStateCount());
}

TEST_F(RaceManagerTest, DebugTextBlocksPerCarThenTheGlobalBlock)
{
    Build(3);
    PlaceAt({100.0f, 120.0f, 90.0f});
    m_pacing.OnGameGo();
    TextRecorder recorder;
    KeAIRenderer* before = KeAIRenderer::ms_pInstance;
    KeAIRenderer::ms_pInstance = &recorder;
    m_pacing.RenderDebug();
    EXPECT_TRUE(recorder.m_lines.empty()) << "nothing while the switch is off";
    RaceManager::ms_enableDebug.m_value = true;
    m_pacing.RenderDebug();
    KeAIRenderer::ms_pInstance = before;
    ASSERT_EQ(3u * 8u + 7u, recorder.m_lines.size());
    const unsigned int columns[4] = {1, 14, 27, 40};
    for (unsigned int block = 0; block < 4; ++block)
    {
        SCOPED_TRACE(block);
        EXPECT_EQ(columns[block], recorder.m_lines[block * 8].column);
        EXPECT_EQ(23u, recorder.m_lines[block * 8].row);
    }
    EXPECT_EQ("Pos: 1", recorder.m_lines[0].text);
    EXPECT_EQ("State: Start", recorder.m_lines[2].text);
    EXPECT_EQ("Total Distance: 120.00m", recorder.m_lines[7].text) << "the leader first";
    EXPECT_EQ(30u, recorder.m_lines[7].row);
    EXPECT_EQ("Global Difficulty: 0.80", recorder.m_lines[24].text);
    EXPECT_EQ("Furthest Real Player Valid: No", recorder.m_lines[30].text) << "not updated yet";

    // Overtaking is the driver's chosen pass, not a line change the pacing
    // asked for: block 0 is car 1, the leader.
    VehicleControllerTypeAI& leader = m_world.GetCar(1)->GetController().GetAI();
    struct Case
    {
        const char* what;
        const Vehicle* target;
        float lineStep;  // target offset minus current
        const char* line;
    } cases[] = {
        {"on its line", nullptr, 0.0f, "Overtaking: False"},
        {"moving across for the pacing", nullptr, 0.3f, "Overtaking: False"},
        {"going round the car ahead", m_world.GetCar(2), 0.0f, "Overtaking: True"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        leader.m_pOvertakeTarget = c.target;
        leader.m_fTargetOffset = leader.m_fCurrentOffset + c.lineStep;
        recorder.m_lines.clear();
        KeAIRenderer::ms_pInstance = &recorder;
        m_pacing.RenderDebug();
        KeAIRenderer::ms_pInstance = before;
        ASSERT_EQ(3u * 8u + 7u, recorder.m_lines.size());
        EXPECT_EQ(c.line, recorder.m_lines[6].text);
    }
    leader.m_pOvertakeTarget = nullptr;
}

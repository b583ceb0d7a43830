#include "game/modes/StateModeFreeRun.h"
#include "tests/engine/ui/KeUITestSupport.h"
#include "tests/game/flow/WorldTestFrame.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/app/KeKeyboard.h"
#include "engine/collision/KeCollisionDebugRenderer.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeGroup.h"
#include "engine/core/linux/KeCoreThread_Platform.h"
#include "engine/particle/KeParticleManager.h"
#include "engine/vehicle/KeCar.h"
#include "game/flow/RaceReport.h"
#include "game/flow/StateModeTypes.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/track/Track.h"
#include "game/vehicle/Vehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
constexpr float k_FRAME = 1.0f / 60.0f;

// The usage ids of the keys the tests press.
enum Key : unsigned int
{
    KEY_B = 0x05,
    KEY_E = 0x08,
    KEY_F = 0x09,
    KEY_I = 0x0C,
    KEY_M = 0x10,
    KEY_N = 0x11,
    KEY_O = 0x12,
    KEY_P = 0x13,
    KEY_Q = 0x14,
    KEY_R = 0x15,
    KEY_T = 0x17,
    KEY_U = 0x18,
    KEY_Y = 0x1C,
    KEY_SPACE = 0x2C,
    KEY_LEFT_CONTROL = 0xE0,
};

float Dot(const KeVector4& a, const KeVector4& b)
{
    return a.Dot3(b);
}

// A free run on a generated stage, its world built as the mode's load
// builds it (without a view), the mode itself past its loading; the race
// report goes to a file the test reads.
class FreeRunFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GameSaveDataManager::Open();
        g_pGameSaveDataManager->ResetSaveData();
        KeParticleManager::Open();
        m_stage = WorldTestStage("Free run stage");
        m_car = WorldTestCar();
        m_params.m_pStage = &m_stage;
        m_params.m_pCar = &m_car;
        m_params.m_eGameType = StateModeTypes::FREERUN;
        World::ms_uNoView = 1;
        m_pReport = std::tmpfile();
        RaceReport::ms_pOutput = m_pReport;
        World::Open(m_params);
        ASSERT_NE(nullptr, g_pWorld);
        g_pWorld->GetTrackForLoad()->StartLoading(nullptr);
        while (g_pWorld->GetTrack()->GetLoadStage() < Track::LOAD_DONE)
            KeCoreThread_Platform::SleepSlot(1);
        g_pWorld->Create();
        g_pWorld->PostCreate();
        ASSERT_NE(nullptr, g_pWorld->GetPlayer());
        g_pWorld->ResetRace();
        g_pWorld->OnGameGo();
    }
    void TearDown() override
    {
        m_mode.RemoveBodies();
        World::Close();
        World::ms_uNoView = 0;
        RaceReport::ms_pOutput = nullptr;
        if (m_pReport)
            std::fclose(m_pReport);
        KeParticleManager::Close();
        GameSaveDataManager::Close();
    }
    // One frame's keys through the mode's command update (no world frame).
    void Press(std::initializer_list<unsigned int> keys)
    {
        unsigned int flags[KeKeyboard::k_KEY_COUNT] = {};
        for (unsigned int key : keys)
            flags[key] = 1;
        m_mode.UpdateCommands(flags, k_FRAME);
    }
    void Frames(unsigned int count)
    {
        for (unsigned int i = 0; i < count; ++i)
            RunWorldFrame(*g_pWorld);
    }
    // The report lines written since the last call.
    std::string TakeReport()
    {
        std::string text;
        std::fflush(m_pReport);
        std::fseek(m_pReport, long(m_uRead), SEEK_SET);
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), m_pReport)) > 0)
            text.append(buffer, n);
        m_uRead += text.size();
        return text;
    }
    Vehicle& Player() { return *g_pWorld->GetPlayer(); }
    KeMatrix4 Start() const
    {
        return StateModeFreeRun::GetStartTransform(g_pWorld->GetTrack()->m_ai.m_spline.Get(),
                                                   g_pWorld->GetStartLineDistance());
    }
    unsigned int BodiesInWorld() const
    {
        unsigned int count = 0;
        const KeCorePtrArray<KePhysicsBody>& bodies = g_pWorld->GetPhysicsWorld()->GetDynamicBodies();
        for (unsigned int i = 0; i < bodies.GetCount(); ++i)
        {
            for (unsigned int k = 0; k < m_mode.GetBodies().GetCount(); ++k)
                count += bodies[i] == m_mode.GetBodies()[k] ? 1u : 0u;
        }
        return count;
    }

    KeUITestManagers m_managers;
    WorldTestPhysics m_physics;
    TrackDatabase::Stage m_stage;
    VehicleDatabase::Car m_car;
    GameParams m_params;
    StateModeFreeRun m_mode;
    std::FILE* m_pReport = nullptr;
    size_t m_uRead = 0;
};
}  // namespace

// Each key runs its own row of the table and says what it did; a frame with
// no key, or with a key the table does not hold, runs nothing.
TEST_F(FreeRunFixture, EachKeyRunsItsRowOfTheTable)
{
    const struct
    {
        unsigned int key;
        const char* line;
        const char* report;
    } cases[] = {
        {KEY_SPACE, "Space: Jump Vehicle", "free run: Jump Vehicle: force (0, "},
        {KEY_I, "I: Jump Spin Vehicle", "free run: Jump Spin Vehicle: force"},
        {KEY_Q, "Q: Trigger Turbo", "free run: Trigger Turbo: "},
        {KEY_T, "T: Reset In Air", "free run: Reset In Air: position"},
        {KEY_Y, "Y: Reset Upsidedown", "free run: Reset Upsidedown: position"},
        {KEY_U, "U: Reset UpsidedownPitch", "free run: Reset UpsidedownPitch: position"},
        {KEY_R, "R: Reset Start Speed", "free run: Reset Start Speed: position"},
        {KEY_O, "O: Reset Start", "free run: Reset Start: position"},
        {KEY_F, "F: Random Force", "free run: Random Force: force"},
        {KEY_N, "N: Remove Bodies", "free run: Remove Bodies: 0 bodies"},
        {KEY_B, "B: Create Bodies", "free run: Create Bodies: 10 bodies"},
        {KEY_M, "M: Create Scaled Bodies", "free run: Create Scaled Bodies: 11 bodies"},
        {KEY_E, "E: Spin Above Position", "free run: Spin Above Position: on"},
        {KEY_P, "P: Force Finish Pass", "free run: Force Finish Pass: finish state 2"},
    };
    static_assert(sizeof(cases) / sizeof(cases[0]) == StateModeFreeRun::COMMAND_COUNT, "every row");
    Press({});
    Press({0x04, 0x2D, 0xE1});
    EXPECT_EQ("", TakeReport()) << "no command without its key";
    for (unsigned int row = 0; row < StateModeFreeRun::COMMAND_COUNT; ++row)
    {
        const auto& c = cases[row];
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.key, StateModeFreeRun::k_COMMANDS[row].m_uKey);
        char line[64];
        StateModeFreeRun::GetHelpLine(row, line, sizeof(line));
        EXPECT_STREQ(c.line, line);
        Press({c.key});
        const std::string report = TakeReport();
        EXPECT_NE(std::string::npos, report.find(c.report)) << report;
        EXPECT_EQ(report.find("free run:"), report.rfind("free run:")) << "one command ran: " << report;
    }
}

// The resets put the car on the start line in their own ways: lifted, upside
// down, pitched onto its nose and moved, at 75 or 25 mph.
TEST_F(FreeRunFixture, ResetsPutTheCarOnTheStartLineAsNamed)
{
    const KeMatrix4 start = Start();
    Press({KEY_O});
    const KeMatrix4 onGround = Player().GetWorldTransform();
    EXPECT_NEAR(25.0f, Player().GetSpeedMPH(), 0.1f);
    EXPECT_NEAR(0.0f, Dot(onGround.r[3] - start.r[3], start.r[2]), 0.5f) << "on the line";
    EXPECT_NEAR(0.0f, Dot(onGround.r[3] - start.r[3], start.r[0]), 0.5f) << "in the middle of the road";

    Press({KEY_R});
    EXPECT_NEAR(75.0f, Player().GetSpeedMPH(), 0.1f);

    Press({KEY_T});
    const KeMatrix4 inAir = Player().GetWorldTransform();
    EXPECT_NEAR(5.0f, Dot(inAir.r[3] - onGround.r[3], start.r[1]), 0.05f) << "5 m above the checked place";
    EXPECT_NEAR(0.0f, Player().GetSpeedMPH(), 0.1f);

    Press({KEY_Y});
    const KeMatrix4 upsideDown = Player().GetWorldTransform();
    EXPECT_LT(Dot(upsideDown.r[1], start.r[1]), -0.999f) << "up points down";
    EXPECT_GT(Dot(upsideDown.r[2], start.r[2]), 0.999f) << "still heading down the stage";
    EXPECT_NEAR(1.0f, Dot(upsideDown.r[3] - start.r[3], start.r[1]), 0.01f)
        << "lift -1 along its own up row, which points down; no ground check";

    Press({KEY_U});
    const KeMatrix4 pitched = Player().GetWorldTransform();
    EXPECT_GT(Dot(pitched.r[1], start.r[2]), 0.999f) << "up now points down the stage";
    EXPECT_LT(Dot(pitched.r[2], start.r[1]), -0.999f) << "the nose points at the ground";
    const KeVector4 moved = pitched.r[3] - start.r[3];
    EXPECT_NEAR(2.0f, Dot(moved, start.r[1]), 0.01f) << "2 m back along the new forward row";
    EXPECT_NEAR(0.0f, Dot(moved, start.r[2]), 0.01f);
}

// The quaternion turns of the resets turn about the named row whatever the
// start's heading. Taken as world axes in the transform's own frame (as the
// formula reads), they turn about the wrong axis on any start not heading
// along world +Z: the car was not upside down.
TEST(StateModeFreeRunTest, TurnsAreAboutTheNamedRowWhateverTheHeading)
{
    for (float headingDeg : {0.0f, 90.0f, 200.0f, -37.0f})
    {
        SCOPED_TRACE(headingDeg);
        const float a = headingDeg * 3.14159265f / 180.0f;
        const float c = std::cos(a), s = std::sin(a);
        const KeMatrix4 start(KeVector4(c, 0.0f, -s, 0.0f), KeVector4(0.0f, 1.0f, 0.0f, 0.0f),
                              KeVector4(s, 0.0f, c, 0.0f), KeVector4(5.0f, 2.0f, -3.0f, 1.0f));
        const KeMatrix4 half = StateModeFreeRun::TurnAxes(start, start.r[2], -4.371139e-08f);
        EXPECT_NEAR(-1.0f, Dot(half.r[1], start.r[1]), 1e-5f);
        EXPECT_NEAR(-1.0f, Dot(half.r[0], start.r[0]), 1e-5f);
        EXPECT_NEAR(1.0f, Dot(half.r[2], start.r[2]), 1e-5f);
        const KeMatrix4 quarter = StateModeFreeRun::TurnAxes(start, start.r[0] * 0.70710677f, 0.70710677f);
        EXPECT_NEAR(1.0f, Dot(quarter.r[0], start.r[0]), 1e-5f);
        EXPECT_NEAR(1.0f, Dot(quarter.r[1], start.r[2]), 1e-5f);
        EXPECT_NEAR(-1.0f, Dot(quarter.r[2], start.r[1]), 1e-5f);
        EXPECT_TRUE(half.r[3] == start.r[3] && quarter.r[3] == start.r[3]) << "the position row stays";
    }
}

// "B" stacks ten 2 m cubes of 75 kg on the road 10 m ahead, the first 1 m up;
// the column stands. Three presses leave thirty; "N" and "B" in one frame
// remove the old bodies first and leave ten; the bar stands 3.5 m up, turned a
// quarter about forward, never asleep; the mode's exit removes every body.
TEST_F(FreeRunFixture, BodiesAreStackedRemovedAndLeaveWithTheMode)
{
    Press({KEY_O});
    Frames(30);
    const KeMatrix4 car = Player().GetWorldTransform();
    Press({KEY_B});
    ASSERT_EQ(10u, m_mode.GetBodies().GetCount());
    EXPECT_EQ(10u, BodiesInWorld());
    const KeAITrackSplineResource& spline = *g_pWorld->GetTrack()->m_ai.m_spline;
    const KeVector4 ahead = car.r[3] + car.r[2] * 10.0f;
    const KeVector4 road = spline.m_pEntries[spline.GetClosestEntry(ahead)].m_mCentreLine.r[3];
    for (unsigned int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE(i);
        const KePhysicsBody& cube = *m_mode.GetBodies()[i];
        const KeVector4 expected = road + car.r[1] * (1.0f + 2.0f * float(i));
        const KeVector4 d = cube.m_frame.r[3] - expected;
        EXPECT_LT(Dot(d, d), 1e-4f);
        EXPECT_EQ(75.0f, cube.m_mass);
        const KeCollisionShapeBox* box = static_cast<const KeCollisionShapeBox*>(cube.GetShape());
        ASSERT_EQ(KeCollisionShape::TYPE_BOX, box->GetType());
        EXPECT_EQ(1.0f, box->GetHalfExtents().x);
    }
    Frames(120);
    const float top = Dot(m_mode.GetBodies()[9]->m_frame.r[3] - road, car.r[1]);
    EXPECT_NEAR(19.0f, top, 0.5f) << "the column stands on the road";

    Press({KEY_B});
    Press({KEY_B});
    EXPECT_EQ(30u, m_mode.GetBodies().GetCount());
    EXPECT_EQ(30u, BodiesInWorld());
    const unsigned int worldBodies = g_pWorld->GetPhysicsWorld()->GetDynamicBodies().GetCount();
    Press({KEY_N, KEY_B});
    EXPECT_EQ(10u, m_mode.GetBodies().GetCount());
    EXPECT_EQ(worldBodies - 20u, g_pWorld->GetPhysicsWorld()->GetDynamicBodies().GetCount());

    Press({KEY_N});
    Press({KEY_M});
    ASSERT_EQ(1u, m_mode.GetBodies().GetCount());
    const KePhysicsBody& bar = *m_mode.GetBodies()[0];
    const KeMatrix4 now = Player().GetWorldTransform();
    EXPECT_EQ(KE_PHYSICS_BODY_ALWAYS_AWAKE, bar.m_sleepState);
    EXPECT_NEAR(1.0f, Dot(bar.m_frame.r[0], now.r[1]), 1e-4f) << "its long axis stands up";
    ASSERT_EQ(KeCollisionShape::TYPE_GROUP, bar.GetShape()->GetType());
    const KeCollisionShapeGroup& group = *static_cast<const KeCollisionShapeGroup*>(bar.GetShape());
    ASSERT_EQ(1u, group.GetChildCount());
    const KeVector4 half = static_cast<const KeCollisionShapeBox*>(group.GetChild(0).m_pChild)->GetHalfExtents();
    EXPECT_TRUE(half.x == 3.0f && half.y == 0.155f && half.z == 0.155f);

    Press({KEY_B});
    const unsigned int before = g_pWorld->GetPhysicsWorld()->GetDynamicBodies().GetCount();
    m_mode.OnExit();
    EXPECT_EQ(0u, m_mode.GetBodies().GetCount());
    EXPECT_EQ(nullptr, g_pWorld) << "the exit closes the race";
    ASSERT_NE(nullptr, g_pPhysicsManager->GetWorld());
    EXPECT_GE(before - 11u, g_pPhysicsManager->GetWorld()->GetDynamicBodies().GetCount());
}

// Records the boxes it is handed: where, how big, along which axis.
class BoxRecorder : public KeCollisionDebugRenderer
{
public:
    struct Box
    {
        KeMatrix4 m_transform;
        KeVector4 m_half;
    };
    void KeCollisionDebugBox(const KeMatrix4& m, const KeVector4& half, const Colour&) override
    {
        m_boxes.push_back({m, half});
    }
    std::vector<Box> m_boxes;
};

// The test bodies have no model: with the developer overlays on, each is
// drawn as its box where the physics has it, the bar's child along its
// group's axes; with them off nothing is drawn.
TEST_F(FreeRunFixture, TestBodiesAreDrawnAsTheirBoxesWhileOverlaysAreOn)
{
    Press({KEY_B});
    Frames(20);
    BoxRecorder recorder;
    m_mode.RenderDebug();
    ASSERT_EQ(nullptr, KeCollisionDebugRenderer::ms_renderer);
    KeCollisionDebugRenderer::ms_renderer = &recorder;
    m_mode.RenderDebug();
    ASSERT_EQ(10u, recorder.m_boxes.size());
    for (unsigned int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE(i);
        const KePhysicsBody& cube = *m_mode.GetBodies()[i];
        const KeVector4 d = recorder.m_boxes[i].m_transform.r[3] - cube.GetWorldTransform().r[3];
        EXPECT_LT(Dot(d, d), 1e-8f);
        EXPECT_EQ(1.0f, recorder.m_boxes[i].m_half.y);
    }
    Press({KEY_N});
    Press({KEY_M});
    recorder.m_boxes.clear();
    m_mode.RenderDebug();
    KeCollisionDebugRenderer::ms_renderer = nullptr;
    ASSERT_EQ(1u, recorder.m_boxes.size());
    const KePhysicsBody& bar = *m_mode.GetBodies()[0];
    EXPECT_EQ(3.0f, recorder.m_boxes[0].m_half.x);
    EXPECT_NEAR(1.0f, Dot(recorder.m_boxes[0].m_transform.r[0], bar.GetWorldTransform().r[0]), 1e-5f)
        << "the bar lies along its body's axis";
}

// A force acts once, in the first sub-step after the press: the car leaves the
// ground faster than it would have; a lever turns it about the axis the
// lever and the force make.
TEST_F(FreeRunFixture, ForcesActOnceAtTheirLevers)
{
    const struct
    {
        unsigned int key;
        KeVector4 axis;   // world axis the car should start to turn about (zero: none)
    } cases[] = {
        {0, KeVector4(0, 0, 0, 0)},
        {KEY_SPACE, KeVector4(0, 0, 0, 0)},
        {KEY_I, KeVector4(-1.0f, 0.0f, 0.5f, 0.0f)},
    };
    float restingUp = 0.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        Press({KEY_O});
        Frames(20);
        const KeVector4 spinBefore = Player().GetCar()->m_velocity.m_angular;
        const float upBefore = Player().GetLinVelocity().y;
        if (c.key)
            Press({c.key});
        Frames(1);
        const float gained = Player().GetLinVelocity().y - upBefore;
        const KeVector4 spin = Player().GetCar()->m_velocity.m_angular - spinBefore;
        if (!c.key)
        {
            restingUp = gained;
            continue;
        }
        // 5000 m/s² for one 1/720 s sub-step: about 6.9 m/s, less what the
        // suspension takes back; every sub-step of the frame would be 83 m/s.
        EXPECT_GT(gained - restingUp, 4.0f);
        EXPECT_LT(gained - restingUp, 8.0f) << "once, not every sub-step";
        if (c.axis.LengthSquared3() == 0.0f)
            EXPECT_LT(spin.LengthSquared3(), 1.0f);
        else
            EXPECT_GT(Dot(spin, c.axis), 1.0f);
    }
}

// "Force Finish Pass" finishes a racing car once and queues the finish; a
// car already finished or failed stays as it is.
TEST_F(FreeRunFixture, ForcedFinishOnlyWhileRacing)
{
    const struct
    {
        unsigned int state;
        unsigned int after;
        unsigned int action;
    } cases[] = {
        {0, 2, StateModeBase::ACTION_FINISH},
        {1, 1, StateModeBase::ACTION_NONE},
        {2, 2, StateModeBase::ACTION_NONE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.state);
        StateModeFreeRun mode;
        Player().GetStats().SetFinishState(c.state);
        unsigned int flags[KeKeyboard::k_KEY_COUNT] = {};
        flags[KEY_P] = 1;
        mode.UpdateCommands(flags, k_FRAME);
        EXPECT_EQ(c.after, Player().GetStats().m_uFinishState);
        EXPECT_EQ(c.action, mode.GetQueuedAction());
    }
}

// Left Control shows the list for five seconds less one frame; a press while
// it shows starts the five seconds again.
TEST(StateModeFreeRunTest, TheKeyListShowsForFiveSecondsLessAFrame)
{
    StateModeFreeRun mode;
    unsigned int none[KeKeyboard::k_KEY_COUNT] = {};
    unsigned int help[KeKeyboard::k_KEY_COUNT] = {};
    help[KEY_LEFT_CONTROL] = 1;
    // Frames after whose update the list is still drawn.
    unsigned int drawn = 0;
    mode.UpdateCommands(help, k_FRAME);
    for (unsigned int i = 0; i < 1000; ++i)
    {
        drawn += mode.GetHelpTime() > 0.0f ? 1u : 0u;
        mode.UpdateCommands(none, k_FRAME);
    }
    EXPECT_EQ(299u, drawn);
    EXPECT_EQ(0.0f, mode.GetHelpTime());
    mode.UpdateCommands(help, k_FRAME);
    for (unsigned int i = 0; i < 200; ++i)
        mode.UpdateCommands(none, k_FRAME);
    mode.UpdateCommands(help, k_FRAME);
    EXPECT_NEAR(5.0f - k_FRAME, mode.GetHelpTime(), 1e-5f);
}

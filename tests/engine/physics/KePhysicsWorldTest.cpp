#include "engine/physics/KePhysicsWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/collision/KeCollisionListener.h"
#include "engine/collision/KeCollisionPoint.h"
#include "engine/collision/KeCollisionResult.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/physics/KeConstraintBallSocket.h"
#include "engine/physics/KePhysicsListener.h"
#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsTestScene.h"

namespace
{
// Logs the world's listener calls as (hook, argument) pairs.
class RecordingListener : public KePhysicsListener
{
public:
    struct Call
    {
        char hook;      // 'u' pre-update, 'U' post-update, 'i' pre-integrate, 'I' post-integrate
        float value;
    };
    void OnPreUpdate(float t) override { m_calls.push_back({'u', t}); }
    void OnPostUpdate(float t) override { m_calls.push_back({'U', t}); }
    void OnPreIntegrate(float t) override { m_calls.push_back({'i', t}); }
    void OnPostIntegrate(float t) override { m_calls.push_back({'I', t}); }
    unsigned int CountSteps() const
    {
        unsigned int n = 0;
        for (const Call& c : m_calls) n += c.hook == 'i' ? 1 : 0;
        return n;
    }
    std::vector<Call> m_calls;
};

class RecordingSleepCallback : public KePhysicsBodySleepCallback
{
public:
    void OnSleepStateChanged(eKePhysicsBodySleepState state, void*) override { m_states.push_back(state); }
    std::vector<eKePhysicsBodySleepState> m_states;
};

class KePhysicsWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(1u, m_scene.Create());
        m_scene.GetWorld().m_listeners.Add(&m_listener);
    }
    void TearDown() override { m_scene.GetWorld().m_listeners.Remove(&m_listener); }
    KePhysicsWorld& World() { return m_scene.GetWorld(); }

    KePhysicsTestScene m_scene;
    RecordingListener m_listener;
};
}

TEST_F(KePhysicsWorldTest, FixedModeRunsAtMostThreeStepsAndDropsTheRest)
{
    World().OnUpdate(0.1f);
    EXPECT_EQ(3u, m_listener.CountSteps());
    EXPECT_EQ(3u, World().m_uStepCount);
    EXPECT_EQ(3u, World().m_uDroppedSteps);
    EXPECT_EQ(3u, World().m_uDroppedStepsTotal);
    EXPECT_EQ(0.0f, World().m_accumulator);
    for (const RecordingListener::Call& call : m_listener.m_calls)
        if (call.hook == 'i') { EXPECT_FLOAT_EQ(1.0f / 60.0f, call.value); }

    m_listener.m_calls.clear();
    World().OnUpdate(1.0f / 60.0f);
    EXPECT_EQ(1u, m_listener.CountSteps());
    EXPECT_EQ(1u, World().m_uStepCount);
    EXPECT_EQ(0u, World().m_uDroppedSteps);
    EXPECT_EQ(3u, World().m_uDroppedStepsTotal);
}

TEST_F(KePhysicsWorldTest, FixedModeCarriesShortFramesInTheAccumulator)
{
    World().OnUpdate(0.01f);
    EXPECT_EQ(0u, m_listener.CountSteps());
    EXPECT_EQ(0u, World().m_uStepCount);
    EXPECT_NEAR(0.01f, World().m_accumulator, 1e-6f);
    World().OnUpdate(0.01f);
    EXPECT_EQ(1u, m_listener.CountSteps());
    EXPECT_EQ(1u, World().m_uStepCount);
    EXPECT_NEAR(0.02f - 1.0f / 60.0f, World().m_accumulator, 1e-6f);
}

TEST_F(KePhysicsWorldTest, VariableModeRunsOneCappedStep)
{
    World().m_fixedStep = 0.0f;
    World().OnUpdate(0.2f);
    ASSERT_EQ(1u, m_listener.CountSteps());
    std::vector<RecordingListener::Call> expected = {{'u', 0.2f}, {'i', 0.05f}, {'I', 0.05f}, {'U', 0.2f}};
    ASSERT_EQ(expected.size(), m_listener.m_calls.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].hook, m_listener.m_calls[i].hook);
        EXPECT_FLOAT_EQ(expected[i].value, m_listener.m_calls[i].value);
    }

    m_listener.m_calls.clear();
    World().OnUpdate(0.01f);
    ASSERT_EQ(1u, m_listener.CountSteps());
    EXPECT_FLOAT_EQ(0.01f, m_listener.m_calls[1].value);

    m_listener.m_calls.clear();
    World().m_uMaxSteps = 0;
    World().OnUpdate(0.2f);
    EXPECT_EQ(0u, m_listener.CountSteps());
}

TEST_F(KePhysicsWorldTest, SingleStepRunsOneStepThenPauses)
{
    World().m_uSingleStep = 1;
    World().OnUpdate(0.5f);
    EXPECT_EQ(1u, m_listener.CountSteps());
    EXPECT_EQ(1u, World().m_uPaused);
    EXPECT_EQ(0u, World().m_uSingleStep);
    EXPECT_EQ(1u, World().m_uStepped);
    EXPECT_EQ(3u, World().m_uMaxSteps);

    m_listener.m_calls.clear();
    World().OnUpdate(0.5f);
    EXPECT_EQ(0u, World().m_uStepped);
    EXPECT_EQ(0u, World().m_uStepCount) << "a paused world counts no step";
    EXPECT_TRUE(m_listener.m_calls.empty()) << "a paused world calls no listener";
}

TEST_F(KePhysicsWorldTest, BadFrameTimesRunNothing)
{
    const float frames[] = {-1.0f, NAN, INFINITY};
    for (float frame : frames)
    {
        SCOPED_TRACE(frame);
        m_listener.m_calls.clear();
        World().OnUpdate(frame);
        EXPECT_EQ(0u, m_listener.CountSteps());
        EXPECT_TRUE(std::isfinite(World().m_accumulator));
    }
}

TEST_F(KePhysicsWorldTest, BoxOnPlaneComesToRestAndSleepsAfterOneSecondOfStillness)
{
    m_scene.CreateGroundPlane();
    KePhysicsRigidBody* box = m_scene.CreateBox({0.5f, 0.5f, 0.5f}, {0.0f, 1.5f, 0.0f}, 1.0f);
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(0.25f, box->m_linearSleepThreshold);
    EXPECT_EQ(0.0225f, box->m_angularSleepThreshold);

    // Step until the box sleeps; it must have been still for more than 1 s
    // (60 steps) just before, and must have stopped on the plane.
    float stillFor = 0.0f;
    unsigned int steps = 0;
    for (; steps < 600 && !box->IsAsleep(); ++steps)
    {
        stillFor = box->m_stillTime;
        World().OnUpdate(1.0f / 60.0f);
    }
    ASSERT_TRUE(box->IsAsleep()) << "still asleep after " << steps << " steps";
    EXPECT_EQ(KE_PHYSICS_BODY_ASLEEP, box->m_sleepState);
    EXPECT_GT(stillFor + 1.0f / 60.0f, 1.0f);
    EXPECT_NEAR(0.5f, box->m_frame.r[3].y, 0.05f);
    EXPECT_NEAR(0.0f, box->m_frame.r[3].x, 0.1f);
    EXPECT_GT(box->m_frame.r[1].y, 0.999f) << "resting flat";
    EXPECT_EQ(0u, World().CountAwakeBodies());

    // Asleep, it stays put.
    const KeVector4 rest = box->m_frame.r[3];
    m_scene.Simulate(1.0f);
    EXPECT_EQ(rest, box->m_frame.r[3]);
}

TEST_F(KePhysicsWorldTest, ColumnsStandForAMinuteAtFivePasses)
{
    // Columns of unit boxes placed touching, at the default five solver
    // passes, on every kind of ground: the triangle ground under a column
    // centred on a mesh vertex touches eight triangles, mid-cell two. The
    // boxes of a column come to rest at different times: a sleeper must hold
    // the weight on it without being driven into the boxes under it, and
    // must not sleep while a box it touches still settles (pressed under a
    // sleeper, a lower box wandered until the column fell).
    // Placed touching, the boxes must hold each other from the first step:
    // no neighbours sink into each other by more than 1 cm, and no box of a
    // ten-box column wanders more than 1 cm off its axis. Fifteen boxes lean
    // a little more (1.5 cm here); their bound is the overlap's.
    struct Case
    {
        const char* name;
        int ground;   // 0 plane, 1 mesh, 2 static box
        float x, z;
        int boxes;
        float drift;   // m, largest allowed
    };
    const Case cases[] = {
        {"plane", 0, 0.0f, 0.0f, 10, 0.01f},
        {"mesh, on a vertex", 1, 0.0f, 0.0f, 10, 0.01f},
        {"mesh, mid-cell", 1, 1.0f, 1.0f, 10, 0.01f},
        {"static box", 2, 0.0f, 0.0f, 10, 0.01f},
        {"fifteen on a static box", 2, 0.0f, 0.0f, 15, 0.025f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_scene.Reset();
        ASSERT_EQ(5u, World().m_uSolverIterations);
        KePhysicsRigidBody* ground = c.ground == 0   ? m_scene.CreateGroundPlane()
                                     : c.ground == 1 ? m_scene.CreateGroundMesh(20.0f, 2.0f)
                                                     : m_scene.CreateStaticBox({10.0f, 0.5f, 10.0f}, {0.0f, -0.5f, 0.0f});
        ASSERT_NE(nullptr, ground);
        std::vector<KePhysicsRigidBody*> boxes;
        for (int i = 0; i < c.boxes; ++i)
            boxes.push_back(m_scene.CreateBox({0.5f, 0.5f, 0.5f}, {c.x, 0.5f + 1.0f * (float)i, c.z}, 1.0f));
        float worstDrift = 0.0f, worstOverlap = 0.0f;
        for (int step = 0; step < 60 * 60; ++step)
        {
            m_scene.Step(1);
            for (int i = 0; i < c.boxes; ++i)
            {
                const KeVector4& p = boxes[i]->m_frame.r[3];
                worstDrift = std::max(worstDrift, std::hypot(p.x - c.x, p.z - c.z));
                if (i > 0) worstOverlap = std::max(worstOverlap, 1.0f - (p.y - boxes[i - 1]->m_frame.r[3].y));
                ASSERT_GT(boxes[i]->m_frame.r[1].y, 0.99f) << "box " << i << " tipped at step " << step;
            }
        }
        EXPECT_LT(worstOverlap, 0.01f) << "m between neighbours";
        EXPECT_LT(worstDrift, c.drift) << "m off the column's axis";
        EXPECT_EQ(0u, World().CountAwakeBodies()) << "the column comes to rest and sleeps";
    }
}

TEST_F(KePhysicsWorldTest, AnAlwaysAwakeBoxStaysPutOnEveryGround)
{
    // A box that never sleeps must not creep: on the plane's two triangles,
    // on a mesh cell's corner and middle, and on a static box.
    struct Case
    {
        const char* name;
        int ground;   // 0 plane, 1 mesh, 2 static box
        float x, z;
    };
    const Case cases[] = {
        {"plane", 0, 0.3f, 0.2f},
        {"mesh, on a vertex", 1, 0.0f, 0.0f},
        {"mesh, mid-cell", 1, 1.0f, 1.0f},
        {"static box", 2, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_scene.Reset();
        KePhysicsRigidBody* ground = c.ground == 0   ? m_scene.CreateGroundPlane()
                                     : c.ground == 1 ? m_scene.CreateGroundMesh(20.0f, 2.0f)
                                                     : m_scene.CreateStaticBox({10.0f, 0.5f, 10.0f}, {0.0f, -0.5f, 0.0f});
        ASSERT_NE(nullptr, ground);
        KePhysicsRigidBody* box = m_scene.CreateBox({0.5f, 0.5f, 0.5f}, {c.x, 0.5f, c.z}, 1.0f);
        ASSERT_NE(nullptr, box);
        box->ChangeSleepState(KE_PHYSICS_BODY_ALWAYS_AWAKE);
        m_scene.Simulate(1.0f);
        const KeVector4 settled = box->m_frame.r[3];
        m_scene.Simulate(10.0f);
        EXPECT_FALSE(box->IsAsleep());
        EXPECT_LT((box->m_frame.r[3] - settled).Length3(), 1e-4f) << "m in 10 s";
    }
}

TEST_F(KePhysicsWorldTest, SleepingBodyWakesWhenSomethingLandsOnIt)
{
    m_scene.CreateGroundPlane();
    KePhysicsRigidBody* lower = m_scene.CreateBox({0.5f, 0.5f, 0.5f}, {0.0f, 0.5f, 0.0f}, 1.0f);
    m_scene.Simulate(2.0f);
    ASSERT_TRUE(lower->IsAsleep());

    RecordingSleepCallback callback;
    lower->m_pSleepCallback = &callback;
    KePhysicsRigidBody* upper = m_scene.CreateBox({0.5f, 0.5f, 0.5f}, {0.0f, 3.0f, 0.0f}, 1.0f);
    bool woke = false;
    for (int i = 0; i < 120 && !woke; ++i)
    {
        World().OnUpdate(1.0f / 60.0f);
        woke = !lower->IsAsleep();
    }
    EXPECT_TRUE(woke);
    EXPECT_EQ(KE_PHYSICS_BODY_AWAKE, lower->m_sleepState);
    ASSERT_EQ(1u, callback.m_states.size()) << "woken once, in the step the contact was made";
    EXPECT_EQ(KE_PHYSICS_BODY_AWAKE, callback.m_states[0]);
    lower->m_pSleepCallback = nullptr;
    m_scene.Simulate(3.0f);
    EXPECT_NEAR(1.5f, upper->m_frame.r[3].y, 0.1f);
}

TEST_F(KePhysicsWorldTest, ACarSizedBoxKnocksASleepingConeAsideAndKeepsItsSpeed)
{
    // A sleeper must take its share of a contact from the first step: a car
    // touching a sleeping 1 kg cone used to meet it as a wall and lose almost
    // all its speed. Creation order decides which object of the pair the
    // sleeper is, so both orders are run.
    struct Case
    {
        const char* name;
        bool sleeperFirst;
    };
    const Case cases[] = {{"sleeper is object A", true}, {"sleeper is object B", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KePhysicsTestScene scene;
        ASSERT_EQ(1u, scene.Create());
        scene.CreateGroundPlane();
        const KeVector4 coneHalf{0.25f, 0.25f, 0.25f};
        const KeVector4 conePos{0.0f, 0.25f, 0.0f};
        // The car flies clear of the ground so that only the cone can slow it.
        const KeVector4 carHalf{0.9f, 0.7f, 2.0f};
        const KeVector4 carPos{0.0f, 0.9f, -2.5f};
        KePhysicsRigidBody* cone = nullptr;
        KePhysicsRigidBody* car = nullptr;
        if (c.sleeperFirst) cone = scene.CreateBox(coneHalf, conePos, 1.0f);
        car = scene.CreateBox(carHalf, carPos, 1500.0f);
        if (!c.sleeperFirst) cone = scene.CreateBox(coneHalf, conePos, 1.0f);
        car->m_gravityEnabled = 0;
        car->ChangeSleepState(KE_PHYSICS_BODY_ALWAYS_AWAKE);
        // Placed scenery starts asleep.
        cone->ChangeSleepState(KE_PHYSICS_BODY_ASLEEP);
        car->SetLinearVelocity({0.0f, 0.0f, 20.0f});

        // 0.3 s: the car's front reaches the cone after 0.025 s.
        for (int i = 0; i < 18; ++i) scene.GetWorld().OnUpdate(1.0f / 60.0f);

        EXPECT_FALSE(cone->IsAsleep());
        EXPECT_GT(cone->m_frame.r[3].z, 2.0f) << "the cone is pushed ahead of the car";
        EXPECT_GT(cone->m_velocity.m_linear.z, 15.0f);
        EXPECT_GT(car->m_velocity.m_linear.z, 19.9f) << "1500 kg loses a few cm/s to 1 kg";
        EXPECT_GT(car->m_frame.r[3].z, carPos.z + 0.3f * 19.9f - 0.05f);
    }
}

TEST_F(KePhysicsWorldTest, ABoxUnderOneThatNeverSleepsHoldsItsWeight)
{
    // A sleeper takes its share of every contact but loses its own support
    // on static ground: asleep under a box that never sleeps, it would be
    // driven down by that box's weight and strike the stack when it woke.
    // Placed asleep, the new contact wakes it, and it stays awake while the
    // box on it does.
    m_scene.CreateGroundPlane();
    KePhysicsRigidBody* lower = m_scene.CreateBox({0.5f, 0.5f, 0.5f}, {0.0f, 0.5f, 0.0f}, 1.0f);
    KePhysicsRigidBody* upper = m_scene.CreateBox({0.5f, 0.5f, 0.5f}, {0.0f, 1.5f, 0.0f}, 1.0f);
    upper->ChangeSleepState(KE_PHYSICS_BODY_ALWAYS_AWAKE);
    lower->ChangeSleepState(KE_PHYSICS_BODY_ASLEEP);

    float lowest = 10.0f, highest = 0.0f;
    int asleepSteps = 0;
    for (int step = 0; step < 5 * 60; ++step)
    {
        m_scene.Step(1);
        asleepSteps += lower->IsAsleep() ? 1 : 0;
        lowest = std::min(lowest, upper->m_frame.r[3].y);
        highest = std::max(highest, upper->m_frame.r[3].y);
    }
    EXPECT_EQ(0, asleepSteps);
    EXPECT_GT(lowest, 1.49f) << "the stack sinks";
    EXPECT_LT(highest, 1.51f) << "the stack jumps";
    EXPECT_NEAR(0.5f, lower->m_frame.r[3].y, 0.01f);
}

TEST_F(KePhysicsWorldTest, ContactsKeepWorkingWhateverThePairPeriod)
{
    const unsigned int periods[] = {0, 1, 2};
    for (unsigned int period : periods)
    {
        SCOPED_TRACE(period);
        m_scene.Reset();
        World().m_uPairPeriod = period;
        World().m_uPairCountdown = 0;
        m_scene.CreateGroundPlane();
        KePhysicsRigidBody* box = m_scene.CreateBox({0.5f, 0.5f, 0.5f}, {0.0f, 1.0f, 0.0f}, 1.0f);
        m_scene.Simulate(2.0f);
        EXPECT_NEAR(0.5f, box->m_frame.r[3].y, 0.05f);
        EXPECT_LE(World().m_uPairCountdown, period);
    }
}

TEST_F(KePhysicsWorldTest, DestroyingABodyStillInTheWorldRemovesIt)
{
    m_scene.CreateGroundPlane();
    KePhysicsRigidBody* body = new KePhysicsRigidBody();
    body->SetShape(KeCollisionShapeBox::Create({0.5f, 0.5f, 0.5f}));
    body->SetWorldTransform(KeMatrix4::Translation({0.0f, 0.5f, 0.0f, 1.0f}));
    World().AddDynamicBody(body);
    m_scene.Simulate(0.1f);
    delete body;
    EXPECT_EQ(0u, World().GetDynamicBodies().GetCount());
    m_scene.Simulate(0.1f);
}

TEST(KePhysicsWorldDeterminismTest, SamePileGivesBitIdenticalPosesRunToRun)
{
    // Runs the pile twice from scratch; every pose must match to the bit, so
    // nothing in a step may depend on addresses, hashing order or timing.
    std::vector<KeMatrix4> runs[2];
    for (std::vector<KeMatrix4>& poses : runs)
    {
        KePhysicsTestScene scene;
        ASSERT_EQ(1u, scene.Create());
        ASSERT_NE(nullptr, scene.CreateGroundMesh(20.0f, 2.0f));
        // Columns 0.9 m apart for 1 m boxes: they land on and knock into one another.
        for (int i = 0; i < 36; ++i)
            scene.CreateBox({0.5f, 0.5f, 0.5f},
                            {0.9f * (float)(i % 3) + 0.05f * (float)(i / 9), 1.0f + 1.2f * (float)(i / 9),
                             0.9f * (float)((i / 3) % 3), 1.0f},
                            1.0f);
        scene.Simulate(1.5f);
        for (unsigned int i = 0; i < scene.GetBodyCount(); ++i) poses.push_back(scene.GetBody(i)->m_frame);
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(0, std::memcmp(&runs[0][i], &runs[1][i], sizeof(KeMatrix4)));
    }
}

TEST(KePhysicsWorldDeterminismTest, KnockingBoxesEndAtThePinnedPoses)
{
    // Work that makes the engine faster must reach the very same results: the
    // poses after two seconds of boxes landing flat, or tilted onto edges and
    // corners, and knocking into one another are pinned to the bit (FNV-1a
    // over every body's frame). Any change to contacts, their order or the
    // solver's arithmetic moves these; a change meant to move results pins
    // the new digests.
    struct Case
    {
        const char* name;
        float tilt;   // rad, every other box about a slanted axis
        uint32_t digest;
    };
    const Case cases[] = {
        {"flat", 0.0f, 0x323B690Du},
        {"tilted", 0.45f, 0x8096E404u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KePhysicsTestScene scene;
        ASSERT_EQ(1u, scene.Create());
        ASSERT_NE(nullptr, scene.CreateGroundMesh(20.0f, 2.0f));
        const KeVector4 axis = KeVector4(0.6f, 0.0f, 0.8f, 0.0f);
        for (int i = 0; i < 36; ++i)
        {
            const KeVector4 position(0.9f * (float)(i % 3) + 0.05f * (float)(i / 9), 1.0f + 1.2f * (float)(i / 9),
                                     0.9f * (float)((i / 3) % 3), 1.0f);
            KePhysicsRigidBody* box = scene.CreateBox({0.5f, 0.5f, 0.5f}, position, 1.0f);
            ASSERT_NE(nullptr, box);
            if (i % 2 && c.tilt != 0.0f)
            {
                KeMatrix4 frame = KeMatrix4::RotationAxisAngle(axis, c.tilt);
                frame.r[3] = position;
                box->SetWorldTransform(frame);
            }
        }
        scene.Simulate(2.0f);
        uint32_t digest = 2166136261u;
        for (unsigned int i = 0; i < scene.GetBodyCount(); ++i)
        {
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&scene.GetBody(i)->m_frame);
            for (size_t b = 0; b < sizeof(KeMatrix4); ++b) digest = (digest ^ bytes[b]) * 16777619u;
        }
        EXPECT_EQ(c.digest, digest) << "0x" << std::hex << digest;
    }
}

TEST_F(KePhysicsWorldTest, StaticBodiesAreNeverIntegratedAndAddsAreIgnoredTwice)
{
    KePhysicsRigidBody* floor = m_scene.CreateStaticBox({5.0f, 0.5f, 5.0f}, {0.0f, -0.5f, 0.0f});
    ASSERT_NE(nullptr, floor);
    EXPECT_TRUE(floor->IsStatic());
    World().AddDynamicBody(floor);
    World().AddDynamicBody(nullptr);
    EXPECT_TRUE(floor->IsStatic()) << "a body already in a world is ignored";
    EXPECT_EQ(0u, World().GetDynamicBodies().GetCount());
    m_scene.Simulate(0.5f);
    EXPECT_EQ(-0.5f, floor->m_frame.r[3].y);
}

namespace
{
// Removes and destroys a body and the joint that holds it from inside a
// collision callback, in the owner's order (joint first), as a race mode does
// when a car picks up a star.
class RemovingCollisionListener : public KeCollisionListener
{
public:
    void OnPreSolveSetup(KeCollisionResult& result, const KePhysicsTimeStep&) override
    {
        Remove(m_onPreSolve, result);
    }
    void OnPostSolve(KeCollisionResult& result, const KePhysicsTimeStep&) override { Remove(m_onPostSolve, result); }
    void OnAddPoint(KeCollisionPoint* point) override
    {
        if (m_onAddPoint && (point->m_pObjectA == m_pVictim || point->m_pObjectB == m_pVictim)) Remove();
    }
    // Only from the result the victim is part of, so the rest of that very
    // result's handling must cope with it.
    void Remove(bool when, const KeCollisionResult& result)
    {
        if (!when || !m_pVictim) return;
        if (result.GetObjectA() != m_pVictim && result.GetObjectB() != m_pVictim) return;
        Remove();
    }
    void Remove()
    {
        if (!m_pVictim) return;
        m_pWorld->RemoveConstraint(m_pJoint);
        delete m_pJoint;   // ASan reports any later touch
        m_pJoint = nullptr;
        m_pWorld->RemoveBody(m_pVictim);
        delete m_pVictim;
        m_pVictim = nullptr;
        ++m_removed;
    }
    KePhysicsWorld* m_pWorld = nullptr;
    KePhysicsRigidBody* m_pVictim = nullptr;
    KeConstraintBallSocket* m_pJoint = nullptr;
    bool m_onPreSolve = false;
    bool m_onPostSolve = false;
    bool m_onAddPoint = false;
    int m_removed = 0;
};

// Removes a body from inside the sleep callback of another body.
class RemovingSleepCallback : public KePhysicsBodySleepCallback
{
public:
    void OnSleepStateChanged(eKePhysicsBodySleepState, void*) override
    {
        if (!m_pVictim) return;
        m_pWorld->RemoveBody(m_pVictim);
        delete m_pVictim;
        m_pVictim = nullptr;
    }
    KePhysicsWorld* m_pWorld = nullptr;
    KePhysicsRigidBody* m_pVictim = nullptr;
};
}

TEST_F(KePhysicsWorldTest, BodyRemovedInsideACallbackIsNotTouchedAgainThatStep)
{
    // Every collision callback, and both orders of the pair (the victim added first is
    // object A of the result, added second object B).
    struct Case
    {
        const char* name;
        bool preSolve;
        bool postSolve;
        bool addPoint;
        bool victimFirst;
    };
    const Case cases[] = {{"pre-solve, victim B", true, false, false, false},
                          {"pre-solve, victim A", true, false, false, true},
                          {"post-solve, victim B", false, true, false, false},
                          {"post-solve, victim A", false, true, false, true},
                          {"add-point, victim B", false, false, true, false},
                          {"add-point, victim A", false, false, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_scene.Reset();
        m_scene.CreateGroundPlane();
        // Two boxes resting on each other, joined: the lower one's listener
        // removes and deletes the upper one and the joint.
        KePhysicsRigidBody* upper = new KePhysicsRigidBody();
        upper->SetShape(KeCollisionShapeBox::Create({0.5f, 0.5f, 0.5f}));
        upper->SetWorldTransform(KeMatrix4::Translation({0.0f, 1.49f, 0.0f, 1.0f}));
        if (c.victimFirst) World().AddDynamicBody(upper);
        KePhysicsRigidBody* lower = m_scene.CreateBox({0.5f, 0.5f, 0.5f}, {0.0f, 0.5f, 0.0f}, 1.0f);
        if (!c.victimFirst) World().AddDynamicBody(upper);
        KeConstraintBallSocket* joint = new KeConstraintBallSocket();
        joint->SetBodies(lower, upper);
        joint->SetPivots({0.0f, 0.5f, 0.0f}, {0.0f, -0.5f, 0.0f});
        joint->m_enabled = 1;
        World().AddConstraint(joint);

        RemovingCollisionListener listener;
        listener.m_pWorld = &World();
        listener.m_pVictim = upper;
        listener.m_pJoint = joint;
        listener.m_onPreSolve = c.preSolve;
        listener.m_onPostSolve = c.postSolve;
        listener.m_onAddPoint = c.addPoint;
        lower->SetCollisionListener(&listener);
        for (int i = 0; i < 10 && listener.m_removed == 0; ++i) World().OnUpdate(1.0f / 60.0f);
        EXPECT_EQ(1, listener.m_removed);
        EXPECT_EQ(1u, World().GetDynamicBodies().GetCount());
        EXPECT_EQ(0u, World().GetConstraints().GetCount());
        EXPECT_EQ(0u, lower->m_joints.GetCount());
        m_scene.Simulate(0.5f);
        lower->SetCollisionListener(nullptr);
        EXPECT_NEAR(0.5f, lower->m_frame.r[3].y, 0.05f);
    }
}

TEST_F(KePhysicsWorldTest, BodyRemovedInsideASleepCallbackIsNotTouchedAgainThatStep)
{
    m_scene.CreateGroundPlane();
    KePhysicsRigidBody* sleeper = m_scene.CreateBox({0.5f, 0.5f, 0.5f}, {0.0f, 0.5f, 0.0f}, 1.0f);
    KePhysicsRigidBody* victim = new KePhysicsRigidBody();
    victim->SetShape(KeCollisionShapeBox::Create({0.5f, 0.5f, 0.5f}));
    victim->SetWorldTransform(KeMatrix4::Translation({5.0f, 0.5f, 0.0f, 1.0f}));
    victim->m_sleepState = KE_PHYSICS_BODY_ALWAYS_AWAKE;
    World().AddDynamicBody(victim);
    RemovingSleepCallback callback;
    callback.m_pWorld = &World();
    callback.m_pVictim = victim;
    sleeper->m_pSleepCallback = &callback;
    m_scene.Simulate(2.0f);
    EXPECT_TRUE(sleeper->IsAsleep());
    EXPECT_EQ(nullptr, callback.m_pVictim);
    EXPECT_EQ(1u, World().GetDynamicBodies().GetCount());
}

TEST_F(KePhysicsWorldTest, NonFiniteStateIsCaughtBeforeItReachesOtherBodies)
{
    struct Case
    {
        const char* name;
        void (*spoil)(KePhysicsRigidBody*);
        bool frozen;
    };
    const Case cases[] = {
        {"velocity", [](KePhysicsRigidBody* b) { b->m_velocity.m_linear = KeVector4(NAN, 0.0f, 0.0f); }, false},
        {"angular velocity", [](KePhysicsRigidBody* b) { b->SetAngularVelocity({0.0f, INFINITY, 0.0f}); }, false},
        {"force", [](KePhysicsRigidBody* b) { b->AddWorldForce({0.0f, NAN, 0.0f}); }, false},
        {"mass", [](KePhysicsRigidBody* b) { b->SetMass(NAN); }, true},
        {"pose", [](KePhysicsRigidBody* b) { b->m_frame.r[3].x = NAN; b->m_committedFrame.r[3].x = NAN; }, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_scene.Reset();
        m_scene.CreateGroundPlane();
        KePhysicsRigidBody* lower = m_scene.CreateBox({0.5f, 0.5f, 0.5f}, {0.0f, 0.5f, 0.0f}, 1.0f);
        KePhysicsRigidBody* upper = m_scene.CreateBox({0.5f, 0.5f, 0.5f}, {0.0f, 1.5f, 0.0f}, 1.0f);
        m_scene.Simulate(0.25f);
        const unsigned int before = World().m_uNonFiniteBodiesTotal;
        c.spoil(upper);
        m_scene.Simulate(0.5f);
        EXPECT_GT(World().m_uNonFiniteBodiesTotal, before);
        EXPECT_TRUE(lower->HasFiniteState());
        EXPECT_NEAR(0.5f, lower->m_frame.r[3].y, 0.05f);
        EXPECT_TRUE(KePhysicsBody::HasFiniteFrame(upper->m_frame));
        if (c.frozen)
        {
            EXPECT_EQ(KE_PHYSICS_BODY_FROZEN, upper->m_sleepState);
            EXPECT_FALSE(upper->IsEnabled());
        }
        else
        {
            EXPECT_TRUE(upper->HasFiniteState());
            EXPECT_NEAR(1.5f, upper->m_frame.r[3].y, 0.1f);
        }
    }
}

TEST_F(KePhysicsWorldTest, NonFiniteSleeperIsCaughtBeforeItsRowsAreSolved)
{
    // A sleeping body is not stepped, but its contacts and joints still put
    // its velocity into the rows of the awake bodies it touches.
    const bool joined[] = {false, true};
    for (bool join : joined)
    {
        SCOPED_TRACE(join ? "joint" : "contact");
        m_scene.Reset();
        m_scene.CreateGroundPlane();
        KePhysicsRigidBody* sleeper = m_scene.CreateBox({0.5f, 0.5f, 0.5f}, {0.0f, 0.5f, 0.0f}, 1.0f);
        m_scene.Simulate(2.0f);
        ASSERT_TRUE(sleeper->IsAsleep());
        sleeper->m_velocity.m_angular.x = NAN;   // written directly: no wake rule runs
        KePhysicsRigidBody* other = m_scene.CreateBox({0.5f, 0.5f, 0.5f}, {join ? 3.0f : 0.0f, 2.0f, 0.0f}, 1.0f);
        KeConstraintBallSocket joint;
        if (join)
        {
            joint.SetBodies(sleeper, other);
            joint.SetPivots({1.5f, 0.0f, 0.0f}, {-1.5f, 0.0f, 0.0f});
            joint.m_enabled = 1;
            World().AddConstraint(&joint);
        }
        m_scene.Simulate(1.0f);
        EXPECT_TRUE(other->HasFiniteState());
        EXPECT_TRUE(sleeper->HasFiniteState());
        EXPECT_GT(World().m_uNonFiniteBodiesTotal, 0u);
        World().RemoveConstraint(&joint);
        joint.SetBodies(nullptr, nullptr);
    }
}

TEST_F(KePhysicsWorldTest, NonFiniteTransformIsIgnored)
{
    KePhysicsRigidBody* box = m_scene.CreateBox({0.5f, 0.5f, 0.5f}, {1.0f, 2.0f, 3.0f}, 1.0f);
    KeMatrix4 bad = KeMatrix4::Translation({NAN, 0.0f, 0.0f, 1.0f});
    box->SetWorldTransform(bad);
    EXPECT_EQ(KeVector4(1.0f, 2.0f, 3.0f, 1.0f), box->m_frame.r[3]);
    EXPECT_EQ(1u, World().m_uNonFiniteBodiesTotal);
}

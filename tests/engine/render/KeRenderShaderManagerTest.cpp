#include "engine/render/KeRenderShaderManager.h"

#include "engine/render/KeRenderManager.h"
#include "tests/engine/render/KeRenderShaderTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace
{
// A scripted clock: every reading is step seconds after the previous one, so
// every compile appears to take exactly step seconds.
double g_now = 0.0;
double g_step = 0.0;

double ScriptedClock()
{
    g_now += g_step;
    return g_now;
}

const char* const k_definitions[] = {"shadermaskzbias.def.shader", "shaderposcol.def.shader",
                                     "shaderposcol2d.def.shader",  "shaderposcoluv.def.shader",
                                     "shaderposcoluv2d.def.shader", "shaderzprepass.def.shader"};

// Unthreaded: the test thread holds the GL context and stands in for the render
// thread. The engine's shaders come from the pack kepack built from data/shaders.
class KeRenderShaderManagerTest : public ::testing::Test
{
protected:
    explicit KeRenderShaderManagerTest(uint32_t threaded = 0)
        : m_scope(threaded), m_database(1), m_manager(m_scope.manager().GetShaderManager())
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_scope.ok());
        ASSERT_EQ(1u, m_database.Load(KeRenderShaderTest::ReadBuiltPack("shaders"))) << m_database.LastError();
        m_scope.manager().Synchronise();
        g_step = 0.0;
        m_manager.SetClock(&ScriptedClock);
        for (const char* name : k_definitions)
        {
            m_defs.push_back(m_database.Find<KeRenderShaderDef>(name));
            ASSERT_NE(nullptr, m_defs.back()) << name;
        }
    }
    void TearDown() override
    {
        m_database.UnloadAll();
        // A render thread of its own runs the unload's tasks a hand-shake
        // later; the database they read is freed with the fixture.
        m_scope.manager().Flush();
        m_manager.SetClock(nullptr);
    }

    KeRenderContext& Context() { return m_scope.manager().GetContext(); }
    uint32_t CompiledCount() const
    {
        uint32_t count = 0;
        for (KeRenderShaderDef* def : m_defs)
            count += def->GetPlatform().GetCompileAttempted();
        return count;
    }

    KeRenderTestManagerScope m_scope;
    KeRenderShaderTestDatabase m_database;
    KeRenderShaderManager& m_manager; // the render manager's own
    std::vector<KeRenderShaderDef*> m_defs;
};

// The same with a render thread of its own, which holds the GL context.
class KeRenderShaderManagerThreadedTest : public KeRenderShaderManagerTest
{
protected:
    KeRenderShaderManagerThreadedTest() : KeRenderShaderManagerTest(1) {}
};
} // namespace

TEST_F(KeRenderShaderManagerTest, EachFrameCompilesWithinTheBudgetButAtLeastOne)
{
    struct Case
    {
        double secondsPerCompile;
        uint32_t compiledPerFrame;
    } cases[] = {{0.0, 6}, {0.004, 5}, {0.010, 2}, {0.016, 2}, {0.017, 1}, {0.5, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.secondsPerCompile);
        for (KeRenderShaderDef* def : m_defs)
        {
            def->GetPlatform().FreeShader(Context());
            m_manager.AddCompile(KeCoreRefPtr<KeRenderShaderDef>(def));
        }
        g_step = c.secondsPerCompile;
        m_manager.RenderThreadUpdate(Context());
        EXPECT_EQ(c.compiledPerFrame, CompiledCount());
        EXPECT_EQ(6u - c.compiledPerFrame, m_manager.GetPendingCount());
        while (m_manager.GetHasPendingCompiles())
            m_manager.RenderThreadUpdate(Context());
        EXPECT_EQ(6u, CompiledCount());
        for (KeRenderShaderDef* def : m_defs)
            EXPECT_NE(0u, def->GetPlatform().GetProgram());
    }
}

TEST_F(KeRenderShaderManagerTest, StackIsServedLastInFirstOutAndDuplicatesCostNothing)
{
    g_step = 1.0;
    KeRenderShader* shader = m_database.Find<KeRenderShader>("shaderposcol.shader");
    ASSERT_NE(nullptr, shader);
    m_manager.AddCompile(KeCoreRefPtr<KeRenderShaderDef>(m_defs[0]));
    m_manager.AddCompile(KeCoreRefPtr<KeRenderShader>(shader));
    m_manager.AddCompile(KeCoreRefPtr<KeRenderShader>(shader));
    m_manager.AddCompile(KeCoreRefPtr<KeRenderShader>(nullptr));
    m_manager.AddCompile(KeCoreRefPtr<KeRenderShaderDef>(nullptr));
    EXPECT_EQ(3u, m_manager.GetPendingCount());

    const uint64_t compiles = KeRenderShader_Platform::GetCompileCount();
    m_manager.RenderThreadUpdate(Context());
    EXPECT_EQ(1u, shader->GetDef()->GetPlatform().GetCompileAttempted());
    EXPECT_EQ(0u, m_defs[0]->GetPlatform().GetCompileAttempted());
    // The second entry of the same definition finds it built: nothing is compiled.
    m_manager.RenderThreadUpdate(Context());
    EXPECT_EQ(compiles + 1, KeRenderShader_Platform::GetCompileCount());
    EXPECT_EQ(0u, m_defs[0]->GetPlatform().GetCompileAttempted());
    m_manager.RenderThreadUpdate(Context());
    EXPECT_EQ(1u, m_defs[0]->GetPlatform().GetCompileAttempted());
    EXPECT_EQ(compiles + 2, KeRenderShader_Platform::GetCompileCount());
    EXPECT_EQ(0u, m_manager.GetHasPendingCompiles());
}

// Every entry of it: a definition queued twice and unregistered with one
// entry left would be compiled from freed pack bytes.
TEST_F(KeRenderShaderManagerTest, UnregisteringADefinitionTakesItOffTheQueue)
{
    m_manager.AddCompile(KeCoreRefPtr<KeRenderShaderDef>(m_defs[2]));
    m_manager.AddCompile(KeCoreRefPtr<KeRenderShaderDef>(m_defs[4]));
    m_manager.AddCompile(KeCoreRefPtr<KeRenderShaderDef>(m_defs[2]));
    m_manager.RemoveCompile(KeCoreRefPtr<KeRenderShaderDef>(m_defs[5])); // not queued: nothing
    EXPECT_EQ(3u, m_manager.GetPendingCount());
    m_manager.RemoveCompile(KeCoreRefPtr<KeRenderShaderDef>(m_defs[4]));
    EXPECT_EQ(2u, m_manager.GetPendingCount());
    m_manager.AddCompile(KeCoreRefPtr<KeRenderShaderDef>(m_defs[4]));
    m_defs[2]->RenderThreadEnsureCompiled(Context());
    ASSERT_NE(0u, m_defs[2]->GetPlatform().GetProgram());

    m_database.UnloadAll();
    m_scope.manager().Synchronise();
    EXPECT_EQ(0u, m_manager.GetPendingCount());
    EXPECT_EQ(0u, m_defs[2]->GetPlatform().GetProgram());
    EXPECT_EQ(nullptr, m_database.Find<KeRenderShaderDef>(k_definitions[2]));
}

TEST_F(KeRenderShaderManagerTest, TheHandshakeCompilesOneFrameBudgetAtATime)
{
    // Each compile appears to take a whole frame's budget: one per hand-shake.
    g_step = 0.02;
    for (uint32_t i : {1u, 3u, 5u})
        m_manager.AddCompile(KeCoreRefPtr<KeRenderShaderDef>(m_defs[i]));
    for (uint32_t frame = 1; frame <= 3; ++frame)
    {
        SCOPED_TRACE(frame);
        m_scope.manager().Synchronise();
        EXPECT_EQ(frame, CompiledCount());
        EXPECT_EQ(3u - frame, m_manager.GetPendingCount());
    }
    EXPECT_EQ(1u, m_defs[1]->GetPlatform().GetCompileAttempted());
    EXPECT_NE(0u, m_defs[5]->GetPlatform().GetProgram());
}

TEST_F(KeRenderShaderManagerTest, OnlyOneManagerIsOpen)
{
    EXPECT_EQ(&m_manager, g_pKeRenderShaderManager);
    KeRenderShaderManager second;
    EXPECT_EQ(0u, second.Open());
    second.Close();
    EXPECT_EQ(&m_manager, g_pKeRenderShaderManager);
}

TEST_F(KeRenderShaderManagerTest, IdleStepTakesOneEntryAtATimeAndLeavesTheBudgetClockAlone)
{
    g_step = 1.0;
    m_manager.AddCompile(KeCoreRefPtr<KeRenderShaderDef>(m_defs[1]));
    m_manager.AddCompile(KeCoreRefPtr<KeRenderShaderDef>(m_defs[3]));
    m_manager.AddCompile(KeCoreRefPtr<KeRenderShaderDef>(m_defs[3]));
    const double clock = g_now;
    const uint64_t compiles = KeRenderShader_Platform::GetCompileCount();
    // Top of the stack first; the duplicate finds its program built.
    struct Step
    {
        uint32_t taken;
        uint32_t pending;
        uint64_t compiled;
    } steps[] = {{1, 2, 1}, {1, 1, 1}, {1, 0, 2}, {0, 0, 2}};
    for (uint32_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].taken, m_manager.RenderThreadCompileIdle(Context()));
        EXPECT_EQ(steps[i].pending, m_manager.GetPendingCount());
        EXPECT_EQ(compiles + steps[i].compiled, KeRenderShader_Platform::GetCompileCount());
    }
    EXPECT_EQ(clock, g_now) << "an idle compile is no part of any frame's budget";
    EXPECT_NE(0u, m_defs[1]->GetPlatform().GetProgram());
    EXPECT_NE(0u, m_defs[3]->GetPlatform().GetProgram());
}

TEST_F(KeRenderShaderManagerTest, IdleStepWithoutAContextLeavesTheQueue)
{
    m_manager.AddCompile(KeCoreRefPtr<KeRenderShaderDef>(m_defs[2]));
    KeRenderContext noDevice;
    EXPECT_EQ(0u, m_manager.RenderThreadCompileIdle(noDevice));
    EXPECT_EQ(1u, m_manager.GetPendingCount());
    EXPECT_EQ(0u, m_defs[2]->GetPlatform().GetCompileAttempted());
}

TEST_F(KeRenderShaderManagerThreadedTest, ARenderThreadWaitingForTheHandshakeEmptiesTheQueue)
{
    // After the flush the render thread has run every task and waits for the
    // game thread's next hand-shake, which this test never comes to.
    m_scope.manager().Flush();
    for (uint32_t i : {1u, 3u, 5u})
        m_manager.AddCompile(KeCoreRefPtr<KeRenderShaderDef>(m_defs[i]));
    // A bound against a queue that is never served, not a measure of speed.
    for (uint32_t wait = 0; wait < 600000 && m_manager.GetHasPendingCompiles(); ++wait)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    ASSERT_EQ(0u, m_manager.GetPendingCount());
    EXPECT_EQ(3u, CompiledCount());
    for (uint32_t i : {1u, 3u, 5u})
        EXPECT_NE(0u, m_defs[i]->GetPlatform().GetProgram()) << k_definitions[i];
}

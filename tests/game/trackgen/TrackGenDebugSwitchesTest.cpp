/*
 * Checks that the track generator's debug switches appear in the exposed-variable registry under
 * fixed paths with fixed defaults, can be removed and registered again, and carry edits into the
 * generator. The registry holds pointers to the live values, and Capture takes a snapshot of those
 * values. The fixture resets the live values around each test and registers the switches again
 * afterwards, so neither a removal nor an edit reaches the next test.
 */
#include "game/trackgen/TrackGenDebugSwitches.h"

#include "engine/app/KeExposedVarsManager.h"

#include <gtest/gtest.h>

namespace
{
// One boolean switch: its full registry path and the default it must have.
struct BoolSwitchCase
{
    const char* path;
    bool value;
};

// The paths and defaults a developer's saved tuning refers to.
const BoolSwitchCase k_boolSwitches[] = {
    {"Game/TrackGen/Debug/Create support mesh renderables", false},
    {"Game/TrackGen/Debug/Create world mesh renderable", true},
    {"Game/TrackGen/Debug/Render support mesh renderables", false},
    {"Game/TrackGen/Debug/Render world mesh renderable", false},
    {"Game/TrackGen/Debug/Render EdgeLists ends", false},
    {"Game/TrackGen/Debug/Render Vertex Locator", false},
    {"Game/TrackGen/Debug/Render Support ID", false},
    {"Game/TrackGen/Debug/Render Track", false},
    {"Game/TrackGen/Debug/Render Spline", false},
    {"Game/TrackGen/Debug/Render Support Bounds", false},
    {"Game/TrackGen/Debug/Render Control Points", false},
    {"Game/TrackGen/Debug/Render Support Meshes", false},
    {"Game/TrackGen/Debug/Render Interpolated Points", false},
    {"Game/TrackGen/Debug/Render Height Map", false},
    {"Game/TrackGen/Debug/Render Normals", false},
    {"Game/TrackGen/Debug/Render Spline Curvature", false},
};
// These two are kept out of the table because they are a vector and a signed integer, not
// booleans. The removal test adds them to its count separately.
const char* const k_vectorPath = "Game/TrackGen/Debug/Render Vertex Position";
const char* const k_signedPath = "Game/TrackGen/Debug/Render Support Locator";

class TrackGenDebugSwitchesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pManager = KeExposedVarsManager::GetInstance();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the
        // manager without checking it.
        ASSERT_NE(m_pManager, nullptr);
        TrackGenDebugSwitches::ResetLive();
    }
    void TearDown() override
    {
        // The argument says whether to remove: 1 takes the switches away, 0 registers them.
        // Registering here repairs the registry even when a test stopped halfway, and does no harm
        // when the switches are still present.
        TrackGenDebugSwitches::ExposeLive(0);
        TrackGenDebugSwitches::ResetLive();
    }

    KeExposedVarsManager* m_pManager = nullptr;
};
}

TEST_F(TrackGenDebugSwitchesTest, EverySwitchIsRegisteredAtStartUpWithItsDefault)
{
    for (const BoolSwitchCase& entry : k_boolSwitches)
    {
        SCOPED_TRACE(entry.path);
        KeExposedVarsVariable* pVar = m_pManager->FindVariable(entry.path);
        // Fatal, since the lines below dereference the variable.
        ASSERT_NE(pVar, nullptr);
        EXPECT_EQ(pVar->m_type, KeExposedVarsVariable::k_BOOL);
        ASSERT_NE(pVar->m_pValue, nullptr);
        // The value pointer is untyped, so the cast has to match the type compared above.
        EXPECT_EQ(*static_cast<const bool*>(pVar->m_pValue), entry.value);
    }

    KeExposedVarsVariable* pVector = m_pManager->FindVariable(k_vectorPath);
    ASSERT_NE(pVector, nullptr);
    EXPECT_EQ(pVector->m_type, KeExposedVarsVariable::k_VECTOR3);
    // Only x, y and z are checked; the vector's w component is left open.
    const KeVector4& position = *static_cast<const KeVector4*>(pVector->m_pValue);
    EXPECT_EQ(position.x, 0.0f);
    EXPECT_EQ(position.y, 0.0f);
    EXPECT_EQ(position.z, 0.0f);

    KeExposedVarsVariable* pSigned = m_pManager->FindVariable(k_signedPath);
    ASSERT_NE(pSigned, nullptr);
    EXPECT_EQ(pSigned->m_type, KeExposedVarsVariable::k_S32);
    // The default of -1 is also the lower end of the range checked below.
    EXPECT_EQ(*static_cast<const int*>(pSigned->m_pValue), -1);

    // The registry drops ranges, so the ones handed to it are pinned here.
    EXPECT_EQ(TrackGenDebugSwitches::k_fVertexPositionMin, -10000.0f);
    EXPECT_EQ(TrackGenDebugSwitches::k_fVertexPositionMax, 10000.0f);
    EXPECT_EQ(TrackGenDebugSwitches::k_fVertexPositionStep, 0.01f);
    EXPECT_EQ(TrackGenDebugSwitches::k_iSupportLocatorMin, -1);
    EXPECT_EQ(TrackGenDebugSwitches::k_iSupportLocatorMax, 1000);
    EXPECT_EQ(TrackGenDebugSwitches::k_iSupportLocatorStep, 1);
}

TEST_F(TrackGenDebugSwitchesTest, RemovalTakesEveryPathAwayAndRegisteringTwiceAddsNothing)
{
    // Other code may have variables in the same registry, so the test compares counts from before
    // and after and expects no fixed total.
    const unsigned int startCount = m_pManager->GetVariableCount();
    TrackGenDebugSwitches::ExposeLive(1);
    for (const BoolSwitchCase& entry : k_boolSwitches)
    {
        SCOPED_TRACE(entry.path);
        EXPECT_EQ(m_pManager->FindVariable(entry.path), nullptr);
    }
    EXPECT_EQ(m_pManager->FindVariable(k_vectorPath), nullptr);
    EXPECT_EQ(m_pManager->FindVariable(k_signedPath), nullptr);
    // 16 table entries plus the vector and the signed switch make 18.
    const unsigned int switchCount = sizeof(k_boolSwitches) / sizeof(k_boolSwitches[0]) + 2;
    // Written as a sum, so the unsigned counts cannot wrap below zero.
    EXPECT_EQ(m_pManager->GetVariableCount() + switchCount, startCount);

    TrackGenDebugSwitches::ExposeLive(0);
    // The second call meets paths that are already registered, and the total must still equal the
    // starting count.
    TrackGenDebugSwitches::ExposeLive(0);
    EXPECT_EQ(m_pManager->GetVariableCount(), startCount);
}

TEST_F(TrackGenDebugSwitchesTest, AChangeThroughTheRegistryReachesTheNextCapture)
{
    KeExposedVarsVariable* pCreateSupport =
        m_pManager->FindVariable("Game/TrackGen/Debug/Create support mesh renderables");
    KeExposedVarsVariable* pCreateWorld = m_pManager->FindVariable("Game/TrackGen/Debug/Create world mesh renderable");
    // Both pointers are written through below, so a missing variable has to end the test here.
    ASSERT_NE(pCreateSupport, nullptr);
    ASSERT_NE(pCreateWorld, nullptr);

    // Taken before the writes and compared after them, which shows that a capture is a copy and
    // does not follow the live values.
    const TrackGenDebugSwitches before = TrackGenDebugSwitches::Capture();
    *static_cast<bool*>(pCreateSupport->m_pValue) = true;
    *static_cast<bool*>(pCreateWorld->m_pValue) = false;
    const TrackGenDebugSwitches after = TrackGenDebugSwitches::Capture();

    // Each switch is flipped away from its default, one upwards and one downwards, so a capture
    // that returned a constant would fail.
    EXPECT_FALSE(before.m_bCreateSupportMeshRenderables);
    EXPECT_TRUE(before.m_bCreateWorldMeshRenderable);
    EXPECT_TRUE(after.m_bCreateSupportMeshRenderables);
    EXPECT_FALSE(after.m_bCreateWorldMeshRenderable);
}

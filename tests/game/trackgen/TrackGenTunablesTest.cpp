/*
 * Checks the link between the exposed variable registry and the live set of track generation
 * tunables. A table of paths and types drives the registration test, while the other tests read
 * and write live values through the untyped pointers the registry holds. The live set and the
 * registry are shared by the tests, so the fixture resets the values around each test and
 * registers the paths again afterwards. Capture is the way from the live set to a snapshot, and
 * the last test follows a change along that route.
 */
#include "game/trackgen/TrackGenTunables.h"

#include "engine/app/KeExposedVarsManager.h"
#include "engine/core/KeCoreDataCurve.h"

#include <gtest/gtest.h>

namespace
{
// One expected registration. The type matters as much as the path, because the value behind it is
// reached by casting a void pointer.
struct ExposedPath
{
    const char* path;
    KeExposedVarsVariable::eType type;
};

// Every path the generator's tools and saved tuning files refer to.
const ExposedPath k_paths[] = {
    {"Game/TrackGen/Track Mesh Segment Target Width", KeExposedVarsVariable::k_F32},
    {"Game/TrackGen/Spline Control Point Interpolation Steps Curve", KeExposedVarsVariable::k_CURVE},
    {"Game/TrackGen/New Spline Control Point Interpolation Steps Curve", KeExposedVarsVariable::k_CURVE},
    {"Game/TrackGen/Spline Range 1 weight", KeExposedVarsVariable::k_F32},
    {"Game/TrackGen/Spline Range 2 weight", KeExposedVarsVariable::k_F32},
    {"Game/TrackGen/Spline Range 3 weight", KeExposedVarsVariable::k_F32},
    {"Game/TrackGen/Spline Range 4 weight", KeExposedVarsVariable::k_F32},
    {"Game/TrackGen/Track Support Bounds Increase", KeExposedVarsVariable::k_F32},
    {"Game/TrackGen/UV Generation Texels Per Unit", KeExposedVarsVariable::k_U32},
    {"Game/TrackGen/Num Segments To Blend UV's Into Terrain", KeExposedVarsVariable::k_U32},
    {"Game/TrackGen/Terrain Tile Texture Size", KeExposedVarsVariable::k_U32},
    {"Game/TrackGen/Spline Modifier Parameter", KeExposedVarsVariable::k_F32},
    {"Game/TrackGen/Collision Mesh Extra Track Segments", KeExposedVarsVariable::k_U32},
    {"Game/TrackGen/Collision Mesh Track Width Modifier", KeExposedVarsVariable::k_F32},
    {"Game/TrackGen/Height Resolution", KeExposedVarsVariable::k_F32},
    {"Game/TrackGen/Distance To Track Height Influence curve", KeExposedVarsVariable::k_CURVE},
    {"Game/TrackGen/Spline ray intersection increase", KeExposedVarsVariable::k_F32},
    {"Game/TrackGen/Spline ray intersection increase NEW", KeExposedVarsVariable::k_F32},
    {"Game/TrackGen/Num random angle retries", KeExposedVarsVariable::k_U32},
    {"Game/TrackGen/TrackMeshGenerator/Track Mesh Vertex Snap Distance", KeExposedVarsVariable::k_F32},
    {"Game/TrackGen/TrackMeshGenerator/Subsequent Vertices To Check", KeExposedVarsVariable::k_U32},
    {"Game/TrackGen/TrackMeshGenerator/Number Of Subsequent Edges To Check", KeExposedVarsVariable::k_U32},
    {"Game/TrackGen/Undulation/Profile/Cross Section", KeExposedVarsVariable::k_CURVE},
    {"Game/TrackGen/Undulation/Profile/Cross Section 2", KeExposedVarsVariable::k_CURVE},
    {"Game/TrackGen/Undulation/Profile/Length Bump", KeExposedVarsVariable::k_CURVE},
    {"Game/TrackGen/Undulation/Corner Curvature Angle Degs", KeExposedVarsVariable::k_F32},
    {"Game/TrackGen/Undulation/Bump/Add Bumps", KeExposedVarsVariable::k_BOOL},
    {"Game/TrackGen/Undulation/Bump/V2 Bump Pre Dist", KeExposedVarsVariable::k_F32},
    {"Game/TrackGen/Undulation/Bump/V2 Bump Post Dist", KeExposedVarsVariable::k_F32},
    {"Game/TrackGen/Undulation/Bump/V2 Height To Length Ratio", KeExposedVarsVariable::k_F32},
    {"Game/TrackGen/Undulation/Bump/Min Start Dist", KeExposedVarsVariable::k_U32},
    {"Game/TrackGen/Undulation/Bump/Max End Dist", KeExposedVarsVariable::k_U32},
    {"Game/TrackGen/Undulation/Bump/Height To Length Ratio", KeExposedVarsVariable::k_F32},
    {"Game/TrackGen/Undulation/Bump/Force Curve", KeExposedVarsVariable::k_U32},
    {"Game/TrackGen/Undulation/Bump/Bump Curve 1", KeExposedVarsVariable::k_CURVE},
    {"Game/TrackGen/Undulation/Bump/Bump Curve 2", KeExposedVarsVariable::k_CURVE},
    {"Game/TrackGen/Undulation/Bump/Bump Curve 3", KeExposedVarsVariable::k_CURVE},
    {"Game/TrackGen/Undulation/Hump/Add Camber", KeExposedVarsVariable::k_BOOL},
    {"Game/TrackGen/Undulation/Hump/Min Corner Length For Camber", KeExposedVarsVariable::k_F32},
    {"Game/TrackGen/Undulation/Camber/Min Camber Height", KeExposedVarsVariable::k_F32},
    {"Game/TrackGen/Undulation/Camber/Camber Curve", KeExposedVarsVariable::k_CURVE},
    {"Game/TrackGen/Undulation/Camber/Camber Height Min Vertex Offset", KeExposedVarsVariable::k_U32},
    {"Game/TrackGen/Undulation/Camber/Camber Height Max Vertex Offset", KeExposedVarsVariable::k_U32},
    {"Game/TrackGen/Maximum times to loop when triangulating", KeExposedVarsVariable::k_U32},
    {"Game/TrackGen/Distance To Track Mesh Support Division Levels", KeExposedVarsVariable::k_CURVE},
    {"Game/TrackGen/Distance For min subdivision", KeExposedVarsVariable::k_F32},
    {"Game/TrackGen/Gully SubDivide Level", KeExposedVarsVariable::k_U32},
    {"Game/TrackGen/Max SubDivide Level", KeExposedVarsVariable::k_U32},
    {"Game/TrackGen/Absolute MAX subdivision Distance", KeExposedVarsVariable::k_U32},
    {"Game/TrackGen/Track Support Snap Distance", KeExposedVarsVariable::k_F32},
    {"Game/TrackGen/Change in direction dot value", KeExposedVarsVariable::k_F32},
};

// The tests change state that outlives them, so the fixture holds no tunables of its own, only the
// manager, and puts the shared state back on both sides of a test.
class TrackGenTunablesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so the bodies can use the
        // manager without checking it again.
        m_pManager = KeExposedVarsManager::GetInstance();
        ASSERT_NE(m_pManager, nullptr);
        // Values written earlier in the same process would otherwise show up as wrong defaults.
        TrackGenTunables::ResetLive();
    }
    void TearDown() override
    {
        // Argument 0 registers and 1 removes. This also covers a test that stopped on a fatal
        // assertion while the paths were removed, and it does no harm when they are still
        // registered.
        TrackGenTunables::ExposeLive(0);
        TrackGenTunables::ResetLive();
    }

    // Gives the address of the live value, not a copy, so a write through it changes what the next
    // Capture sees. The caller must cast to the type listed for the path in the table; booleans
    // are accessed as unsigned int. An unregistered path gives null.
    void* ValueOf(const char* path)
    {
        KeExposedVarsVariable* pVar = m_pManager->FindVariable(path);
        return pVar != nullptr ? pVar->m_pValue : nullptr;
    }

    KeExposedVarsManager* m_pManager = nullptr;
};
}

// Nothing in SetUp registers the paths, so the first loop relies on registration having happened
// before the body runs.
TEST_F(TrackGenTunablesTest, EveryPathIsRegisteredAtStartUpAndGoesAwayOnRemoval)
{
    const unsigned int startCount = m_pManager->GetVariableCount();
    for (const ExposedPath& entry : k_paths)
    {
        SCOPED_TRACE(entry.path);
        KeExposedVarsVariable* pVar = m_pManager->FindVariable(entry.path);
        // Fatal, because the next lines dereference the record.
        ASSERT_NE(pVar, nullptr);
        EXPECT_EQ(pVar->m_type, entry.type);
        EXPECT_NE(pVar->m_pValue, nullptr);
    }

    TrackGenTunables::ExposeLive(1);
    for (const ExposedPath& entry : k_paths)
    {
        SCOPED_TRACE(entry.path);
        EXPECT_EQ(m_pManager->FindVariable(entry.path), nullptr);
    }
    const unsigned int pathCount = sizeof(k_paths) / sizeof(k_paths[0]);
    // Adding on the left avoids unsigned wrap-around. The equality also catches a path missing
    // from the table: if removal dropped one extra variable, the sum would be startCount - 1.
    EXPECT_EQ(m_pManager->GetVariableCount() + pathCount, startCount);

    // Registering twice must not add a second record per path.
    TrackGenTunables::ExposeLive(0);
    TrackGenTunables::ExposeLive(0);
    // A second record for each path would make this startCount + pathCount, which the lookups
    // below could not reveal.
    EXPECT_EQ(m_pManager->GetVariableCount(), startCount);
    for (const ExposedPath& entry : k_paths)
    {
        SCOPED_TRACE(entry.path);
        EXPECT_NE(m_pManager->FindVariable(entry.path), nullptr);
    }
}

// SetUp has just reset the live set, so it should equal a freshly constructed TrackGenTunables.
// Expectations written as literals pin the default itself and must be edited when that default
// changes; those taken from the local object follow it.
TEST_F(TrackGenTunablesTest, RegistryShowsTheDefaults)
{
    const TrackGenTunables defaults;
    EXPECT_EQ(*static_cast<float*>(ValueOf("Game/TrackGen/Track Mesh Segment Target Width")),
              defaults.m_fTrackMeshSegmentTargetWidth);
    // Path names count the weights from 1 and the array from 0, so range 3 is element 2.
    EXPECT_EQ(*static_cast<float*>(ValueOf("Game/TrackGen/Spline Range 3 weight")), defaults.m_afSplineRangeWeight[2]);
    EXPECT_EQ(*static_cast<unsigned int*>(ValueOf("Game/TrackGen/Terrain Tile Texture Size")), 512u);
    EXPECT_EQ(*static_cast<unsigned int*>(ValueOf("Game/TrackGen/Undulation/Hump/Add Camber")), 1u);
    EXPECT_EQ(*static_cast<float*>(ValueOf("Game/TrackGen/Change in direction dot value")), -0.5f);
    const KeCoreDataCurve* pCamber =
        static_cast<KeCoreDataCurve*>(ValueOf("Game/TrackGen/Undulation/Camber/Camber Curve"));
    ASSERT_NE(pCamber, nullptr);
    // The curves are compared by their output at both ends and two points between, not key by key.
    for (float x : {0.0f, 0.3f, 0.7f, 1.0f})
    {
        SCOPED_TRACE(x);
        EXPECT_EQ(pCamber->LinearLookup(x), defaults.m_camberCurve.LinearLookup(x));
    }
}

TEST_F(TrackGenTunablesTest, ChangeThroughRegistryReachesNextSnapshotOnly)
{
    // A generation under way holds a snapshot taken before the change.
    const TrackGenTunables running = TrackGenTunables::Capture();

    *static_cast<float*>(ValueOf("Game/TrackGen/Spline Range 2 weight")) = 0.7f;
    *static_cast<unsigned int*>(ValueOf("Game/TrackGen/Num random angle retries")) = 9;
    *static_cast<unsigned int*>(ValueOf("Game/TrackGen/Undulation/Bump/Add Bumps")) = 0;
    *static_cast<float*>(ValueOf("Game/TrackGen/TrackMeshGenerator/Track Mesh Vertex Snap Distance")) = 0.5f;
    // Alters the live curve in place, so the snapshot taken above stays unchanged only if Capture
    // copied the curve's own data.
    static_cast<KeCoreDataCurve*>(ValueOf("Game/TrackGen/Undulation/Bump/Bump Curve 2"))
        ->SetYScale(2.0f);

    const TrackGenTunables next = TrackGenTunables::Capture();
    EXPECT_EQ(next.m_afSplineRangeWeight[1], 0.7f);
    EXPECT_EQ(next.m_uNumRandomAngleRetries, 9u);
    EXPECT_EQ(next.m_bAddBumps, 0u);
    EXPECT_EQ(next.m_fTrackMeshVertexSnapDistance, 0.5f);
    EXPECT_EQ(next.m_bumpCurves[1].GetYScale(), 2.0f);
    // Doubling a float only raises its exponent, so exact comparison is fair here. The unscaled
    // reference comes from the earlier snapshot, as the live curve is already scaled.
    EXPECT_EQ(next.m_bumpCurves[1].LinearLookup(0.5f), 2.0f * running.m_bumpCurves[1].LinearLookup(0.5f));

    const TrackGenTunables defaults;
    EXPECT_EQ(running.m_afSplineRangeWeight[1], defaults.m_afSplineRangeWeight[1]);
    EXPECT_EQ(running.m_uNumRandomAngleRetries, defaults.m_uNumRandomAngleRetries);
    EXPECT_EQ(running.m_bAddBumps, defaults.m_bAddBumps);
    EXPECT_EQ(running.m_fTrackMeshVertexSnapDistance, defaults.m_fTrackMeshVertexSnapDistance);
    // A snapshot sharing its curve with the live set would read 2 here.
    EXPECT_EQ(running.m_bumpCurves[1].GetYScale(), 1.0f);

    // Resetting the live set keeps the registered addresses valid.
    TrackGenTunables::ResetLive();
    // The reset must show through the registry as well, with no new call to ExposeLive.
    EXPECT_EQ(*static_cast<float*>(ValueOf("Game/TrackGen/Spline Range 2 weight")),
              defaults.m_afSplineRangeWeight[1]);
    *static_cast<float*>(ValueOf("Game/TrackGen/Height Resolution")) = 4.0f;
    // Closes the loop after the reset: a write through the registered address still lands in the
    // set that Capture reads. If ResetLive put a new object in place of the old one, the registry
    // would point at stale storage and this would fail.
    EXPECT_EQ(TrackGenTunables::Capture().m_fHeightResolution, 4.0f);
}

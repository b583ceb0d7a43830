/*
 * Tests the stage generator from end to end: the same parameters must give the same stage, on the
 * calling thread or on several, forwards or reversed, and parameters that cannot work must give a
 * specific error. Most tests generate a stage and reduce it to a 64-bit hash, so one comparison
 * covers a whole stage. The LOD setup and the live tunables are static state shared by all
 * generations, so the fixture sets them before each test and puts them back after it. The last
 * test drives the control point generator directly.
 */
#include "game/trackgen/TrackGen.h"

#include "engine/core/KeCoreRandom.h"
#include "game/trackgen/centreline/RandomRange.h"
#include "game/trackgen/centreline/SplineControlPointGenerator.h"
#include "game/trackgen/TrackGenHash.h"
#include "game/trackgen/TrackGenThread.h"
#include "game/trackgen/TrackGenTunables.h"
#include "tests/game/trackgen/TrackGenTestStages.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
// Generations here run with the product LOD setup, as the game does.
class TrackGenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved first, because the setup is a static that other tests in the process also see.
        m_saved = TrackGen::ms_lodSetup;
        TrackGen::ms_lodSetup = TrackGen::k_productLodSetup;
        TrackGenTunables::ResetLive();
    }
    void TearDown() override
    {
        TrackGen::ms_lodSetup = m_saved;
        TrackGenTunables::ResetLive();
    }

    // Generates with the tunables that are live at the moment of the call and returns the stage's
    // hash. A failed generation is reported with its error text but does not stop the test, and
    // the hash is computed all the same.
    static unsigned long long Generate(const TrackGenParameters& params, unsigned int reversed, TrackGen& stage)
    {
        const eTrackGenResult result =
            stage.GenerateTrackFromParameters(params, reversed, TrackGenTunables::Capture());
        EXPECT_EQ(result, TRACKGEN_OK) << TrackGenParameters::GetResultText(result);
        return TrackGenHash::Compute(stage);
    }

    TrackGen::LodSetup m_saved{};
};

// Sixteen digits padded with zeros, so a hash always prints at the same width as the digests in
// the table.
std::string Hex(unsigned long long v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%016llx", v);
    return text;
}
}

// Every stage's shape hangs on these bits: the permutation table, the draw
// order of every step and the float operations. A change to any of them
// shows up here first.
TEST_F(TrackGenTest, StageRowsGivePinnedDigests)
{
    struct Case
    {
        const char* name;
        TrackGenParameters params;
        unsigned int reversed;
        const char* digest;
    };
    // A row with both frequencies and the surface change count at zero. Its digest can hold while
    // the others move, which narrows down where a change came from.
    TrackGenParameters flat = TrackGenTestStages::OpenStage(99, 800.0f);
    flat.m_fCamberFrequency = 0.0f;
    flat.m_fBumpFrequency = 0.0f;
    flat.m_uSurfaceChanges = 0;
    const Case cases[] = {
        {"open 1200 m seed 1", TrackGenTestStages::OpenStage(1, 1200.0f), 0, "421ce516206a52a3"},
        {"open 1200 m seed 2", TrackGenTestStages::OpenStage(2, 1200.0f), 0, "4206b1e3e2c7c08d"},
        {"open 1200 m seed 1 reversed", TrackGenTestStages::OpenStage(1, 1200.0f), 1, "51726b99d7114b2b"},
        {"loop 1500 m seed 7", TrackGenTestStages::LoopStage(7, 1500.0f), 0, "bab65bebcfde5af2"},
        {"flat 800 m seed 99", flat, 0, "c4a6cde0f6f5fcd6"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new stage for each row, so nothing is carried over from the row before.
        TrackGen stage;
        EXPECT_EQ(Hex(Generate(c.params, c.reversed, stage)), c.digest);
    }
}

// Both threads build the same stage at the same time. State shared between generations, such as a
// common random sequence, could make their hashes differ from the single run.
TEST_F(TrackGenTest, TwoThreadsGenerateTheSameBitsAsOne)
{
    const TrackGenParameters params = TrackGenTestStages::OpenStage(21, 1500.0f);
    TrackGen reference;
    const unsigned long long expected = Generate(params, 0, reference);

    TrackGen a, b;
    TrackGenThread ta, tb;
    // Start returns at once and the thread fills the stage passed to it, so a and b must stay
    // alive and untouched until Wait returns.
    ASSERT_EQ(ta.Start(params, 0, a), 1u);
    ASSERT_EQ(tb.Start(params, 0, b), 1u);
    // The refused call names the same stage, and the hash comparison below also shows that it did
    // no damage.
    EXPECT_EQ(ta.Start(params, 0, a), 0u);  // still running: refused
    EXPECT_EQ(ta.Wait(), TRACKGEN_OK);
    EXPECT_EQ(tb.Wait(), TRACKGEN_OK);
    EXPECT_TRUE(ta.IsFinished());
    // Hashed only after both waits, when nothing writes to the stages any more.
    EXPECT_EQ(TrackGenHash::Compute(a), expected);
    EXPECT_EQ(TrackGenHash::Compute(b), expected);
}

TEST_F(TrackGenTest, ThreadUsesTheTunablesOfItsStart)
{
    const TrackGenParameters params = TrackGenTestStages::OpenStage(4, 900.0f);
    TrackGen before;
    // The reference run uses the default tunables that SetUp put in place.
    const unsigned long long expected = Generate(params, 0, before);

    TrackGen stage;
    TrackGenThread thread;
    ASSERT_EQ(thread.Start(params, 0, stage), 1u);
    // A developer changes a value while the stage is being built: the running
    // generation must not see it.
    TrackGenTunables changed = TrackGenTunables::Capture();
    changed.m_fTrackMeshSegmentTargetWidth = 1.0f;
    changed.m_uNumRandomAngleRetries = 2;
    // Changes the live values for every later capture; TearDown resets them.
    TrackGenTunables::SetLive(changed);
    EXPECT_EQ(thread.Wait(), TRACKGEN_OK);
    EXPECT_EQ(TrackGenHash::Compute(stage), expected);

    TrackGen after;
    // Proves that the changed values do alter the stage. Without it, the equality above would hold
    // even if the thread had picked them up.
    EXPECT_NE(Generate(params, 0, after), expected);
}

TEST_F(TrackGenTest, ReversedStageRunsBackwardsWithSwappedWidths)
{
    const TrackGenParameters params = TrackGenTestStages::OpenStage(1, 1200.0f);
    TrackGen forward, backward;
    Generate(params, 0, forward);
    Generate(params, 1, backward);
    const unsigned int n = forward.m_centreEntries.GetCount();
    ASSERT_EQ(backward.m_centreEntries.GetCount(), n);
    // Becomes true when some entry has different widths on its two sides. If all were equal, the
    // swap checks below would pass without showing a swap.
    bool asymmetric = false;
    for (unsigned int i = 0; i < n; ++i)
    {
        const KeAITrackSplineResource::CreateEntry& f = forward.m_centreEntries[i];
        // Entry i from the start is matched with entry i from the end: with 100 entries, 0 pairs
        // with 99. What lies left in one direction lies right in the other.
        const KeAITrackSplineResource::CreateEntry& b = backward.m_centreEntries[n - 1 - i];
        // Compared without a tolerance, so the reversed stage must hold exactly the same values in
        // the other order.
        ASSERT_EQ(f.m_vPosition, b.m_vPosition);
        ASSERT_EQ(f.m_fWidthLeft, b.m_fWidthRight);
        ASSERT_EQ(f.m_fWidthRight, b.m_fWidthLeft);
        ASSERT_EQ(forward.m_roadChangeBlend[i], backward.m_roadChangeBlend[n - 1 - i]);
        asymmetric = asymmetric || f.m_fWidthLeft != f.m_fWidthRight;
        // The border list keeps the generated order.
        ASSERT_EQ(forward.m_borderEntries[i].m_vPosition, backward.m_borderEntries[i].m_vPosition);
    }
    EXPECT_TRUE(asymmetric);
}

TEST_F(TrackGenTest, RenderVerticesCarryTheirFlagsAndTheBoxFitsThem)
{
    TrackGen stage;
    Generate(TrackGenTestStages::LoopStage(7, 1500.0f), 0, stage);
    // The product LOD setup gives a single mesh, and the index below relies on it.
    ASSERT_EQ(stage.m_meshLods.GetCount(), 1u);
    EXPECT_EQ(stage.m_ePrimitiveType, 3u);
    const KeCoreArray<TrackVert>& v = stage.m_meshLods[0].m_vertices;
    // Starts inside out, with a huge minimum and a hugely negative maximum, so the first vertex
    // sets both corners.
    KeAABB_MinMax box{KeVector4(3.4e38f, 3.4e38f, 3.4e38f, 0), KeVector4(-3.4e38f, -3.4e38f, -3.4e38f, 0)};
    for (unsigned int i = 0; i < v.GetCount(); ++i)
    {
        // Vertices without bit 3 in their flags must have both run-off fields at zero. For those
        // with the bit, nothing is asserted about the fields.
        if (!(v[i].m_uCrossSectionFlags & (1u << 3)))
        {
            ASSERT_EQ(v[i].m_uRunOffSection, 0u);
            ASSERT_EQ(v[i].m_uRunOffSectionEnd, 0u);
        }
        ASSERT_LE(v[i].m_uClearing, 1u);
        box.Grow(KeVector4(v[i].m_afPosition[0], v[i].m_afPosition[1], v[i].m_afPosition[2], 0));
    }
    // Exact equality: the stage's box must be the tightest one around the vertices, not merely
    // large enough.
    EXPECT_EQ(stage.m_aabb.min, box.min);
    EXPECT_EQ(stage.m_aabb.max, box.max);
}

TEST_F(TrackGenTest, RowsThatCannotBeBuiltFailWithTheirReason)
{
    // Each case starts from a stage that can be built and spoils it through its change function.
    // The lambdas capture nothing, which lets them convert to a plain function pointer.
    struct Case
    {
        const char* name;
        void (*change)(TrackGenParameters&, TrackGenTunables&);
        eTrackGenResult expected;
    };
    const Case cases[] = {
        {"zero gaps", [](TrackGenParameters& p, TrackGenTunables&) { p.m_fCPMinGap = p.m_fCPMaxGap = 0.0f; },
         TRACKGEN_ERROR_CONTROL_POINT_GAPS},
        {"min gap above max", [](TrackGenParameters& p, TrackGenTunables&) { p.m_fCPMinGap = 200.0f; },
         TRACKGEN_ERROR_CONTROL_POINT_GAPS},
        {"no retries", [](TrackGenParameters&, TrackGenTunables& t) { t.m_uNumRandomAngleRetries = 0; },
         TRACKGEN_ERROR_RETRY_COUNT},
        {"camber frequency 2", [](TrackGenParameters& p, TrackGenTunables&) { p.m_fCamberFrequency = 2.0f; },
         TRACKGEN_ERROR_CAMBER_FREQUENCY},
        {"bump frequency 1.5", [](TrackGenParameters& p, TrackGenTunables&) { p.m_fBumpFrequency = 1.5f; },
         TRACKGEN_ERROR_BUMP_FREQUENCY},
        {"camber offsets equal",
         [](TrackGenParameters&, TrackGenTunables& t) { t.m_uCamberHeightMaxVertexOffset = 40; },
         TRACKGEN_ERROR_CAMBER_VERTEX_OFFSETS},
        {"single authored point", [](TrackGenParameters& p, TrackGenTunables&) { p.m_points.Add(TrackGenSplinePoint()); },
         TRACKGEN_ERROR_SINGLE_AUTHORED_POINT},
        {"zero length", [](TrackGenParameters& p, TrackGenTunables&) { p.m_fLength = 0.0f; }, TRACKGEN_ERROR_LENGTH},
        {"authored points on one spot",
         [](TrackGenParameters& p, TrackGenTunables&) {
             // Two default points coincide, so the authored line has no length and gives the same
             // error as a zero length. A single point is refused earlier under its own error.
             p.m_points.Add(TrackGenSplinePoint());
             p.m_points.Add(TrackGenSplinePoint());
         },
         TRACKGEN_ERROR_LENGTH},
        {"not a number", [](TrackGenParameters& p, TrackGenTunables&) { p.m_fTrackWidth = std::nanf(""); },
         TRACKGEN_ERROR_NOT_FINITE},
        {"zero segment width",
         [](TrackGenParameters&, TrackGenTunables& t) { t.m_fTrackMeshSegmentTargetWidth = 0.0f; },
         TRACKGEN_ERROR_SEGMENT_WIDTH},
        {"huge world",
         [](TrackGenParameters& p, TrackGenTunables& t) {
             // A straight 20 km line sampled every metre.
             p.m_fLength = 20000.0f;
             // All straight and without wiggle, so the line does not fold back and its full length
             // counts towards the size of the world.
             p.m_fRatioStraight = 1.0f;
             for (unsigned int i = 0; i < p.m_wiggliness.GetCount(); ++i)
                 p.m_wiggliness[i] = 0.0f;
             t.m_fHeightResolution = 1.0f;
         },
         TRACKGEN_ERROR_TOO_LARGE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TrackGenParameters params = TrackGenTestStages::OpenStage(1, 800.0f);
        // Built from the defaults and passed in directly, so the live tunables play no part here.
        TrackGenTunables tunables;
        c.change(params, tunables);
        TrackGen stage;
        // A stage kept from an earlier generation is not left half-replaced.
        EXPECT_EQ(stage.GenerateTrackFromParameters(params, 0, tunables), c.expected);
        // A refused row must leave neither meshes nor centre line entries in the stage.
        EXPECT_EQ(stage.m_meshLods.GetCount(), 0u);
        EXPECT_EQ(stage.m_centreEntries.GetCount(), 0u);
        // "unknown" would mean that the error code has no text of its own.
        EXPECT_STRNE(TrackGenParameters::GetResultText(c.expected), "unknown");
    }
}

TEST_F(TrackGenTest, WalkThatKeepsBoxingItselfInGivesUp)
{
    // Every turn is exactly 60 degrees and the test rays are three legs long:
    // this walk curls into itself, backs out, and curls in again. It must
    // give up and report the row instead of drawing turns forever.
    TrackGenTunables tunables;
    // Set before the generator is built from these tunables.
    tunables.m_fSplineRayIntersectionIncrease = 3.0f;
    KeCoreRandom random;
    // A fixed seed makes the walk the same on every run.
    random.init_genrand(26);
    RandomRange range(random);
    // The only range has equal ends, so every draw gives 60 degrees. Six such turns to the same
    // side add up to 360 and close a ring.
    range.m_ranges.Add(RangeWeighting{60.0f, 60.0f, 1.0f});
    const SplineControlPointGenerator generator(random, tunables);
    KeCoreArray<float> wiggliness;
    // Giving up shows as an empty reference, which converts to false. The wiggliness list stays
    // empty for both walks.
    EXPECT_FALSE(generator.Generate(1200.0f, range, wiggliness, 0, 20.0f, 25.0f));
    // The same walk with short rays lays the whole length.
    tunables.m_fSplineRayIntersectionIncrease = 1.1f;
    // The turns are smaller too, from 0 to 30 degrees, and the random sequence runs on from the
    // first walk without a new seed.
    range.m_ranges[0] = RangeWeighting{0.0f, 30.0f, 1.0f};
    KeCoreRefPtr<SplineDescription> laid = generator.Generate(3000.0f, range, wiggliness, 0, 20.0f, 25.0f);
    // Fatal, because the length is read through the reference next.
    ASSERT_TRUE(laid);
    // The laid length may miss the requested 3000 m by half a metre at most.
    EXPECT_NEAR(laid->m_fControlPointLength, 3000.0f, 0.5f);
}

/*
 * Checks how a TrackDatabase::Stage turns its fields into split distances, goals, curve samples
 * and generator parameters. The first two tests work on bare stage objects; the fixture tests
 * first write resources into a pack, call Register, and then let the stage find them by the names
 * in m_spline and m_heightMap. SetLength derives the splits from m_fLengthPreStart as it stands at
 * the call, so the run-up has to be set beforehand. The two Setup methods fill a params object
 * handed in by the caller, and the road test reuses one object to show that earlier results are
 * overwritten.
 */
#include "game/track/TrackDatabase.h"

#include "game/trackgen/TrackGenParameters.h"
#include "tests/game/track/TrackTestPack.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Sets both run-up lengths before SetLength, which places the splits at pre plus a quarter, a half
// and three quarters of the length. With length 1000 and pre 100 the first is 100 + 250 = 350.
TrackDatabase::Stage OpenStage(float length, float pre, float post)
{
    TrackDatabase::Stage stage;
    stage.m_fLengthPreStart = pre;
    stage.m_fLengthPostFinish = post;
    stage.SetLength(length, 0);
    return stage;
}

// Returns void because ASSERT_EQ can only be used in a void function. A failed write therefore
// leaves this helper alone, and the calling test carries on with its next statement.
void AddSpline(TrackTest::Pack& pack, const char* name, const std::vector<KeVector4>& points,
               const std::vector<float>& knots, unsigned int degree)
{
    ASSERT_EQ(1u, KeResourceSpline::WriteChunk(pack.Writer(), name, points, knots, degree, 0));
}
}  // namespace

TEST(TrackDatabaseStageTest, SplitDistancesLieAlongTheWholeGeneratedRoad)
{
    const TrackDatabase::Stage open = OpenStage(1000.0f, 100.0f, 100.0f);
    EXPECT_FLOAT_EQ(350.0f, open.m_fSplitDistances[0]);
    EXPECT_FLOAT_EQ(600.0f, open.m_fSplitDistances[1]);
    EXPECT_FLOAT_EQ(850.0f, open.m_fSplitDistances[2]);
    EXPECT_FLOAT_EQ(100.0f, open.GetLengthPostFinish());

    // A looped stage wraps them by the lap: 100 + 750 = 850 - 800 = 50.
    TrackDatabase::Stage loop;
    loop.m_fLengthPreStart = 100.0f;
    loop.m_numLaps = 1;
    loop.SetLength(800.0f, 1);
    EXPECT_FLOAT_EQ(300.0f, loop.m_fSplitDistances[0]);
    EXPECT_FLOAT_EQ(500.0f, loop.m_fSplitDistances[1]);
    EXPECT_FLOAT_EQ(700.0f, loop.m_fSplitDistances[2]);
    // Now 300 + 600 = 900 passes the end of the lap and comes back as 100. SetLength has to run
    // again because the splits are stored values, not worked out on reading.
    loop.m_fLengthPreStart = 300.0f;
    loop.SetLength(800.0f, 1);
    EXPECT_FLOAT_EQ(100.0f, loop.m_fSplitDistances[2]);
    EXPECT_FLOAT_EQ(0.0f, loop.GetLengthPostFinish());
    EXPECT_EQ(0u, loop.GetGhostAllowed()) << "no ghost on a loop";
    // A ghost needs both an open road and a single lap: the one-lap loop above is refused, this
    // open one-lap stage is allowed, and an open stage left at its default lap count is refused.
    TrackDatabase::Stage single = OpenStage(1000.0f, 0.0f, 0.0f);
    single.m_numLaps = 1;
    EXPECT_EQ(1u, single.GetGhostAllowed());
    EXPECT_EQ(0u, OpenStage(1000.0f, 0.0f, 0.0f).GetGhostAllowed()) << "three laps";

    // A zero-length loop keeps its split distances instead of wrapping forever.
    TrackDatabase::Stage empty;
    // With no length the first split coincides with the start line, 50 + 0 = 50. Taking away a lap
    // of 0 would never bring it below the lap, so this case must bypass the wrapping.
    empty.m_fLengthPreStart = 50.0f;
    empty.SetLength(0.0f, 1);
    EXPECT_FLOAT_EQ(50.0f, empty.m_fSplitDistances[0]);
}

TEST(TrackDatabaseStageTest, GoalsPerDifficulty)
{
    TrackDatabase::Stage stage;
    const float goals[4] = {0.0f, 0.0f, 90.0f, 120.0f};
    for (unsigned int d = 0; d < 4; ++d)
        stage.m_fGoalTimes[d] = goals[d];
    stage.m_fTimeAdjust = 10.0f;
    // Difficulty 1 has no goal of its own and takes the 90 of difficulty 2. The last argument adds
    // m_fTimeAdjust and the second one then divides: (90 + 10) / 2 = 50, whereas dividing first
    // would give 55.
    EXPECT_FLOAT_EQ(50.0f, stage.GetTimeFromDifficulty(1, 2.0f, 1));
    // A second argument of 0 or -1 leaves the time undivided, and a last argument of 0 leaves out
    // the adjustment, so the bare goals 90 and 120 come back.
    EXPECT_FLOAT_EQ(90.0f, stage.GetTimeFromDifficulty(0, 0.0f, 0));
    EXPECT_FLOAT_EQ(120.0f, stage.GetTimeFromDifficulty(3, -1.0f, 0));
    EXPECT_FLOAT_EQ(100.0f, stage.GetTimeFromDifficulty(7, 1.0f, 1)) << "past 3 reads from difficulty 0";
    for (float& g : stage.m_fGoalTimes)
        g = 0.0f;
    EXPECT_FLOAT_EQ(0.0f, stage.GetTimeFromDifficulty(1, 2.0f, 1)) << "no goal: nothing added or divided";
    EXPECT_EQ(3u, stage.GetPosFromDifficulty(9));
    EXPECT_EQ(1u, stage.GetPosFromDifficulty(3));
    EXPECT_EQ(1u, stage.GetFuelCostFromDifficulty(4));

    KeCoreArray<float> wiggliness;
    // The 99 is there to be thrown away: the call must empty the array before it adds its four
    // values, or the count would be 5 and element 0 would still be 99.
    wiggliness.Add(99.0f);
    stage.m_fWiggliness[2] = 3.0f;
    stage.GetWigglinessParams(wiggliness);
    ASSERT_EQ(4u, wiggliness.GetCount());
    EXPECT_FLOAT_EQ(1.0f, wiggliness[0]);
    EXPECT_FLOAT_EQ(3.0f, wiggliness[2]);
}

// The resource scope is declared before the pack, so it is constructed first and destroyed last. A
// test writes its chunks and calls Register before it asks a stage to look a name up.
class TrackDatabaseStageSetupTest : public ::testing::Test
{
protected:
    TrackTest::ResourceScope m_resources;
    TrackTest::Pack m_pack;
};

TEST_F(TrackDatabaseStageSetupTest, AnAuthoredCurveIsSampledFinerThanThePreviewSamplesIt)
{
    // Ten control points of a polyline along x, 1999.5 m long (just under
    // 2000, so that rounding in the measured length cannot tip the sample
    // counts), each point placed at its knot times the length: the curve runs
    // at one speed, so evenly spread samples are evenly spaced. The knots are
    // off the ninths, where samples would fall and the curve counts a point
    // on a knot twice.
    std::vector<float> knots = {0.0f, 0.0f};
    std::vector<KeVector4> points = {KeVector4(0.0f, 0.0f, 0.0f, 0.0f)};
    for (unsigned int i = 1; i < 9; ++i)
    {
        knots.push_back(float(i) / 9.0f + 0.001f);
        // knots.back() is the knot just pushed, which keeps point and knot in proportion: i = 1
        // gives a knot of about 0.1121 and a point about 224.2 m along x.
        points.push_back(KeVector4(1999.5f * knots.back(), 0.0f, 0.0f, 0.0f));
    }
    points.push_back(KeVector4(1999.5f, 0.0f, 0.0f, 0.0f));
    // Doubling the knots at both ends makes the curve start and end on its outer points. It also
    // gives the count a degree 1 curve needs: 2 + 8 + 2 = 12 knots, which is ten points plus the
    // degree plus one.
    knots.push_back(1.0f);
    knots.push_back(1.0f);
    AddSpline(m_pack, "database.spline.straight", points, knots, 1);
    ASSERT_EQ(1u, m_pack.Register());

    TrackDatabase::Stage stage;
    stage.m_spline = "database.spline.straight";
    stage.m_fWidth = 8.0f;
    stage.m_seed = 5;
    // The coarse flag selects the wider spacing: 250 samples leave 249 gaps of about 8.03 m, and
    // 572 samples leave 571 gaps of about 3.5 m.
    const struct
    {
        unsigned int coarse;
        unsigned int count;
    } cases[] = {{1, 250}, {0, 572}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.coarse);
        TrackGenSplineParams params;
        stage.SetupTrackGenSplineParams(params, c.coarse);
        // Samples are just over the spacing apart, so every one is given.
        ASSERT_EQ(c.count, params.m_points.GetCount());
        EXPECT_FLOAT_EQ(0.0f, params.m_points[0].m_vPosition.x);
        EXPECT_FLOAT_EQ(1999.5f, params.m_points[c.count - 1].m_vPosition.x);
        EXPECT_NEAR(1999.5f, params.m_fLength, 0.01f);
        EXPECT_EQ(0u, params.m_bLooped);
        EXPECT_FLOAT_EQ(4.0f, params.m_points[0].m_fWidthLeft) << "half the width, no width_random";
        EXPECT_FLOAT_EQ(4.0f, params.m_points[0].m_fWidthRight);
    }

    // width_random shares out between the sides from the stage's seed, the same every time.
    stage.m_fWidthRandom = 2.0f;
    TrackGenSplineParams a;
    TrackGenSplineParams b;
    stage.SetupTrackGenSplineParams(a, 0);
    stage.SetupTrackGenSplineParams(b, 0);
    ASSERT_EQ(a.m_points.GetCount(), b.m_points.GetCount());
    // Guards against a share that is repeatable and in range but the same at each point, which the
    // checks inside the loop would accept.
    bool varies = false;
    for (unsigned int i = 0; i < a.m_points.GetCount(); ++i)
    {
        // EXPECT_EQ compares the floats exactly, because the same seed must repeat the same draws.
        // The bounds below follow from 8 / 2 = 4 m for each side plus 2 m shared between them, so
        // both sides together stay within 10 m.
        EXPECT_EQ(a.m_points[i].m_fWidthLeft, b.m_points[i].m_fWidthLeft);
        EXPECT_GE(a.m_points[i].m_fWidthLeft, 4.0f);
        EXPECT_LE(a.m_points[i].m_fWidthLeft + a.m_points[i].m_fWidthRight, 10.0f + 1e-4f);
        varies = varies || a.m_points[i].m_fWidthLeft != a.m_points[0].m_fWidthLeft;
    }
    EXPECT_TRUE(varies);
}

TEST_F(TrackDatabaseStageSetupTest, AuthoredRoadsGiveTheirPointsAndMissingOnesLeaveARandomLayout)
{
    // One source track serves all three chunks. Its edges are 30 m and 40 m long, and the
    // fractions 0.25, 0.5 and 0.75 put the centre line at a different place across the 10 m width
    // at each point.
    std::vector<KeAITrackResource::SourceTrack> tracks(1);
    const float xs[3] = {0.0f, 30.0f, 30.0f};
    const float zs[3] = {0.0f, 0.0f, 40.0f};
    for (unsigned int i = 0; i < 3; ++i)
    {
        KeAITrackResource::Point p = {};
        p.m_vPosition = KeVector4(xs[i], 0.0f, zs[i], 0.0f);
        p.m_fWidth = 10.0f;
        p.m_fFraction = 0.25f * float(i + 1);
        tracks[0].m_points.push_back(p);
    }
    ASSERT_EQ(1u, KeAITrackResource::WriteChunk(m_pack.Writer(), "database.aitrack.open", tracks));
    // The open chunk has already been written, so setting the flag now affects just the two chunks
    // that follow.
    tracks[0].m_bClosed = 1;
    ASSERT_EQ(1u, KeAITrackResource::WriteChunk(m_pack.Writer(), "database.aitrack.corner", tracks));
    ASSERT_EQ(1u, KeAITrackResource::WriteChunk(m_pack.Writer(), "database.spline.corner", tracks));
    ASSERT_EQ(1u, m_pack.Register());

    TrackDatabase::Stage stage;
    stage.m_spline = "database.aitrack.corner";
    // These lengths give way to the measured road while the named road is found. They count again
    // further down, where the name leads to nothing.
    stage.m_fLength = 900.0f;
    stage.m_fLengthPreStart = 100.0f;
    stage.m_fLengthPostFinish = 50.0f;
    TrackGenSplineParams params;
    stage.SetupTrackGenSplineParams(params, 0);
    ASSERT_EQ(3u, params.m_points.GetCount());
    for (unsigned int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        // Left is width x fraction, right width x (1 - fraction).
        EXPECT_FLOAT_EQ(2.5f * float(i + 1), params.m_points[i].m_fWidthLeft);
        EXPECT_FLOAT_EQ(10.0f - 2.5f * float(i + 1), params.m_points[i].m_fWidthRight);
    }
    // A closed road's lap includes the edge from its last point back to its
    // first (30,40 to 0,0: 50 m), as the generator closes it; an open one ends
    // at its last point.
    EXPECT_FLOAT_EQ(120.0f, params.m_fLength);
    EXPECT_EQ(1u, params.m_bLooped);
    // The lap is the stage length, and the splits lie round it from the start
    // line 100 m in: 130, 160 and 190, each a lap on (10, 40, 70).
    TrackDatabase::Stage lap = stage;
    // Both arguments are overruled by the closed road: the length becomes its 120 m lap and the
    // looped flag becomes 1 although 0 was passed.
    lap.SetLength(0.0f, 0);
    EXPECT_EQ(1u, lap.m_looped);
    EXPECT_FLOAT_EQ(120.0f, lap.m_fLength);
    EXPECT_FLOAT_EQ(10.0f, lap.m_fSplitDistances[0]);
    EXPECT_FLOAT_EQ(40.0f, lap.m_fSplitDistances[1]);
    EXPECT_FLOAT_EQ(70.0f, lap.m_fSplitDistances[2]);
    // The stage still has m_looped set from the closed road, yet the result must be open: the flag
    // follows the road that was read, 30 + 40 = 70 m without a closing edge.
    lap.m_spline = "database.aitrack.open";
    lap.SetupTrackGenSplineParams(params, 0);
    EXPECT_FLOAT_EQ(70.0f, params.m_fLength);
    EXPECT_EQ(0u, params.m_bLooped);

    stage.m_spline = "database.aitrack.nowhere";
    // params still describes the open road at this point, so the zero count also shows that old
    // points are cleared. The length is 900 + 100 + 50 = 1050.
    stage.SetupTrackGenSplineParams(params, 0);
    EXPECT_EQ(0u, params.m_points.GetCount());
    EXPECT_FLOAT_EQ(1050.0f, params.m_fLength) << "the random layout's length, pre-start and post-finish included";
    EXPECT_EQ(0u, params.m_bLooped);
    // A road stored under a ".spline." name is not read as a curve.
    stage.m_spline = "database.spline.corner";
    stage.SetupTrackGenSplineParams(params, 0);
    EXPECT_EQ(0u, params.m_points.GetCount());
}

TEST_F(TrackDatabaseStageSetupTest, GeneratorParametersFromTheStageAndItsStyles)
{
    // Six bytes in two rows of three, scaled into the box's y range of -5 to 20. GetValue(0, 1)
    // reads element 3, so 153 / 255 = 0.6 and -5 + 0.6 x 25 = 10.
    const uint8_t samples[6] = {0, 51, 102, 153, 204, 255};
    ASSERT_EQ(1u, KeResourceHeightMap::WriteChunk(m_pack.Writer(), "database.heightmap.ramp",
                                                  KeVector4(0.0f, -5.0f, 0.0f, 0.0f), KeVector4(3.0f, 20.0f, 2.0f, 0.0f),
                                                  samples, 3, 2));
    ASSERT_EQ(1u, m_pack.Register());

    TrackDatabase::Stage stage = OpenStage(1000.0f, 100.0f, 100.0f);
    stage.m_fWidth = 8.0f;
    stage.m_fWidthRandom = 1.5f;
    stage.m_fTerrainHeight = 20.0f;
    stage.m_fTrackHeight = 10.0f;
    stage.m_heightSeed = 77;
    StyleDatabase::RoadStyle gravel;
    gravel.m_fBorderWidth = 1.0f;
    gravel.m_crossSectionIndex = 2;
    StyleDatabase::RoadStyle tarmac;
    tarmac.m_stretchUV = 1;
    StyleDatabase::CornerRunoffStyle trap;
    trap.m_fRunoffBorderWidth = 3.0f;

    TrackGenParameters params;
    stage.SetupTrackGenParams(params, gravel, tarmac, &trap);
    // The generator's width is the stage's width plus its random part, 8 + 1.5 = 9.5, while its
    // random width is twice that part, 3.
    EXPECT_FLOAT_EQ(9.5f, params.m_fTrackWidth);
    EXPECT_FLOAT_EQ(3.0f, params.m_fWidthRandom);
    EXPECT_FLOAT_EQ(20.0f, params.m_fTerrainHeight);
    EXPECT_FLOAT_EQ(10.0f, params.m_fTrackHeight);
    EXPECT_EQ(77u, params.m_uHeightSeed);
    EXPECT_FLOAT_EQ(1.0f, params.m_fGradientMaxScale);
    EXPECT_FLOAT_EQ(10.0f, params.m_fSteepTextureAngleRange);
    ASSERT_EQ(4u, params.m_clearingRanges.GetCount());
    // Pairs of distance and range: the start line at the end of the 100 m run-up, then the three
    // splits that SetLength placed at 350, 600 and 850.
    const float marked[4][2] = {{100.0f, 120.0f}, {350.0f, 50.0f}, {600.0f, 50.0f}, {850.0f, 50.0f}};
    for (unsigned int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(marked[i][0], params.m_clearingRanges[i].m_fDistance);
        EXPECT_FLOAT_EQ(marked[i][1], params.m_clearingRanges[i].m_fRange);
    }
    EXPECT_FLOAT_EQ(1.0f, params.m_roadStyle1.m_fBorderWidth);
    EXPECT_EQ(2u, params.m_roadStyle1.m_uCrossSectionIndex);
    EXPECT_EQ(1u, params.m_roadStyle2.m_uStretchUV);
    // Corner run-off max 0: no run-off in either slot, whatever the style says.
    EXPECT_FLOAT_EQ(0.0f, params.m_roadStyle1.m_fCornerRunoffWidth);
    EXPECT_FLOAT_EQ(0.0f, params.m_roadStyle2.m_fCornerRunoffWidth);
    EXPECT_FLOAT_EQ(0.0f, params.m_fClearingWidth);

    // A maximum above 0 turns the run-off on. Its width in both slots then comes from the corner
    // style, and its distance from this field.
    stage.m_fCornerRunoffMax = 20.0f;
    stage.m_heightMap = "database.heightmap.ramp";
    TrackGenParameters withRunoff;
    stage.SetupTrackGenParams(withRunoff, gravel, tarmac, &trap);
    EXPECT_FLOAT_EQ(3.0f, withRunoff.m_roadStyle1.m_fCornerRunoffWidth);
    EXPECT_FLOAT_EQ(3.0f, withRunoff.m_roadStyle2.m_fCornerRunoffWidth);
    EXPECT_FLOAT_EQ(15.0f, withRunoff.m_fClearingWidth);
    EXPECT_FLOAT_EQ(20.0f, withRunoff.m_fCornerRunoffDist);
    // A height map takes the relief over: both heights 1, the map's samples and box.
    ASSERT_NE(nullptr, withRunoff.m_pHeightMap.Get());
    EXPECT_FLOAT_EQ(1.0f, withRunoff.m_fTerrainHeight);
    EXPECT_FLOAT_EQ(1.0f, withRunoff.m_fTrackHeight);
    EXPECT_EQ(3u, withRunoff.m_pHeightMap->m_uWidth);
    EXPECT_FLOAT_EQ(-5.0f, withRunoff.m_pHeightMap->GetValue(0, 0));
    EXPECT_FLOAT_EQ(20.0f, withRunoff.m_pHeightMap->GetValue(2, 1));
    EXPECT_FLOAT_EQ(10.0f, withRunoff.m_pHeightMap->GetValue(0, 1)) << "153/255 of the way from -5 to 20";
    // Without a corner style there is no run-off width, but the clearing stays at 15 because it
    // follows the stage's maximum and not the style.
    TrackGenParameters noStyle;
    stage.SetupTrackGenParams(noStyle, gravel, tarmac, nullptr);
    EXPECT_FLOAT_EQ(0.0f, noStyle.m_roadStyle1.m_fCornerRunoffWidth);
    EXPECT_FLOAT_EQ(15.0f, noStyle.m_fClearingWidth);
}

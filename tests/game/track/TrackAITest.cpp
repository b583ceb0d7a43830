/*
 * Checks what TrackAI::Create derives from a line of points: corner calls, start and finish marks,
 * gradients and the edge splines. Small helpers build roads point by point so that the expected
 * distances can be worked out by hand, and StageWith sets how much road lies before the start and
 * after the finish. The hand-made roads are passed as both the road and the border line. The last
 * test runs the track generator instead and gives its result to another overload of Create; it
 * changes a static of TrackGen for that and puts it back.
 */
#include "game/track/TrackAI.h"

#include "game/trackgen/TrackGen.h"
#include "game/trackgen/TrackGenParameters.h"
#include "game/trackgen/TrackGenTunables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
typedef KeCoreArray<KeAITrackSplineResource::CreateEntry> Points;

// Both sides get the same width, so the two edges lie equally far from the centre.
KeAITrackSplineResource::CreateEntry Point(float x, float y, float z, float width)
{
    KeAITrackSplineResource::CreateEntry p;
    p.m_vPosition = KeVector4(x, y, z, 0.0f);
    p.m_fWidthLeft = width;
    p.m_fWidthRight = width;
    return p;
}

// A circle of radius r in count steps; closing adds the first point again.
Points Ring(float r, unsigned int count, bool close)
{
    Points points;
    for (unsigned int i = 0; i < count + (close ? 1u : 0u); ++i)
    {
        // The modulo brings the closing point back to angle 0, so it equals the first one exactly
        // instead of missing it by the rounding of a full turn. With a count of 48 and closing, 49
        // points result.
        const float a = 6.2831853f * float(i % count) / float(count);
        points.Add(Point(r * std::cos(a), 0.0f, r * std::sin(a), 4.0f));
    }
    return points;
}

// An open road: straight, a right-angle bend, straight again.
Points Bends()
{
    // Makes 49 points: 20 along z up to 95 m, 10 round a 30 m radius to (30, 125), and 19 along x
    // up to 125 m. The second and third loops start at 1 so that no joint is added twice; the
    // whole road is about 237 m long.
    Points points;
    for (unsigned int i = 0; i < 20; ++i)
        points.Add(Point(0.0f, 0.0f, 5.0f * float(i), 4.0f));
    for (unsigned int i = 1; i <= 10; ++i)
    {
        const float a = 1.5707963f * float(i) / 10.0f;
        points.Add(Point(30.0f - 30.0f * std::cos(a), 0.0f, 95.0f + 30.0f * std::sin(a), 4.0f));
    }
    for (unsigned int i = 1; i < 20; ++i)
        points.Add(Point(30.0f + 5.0f * float(i), 0.0f, 125.0f, 4.0f));
    return points;
}

TrackDatabase::Stage StageWith(float pre, float post, unsigned int looped)
{
    TrackDatabase::Stage stage;
    stage.m_fLengthPreStart = pre;
    stage.m_fLengthPostFinish = post;
    stage.m_looped = looped;
    return stage;
}

// Takes a pointer to a member so that one loop can count different marks. A record counts once for
// a field that is not zero, whatever its value.
unsigned int CountIf(const TrackAI& ai, unsigned int TrackAI::SplineEntryUserData::*field)
{
    unsigned int count = 0;
    for (const auto& data : ai.m_userData)
        count += data.*field ? 1u : 0u;
    return count;
}
}  // namespace

TEST(TrackAITest, CornerCallsTakeTheLowerClassOnABound)
{
    // Angles are in radians and the bounds are 25 and 45 degrees. An angle on a bound keeps the
    // lower class, and one just past it takes the next: 0.7853982 gives 2, 0.7853983 gives 3. The
    // sign alone picks the direction, with 0 counted as positive.
    const struct
    {
        float angle;
        unsigned int direction;
        unsigned int severity;
    } cases[] = {{0.0f, 1, 1},          {0.43633232f, 1, 1}, {0.4363324f, 1, 2}, {0.7853982f, 1, 2},
                 {-0.7853982f, 2, 2},   {0.7853983f, 1, 3},  {-2.0f, 2, 3},      {-0.1f, 2, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.angle);
        // 9 is not an expected result, so an output that is left unwritten fails the test.
        unsigned int direction = 9;
        unsigned int severity = 9;
        TrackAI::ClassifyCorner(c.angle, direction, severity);
        EXPECT_EQ(c.direction, direction);
        EXPECT_EQ(c.severity, severity);
    }
}

TEST(TrackAITest, ALoopHasOneEntryWithBothLinesAndCallsEveryApex)
{
    const Points ring = Ring(60.0f, 48, true);
    TrackAI ai;
    const KeCoreArray<float> blends;
    // The ring's steps are about 7.85 m, so the start at 40 m falls between its fifth and sixth
    // steps, near 39.3 and 47.1 m. The 100 m after the finish must not produce a separate finish
    // mark on a loop.
    ai.Create(StageWith(40.0f, 100.0f, 1), ring, ring, blends);
    const KeAITrackSplineResource& spline = *ai.m_spline;
    ASSERT_EQ(1u, spline.m_bClosed);
    ASSERT_EQ(spline.m_uNumEntries, ai.m_userData.GetCount());
    unsigned int marked = 0xFFFFFFFFu;
    for (unsigned int i = 0; i < spline.m_uNumEntries; ++i)
    {
        const TrackAI::SplineEntryUserData& data = ai.m_userData[i];
        // The spline has to point at the record inside the array itself, so the array must not
        // move its elements once the links are set.
        EXPECT_EQ(&data, spline.m_pEntries[i].m_pUserData);
        // On a loop one entry carries both marks; a mark that stands alone fails here.
        EXPECT_EQ(data.m_isStart, data.m_isFinish);
        if (data.m_isStart && marked == 0xFFFFFFFFu)
            marked = i;
        if (spline.m_pEntries[i].m_uFlags & KeAITrackSplineResource::k_APEX_FLAG)
        {
                EXPECT_NE(0u, data.m_cornerSeverity) << i;
        }
        EXPECT_EQ(0xFFFFFFFFu, data.m_coDriverMessage);
    }
    EXPECT_EQ(1u, CountIf(ai, &TrackAI::SplineEntryUserData::m_isStart));
    ASSERT_NE(0xFFFFFFFFu, marked);
    // The mark belongs to the first entry at or beyond the start distance, so the entry before it
    // must still be short of 40 m.
    EXPECT_GE(spline.m_pEntries[marked].m_fStartDistance, 40.0f);
    EXPECT_LT(spline.m_pEntries[marked - 1].m_fStartDistance, 40.0f);

    // The edges close with the main spline, entry for entry, and carry its apex marks.
    for (const KeAITrackSplineResource* edge : {ai.m_splineEdge0.Get(), ai.m_splineEdge1.Get(),
                                                ai.m_roadSplineEdge0.Get(), ai.m_roadSplineEdge1.Get()})
    {
        ASSERT_NE(nullptr, edge);
        EXPECT_EQ(1u, edge->m_bClosed);
        ASSERT_EQ(spline.m_uNumEntries, edge->m_uNumEntries);
        for (unsigned int i = 0; i < spline.m_uNumEntries; ++i)
            EXPECT_EQ(spline.m_pEntries[i].m_uFlags & KeAITrackSplineResource::k_APEX_FLAG,
                      edge->m_pEntries[i].m_uFlags & KeAITrackSplineResource::k_APEX_FLAG);
        // The records hang on the main spline; the edges carry the apex flags but no user data.
        EXPECT_EQ(nullptr, edge->m_pEntries[0].m_pUserData);
    }
    // The first edge is the centre minus the side times the first width.
    const KeVector4 left = ai.m_splineEdge0->m_pEntries[3].m_mCentreLine.Pos();
    EXPECT_NEAR(0.0f, (left - spline.m_pEntries[3].m_vLeftEdge).Length3(), 1e-3f);
}

TEST(TrackAITest, AnOpenRoadCallsOnlyBetweenTheStartAndTheFinish)
{
    const Points road = Bends();
    KeCoreArray<float> blends;
    // One blend value per point, switching from 0 to 1 at index 25, which lies inside the bend. A
    // shift by one entry between blends and records would show there.
    for (unsigned int i = 0; i < road.GetCount(); ++i)
        blends.Add(i < 25 ? 0.0f : 1.0f);
    TrackAI ai;
    // The start at 100 m lies inside the bend (which starts at 95 m), the
    // finish 60 m before the end.
    ai.Create(StageWith(100.0f, 60.0f, 0), road, road, blends);
    const KeAITrackSplineResource& spline = *ai.m_spline;
    ASSERT_EQ(0u, spline.m_bClosed);
    const unsigned int n = spline.m_uNumEntries;
    ASSERT_EQ(n, ai.m_userData.GetCount());
    const float total = spline.GetTotalLength();
    // The entry count stands for not found yet, as no index can reach it.
    unsigned int start = n;
    unsigned int finish = n;
    unsigned int calls = 0;
    for (unsigned int i = 0; i < n; ++i)
    {
        const TrackAI::SplineEntryUserData& data = ai.m_userData[i];
        const KeAITrackSplineResourceEntry& entry = spline.m_pEntries[i];
        if (data.m_isStart)
            start = i;
        if (data.m_isFinish)
            finish = i;
        const bool apex = (entry.m_uFlags & KeAITrackSplineResource::k_APEX_FLAG) != 0;
        // Works during the same pass because the start comes before the finish. Until the start is
        // found, start equals n and nothing is inside; until the finish is found, there is no
        // upper limit. The start entry itself is outside and the finish entry inside.
        const bool inside = start < i && (finish == n || i <= finish);
        if (apex && !inside)
        {
                EXPECT_EQ(0u, data.m_cornerSeverity) << "apex " << i << " outside the timed road";
        }
        calls += data.m_cornerSeverity ? 1u : 0u;
        EXPECT_FLOAT_EQ(i < 25 ? 0.0f : 1.0f, data.m_roadStyleBlend);
    }
    ASSERT_LT(start, n);
    ASSERT_LT(finish, n);
    // Bend steps are about 4.7 m from 95 m on, so the points lie near 99.7 and 104.4 m and the
    // later one is the first past the start.
    EXPECT_GE(spline.m_pEntries[start].m_fStartDistance, 100.0f);
    EXPECT_LT(spline.m_pEntries[start - 1].m_fStartDistance, 100.0f);
    EXPECT_GE(spline.m_pEntries[finish].m_fStartDistance, total - 60.0f);
    EXPECT_LT(spline.m_pEntries[finish - 1].m_fStartDistance, total - 60.0f);
    EXPECT_EQ(1u, CountIf(ai, &TrackAI::SplineEntryUserData::m_isStart));
    EXPECT_EQ(1u, CountIf(ai, &TrackAI::SplineEntryUserData::m_isFinish));
    EXPECT_EQ(0u, ai.m_splineEdge0->m_bClosed);
    EXPECT_EQ(n, ai.m_splineEdge0->m_uNumEntries);
    EXPECT_GT(calls, 0u) << "the bend past the start is called";
}

TEST(TrackAITest, GradientsAndTheirChange)
{
    // A steady climb of 1 m in 10: every entry, the ends included, has one pitch.
    Points climb;
    for (unsigned int i = 0; i < 12; ++i)
        climb.Add(Point(0.0f, float(i), 10.0f * float(i), 4.0f));
    TrackAI ai;
    const KeCoreArray<float> none;
    ai.Create(StageWith(0.0f, 0.0f, 0), climb, climb, none);
    ASSERT_EQ(12u, ai.m_userData.GetCount());
    // The slope length of one step is the square root of 10 squared plus 1 squared, so the sine of
    // the pitch is 1 / sqrt(101), about 5.71 degrees.
    const float degrees = std::asin(1.0f / std::sqrt(101.0f)) * 57.29578f;
    for (const auto& data : ai.m_userData)
    {
        EXPECT_NEAR(degrees, data.m_gradientDegs, 1e-4f);
        EXPECT_NEAR(0.0f, data.m_gradientChange, 1e-5f);
    }

    // A crest: up then down; the change is negative over the top and 0 at the two ends.
    Points crest;
    for (unsigned int i = 0; i < 9; ++i)
        crest.Add(Point(0.0f, i <= 4 ? float(i) : float(8 - i), 10.0f * float(i), 4.0f));
    // The same object is built again with fewer points. The exact count shows that the new records
    // replace the old ones and are not added to them.
    ai.Create(StageWith(0.0f, 0.0f, 0), crest, crest, none);
    ASSERT_EQ(9u, ai.m_userData.GetCount());
    EXPECT_LT(ai.m_userData[4].m_gradientChange, 0.0f);
    EXPECT_NEAR(0.0f, ai.m_userData[4].m_gradientDegs, 1e-4f);
    // The two outermost entries at each end must hold an exact 0, with no tolerance.
    for (unsigned int i : {0u, 1u, 7u, 8u})
        EXPECT_EQ(0.0f, ai.m_userData[i].m_gradientChange) << i;

    // Fewer than five entries: no change anywhere.
    Points shortRoad;
    // Heights of 0, 1, 4 and 9 m make the climb steeper at each step, so a change worked out from
    // these points would not be 0.
    for (unsigned int i = 0; i < 4; ++i)
        shortRoad.Add(Point(0.0f, float(i * i), 10.0f * float(i), 4.0f));
    ai.Create(StageWith(0.0f, 0.0f, 0), shortRoad, shortRoad, none);
    ASSERT_EQ(4u, ai.m_userData.GetCount());
    for (const auto& data : ai.m_userData)
        EXPECT_EQ(0.0f, data.m_gradientChange);

    // Entries of no length around an entry give no change, not 0 / 0.
    Points stalled;
    for (unsigned int i = 0; i < 3; ++i)
        stalled.Add(Point(0.0f, float(i), 10.0f * float(i), 4.0f));
    // With the last climbing point this makes five equal points in a row, at indices 2 to 6. Entry
    // 4 then has no distance to either neighbour, nor to the ones beyond them.
    for (unsigned int i = 0; i < 4; ++i)
        stalled.Add(Point(0.0f, 2.0f, 20.0f, 4.0f));
    for (unsigned int i = 1; i < 4; ++i)
        stalled.Add(Point(0.0f, 2.0f, 20.0f + 10.0f * float(i), 4.0f));
    ai.Create(StageWith(0.0f, 0.0f, 0), stalled, stalled, none);
    for (const auto& data : ai.m_userData)
    {
        EXPECT_FALSE(std::isnan(data.m_gradientChange));
        EXPECT_FALSE(std::isnan(data.m_gradientDegs));
    }

    // Fewer than two points: empty splines and no records.
    Points lone;
    lone.Add(Point(0.0f, 0.0f, 0.0f, 4.0f));
    // A fresh object shows that the splines exist even when there is nothing to put in them; the
    // checks below read through their pointers.
    TrackAI empty;
    empty.Create(StageWith(0.0f, 0.0f, 0), lone, lone, none);
    EXPECT_EQ(0u, empty.m_userData.GetCount());
    EXPECT_EQ(0u, empty.m_spline->m_uNumEntries);
    EXPECT_EQ(0u, empty.m_splineEdge1->m_uNumEntries);
}

// One generated stage: the marks and calls hold on the generator's own points.
TEST(TrackAITest, AGeneratedStageHasOneStartBeforeOneFinish)
{
    // The setup is static and shared by the whole process, so the value found here is kept and put
    // back once the stage is built.
    const TrackGen::LodSetup saved = TrackGen::ms_lodSetup;
    TrackGen::ms_lodSetup = TrackGen::k_productLodSetup;
    TrackGenTunables::ResetLive();
    TrackDatabase::Stage stage;
    stage.m_seed = 31;
    stage.m_heightSeed = 31;
    stage.m_fWidth = 8.0f;
    stage.m_fTerrainHeight = 10.0f;
    stage.m_fTrackHeight = 5.0f;
    stage.m_fLengthPreStart = 150.0f;
    stage.m_fLengthPostFinish = 100.0f;
    stage.SetLength(900.0f, 0);
    StyleDatabase::RoadStyle road;
    TrackGenParameters params;
    stage.SetupTrackGenParams(params, road, road, nullptr);
    TrackGen gen;
    ASSERT_EQ(TRACKGEN_OK, gen.GenerateTrackFromParameters(params, 0, TrackGenTunables::Capture()));
    TrackAI ai;
    ai.Create(gen, stage);
    // Put back before the checks below, because an ASSERT that fails leaves the function at once.
    TrackGen::ms_lodSetup = saved;

    const KeAITrackSplineResource& spline = *ai.m_spline;
    ASSERT_GT(spline.m_uNumEntries, 50u);
    EXPECT_EQ(spline.m_uNumEntries, ai.m_userData.GetCount());
    EXPECT_EQ(1u, CountIf(ai, &TrackAI::SplineEntryUserData::m_isStart));
    EXPECT_EQ(1u, CountIf(ai, &TrackAI::SplineEntryUserData::m_isFinish));
    unsigned int start = 0;
    unsigned int finish = 0;
    for (unsigned int i = 0; i < spline.m_uNumEntries; ++i)
    {
        // Keeps the last marked index. The counts above require exactly one mark of each kind, so
        // this is the only one.
        start = ai.m_userData[i].m_isStart ? i : start;
        finish = ai.m_userData[i].m_isFinish ? i : finish;
    }
    EXPECT_LT(start, finish);
    for (unsigned int i = 0; i < spline.m_uNumEntries; ++i)
    {
        // The same range as on the hand-made road: calls may begin after the start entry and may
        // still fall on the finish entry.
        if (i <= start || i > finish)
        {
                EXPECT_EQ(0u, ai.m_userData[i].m_cornerDirection) << i;
        }
        EXPECT_FALSE(std::isnan(ai.m_userData[i].m_gradientChange));
    }
    EXPECT_EQ(spline.m_uNumEntries, ai.m_splineEdge0->m_uNumEntries);
    EXPECT_EQ(ai.m_roadSpline->m_uNumEntries, ai.m_roadSplineEdge1->m_uNumEntries);
}

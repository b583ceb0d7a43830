#include "game/trackgen/TrackGenerator.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRandom.h"
#include "game/trackgen/centreline/RandomRange.h"
#include "game/trackgen/centreline/SplineFunctionFactory.h"
#include "game/trackgen/TrackGenTunables.h"
#include "tests/game/trackgen/TrackGenTestStages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// Points along +x, one every `spacing` metres.
KeCoreArray<SplineInterpolatedPoint> StraightPoints(unsigned int count, float spacing)
{
    KeCoreArray<SplineInterpolatedPoint> points;
    for (unsigned int i = 0; i < count; ++i)
    {
        SplineInterpolatedPoint p;
        p.m_vPosition = KeVector4(spacing * float(i), 0.0f, 0.0f, 1.0f);
        points.Add(p);
    }
    return points;
}

unsigned int CountChanges(const KeCoreArray<float>& blend)
{
    unsigned int changes = 0;
    for (unsigned int i = 1; i < blend.GetCount(); ++i)
        changes += blend[i] != blend[i - 1] ? 1u : 0u;
    return changes;
}
}

TEST(TrackGeneratorTest, DefaultTurnWeightsComeFromTheStageRatios)
{
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    KeCoreRandom random;
    RandomRange range(random);
    generator.BuildTurnAngleRanges(0.25f, 0.25f, range);
    const float expected[5] = {0.5f, 0.25f, 0.55f, 0.075f, 0.025f};
    const float limits[5][2] = {{0, 20}, {20, 40}, {40, 65}, {65, 90}, {90, 100}};
    ASSERT_EQ(range.m_ranges.GetCount(), 5u);
    for (unsigned int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(range.m_ranges[i].m_fWeight, expected[i]);
        EXPECT_EQ(range.m_ranges[i].m_fMin, limits[i][0]);
        EXPECT_EQ(range.m_ranges[i].m_fMax, limits[i][1]);
    }

    // Only straights, and no sharp corners at all.
    generator.BuildTurnAngleRanges(1.0f, 0.25f, range);
    EXPECT_EQ(range.m_ranges[0].m_fWeight, 1.0f);
    for (unsigned int i = 1; i < 5; ++i)
        EXPECT_EQ(range.m_ranges[i].m_fWeight, 0.0f);
    generator.BuildTurnAngleRanges(0.25f, 0.0f, range);
    EXPECT_EQ(range.m_ranges[3].m_fWeight, 0.0f);
    EXPECT_EQ(range.m_ranges[4].m_fWeight, 0.0f);
}

TEST(TrackGeneratorTest, CatmullRomKeepsCollinearPointsOnTheLine)
{
    SplineDescriptionCreationParameters creation;
    for (unsigned int i = 0; i < 4; ++i)
    {
        SplineControlPoint cp;
        cp.m_vPosition = KeVector4(float(i), 0.0f, 0.0f, 0.0f);
        cp.m_fLengthFraction = float(i) / 3.0f;
        creation.m_controlPoints.Add(cp);
    }
    const SplineDescription description(creation);
    KeCoreRefPtr<ISplineFunction> f =
        g_splineFactory.CreateSplineFunction(ISplineFunction::SPLINE_FUNCTION_CATMULL_ROM);
    struct Case
    {
        unsigned int segment;
        float middle;
    };
    // The first segment of an open spline repeats P1 as P0, which pulls the
    // middle back to 0.4375 of the way; an inner segment is halfway.
    for (const Case& c : {Case{0, 0.4375f}, Case{1, 1.5f}})
    {
        SCOPED_TRACE(c.segment);
        KeCoreArray<SplineInterpolatedPoint> out;
        f->GetInterpolatedPointsFromToNext(description, out, 3, c.segment, 1, 0.0f);
        ASSERT_EQ(out.GetCount(), 3u);
        EXPECT_FLOAT_EQ(out[1].m_vPosition.x, c.middle);
        EXPECT_EQ(out[1].m_vPosition.z, 0.0f);
        EXPECT_EQ(out[1].m_fSegmentT, 0.5f);
    }
    // No steps: Catmull-Rom emits nothing, linear still closes the segment.
    KeCoreArray<SplineInterpolatedPoint> none;
    f->GetInterpolatedPointsFromToNext(description, none, 0, 1, 1, 0.0f);
    EXPECT_EQ(none.GetCount(), 0u);
    g_splineFactory.CreateSplineFunction(ISplineFunction::SPLINE_FUNCTION_LINEAR)
        ->GetInterpolatedPointsFromToNext(description, none, 0, 1, 1, 0.0f);
    EXPECT_EQ(none.GetCount(), 2u);
    EXPECT_EQ(g_splineFactory.CreateSplineFunction(ISplineFunction::SplineFunctionType(7))->GetType(),
              ISplineFunction::SPLINE_FUNCTION_CUBIC);
}

TEST(TrackGeneratorTest, BlendedStepsGiveEachHalfSegmentItsOwnDensity)
{
    SplineDescriptionCreationParameters creation;
    for (unsigned int i = 0; i < 3; ++i)
    {
        SplineControlPoint cp;
        cp.m_vPosition = KeVector4(10.0f * float(i), 0.0f, 0.0f, 0.0f);
        cp.m_fLengthFraction = 0.5f * float(i);
        creation.m_controlPoints.Add(cp);
    }
    KeCoreRefPtr<SplineDescription> description(KeCoreAllocator::New<SplineDescription>(creation));
    Spline spline(description, g_splineFactory.CreateSplineFunction(ISplineFunction::SPLINE_FUNCTION_LINEAR));
    spline.IncRef();  // on the stack: never freed through its count
    KeCoreArray<unsigned int> steps;
    steps.Add(4);
    steps.Add(8);
    spline.Interpolate(steps, 0.0f, 1, 1);
    const float expected[] = {0.0f, 10.0f / 3.0f, 40.0f / 7.0f, 50.0f / 7.0f, 60.0f / 7.0f, 10.0f};
    ASSERT_GE(spline.m_interpolatedPoints.GetCount(), 6u);
    for (unsigned int i = 0; i < 6; ++i)
        EXPECT_NEAR(spline.m_interpolatedPoints[i].m_vPosition.x, expected[i], 1e-4f);
    // The fractions run along the polyline from 0 to 1.
    const unsigned int n = spline.m_interpolatedPoints.GetCount();
    EXPECT_FLOAT_EQ(spline.m_interpolatedPoints[n - 1].m_fLengthFraction, 1.0f);
    EXPECT_FLOAT_EQ(spline.GetInterpolatedLength(), 20.0f);
}

TEST(TrackGeneratorTest, OneSurfaceChangeFallsInTheMiddleQuarterOfAnOpenStage)
{
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    const KeCoreArray<SplineInterpolatedPoint> points = StraightPoints(1001, 1.0f);
    for (unsigned int seed = 0; seed < 40; ++seed)
    {
        SCOPED_TRACE(seed);
        TrackGenParameters params;
        params.m_uSeed = seed;
        params.m_uSurfaceChanges = 1;
        KeCoreArray<float> blend;
        generator.GenerateRoadChangeBlend(params, points, 1000.0f, blend);
        ASSERT_EQ(blend.GetCount(), 1001u);
        EXPECT_EQ(blend[0], 0.0f);
        EXPECT_EQ(blend[1000], 1.0f);
        ASSERT_EQ(CountChanges(blend), 1u);
        unsigned int at = 0;
        while (blend[at] == 0.0f)
            ++at;
        EXPECT_GE(at, 375u);
        EXPECT_LE(at, 626u);
    }
}

TEST(TrackGeneratorTest, SurfaceChangesBetweenTheSamePointsAreNotLost)
{
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    struct Case
    {
        unsigned int changes;
        unsigned int looped;
        unsigned int points;
        float endStyle;
    };
    // With 40 m between points many places share a gap; the style must still
    // end where the number of changes says. A loop rounds an odd count up.
    const Case cases[] = {{3, 0, 6, 1.0f}, {4, 0, 6, 0.0f}, {3, 1, 6, 0.0f}, {7, 0, 3, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.changes);
        TrackGenParameters params;
        params.m_uSeed = 11;
        params.m_uSurfaceChanges = c.changes;
        params.m_bLooped = c.looped;
        const KeCoreArray<SplineInterpolatedPoint> points = StraightPoints(c.points, 40.0f);
        KeCoreArray<float> blend;
        generator.GenerateRoadChangeBlend(params, points, 40.0f * float(c.points - 1), blend);
        EXPECT_EQ(blend[c.points - 1], c.endStyle);
    }
}

TEST(TrackGeneratorTest, AuthoredLineWithoutAnAISplineUsesPlainScaling)
{
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    const TrackGenAABB bounds(KeVector4(0, 0, 0, 0), KeVector4(100, 0, 60, 0));
    // A centre spline of one point gives no AI spline at all.
    SplineDescriptionCreationParameters creation;
    creation.m_controlPoints.Add(SplineControlPoint());
    KeCoreRefPtr<Spline> lonely(KeCoreAllocator::New<Spline>(
        KeCoreRefPtr<SplineDescription>(KeCoreAllocator::New<SplineDescription>(creation)),
        g_splineFactory.CreateSplineFunction(ISplineFunction::SPLINE_FUNCTION_LINEAR)));
    lonely->m_interpolatedPoints.Add(SplineInterpolatedPoint());

    TrackGenParameters authored;
    authored.m_uHeightSeed = 5;
    authored.m_fTerrainHeight = 100.0f;
    authored.m_fTrackHeight = 30.0f;
    TrackGenSplinePoint point;
    authored.m_points.Add(point);
    TrackGenParameters plain = authored;
    plain.m_points.RemoveAll();

    KeCoreRefPtr<GenericMap<float> > trackA, terrainA, trackB, terrainB;
    float lo = 0, hi = 0;
    generator.CreateHeightMap(bounds, authored, trackA, terrainA, lo, hi, 0.5f, *lonely);
    generator.CreateHeightMap(bounds, plain, trackB, terrainB, lo, hi, 0.5f, *lonely);
    ASSERT_TRUE(trackA && terrainA && trackB && terrainB);
    ASSERT_EQ(trackA->m_values.GetCount(), 50u * 30u);
    bool anyNonZero = false;
    for (unsigned int i = 0; i < trackA->m_values.GetCount(); ++i)
    {
        ASSERT_EQ(trackA->m_values[i], trackB->m_values[i]);
        ASSERT_EQ(terrainA->m_values[i], terrainB->m_values[i]);
        anyNonZero = anyNonZero || terrainA->m_values[i] != 0.0f;
    }
    EXPECT_TRUE(anyNonZero);
}

TEST(TrackGeneratorTest, WorldBoundsGrowAroundTheControlPoints)
{
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    KeCoreArray<SplineControlPoint> points;
    SplineControlPoint a, b;
    a.m_vPosition = KeVector4(-10, 5, 20, 1);
    b.m_vPosition = KeVector4(30, -5, -40, 1);
    points.Add(a);
    points.Add(b);
    TrackGenAABB bounds;
    generator.CreateWorldBounds(points, bounds, TrackGenSplineParams());
    EXPECT_EQ(bounds.m_vMin.x, -290.0f);
    EXPECT_EQ(bounds.m_vMin.z, -320.0f);
    EXPECT_EQ(bounds.m_vMax.x, 310.0f);
    EXPECT_EQ(bounds.m_vMax.z, 300.0f);
    EXPECT_EQ(bounds.m_vMin.y, 0.0f);
    EXPECT_EQ(bounds.m_vMax.y, 0.0f);
}

TEST(TrackGeneratorTest, GeneratedStageHasOneRowPerPointAndWidthsEverywhere)
{
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    for (unsigned int looped = 0; looped < 2; ++looped)
    {
        SCOPED_TRACE(looped);
        TrackGenParameters params = looped ? TrackGenTestStages::LoopStage(3, 1500.0f)
                                           : TrackGenTestStages::OpenStage(3, 1500.0f);
        params.m_bNewGeneration = 1;
        params.m_bUseTurnAngleCurve = 1;
        params.m_fSegmentWidthScale = 0.6f;
        params.m_fBorderSegmentWidthScale = 10.0f;
        TrackGenOutput output;
        TrackGenDebugOutput debug;
        ASSERT_EQ(generator.GenerateMesh(params, output, &debug), TRACKGEN_OK);
        ASSERT_TRUE(debug.m_pTrackMesh);
        const Mesh<TrackMeshVertex>& road = *debug.m_pTrackMesh;
        const unsigned int n = output.m_pTrackSpline->GetInterpolatedPoints().GetCount();
        ASSERT_GT(n, 100u);
        EXPECT_EQ(output.m_pTrackSpline->GetInterpolatedWidths().GetCount(), n);
        EXPECT_EQ(output.m_rightBorderVerts.GetCount(), n);
        const unsigned int vertices = road.m_vertices.GetCount();
        ASSERT_EQ(vertices % n, 0u);
        const unsigned int C = vertices / n;
        for (unsigned int i = 0; i < road.m_indices.GetCount(); ++i)
            ASSERT_LT(road.m_indices[i], vertices);
        for (unsigned int i = 0; i < vertices; ++i)
            ASSERT_TRUE(KeIsFinite4(road.m_vertices[i].m_vPosition));
        if (looped)
        {
            // The last row lies on the first.
            for (unsigned int c = 0; c < C; ++c)
                EXPECT_EQ(road.m_vertices[vertices - C + c].m_vPosition,
                          road.m_vertices[c].m_vPosition);
        }
    }
}

namespace
{
// Two control points 10 m apart on a map that rises 0.3 m per metre along x.
struct RampFixture
{
    RampFixture() : map(KeCoreAllocator::New<GenericMap<float> >(21, 21))
    {
        for (unsigned int y = 0; y < 21; ++y)
            for (unsigned int x = 0; x < 21; ++x)
                map->SetValue(x, y, 0.3f * (-100.0f + 10.0f * float(x)));
        SplineDescriptionCreationParameters creation;
        SplineControlPoint a, b;
        a.m_vPosition = KeVector4(0, 0, 0, 1);
        b.m_vPosition = KeVector4(10, 0, 0, 1);
        b.m_fLengthFraction = 1.0f;
        creation.m_controlPoints.Add(a);
        creation.m_controlPoints.Add(b);
        creation.m_fControlPointLength = 10.0f;
        spline = KeCoreAllocator::New<Spline>(
            KeCoreRefPtr<SplineDescription>(KeCoreAllocator::New<SplineDescription>(creation)),
            g_splineFactory.CreateSplineFunction(ISplineFunction::SPLINE_FUNCTION_LINEAR));
    }

    // Heights of the two control points after lifting.
    void Lift(const TrackGenParameters& params, float& outFirst, float& outSecond) const
    {
        const TrackGenTunables tunables;
        const TrackGenerator generator(tunables);
        const TrackGenAABB bounds(KeVector4(-100, 0, -100, 0), KeVector4(100, 0, 100, 0));
        float lowest = 0.0f;
        KeCoreRefPtr<TrackSpline> track = generator.CreateTrackSplineWithHeight(*spline, bounds, *map, params, lowest);
        ASSERT_TRUE(track);
        outFirst = track->GetControlPoints()[0].m_vPosition.y;
        outSecond = track->GetControlPoints()[1].m_vPosition.y;
    }

    KeCoreRefPtr<GenericMap<float> > map;
    KeCoreRefPtr<Spline> spline;
};
}

TEST(TrackGeneratorTest, GradientLimitHoldsTheClimbBetweenControlPoints)
{
    const RampFixture ramp;
    struct Case
    {
        unsigned int newGeneration;
        float gullyMin, gullyMax;
        float expectFirst, expectRise;
    };
    const Case cases[] = {
        {0, 0.0f, 0.0f, 0.0f, 3.0f},  // no limit in the old generation
        {1, 0.0f, 0.0f, 0.0f, 1.0f},  // 10 m at 0.1 allows 1 m
        {0, 5.0f, 5.0f, -5.0f, 3.0f}, // equal gully offsets lower every point by exactly 5
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.newGeneration);
        TrackGenParameters params;
        params.m_bNewGeneration = c.newGeneration;
        params.m_fGradientMax = 0.1f;
        params.m_fGullyMinOffset = c.gullyMin;
        params.m_fGullyMaxOffset = c.gullyMax;
        float first = 0.0f, second = 0.0f;
        ramp.Lift(params, first, second);
        EXPECT_NEAR(first, c.expectFirst, 1e-4f);
        EXPECT_NEAR(second - first, c.expectRise, 1e-4f);
    }
}

TEST(TrackGeneratorTest, ControlWidthsFollowTheirGenerators)
{
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    for (unsigned int newGeneration = 0; newGeneration < 2; ++newGeneration)
    {
        SCOPED_TRACE(newGeneration);
        TrackGenParameters params = TrackGenTestStages::LoopStage(12, 2500.0f);
        params.m_bNewGeneration = newGeneration;
        params.m_iFallOffNumChanges = -3;
        params.m_fClearingWidth = 15.0f;
        TrackGenClearingRange range;
        range.m_fDistance = 100.0f;
        range.m_fRange = 120.0f;
        params.m_clearingRanges.Add(range);
        KeCoreRefPtr<Spline> spline = generator.GenerateSpline(params, nullptr);
        ASSERT_TRUE(spline);
        KeCoreRefPtr<TrackSpline> track(KeCoreAllocator::New<TrackSpline>());
        track->SetSpline(spline);
        KeCoreArray<float> blend;
        blend.SetCount(spline->m_interpolatedPoints.GetCount());
        TrackGenerator::RunOffBorderData right, left;
        generator.GenerateRandomTrackWidthsFromSpline(params, *track, blend, right, left);

        const KeCoreArray<TrackWidth>& control = track->GetControlWidths();
        ASSERT_GE(control.GetCount(), 3u);
        EXPECT_EQ(track->GetInterpolatedWidths().GetCount(), spline->m_interpolatedPoints.GetCount());
        // A loop joins without a step.
        EXPECT_EQ(std::memcmp(&control[0], &control[control.GetCount() - 1], sizeof(TrackWidth)), 0);
        bool sawDrop = false;
        for (unsigned int k = 0; k < control.GetCount(); ++k)
        {
            const TrackWidth& w = control[k];
            // A negative change count only ever drops the left side.
            ASSERT_TRUE(w.m_fFallOffSide == 0.0f || w.m_fFallOffSide == -1.0f);
            sawDrop = sawDrop || w.m_fFallOffSide == -1.0f;
            if (!newGeneration)
            {
                ASSERT_EQ(w.m_afTerrainHeightDistanceMix[0], 1.0f);
                ASSERT_EQ(w.m_afGullyBlendDistance[1], params.m_fGullyBlendDistance);
                ASSERT_EQ(w.m_afRight[4], 0.0f);
                ASSERT_GE(w.m_afRight[3], 0.5f * params.m_fHillBorderWidth);
                ASSERT_LE(w.m_afRight[3], 0.5f * params.m_fHillBorderWidth + params.m_fHillBorderWidthDelta);
            }
        }
        EXPECT_TRUE(sawDrop);
        if (newGeneration)
        {
            // The start lies inside the clearing range; the middle of the
            // stage is far from it.
            EXPECT_EQ(control[0].m_afRight[4], 15.0f);
            EXPECT_EQ(control[control.GetCount() / 2].m_afLeft[4], 1.0f);
        }
    }
}

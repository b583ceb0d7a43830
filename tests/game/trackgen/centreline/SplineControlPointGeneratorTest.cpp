#include "game/trackgen/centreline/SplineControlPointGenerator.h"

#include "engine/core/KeCoreRandom.h"
#include "game/trackgen/centreline/RandomRange.h"
#include "game/trackgen/TrackGenerator.h"
#include "game/trackgen/TrackGenTunables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct Point2
{
    float x;
    float z;
};

KeCoreArray<SplineControlPoint> Line(const std::vector<Point2>& positions)
{
    KeCoreArray<SplineControlPoint> points;
    for (const Point2& p : positions)
    {
        SplineControlPoint point;
        point.m_vPosition = KeVector4(p.x, 0.0f, p.z, 1.0f);
        points.Add(point);
    }
    return points;
}

KeVector4 At(const Point2& p)
{
    return KeVector4(p.x, 0.0f, p.z, 1.0f);
}

// Brute force over a laid line: points every half metre along every leg (the
// closing leg too on a loop), each with its distance along the line. Any two
// that lie more than `apart` metres apart along the line must be at least
// `clearance` apart on the ground.
struct Sample
{
    double x;
    double z;
    double along;
};

double ClosestUnrelated(const SplineDescription& line, double apart)
{
    const KeCoreArray<SplineControlPoint>& p = line.m_controlPoints;
    const unsigned int n = p.GetCount();
    const unsigned int legs = line.m_bClosed ? n : n - 1;
    std::vector<Sample> samples;
    double along = 0.0;
    for (unsigned int i = 0; i < legs; ++i)
    {
        const KeVector4& a = p[i].m_vPosition;
        const KeVector4& b = p[(i + 1) % n].m_vPosition;
        const double length = std::hypot(double(b.x) - a.x, double(b.z) - a.z);
        const unsigned int steps = (unsigned int)std::ceil(length / 0.5);
        for (unsigned int k = 0; k < steps; ++k)
        {
            const double f = double(k) / double(steps);
            samples.push_back({a.x + (double(b.x) - a.x) * f, a.z + (double(b.z) - a.z) * f, along + length * f});
        }
        along += length;
    }
    double closest = 1e300;
    for (size_t i = 0; i < samples.size(); ++i)
        for (size_t j = i + 1; j < samples.size(); ++j)
        {
            double chain = samples[j].along - samples[i].along;
            if (line.m_bClosed)
                chain = std::fmin(chain, along - chain);
            if (chain <= apart)
                continue;
            closest = std::fmin(closest, std::hypot(samples[i].x - samples[j].x, samples[i].z - samples[j].z));
        }
    return closest;
}
}

// A new leg is turned away only where it comes within the clearance of road
// that lies farther along the line than the bend it starts from: legs that
// meet at a sharp turn are close by nature, a leg running back beside road
// laid long before is not. Clearance 10 m; the bend is 20 m of line.
TEST(SplineControlPointGeneratorTest, LegIsTurnedAwayOnlyNearRoadOutsideItsBend)
{
    struct Case
    {
        const char* name;
        std::vector<Point2> line;
        Point2 end;
        unsigned int expected;
    };
    const Case cases[] = {
        {"back beside the first leg, 15 m away", {{0, 0}, {100, 0}, {100, 15}}, {0, 15}, 0},
        {"back beside the first leg, 8 m away", {{0, 0}, {100, 0}, {100, 8}}, {0, 8}, 1},
        {"a single 100 degree turn", {{0, 0}, {100, 0}}, {82.6f, 98.5f}, 0},
        {"a leg that runs back to 5 m from the first", {{0, 0}, {100, 0}, {100, 100}, {50, 100}}, {50, 5}, 1},
        {"a leg that stops 30 m from the first", {{0, 0}, {100, 0}, {100, 100}, {50, 100}}, {50, 30}, 0},
        {"a short leg within the bend", {{0, 0}, {30, 0}, {30, 6}}, {28, 6}, 0},
    };
    const TrackGenTunables tunables;
    KeCoreRandom random;
    const SplineControlPointGenerator generator(random, tunables);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const KeCoreArray<SplineControlPoint> points = Line(c.line);
        const KeVector4 start = points[points.GetCount() - 1].m_vPosition;
        EXPECT_EQ(generator.LegComesTooClose(points, points.GetCount(), start, At(c.end), 0, 10.0f), c.expected);
        // No clearance: only crossings count, and those are the ray test's.
        EXPECT_EQ(generator.LegComesTooClose(points, points.GetCount(), start, At(c.end), 0, 0.0f), 0u);
    }
}

// A loop's last point must leave a clean way home: the closing leg crosses
// no leg and keeps the clearance from road outside the bends at its ends.
TEST(SplineControlPointGeneratorTest, ClosingLegMustCrossNothingAndKeepClear)
{
    struct Case
    {
        const char* name;
        std::vector<Point2> line;
        Point2 end;
        bool clear;
    };
    const Case cases[] = {
        {"a square closed down its last side", {{0, 0}, {100, 0}, {100, 100}}, {0, 100}, true},
        {"home across the second leg", {{0, 0}, {100, 0}, {100, 100}, {160, 100}}, {160, 60}, false},
        {"home 6 m past the third leg's end", {{0, 0}, {100, 0}, {100, 50}, {6, 50}, {50, 80}}, {0, 100}, false},
        {"home 20 m past the third leg's end", {{0, 0}, {100, 0}, {100, 50}, {20, 50}, {50, 80}}, {0, 100}, true},
    };
    const TrackGenTunables tunables;
    KeCoreRandom random;
    const SplineControlPointGenerator generator(random, tunables);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeCoreArray<SplineControlPoint> points = Line(c.line);
        const unsigned int count = points.GetCount();
        EXPECT_EQ(generator.ClosingLegIsClear(points, At(c.end), 10.0f), c.clear);
        EXPECT_EQ(points.GetCount(), count);
    }
}

// Whole walks, open and looped, checked against the brute force: no two
// pieces of the line that lie more than two clearances apart along it (a
// bend) come within the clearance, the closing leg included. Without the
// clearance the same rows do lay road beside road.
TEST(SplineControlPointGeneratorTest, WalksKeepTheClearanceBetweenUnrelatedRoad)
{
    struct Case
    {
        unsigned int seed;
        float length;
        unsigned int looped;
    };
    const Case cases[] = {{1, 2500.0f, 0}, {4, 3000.0f, 0}, {1, 1000.0f, 1}, {5, 1600.0f, 1}, {7, 1500.0f, 1},
                          {34, 800.0f, 1}};
    const float clearance = 20.0f;
    const TrackGenTunables tunables;
    const TrackGenerator trackGenerator(tunables);
    unsigned int closeWithout = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << " length " << c.length << " looped " << c.looped);
        KeCoreArray<float> wiggliness;
        for (float w : {1.0f, 1.2f, 0.8f, 1.1f})
            wiggliness.Add(w);
        const KeCoreRefPtr<SplineDescription> kept = trackGenerator.CreateRandomTrackSplineDescription(
            c.length, c.seed, wiggliness, 0.25f, 0.25f, c.looped, 40.0f, 90.0f, clearance);
        ASSERT_TRUE(kept);
        EXPECT_GE(ClosestUnrelated(*kept, 2.0 * clearance + 1.0), clearance - 0.01);
        const KeCoreRefPtr<SplineDescription> plain = trackGenerator.CreateRandomTrackSplineDescription(
            c.length, c.seed, wiggliness, 0.25f, 0.25f, c.looped, 40.0f, 90.0f, 0.0f);
        ASSERT_TRUE(plain);
        closeWithout += ClosestUnrelated(*plain, 2.0 * clearance + 1.0) < clearance ? 1u : 0u;
    }
    EXPECT_GT(closeWithout, 0u);
}

// A clearance no walk can keep on such short legs is given up as boxed in,
// after a bounded number of tests, instead of backing out for minutes.
TEST(SplineControlPointGeneratorTest, ClearanceNoWalkCanKeepIsBoxedIn)
{
    const TrackGenTunables tunables;
    const TrackGenerator trackGenerator(tunables);
    KeCoreArray<float> wiggliness;
    EXPECT_FALSE(trackGenerator.CreateRandomTrackSplineDescription(10000.0f, 3, wiggliness, 0.25f, 0.25f, 1, 20.0f,
                                                                   30.0f, 90.0f));
}

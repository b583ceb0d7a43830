#include "game/trackgen/road/TrackMeshUndulator.h"

#include "engine/core/KeCoreAllocator.h"
#include "game/trackgen/centreline/Spline.h"
#include "game/trackgen/centreline/TrackSpline.h"
#include "game/trackgen/TrackGenTunables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr unsigned int k_columns = 5;  // four road segments, no bands

// A flat, straight road of rows one metre apart: one straight, no corner,
// so every bump the undulator lays lands on it. Bumps on, camber off.
class TrackMeshUndulatorBumpTest : public ::testing::Test
{
protected:
    void BuildStraight(unsigned int rows)
    {
        KeCoreRefPtr<Spline> spline(KeCoreAllocator::New<Spline>(KeCoreRefPtr<SplineDescription>(),
                                                                  KeCoreRefPtr<ISplineFunction>()));
        spline->m_interpolatedPoints.SetCount(rows);
        for (unsigned int k = 0; k < rows; ++k)
        {
            SplineInterpolatedPoint& p = spline->m_interpolatedPoints[k];
            p = SplineInterpolatedPoint();
            p.m_vPosition = KeVector4(0.0f, 0.0f, float(k), 1.0f);
            p.m_fLengthFraction = float(k) / float(rows - 1);
        }
        m_trackSpline = KeCoreRefPtr<TrackSpline>(KeCoreAllocator::New<TrackSpline>());
        m_trackSpline->SetSpline(spline);
        m_mesh.m_vertices.SetCount(rows * k_columns);
        for (unsigned int k = 0; k < rows; ++k)
            for (unsigned int c = 0; c < k_columns; ++c)
            {
                m_mesh.m_vertices[k * k_columns + c] = TrackMeshVertex();
                m_mesh.m_vertices[k * k_columns + c].m_vPosition = KeVector4(1.5f * float(c), 0.0f, float(k), 1.0f);
            }
        m_blend.SetCount(rows);
        for (unsigned int k = 0; k < rows; ++k)
            m_blend[k] = 0.0f;
        m_params = TrackMeshParams();
        m_params.m_pTrackSpline = m_trackSpline.Get();
        m_params.m_fTrackWidth = 6.0f;
        m_params.m_uNumTrackSegments = k_columns - 1;
        m_params.m_pRoadChangeBlend = &m_blend;
        m_params.m_fBumpFrequency = 1.0f;
        m_params.m_fBumpHeight = 0.5f;
        m_params.m_bNewGeneration = 1;
        m_tunables.m_bAddCamber = 0;
    }

    // Each row's rise on the right edge (all columns of a row rise alike).
    std::vector<float> Rises() const
    {
        std::vector<float> rises;
        for (unsigned int k = 0; k * k_columns < m_mesh.m_vertices.GetCount(); ++k)
            rises.push_back(m_mesh.m_vertices[k * k_columns].m_vPosition.y);
        return rises;
    }

    // Runs of consecutive raised (or lowered) rows: first and last row.
    std::vector<std::pair<unsigned int, unsigned int> > Runs() const
    {
        std::vector<std::pair<unsigned int, unsigned int> > runs;
        const std::vector<float> rises = Rises();
        for (unsigned int k = 0; k < rises.size(); ++k)
        {
            if (rises[k] == 0.0f)
                continue;
            if (!runs.empty() && runs.back().second + 1 == k)
                runs.back().second = k;
            else
                runs.push_back({k, k});
        }
        return runs;
    }

    TrackGenTunables m_tunables;
    TrackMeshUndulator m_undulator{m_tunables};
    KeCoreRefPtr<TrackSpline> m_trackSpline;
    Mesh<TrackMeshVertex> m_mesh{0, 0};
    KeCoreArray<float> m_blend;
    TrackMeshParams m_params;
};
}

// How many bumps a straight holds: by distance, one per pre distance + bump
// length + post distance (20 + 30 + 40 m by default), truncated; by rows,
// one when the start margin, the bump and the end margin (5 + 30 + 15 rows)
// fit strictly inside it.
TEST_F(TrackMeshUndulatorBumpTest, StraightHoldsBumpsByItsLength)
{
    struct Case
    {
        unsigned int newGeneration;
        float length;
        unsigned int rows;
        unsigned int count;
    };
    const Case cases[] = {
        {1, 89.0f, 89, 0}, {1, 100.0f, 100, 1}, {1, 179.0f, 179, 1}, {1, 200.0f, 200, 2},
        {0, 50.0f, 50, 0}, {0, 51.0f, 51, 1},   {0, 200.0f, 200, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "method " << c.newGeneration << " length " << c.length);
        // The undulator takes its method from the parameters of its run.
        BuildStraight(4);
        m_params.m_bNewGeneration = c.newGeneration;
        m_params.m_fBumpFrequency = 0.0f;
        m_undulator.AddUndulation(m_params, m_mesh);
        TrackSegmentDescription straight;
        straight.m_uFirstPoint = 0;
        straight.m_uLastPoint = c.rows;
        straight.m_fLength = c.length;
        unsigned int count = 99;
        EXPECT_EQ(m_undulator.IsEligibleStraightForBump(straight, 30.0f, count), c.count != 0);
        EXPECT_EQ(count, c.count);
    }
}

// With "Force Curve" 2 every bump is the dip, laid 2.25 times as long as the
// hump the same draws give with "Force Curve" 1. The spline's points follow
// the road's rows.
TEST_F(TrackMeshUndulatorBumpTest, ForceCurveTwoLaysLongerDips)
{
    for (unsigned int seed : {3u, 11u, 29u})
    {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        unsigned int spans[2] = {0, 0};
        for (unsigned int curve = 1; curve <= 2; ++curve)
        {
            BuildStraight(300);
            m_params.m_uSeed = seed;
            m_tunables.m_uBumpForceCurve = curve;
            m_undulator.AddUndulation(m_params, m_mesh);
            const std::vector<float> rises = Rises();
            const auto runs = Runs();
            ASSERT_EQ(runs.size(), 1u);
            spans[curve - 1] = runs[0].second - runs[0].first + 1;
            for (unsigned int k = 0; k < rises.size(); ++k)
            {
                if (curve == 1)
                    EXPECT_GE(rises[k], 0.0f) << "row " << k;
                else
                    EXPECT_LE(rises[k], 0.0f) << "row " << k;
                EXPECT_EQ(m_trackSpline->GetInterpolatedPoints()[k].m_vPosition.y, rises[k]) << "row " << k;
            }
        }
        EXPECT_NEAR(double(spans[1]), 2.25 * double(spans[0]), 3.0);
    }
}

// With the LOD flag and bumps 30 m long, a 200 m straight is cut into
// candidates of a little over 90 m (rows 0 to 91 and 91 to 182; the rest is
// too short for a third). At
// frequency 1 both get a bump, and no bump starts within 6 m (0.3 of the
// 20 m pre distance) of its candidate's first row.
TEST_F(TrackMeshUndulatorBumpTest, BumpsStartAtLeastSixMetresIntoTheirCandidate)
{
    for (unsigned int seed = 1; seed <= 12; ++seed)
    {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        BuildStraight(200);
        m_params.m_uSeed = seed;
        m_params.m_uTrackMeshLodFlag = 1;
        m_params.m_fBumpForceLength = 30.0f;
        m_undulator.AddUndulation(m_params, m_mesh);
        const auto runs = Runs();
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_GT(runs[0].first, 6u);
        EXPECT_LT(runs[0].second, 91u);
        EXPECT_GT(runs[1].first, 91u + 6u);
        EXPECT_LT(runs[1].second, 182u);
    }
}

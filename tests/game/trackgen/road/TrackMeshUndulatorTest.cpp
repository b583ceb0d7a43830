#include "game/trackgen/road/TrackMeshUndulator.h"

#include "engine/core/KeCoreRandom.h"
#include "game/trackgen/TrackGenTunables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr unsigned int k_columns = 5;  // four road segments, no bands

// A flat road of rows one metre apart, cut into alternating straights of 50
// rows and corners of 40 (each 40 m long, past the 35 m minimum), the first
// segment a straight unless cornerFirst is set.
class TrackMeshUndulatorTest : public ::testing::Test
{
protected:
    void Build(unsigned int segmentCount, bool cornerFirst = false)
    {
        m_segments.RemoveAll();
        m_corners.RemoveAll();
        m_straights.RemoveAll();
        unsigned int row = 0;
        for (unsigned int i = 0; i < segmentCount; ++i)
        {
            const bool isCorner = cornerFirst ? (i % 2 == 0) : (i % 2 == 1);
            TrackSegmentDescription s;
            s.m_uIndex = i;
            s.m_uFirstPoint = row;
            s.m_uLastPoint = row + (isCorner ? 39u : 49u);
            s.m_fLength = float(s.m_uLastPoint - s.m_uFirstPoint);
            s.m_fRightEdgeLengthSq = 1.0f;
            s.m_fLeftEdgeLengthSq = 2.0f;  // the right edge is the inside: the left edge rises
            m_segments.Add(s);
            (isCorner ? m_corners : m_straights).Add(i);
            row = s.m_uLastPoint + 1;
        }
        for (unsigned int i = 0; i < m_segments.GetCount(); ++i)
            m_segments[i].m_fStartFraction = float(m_segments[i].m_uFirstPoint + 1) / float(row);
        if (m_segments.GetCount() > 0)
            m_segments[0].m_fStartFraction = 0.5f;  // eligibility by position is tested on its own
        m_vertices.SetCount(row * k_columns);
        for (unsigned int r = 0; r < row; ++r)
            for (unsigned int c = 0; c < k_columns; ++c)
                m_vertices[r * k_columns + c].m_vPosition = KeVector4(1.5f * float(c), 0.0f, float(r), 0.0f);
        m_params.m_fTrackWidth = 6.0f;
        m_params.m_uNumTrackSegments = k_columns - 1;
        m_params.m_fCamberHeight = 1.0f;
    }

    // Segments whose rows were raised anywhere.
    std::vector<unsigned int> RaisedSegments() const
    {
        std::vector<unsigned int> raised;
        for (unsigned int i = 0; i < m_segments.GetCount(); ++i)
        {
            bool any = false;
            for (unsigned int r = m_segments[i].m_uFirstPoint; r <= m_segments[i].m_uLastPoint; ++r)
                any = any || m_vertices[r * k_columns + k_columns - 1].m_vPosition.y != 0.0f;
            if (any)
                raised.push_back(i);
        }
        return raised;
    }

    TrackGenTunables m_tunables;
    TrackMeshUndulator m_undulator{m_tunables};
    TrackMeshParams m_params;
    KeCoreArray<TrackSegmentDescription> m_segments;
    KeCoreArray<unsigned int> m_corners;
    KeCoreArray<unsigned int> m_straights;
    KeCoreArray<TrackMeshVertex> m_vertices;
};
}

// A corner is cambered only when it is long enough (strictly past the
// minimum), lies inside the stage (start fraction within 0.01 to 0.99), is
// neither the first nor the last segment, and sits between straights long
// enough for the blend.
TEST_F(TrackMeshUndulatorTest, CornerEligibilityForCamber)
{
    struct Case
    {
        const char* name;
        void (*change)(KeCoreArray<TrackSegmentDescription>&);
        unsigned int corner;
        bool eligible;
    };
    const Case cases[] = {
        {"40 m corner", [](KeCoreArray<TrackSegmentDescription>&) {}, 3, true},
        {"exactly 35 m", [](KeCoreArray<TrackSegmentDescription>& s) { s[3].m_fLength = 35.0f; }, 3, false},
        {"35.5 m", [](KeCoreArray<TrackSegmentDescription>& s) { s[3].m_fLength = 35.5f; }, 3, true},
        {"start fraction 0.995", [](KeCoreArray<TrackSegmentDescription>& s) { s[3].m_fStartFraction = 0.995f; }, 3,
         false},
        {"start fraction 0.005", [](KeCoreArray<TrackSegmentDescription>& s) { s[3].m_fStartFraction = 0.005f; }, 3,
         false},
        {"straight before it 39 rows",
         [](KeCoreArray<TrackSegmentDescription>& s) { s[2].m_uFirstPoint = s[2].m_uLastPoint - 39; }, 3, false},
        {"straight after it 39 rows",
         [](KeCoreArray<TrackSegmentDescription>& s) { s[4].m_uLastPoint = s[4].m_uFirstPoint + 39; }, 3, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Build(7);
        c.change(m_segments);
        EXPECT_EQ(m_undulator.IsEligibleCornerForCamber(m_segments, c.corner, m_corners), c.eligible);
    }
    // The first and the last segment, corners here, never are.
    Build(7, true);
    EXPECT_FALSE(m_undulator.IsEligibleCornerForCamber(m_segments, 0, m_corners));
    EXPECT_FALSE(m_undulator.IsEligibleCornerForCamber(m_segments, 6, m_corners));
    EXPECT_TRUE(m_undulator.IsEligibleCornerForCamber(m_segments, 2, m_corners));
}

// The camber frequency is a share of the eligible corners, truncated: of
// five, a frequency of 0.5 cambers two. A corner that is the first or the
// last segment is never raised.
TEST_F(TrackMeshUndulatorTest, CamberFrequencyCambersATruncatedShareOfTheEligibleCorners)
{
    struct Case
    {
        float frequency;
        unsigned int cambered;
    };
    const Case cases[] = {{0.5f, 2}, {1.0f, 5}, {0.19f, 0}, {0.2f, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frequency);
        Build(11);  // corners 1, 3, 5, 7 and 9
        m_params.m_fCamberFrequency = c.frequency;
        KeCoreRandom random;
        random.init_genrand(17);
        m_undulator.AddCamberToCorners(m_params, m_segments, m_corners, random, m_vertices);
        unsigned int cornersRaised = 0;
        for (unsigned int s : RaisedSegments())
            if (s % 2 == 1)
                ++cornersRaised;
        EXPECT_EQ(cornersRaised, c.cambered);
    }
    // With a corner first and last, every eligible corner but those two.
    Build(11, true);  // corners 0, 2, 4, 6, 8 and 10
    m_params.m_fCamberFrequency = 1.0f;
    KeCoreRandom random;
    random.init_genrand(3);
    m_undulator.AddCamberToCorners(m_params, m_segments, m_corners, random, m_vertices);
    const std::vector<unsigned int> raised = RaisedSegments();
    for (unsigned int s : raised)
    {
        EXPECT_NE(s, 0u);
        EXPECT_NE(s, 10u);
    }
}

// On the straight before a corner the camber's weight rises from 0 at the
// first blended row to 1 next to the corner; after it, it falls from 1 to 0.
TEST_F(TrackMeshUndulatorTest, CamberBlendRisesBeforeTheCornerAndFallsAfterIt)
{
    Build(3);
    KeCoreArray<float> fractions;
    m_undulator.GetTrackWidthVertexFractions(m_vertices, k_columns, 6.0f, fractions);
    ASSERT_EQ(fractions.GetCount(), k_columns);
    ASSERT_EQ(fractions[k_columns - 1], 1.0f);
    const float height = 0.8f;
    // Rows 10 to 20 rising, 30 to 40 falling; side 1 raises the left edge by
    // the full height times the weight.
    m_undulator.BlendCamberIntoStraight(10, 20, fractions, height, m_vertices, 1, true);
    m_undulator.BlendCamberIntoStraight(30, 40, fractions, height, m_vertices, 1, false);
    auto edge = [&](unsigned int row) { return m_vertices[row * k_columns + k_columns - 1].m_vPosition.y; };
    for (unsigned int k = 10; k <= 20; ++k)
        EXPECT_NEAR(edge(k), height * float(k - 10) / 10.0f, 1e-5f) << "row " << k;
    for (unsigned int k = 30; k <= 40; ++k)
        EXPECT_NEAR(edge(k), height * float(40 - k) / 10.0f, 1e-5f) << "row " << k;
    EXPECT_EQ(edge(9), 0.0f);
    EXPECT_EQ(edge(21), 0.0f);
    EXPECT_EQ(edge(29), 0.0f);
    EXPECT_EQ(edge(41), 0.0f);
    // The right edge is the inside of the bend and stays where it is.
    for (unsigned int k = 0; k < 50; ++k)
        EXPECT_EQ(m_vertices[k * k_columns].m_vPosition.y, 0.0f);
}

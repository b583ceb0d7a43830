#include "game/trackgen/TrackGenerator.h"

#include "engine/core/KeCoreAllocator.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/centreline/Spline.h"
#include "game/trackgen/centreline/TrackSpline.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float k_degToRad = 0.017453292f;

// A road of entries 1.001 m apart (so that sums of whole entries never sit
// on a section's length, which float rounding would make a coin toss): a
// straight along +z when open, a ring when closed. 3 m of road on each side
// and nothing else; every corner angle is 0 until a case sets one.
class TrackGeneratorCornerRunoffTest : public ::testing::Test
{
protected:
    void BuildStraight(unsigned int entries, unsigned int closed)
    {
        KeCoreArray<KeAITrackSplineResource::CreateEntry> points;
        const double spacing = 1.001;
        const double radius = 0.5 * spacing / std::sin(3.141592653589793 / entries);
        for (unsigned int i = 0; i < entries; ++i)
        {
            KeAITrackSplineResource::CreateEntry p;
            const double a = 2.0 * 3.141592653589793 * i / entries;
            p.m_vPosition = closed ? KeVector4(float(radius * std::cos(a)), 0.0f, float(radius * std::sin(a)), 0.0f)
                                   : KeVector4(0.0f, 0.0f, float(spacing * i), 0.0f);
            p.m_fWidthLeft = p.m_fWidthRight = 3.0f;
            points.Add(p);
        }
        m_spline = KeCoreRefPtr<KeAITrackSplineResource>(KeCoreAllocator::New<KeAITrackSplineResource>());
        m_spline->CreateFromPoints(points, 0, closed ? 0.1f : 0.0f, 20.0f);
        m_spline->m_bClosed = closed;
        for (unsigned int i = 0; i < m_spline->m_uNumEntries; ++i)
            m_spline->m_pEntries[i].m_fCornerAngle = 0.0f;
        m_widths.SetCount(entries);
        for (unsigned int i = 0; i < entries; ++i)
            m_widths[i].m_afRight[0] = m_widths[i].m_afLeft[0] = 3.0f;
        m_data = TrackGenerator::RunOffBorderData();
        m_data.m_afWidth.SetCount(entries);
        for (unsigned int i = 0; i < entries; ++i)
            m_data.m_afWidth[i] = 0.0f;
    }

    // Runs the run-off of one apex on the right side.
    void Apex(unsigned int entry, float angle, float runoff)
    {
        m_spline->m_pEntries[entry].m_fCornerAngle = angle;
        TrackGenParameters params;
        params.m_fCornerRunoffDist = runoff;
        m_generator.GenerateRunOffBorder(m_data, params, m_widths, m_spline, int(entry), 1);
    }

    float Widest() const
    {
        float w = 0.0f;
        for (unsigned int i = 0; i < m_data.m_afWidth.GetCount(); ++i)
            w = std::fmax(w, m_data.m_afWidth[i]);
        return w;
    }

    TrackGenTunables m_tunables;
    TrackGenerator m_generator{m_tunables};
    KeCoreRefPtr<KeAITrackSplineResource> m_spline;
    KeCoreArray<TrackWidth> m_widths;
    TrackGenerator::RunOffBorderData m_data;
};
}

// The section's length follows the apex's sharpness: nothing below 20
// degrees, 20 m at exactly 20, 200 m from 60 on, split 60 % ahead of the apex
// (walked on the centre line) and 40 % behind it (on the racing line).
TEST_F(TrackGeneratorCornerRunoffTest, SectionLengthFollowsTheApexAngle)
{
    struct Case
    {
        const char* name;
        float angle;
        unsigned int ranges;
        unsigned int ahead;   // entries from the apex to the range's end
        unsigned int behind;  // entries from the range's first to the apex
        float widestOverRunoff;
    };
    const Case cases[] = {
        {"0.3 rad", 0.3f, 0, 0, 0, 0.0f},
        {"exactly 20 degrees", 0.34906584f, 1, 12, 8, 0.35f},
        {"60 degrees", 60.0f * k_degToRad, 1, 120, 80, 1.0f},
        {"90 degrees", 90.0f * k_degToRad, 1, 120, 80, 1.0f},
        {"60 degrees the other way", -60.0f * k_degToRad, 1, 120, 80, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BuildStraight(500, 0);
        Apex(250, c.angle, 8.0f);
        ASSERT_EQ(m_data.m_aRanges.GetCount(), c.ranges);
        if (c.ranges == 0)
        {
            EXPECT_EQ(Widest(), 0.0f);
            continue;
        }
        EXPECT_EQ(m_data.m_aRanges[0].m_uEnd, 250u + c.ahead);
        EXPECT_EQ(m_data.m_aRanges[0].m_uFirst, 250u - c.behind);
        EXPECT_GT(Widest(), 0.0f);
        EXPECT_LE(Widest(), c.widestOverRunoff * 8.0f + 1e-4f);
        for (unsigned int i = 0; i < 500; ++i)
        {
            if (i < m_data.m_aRanges[0].m_uFirst || i >= m_data.m_aRanges[0].m_uEnd)
            {
                ASSERT_EQ(m_data.m_afWidth[i], 0.0f) << "entry " << i;
            }
        }
    }
}

// The width ramps from 0 at the section's first entry to its full value at
// 60 % of the way to the apex, holds, and ramps back to 0 over the last 60 %
// of the part after the apex.
TEST_F(TrackGeneratorCornerRunoffTest, WidthRampsUpToSixtyPercentOfTheWayToTheApex)
{
    BuildStraight(500, 0);
    Apex(250, 60.0f * k_degToRad, 10.0f);
    ASSERT_EQ(m_data.m_aRanges.GetCount(), 1u);
    const unsigned int first = m_data.m_aRanges[0].m_uFirst;  // 170
    const unsigned int end = m_data.m_aRanges[0].m_uEnd;      // 370
    const float full = Widest();
    ASSERT_GT(full, 0.0f);
    // Distances along the section are sums of the entries' segment lengths.
    double total = 0.0, before = 0.0;
    for (unsigned int i = first; i < end; ++i)
    {
        total += m_spline->m_pEntries[i].m_fLength;
        if (i <= 250)
            before += m_spline->m_pEntries[i].m_fLength;
    }
    const double up = 0.6 * before;
    const double down = 0.6 * (total - before);
    EXPECT_EQ(m_data.m_afWidth[first], 0.0f);
    unsigned int peakEntry = 0;
    double d = 0.0;
    for (unsigned int i = first; i < end; d += m_spline->m_pEntries[i].m_fLength, ++i)
    {
        if (peakEntry == 0 && i <= 250 && d > up)
            peakEntry = i;
        double ramp;
        if (i <= 250)
            ramp = d > up ? 1.0f : d / up;
        else
            ramp = total - d > down ? 1.0f : (total - d) / down;
        EXPECT_NEAR(m_data.m_afWidth[i], full * ramp, 1e-3 * full) << "entry " << i;
    }
    // The first entry at full width lies 60 % of the way to the apex.
    EXPECT_EQ(m_data.m_afWidth[peakEntry], full);
    EXPECT_LT(m_data.m_afWidth[peakEntry - 1], full);
    EXPECT_NEAR(double(peakEntry - first), 0.6 * (250 - first + 1), 1.0);
}

// Two sections on one side: each entry keeps the larger width and both
// ranges stay, the later one last.
TEST_F(TrackGeneratorCornerRunoffTest, OverlappingSectionsKeepTheLargerWidthAndBothRanges)
{
    BuildStraight(600, 0);
    Apex(250, 60.0f * k_degToRad, 10.0f);
    const KeCoreArray<float> alone = m_data.m_afWidth;
    Apex(300, 30.0f * k_degToRad, 10.0f);
    ASSERT_EQ(m_data.m_aRanges.GetCount(), 2u);
    EXPECT_EQ(m_data.m_aRanges[0].m_uFirst, 170u);
    EXPECT_GT(m_data.m_aRanges[1].m_uFirst, 250u);
    EXPECT_LT(m_data.m_aRanges[1].m_uFirst, m_data.m_aRanges[0].m_uEnd);
    TrackGenerator::RunOffBorderData second;
    second.m_afWidth.SetCount(600);
    for (unsigned int i = 0; i < 600; ++i)
        second.m_afWidth[i] = 0.0f;
    TrackGenParameters params;
    params.m_fCornerRunoffDist = 10.0f;
    m_generator.GenerateRunOffBorder(second, params, m_widths, m_spline, 300, 1);
    for (unsigned int i = 0; i < 600; ++i)
        ASSERT_EQ(m_data.m_afWidth[i], std::fmax(alone[i], second.m_afWidth[i])) << "entry " << i;
}

// Sections near the ends: an open track's stop at its first and last
// entries; a closed track's wrap past the start line.
TEST_F(TrackGeneratorCornerRunoffTest, SectionsAtTheEndsStopOrWrap)
{
    struct Case
    {
        const char* name;
        unsigned int closed;
        unsigned int apex;
        unsigned int first;
        unsigned int end;
    };
    const Case cases[] = {
        {"open, 30 m after the start", 0, 30, 0, 150},
        {"open, 50 m before the end", 0, 349, 269, 0},
        {"closed, 30 m after the start", 1, 30, 350, 150},
        {"closed, 50 m before the end", 1, 349, 269, 69},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BuildStraight(400, c.closed);
        Apex(c.apex, 70.0f * k_degToRad, 8.0f);
        ASSERT_EQ(m_data.m_aRanges.GetCount(), 1u);
        EXPECT_EQ(m_data.m_aRanges[0].m_uFirst, c.first);
        EXPECT_EQ(m_data.m_aRanges[0].m_uEnd, c.end);
    }
}

// A corner run-off of 0 still marks the sections, with no width.
TEST_F(TrackGeneratorCornerRunoffTest, ZeroRunoffStillAddsRanges)
{
    BuildStraight(500, 0);
    Apex(250, 60.0f * k_degToRad, 0.0f);
    Apex(400, 25.0f * k_degToRad, 0.0f);
    EXPECT_EQ(m_data.m_aRanges.GetCount(), 2u);
    EXPECT_EQ(Widest(), 0.0f);
}

// The road mesh's rows are tagged with their section: the right ranges
// first on the right half of each row (columns 0 and 1 of 5), then the left
// ones on the left half, ids counting on across both and past empty ranges.
// A range's first row and the row before its end are its end rows. Where
// ranges overlap, the later id wins; an end row keeps its mark. A range that
// wraps past the last row, or ends at 0, reaches the closing row.
TEST_F(TrackGeneratorCornerRunoffTest, MeshRowsCarryTheirSectionIds)
{
    const unsigned int rows = 20;
    const unsigned int columns = 5;
    KeCoreRefPtr<Spline> spline(
        KeCoreAllocator::New<Spline>(KeCoreRefPtr<SplineDescription>(), KeCoreRefPtr<ISplineFunction>()));
    spline->m_interpolatedPoints.SetCount(rows);
    KeCoreRefPtr<TrackSpline> trackSpline(KeCoreAllocator::New<TrackSpline>());
    trackSpline->SetSpline(spline);
    TrackMeshParams meshParams;
    meshParams.m_pTrackSpline = trackSpline.Get();
    meshParams.m_uNumTrackSegments = columns - 1;
    Mesh<TrackMeshVertex> mesh(0, 0);
    mesh.m_vertices.SetCount(rows * columns);
    for (unsigned int v = 0; v < mesh.m_vertices.GetCount(); ++v)
        mesh.m_vertices[v] = TrackMeshVertex();

    TrackGenerator::RunOffBorderData right;
    TrackGenerator::RunOffBorderData left;
    right.m_aRanges.Add({3, 8});    // id 1
    right.m_aRanges.Add({6, 12});   // id 2, over rows 6 and 7 of id 1
    right.m_aRanges.Add({10, 10});  // id 3, empty
    left.m_aRanges.Add({18, 2});    // id 4, wraps past the last row
    left.m_aRanges.Add({15, 0});    // id 5, ends at 0: up to the last row
    m_generator.ApplyCornerRunoff(meshParams, mesh, right, left);

    struct Expected
    {
        unsigned int row;
        unsigned int id;
        unsigned int end;
    };
    const Expected onRight[] = {{2, 0, 0},  {3, 1, 1},  {4, 1, 0},  {5, 1, 0}, {6, 2, 1},
                                {7, 2, 1},  {8, 2, 0},  {10, 2, 0}, {11, 2, 1}, {12, 0, 0},
                                {18, 0, 0}, {0, 0, 0}};
    const Expected onLeft[] = {{0, 4, 0},  {1, 4, 1},  {2, 0, 0},  {14, 0, 0}, {15, 5, 1},
                               {17, 5, 0}, {18, 5, 1}, {19, 5, 1}, {5, 0, 0}};
    for (const Expected& e : onRight)
        for (unsigned int c = 0; c < 2; ++c)
        {
            SCOPED_TRACE(testing::Message() << "row " << e.row << " column " << c);
            const TrackMeshVertex& v = mesh.m_vertices[e.row * columns + c];
            EXPECT_EQ(v.m_uRunOffSection, e.id);
            EXPECT_EQ(v.m_uRunOffSectionEnd, e.end);
        }
    for (const Expected& e : onLeft)
        for (unsigned int c = 2; c < columns; ++c)
        {
            SCOPED_TRACE(testing::Message() << "row " << e.row << " column " << c);
            const TrackMeshVertex& v = mesh.m_vertices[e.row * columns + c];
            EXPECT_EQ(v.m_uRunOffSection, e.id);
            EXPECT_EQ(v.m_uRunOffSectionEnd, e.end);
        }
    // The halves never mix: no right range reaches the left columns of row 4,
    // no left range the right columns of row 19.
    EXPECT_EQ(mesh.m_vertices[4 * columns + 2].m_uRunOffSection, 0u);
    EXPECT_EQ(mesh.m_vertices[19 * columns + 1].m_uRunOffSection, 0u);
}

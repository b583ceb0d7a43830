#include "game/trackgen/centreline/TrackNearestEntryGrid.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeCoreRefPtr.h"
#include "game/trackgen/TrackGenAABB.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A road that runs straight with evenly spaced entries (queries half-way
// between two are exact ties), turns in a hairpin, and comes back hilly and
// winding beside itself.
KeCoreRefPtr<KeAITrackSplineResource> HairpinSpline()
{
    KeCoreArray<KeAITrackSplineResource::CreateEntry> entries;
    auto add = [&](float x, float y, float z) {
        KeAITrackSplineResource::CreateEntry e;
        e.m_vPosition = KeVector4(x, y, z, 0.0f);
        e.m_fWidthLeft = e.m_fWidthRight = 4.0f;
        entries.Add(e);
    };
    for (unsigned int i = 0; i <= 60; ++i)
        add(10.0f * float(i), 0.0f, 100.0f);
    for (unsigned int i = 1; i < 12; ++i)
    {
        const float a = 3.14159265f * float(i) / 12.0f;
        add(600.0f + 40.0f * std::sin(a), 0.0f, 140.0f - 40.0f * std::cos(a));
    }
    KeCoreRandom random;
    random.init_genrand(11);
    for (unsigned int i = 0; i <= 60; ++i)
    {
        const float wobble = float(random.genrand_u32() % 1000u) * 0.01f;
        add(600.0f - 10.0f * float(i), wobble * 3.0f, 180.0f + wobble);
    }
    KeCoreRefPtr<KeAITrackSplineResource> spline(KeCoreAllocator::New<KeAITrackSplineResource>());
    spline->CreateFromPoints(entries, 0, 0.1f, 20.0f);
    return spline;
}

// Entries a metre apart along a straight 600 m long: a box far off to its
// side has every entry within a few metres of the nearest, so each cell
// lists hundreds of them, more than a grid prepares room for.
KeCoreRefPtr<KeAITrackSplineResource> DenseStraightSpline()
{
    KeCoreArray<KeAITrackSplineResource::CreateEntry> entries;
    for (unsigned int i = 0; i <= 600; ++i)
    {
        KeAITrackSplineResource::CreateEntry e;
        e.m_vPosition = KeVector4(float(i), 0.0f, 0.0f, 0.0f);
        e.m_fWidthLeft = e.m_fWidthRight = 4.0f;
        entries.Add(e);
    }
    KeCoreRefPtr<KeAITrackSplineResource> spline(KeCoreAllocator::New<KeAITrackSplineResource>());
    spline->CreateFromPoints(entries, 0, 0.1f, 20.0f);
    return spline;
}
}

// The grid must give the spline's own answer everywhere: off the road and
// far from it, on cell borders, on exact ties, outside the box it was built
// over and off the y = 0 plane; with and without a hint; and where its cells
// list far more entries than usual.
TEST(TrackNearestEntryGridTest, AnswersAsTheSplineSearchDoes)
{
    struct Case
    {
        const char* name;
        KeCoreRefPtr<KeAITrackSplineResource> spline;
        TrackGenAABB bounds;
        float step;  // between queries, over the box and 40 m around it
        unsigned int queries;
    };
    const Case cases[] = {
        {"hairpin", HairpinSpline(),
         TrackGenAABB(KeVector4(-300.0f, 0.0f, -300.0f, 0.0f), KeVector4(900.0f, 0.0f, 700.0f, 0.0f)), 5.0f, 50000u},
        {"far beside a dense straight", DenseStraightSpline(),
         TrackGenAABB(KeVector4(200.0f, 0.0f, 5000.0f, 0.0f), KeVector4(400.0f, 0.0f, 5200.0f, 0.0f)), 4.0f, 4000u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.spline->m_uNumEntries, 100u);
        TrackNearestEntryGrid grid;
        grid.Build(*c.spline, c.bounds);
        unsigned int checked = 0, hint = 0;
        for (float z = c.bounds.m_vMin.z - 40.0f; z <= c.bounds.m_vMax.z + 40.0f; z += c.step)
            for (float x = c.bounds.m_vMin.x - 40.0f; x <= c.bounds.m_vMax.x + 40.0f; x += c.step)
            {
                const KeVector4 q(x, 0.0f, z, 0.0f);
                const unsigned int expected = c.spline->GetClosestEntry(q);
                ASSERT_EQ(grid.GetClosestEntry(q), expected) << x << ", " << z;
                ASSERT_EQ(grid.GetClosestEntryFromHint(q, hint), c.spline->GetClosestEntryFromHint(q, hint))
                    << x << ", " << z;
                ASSERT_EQ(grid.GetClosestEntryFromHint(q, 7u), c.spline->GetClosestEntryFromHint(q, 7u))
                    << x << ", " << z;
                hint = expected;
                ++checked;
            }
        EXPECT_GT(checked, c.queries);
    }
    // Half-way between two straight entries: a tie the spline breaks its own way.
    const KeCoreRefPtr<KeAITrackSplineResource> spline = HairpinSpline();
    TrackNearestEntryGrid grid;
    grid.Build(*spline, cases[0].bounds);
    for (const KeVector4& q : {KeVector4(15.0f, 0.0f, 100.0f, 0.0f), KeVector4(255.0f, 0.0f, 60.0f, 0.0f),
                               KeVector4(255.0f, 3.0f, 60.0f, 0.0f), KeVector4(NAN, 0.0f, 60.0f, 0.0f)})
    {
        EXPECT_EQ(grid.GetClosestEntry(q), spline->GetClosestEntry(q));
        EXPECT_EQ(grid.GetClosestEntryFromHint(q, 40u), spline->GetClosestEntryFromHint(q, 40u));
    }
}

// A grid over nothing, or over a box that is not finite, hands every query
// to the spline.
TEST(TrackNearestEntryGridTest, UnbuildableGridsAskTheSpline)
{
    const KeCoreRefPtr<KeAITrackSplineResource> spline = HairpinSpline();
    KeAITrackSplineResource empty;
    const TrackGenAABB bounds(KeVector4(-300.0f, 0.0f, -300.0f, 0.0f), KeVector4(900.0f, 0.0f, 700.0f, 0.0f));
    const TrackGenAABB infinite(KeVector4(-INFINITY, 0.0f, -300.0f, 0.0f), KeVector4(900.0f, 0.0f, 700.0f, 0.0f));
    TrackNearestEntryGrid none, unbounded;
    none.Build(empty, bounds);
    unbounded.Build(*spline, infinite);
    const KeVector4 q(123.0f, 0.0f, 321.0f, 0.0f);
    EXPECT_EQ(none.GetClosestEntry(q), empty.GetClosestEntry(q));
    EXPECT_EQ(unbounded.GetClosestEntry(q), spline->GetClosestEntry(q));
    TrackNearestEntryGrid unbuilt;
    EXPECT_EQ(unbuilt.GetClosestEntry(q), 0u);
    // Between the two steps of a build the grid has no cells yet.
    TrackNearestEntryGrid prepared;
    prepared.Prepare(*spline, bounds);
    for (const KeVector4& p : {q, KeVector4(15.0f, 0.0f, 100.0f, 0.0f)})
        EXPECT_EQ(prepared.GetClosestEntry(p), spline->GetClosestEntry(p));
    prepared.Fill();
    EXPECT_EQ(prepared.GetClosestEntry(q), spline->GetClosestEntry(q));
}

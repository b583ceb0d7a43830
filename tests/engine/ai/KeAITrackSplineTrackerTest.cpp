/*
 * Follows a position along a spline and checks the tracker's segment, its distances and its
 * look-ahead queries. A tracker is given its spline with SetResource, placed with SetPosition or
 * SetCurrSegment, and then moved by Update or queried from where it stands. The circle exercises
 * wrapping past the start of a loop, while the straight exercises the ends of an open spline. The
 * last test shows that a missing spline and an empty one both leave the tracker without a segment.
 */
#include "engine/ai/KeAITrackSplineTracker.h"

#include "engine/ai/KeAITrackSplineResource.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A closed circle of 36 points (radius 50, road 4 m either side), driven anticlockwise seen from above.
void BuildCircle(KeAITrackSplineResource& spline, unsigned int apexEntry)
{
    KeCoreArray<KeAITrackSplineResource::CreateEntry> pts;
    for (int i = 0; i <= 36; ++i)
    {
        // The remainder makes the 37th point equal the first, so the spline closes and keeps 36
        // entries, about 8.7 m apart.
        const float a = 2.0f * 3.14159265f * static_cast<float>(i % 36) / 36.0f;
        KeAITrackSplineResource::CreateEntry e;
        e.m_vPosition = KeVector4(50.0f * std::sin(a), 0.0f, 50.0f * std::cos(a), 1.0f);
        e.m_fWidthLeft = e.m_fWidthRight = 4.0f;
        pts.Add(e);
    }
    spline.CreateFromPoints(pts, 0, 0.1f, 20.0f);
    // The build is done without a racing line and marks no apex itself, so one is set by hand. An
    // index past the last entry, such as 0xFFFFFFFF, means no apex.
    if (apexEntry < spline.m_uNumEntries) spline.m_pEntries[apexEntry].m_uFlags |= KeAITrackSplineResource::k_APEX_FLAG;
}

// An open spline from z = 0 to z = 40 with entries every 10 m and a road 4 m wide. Its edges are
// at x = 2 on the left and x = -2 on the right.
void BuildStraight(KeAITrackSplineResource& spline)
{
    KeCoreArray<KeAITrackSplineResource::CreateEntry> pts;
    for (int i = 0; i < 5; ++i)
    {
        KeAITrackSplineResource::CreateEntry e;
        e.m_vPosition = KeVector4(0.0f, 0.0f, 10.0f * static_cast<float>(i), 1.0f);
        e.m_fWidthLeft = e.m_fWidthRight = 2.0f;
        pts.Add(e);
    }
    spline.CreateFromPoints(pts, 0, 0.1f, 20.0f);
}
} // namespace

TEST(KeAITrackSplineTracker, WalksAcrossTheLoopEnd)
{
    KeAITrackSplineResource spline;
    spline.IncRef();
    BuildCircle(spline, 0xFFFFFFFFu);
    ASSERT_EQ(spline.m_bClosed, 1u);
    const unsigned int n = spline.m_uNumEntries;
    KeAITrackSplineTracker tracker;
    tracker.SetResource(&spline);
    tracker.SetCurrSegment(n - 1);
    EXPECT_EQ(tracker.m_uCurrSegment, n - 1);
    // Entry 35 of 36 starts about 97% of the way round, so the tracker's distance is just short of
    // a full lap.
    EXPECT_GT(tracker.m_fDistanceAlong, spline.GetTotalLength() * 0.9f);
    // Step forward along the circle, a few metres at a time, across the start.
    const float startAngle = -2.0f * 3.14159265f * 1.5f / 36.0f;
    // The walk begins at -15 degrees, half way along entry 34 and so one entry behind where the
    // tracker was placed. Steps of 0.05 radians are 2.5 m each, and the seventh position is about
    // 1.9 m past the start, inside entry 0.
    for (int i = 0; i <= 6; ++i)
    {
        const float a = startAngle + 0.05f * static_cast<float>(i);
        tracker.Update(KeVector4(50.0f * std::sin(a), 0.0f, 50.0f * std::cos(a), 1.0f));
    }
    EXPECT_EQ(tracker.m_uCurrSegment, 0u);
    // Crossing the start must bring the distance back to near zero. It must neither run on past
    // the lap length nor go negative.
    EXPECT_LT(tracker.m_fDistanceAlong, 5.0f);
    EXPECT_GE(tracker.m_fDistanceAlong, 0.0f);
}

TEST(KeAITrackSplineTracker, OpenSplineAcrossEdgesAndDownTrack)
{
    KeAITrackSplineResource spline;
    spline.IncRef();
    BuildStraight(spline);
    KeAITrackSplineTracker tracker;
    tracker.SetResource(&spline);
    tracker.SetPosition(KeVector4(0, 0, -3, 1));
    EXPECT_EQ(tracker.m_uCurrSegment, 0u);
    // Before the start of an open spline the distance is extrapolated to a negative value instead
    // of being clamped to 0.
    EXPECT_FLOAT_EQ(tracker.m_fSegmentAlong, -3.0f);
    EXPECT_FLOAT_EQ(tracker.m_fDistanceAlong, -3.0f);

    // The ratio runs from 0 at the left edge to 1 at the right edge and is clamped there, while
    // the outside distance keeps the excess. At x = 3 the car is 1 m past the left edge at 2; at x
    // = -5 it is 3 m past the right edge at -2.
    struct Case { float x, ratio, outside; } cases[] = {{0.0f, 0.5f, 0.0f}, {3.0f, 0.0f, 1.0f}, {-5.0f, 1.0f, 3.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        tracker.SetPosition(KeVector4(c.x, 0, 15, 1)); // +X is the left side here
        EXPECT_FLOAT_EQ(tracker.m_fRatioAcrossTrack, c.ratio);
        EXPECT_FLOAT_EQ(tracker.m_fOutsideDistance, c.outside);
    }
    // Puts the tracker back on the centre at z = 15, the starting point for all the look-ahead
    // distances below.
    tracker.SetPosition(KeVector4(0, 0, 15, 1));
    EXPECT_FLOAT_EQ(tracker.m_fRatioAcrossRacingLine, 0.5f);

    KeMatrix4 out;
    // 15 + 7 = 22, which crosses from entry 1 into entry 2 at z = 20. The negative distance
    // further down crosses back into entry 0 in the same way: 15 - 8 = 7.
    tracker.GetCentralPositionDownTrack(out, 7.0f, 0.0f);
    EXPECT_NEAR(out.Pos().z, 22.0f, 1e-4f);
    tracker.GetCentralPositionDownTrack(out, 3.0f, -1.0f);
    EXPECT_NEAR(out.Pos().x, 2.0f, 1e-4f) << "offset -1 reaches the left edge";
    tracker.GetCentralPositionDownTrack(out, -8.0f, 0.0f);
    EXPECT_NEAR(out.Pos().z, 7.0f, 1e-4f);
    // Looking past the end of an open spline stops at the last entry's own frame, at z = 40, with
    // no extrapolation.
    tracker.GetCentralPositionDownTrack(out, 1000.0f, 0.0f);
    EXPECT_EQ(out.Pos(), spline.m_pEntries[spline.m_uNumEntries - 1].m_mCentreLine.Pos());
    // Both output pointers may be null, here and when an apex is found.
    EXPECT_EQ(tracker.GetNextApexDistance(nullptr, nullptr), KeAITrackSplineTracker::k_NO_APEX);
}

TEST(KeAITrackSplineTracker, ApexBehindOnLoopCountsThroughTheEnd)
{
    KeAITrackSplineResource spline;
    spline.IncRef();
    BuildCircle(spline, 2);
    KeAITrackSplineTracker tracker;
    tracker.SetResource(&spline);
    tracker.SetCurrSegment(10);
    unsigned int index = 0;
    float angle = 1.0f;
    // The apex is eight entries behind, so the way to it leads over the loop's end: 313.8 + 17.4 -
    // 87.2, or about 244 m.
    const float d = tracker.GetNextApexDistance(&index, &angle);
    EXPECT_EQ(index, 2u);
    EXPECT_NEAR(d, spline.GetTotalLength() + spline.m_pEntries[2].m_fStartDistance - tracker.m_fDistanceAlong, 1e-3f);
    EXPECT_EQ(angle, spline.m_pEntries[2].m_fCornerAngle);

    tracker.SetCurrSegment(2);
    // The search starts with the entry after the current one and reaches the current one last,
    // hence a full lap.
    EXPECT_NEAR(tracker.GetNextApexDistance(&index, nullptr), spline.GetTotalLength(), 1e-2f)
        << "an apex on the current entry is found one lap ahead";

    spline.m_pEntries[2].m_uFlags &= ~KeAITrackSplineResource::k_APEX_FLAG;
    // With no flag left the search has to end after one round. The index is overwritten with
    // 0xFFFFFFFF, so the 2 from the previous call cannot be mistaken for a result.
    EXPECT_EQ(tracker.GetNextApexDistance(&index, nullptr), KeAITrackSplineTracker::k_NO_APEX);
    EXPECT_EQ(index, 0xFFFFFFFFu);
}

TEST(KeAITrackSplineTracker, NoOrEmptySplineDoesNothing)
{
    KeAITrackSplineTracker tracker;
    tracker.Update(KeVector4(1, 2, 3, 1));
    EXPECT_EQ(tracker.m_uCurrSegment, KeAITrackSplineTracker::k_NO_SEGMENT);
    KeAITrackSplineResource empty;
    empty.IncRef();
    tracker.SetResource(&empty);
    tracker.SetPosition(KeVector4(1, 2, 3, 1));
    // A spline with no entries refuses any segment number, so later queries still see that there
    // is no segment.
    tracker.SetCurrSegment(4);
    EXPECT_EQ(tracker.m_uCurrSegment, KeAITrackSplineTracker::k_NO_SEGMENT);
    KeMatrix4 out;
    EXPECT_EQ(tracker.GetPositionDownTrack(out, 10.0f, 1, 0.5f), KeAITrackSplineTracker::k_NO_SEGMENT);
    EXPECT_EQ(tracker.GetNextApexDistance(nullptr, nullptr), KeAITrackSplineTracker::k_NO_APEX);
}

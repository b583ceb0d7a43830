/*
 * Checks the strip of points that RacingLineNode lays along a spline around a car, and the
 * vertices and colours that RacingLinePrim makes of such points. A node is given a spline and then
 * a subject, and Update fills one numbered slot, which GetEntries, GetVScale and GetBrakingOnly
 * read back by the same number. The subject here is a car that never moves and whose braking
 * distances are set by the test, so the expected fades can be worked out by hand. The settings are
 * static and are reset around each test.
 */
#include "game/track/RacingLineNode.h"

#include "engine/core/KeCoreAllocator.h"
#include "game/track/RacingLineSubject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
// A car that stands still on the spline and brakes for the segments given.
class StandingCar : public RacingLineSubject
{
public:
    // Leaves the position and segment alone, so the line is built exactly where the test put the
    // car.
    void Update(float) override { ++m_updates; }
    // A segment with no entry needs no braking, which is answered as 0.
    float GetBrakingDistanceForSegment(unsigned int segment) override
    {
        const auto found = m_braking.find(segment);
        return found == m_braking.end() ? 0.0f : found->second;
    }
    std::map<unsigned int, float> m_braking;
    unsigned int m_updates = 0;
};

// A straight road along +z with a point every `spacing` metres, or a ring.
KeCoreRefPtr<KeAITrackSplineResource> Road(unsigned int count, float spacing, bool ring)
{
    KeCoreArray<KeAITrackSplineResource::CreateEntry> points;
    for (unsigned int i = 0; i < count; ++i)
    {
        KeAITrackSplineResource::CreateEntry p;
        if (ring)
        {
            const float a = 6.2831853f * float(i) / float(count);
            // Chosen so that the circumference is count * spacing: 100 points 3 m apart give a
            // radius of about 47.7 m.
            const float r = spacing * float(count) / 6.2831853f;
            p.m_vPosition = KeVector4(r * std::cos(a), 0.0f, r * std::sin(a), 0.0f);
        }
        else
            p.m_vPosition = KeVector4(0.0f, 0.0f, spacing * float(i), 0.0f);
        p.m_fWidthLeft = p.m_fWidthRight = 4.0f;
        points.Add(p);
    }
    // The repeated first point makes the spline closed.
    if (ring)
        points.Add(points[0]);
    KeCoreRefPtr<KeAITrackSplineResource> spline(KeCoreAllocator::New<KeAITrackSplineResource>());
    spline->CreateFromPoints(points, 0, 0.1f, 20.0f);
    return spline;
}

class RacingLineNodeTest : public ::testing::Test
{
protected:
    void SetUp() override { RacingLineNode::ms_settings = RacingLineNode::Settings(); }
    void TearDown() override { RacingLineNode::ms_settings = RacingLineNode::Settings(); }

    // The car stands on segment, `ahead` metres along +z past its start.
    const KeCoreArray<RacingLinePrim::VertexEntry>& Build(const KeAITrackSplineResource* spline, unsigned int segment,
                                                          float ahead = 0.0f)
    {
        // The car must be in place before Update, which builds the line from its segment and
        // position. The offset runs along +z, so it only follows the road on a straight one.
        m_car.m_currentSegment = segment;
        m_car.m_vPosition = spline->m_pEntries[segment].m_mCentreLine.r[3] + KeVector4(0.0f, 0.0f, ahead, 0.0f);
        m_node.Create(spline);
        m_node.SetSubject(&m_car);
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
        EXPECT_EQ(1u, m_node.Update(1.0f / 60.0f, 1));
        // A reference into the node, not a copy: a later Update of this slot changes what it
        // shows.
        return m_node.GetEntries(1);
    }

    StandingCar m_car;
    RacingLineNode m_node;
};
}  // namespace

TEST_F(RacingLineNodeTest, FadesInBehindTheCarAndOutTowardsTheFarEnd)
{
    KeCoreRefPtr<KeAITrackSplineResource> road = Road(200, 1.0f, false);
    const KeCoreArray<RacingLinePrim::VertexEntry>& e = Build(road.Get(), 50);
    ASSERT_GT(e.GetCount(), 100u);
    const float first = e[0].m_fDistance, last = e[e.GetCount() - 1].m_fDistance;
    // The look behind and the look ahead together.
    EXPECT_NEAR(127.2f, last - first, 0.05f);
    for (unsigned int j = 0; j < e.GetCount(); ++j)
    {
        SCOPED_TRACE(j);
        const float d = e[j].m_fDistance;
        if (j > 0)
        {
            EXPECT_GT(d, e[j - 1].m_fDistance);
        }
        // Alpha climbs from 0 over the first 2.2 m and falls back to 0 over the last 75 m, so 1.1
        // m in and 37.5 m from the end both give 0.5. The line is long enough that the two fades
        // do not meet.
        float expected = 1.0f;
        if (d - first < 2.2f)
            expected = (d - first) / 2.2f;
        if (last - d < 75.0f)
            expected = (last - d) / 75.0f;
        // Points where both values are at least 1 are left out, so an alpha above 1 in the middle
        // is accepted.
        if (expected < 1.0f || e[j].m_fAlpha < 1.0f)
        {
            EXPECT_NEAR(expected, e[j].m_fAlpha, 1e-4f);
        }
    }
}

TEST_F(RacingLineNodeTest, ABrakingZoneColoursTheApproachAndFadesAfterTheCorner)
{
    KeCoreRefPtr<KeAITrackSplineResource> road = Road(200, 1.0f, false);
    const unsigned int corner = 120;
    // Set before Build, because the braking distances are asked for during Update.
    m_car.m_braking[corner] = 30.0f;
    const KeCoreArray<RacingLinePrim::VertexEntry>& e = Build(road.Get(), 50);
    const float F = RacingLineNode::ms_settings.m_fFadeScale;
    float cornerDistance = -1.0f;
    // Finds the entry that lies on the corner's own spline point. The distances below are measured
    // from it.
    for (const RacingLinePrim::VertexEntry& entry : e)
        if (std::fabs(entry.m_fDistance - road->m_pEntries[corner].m_fStartDistance) < 1e-3f)
            cornerDistance = entry.m_fDistance;
    ASSERT_GE(cornerDistance, 0.0f);
    // The two end points of the line are left out.
    for (unsigned int j = 1; j + 1 < e.GetCount(); ++j)
    {
        // Metres still to go to the corner, negative once past it.
        const float before = cornerDistance - e[j].m_fDistance;
        SCOPED_TRACE(before);
        // Braking is full over the last 30 m, and before that ramps up over F metres: at 30 + F /
        // 2 to go it is 0.5. Past the corner it falls back over F metres, so F / 4 beyond gives
        // 0.75, with a wider tolerance there. Elsewhere it may be negative, so the check is for 0
        // or less.
        if (before >= 0.0f && before <= 30.0f)
            EXPECT_GE(e[j].m_fBraking, 1.0f);
        else if (before > 30.0f && before < 30.0f + F)
            EXPECT_NEAR((30.0f + F - before) / F, e[j].m_fBraking, 1e-3f);
        else if (before < 0.0f && -before <= F)
            EXPECT_NEAR(std::fmax(0.0f, (F + before) / F), e[j].m_fBraking, 0.051f);
        else
            EXPECT_LE(e[j].m_fBraking, 0.0f);
        // Severity: the zone's braking distance over the colour distance.
        if (before >= 0.0f && before <= 30.0f + F)
        {
            // The w of the position is not a coordinate but carries the severity, which is already
            // full on the ramp before the zone.
            EXPECT_FLOAT_EQ(1.0f, e[j].m_vPosition.w);
        }
    }
}

TEST_F(RacingLineNodeTest, AClosedLineKeepsCountingAcrossTheStart)
{
    KeCoreRefPtr<KeAITrackSplineResource> ring = Road(100, 3.0f, true);
    ASSERT_TRUE(ring->m_bClosed);
    // Ten entries from the end of the lap, the line has to run over the start.
    const KeCoreArray<RacingLinePrim::VertexEntry>& e = Build(ring.Get(), ring->m_uNumEntries - 10);
    ASSERT_GT(e.GetCount(), 30u);
    // Distances must run on past the lap length and not drop back to 0, or the texture would jump
    // at the start line.
    for (unsigned int j = 1; j < e.GetCount(); ++j)
        EXPECT_GT(e[j].m_fDistance, e[j - 1].m_fDistance) << j;
    // The mask repeats a whole number of times round the lap.
    const float repeats = ring->GetTotalLength() * m_node.GetVScale(1);
    // A 300 m lap at 0.2 repeats per metre would give 60. With a fraction left over, the pattern
    // would not meet itself at the seam.
    EXPECT_NEAR(std::round(repeats), repeats, 1e-3f);
}

TEST_F(RacingLineNodeTest, EndsInOneSegmentStillMeasureTheBackPoint)
{
    KeCoreRefPtr<KeAITrackSplineResource> road = Road(40, 10.0f, false);
    RacingLineNode::ms_settings.m_fLookBehind = 0.5f;
    // The shortest look ahead whose end lies in the next segment: no spline
    // point between the two ends.
    unsigned int found = 0;
    // Tries one length after another and stops at the first that leaves just the two ends.
    for (float ahead = 1.0f; ahead < 20.0f && !found; ahead += 1.0f)
    {
        RacingLineNode::ms_settings.m_fLookAhead = ahead;
        // Set up by hand because Build expects Update to succeed, while here a failed try is
        // simply skipped.
        m_car.m_currentSegment = 20;
        m_car.m_vPosition = road->m_pEntries[20].m_mCentreLine.r[3] + KeVector4(0.0f, 0.0f, 5.0f, 0.0f);
        m_node.Create(road.Get());
        m_node.SetSubject(&m_car);
        if (!m_node.Update(0.0f, 0) || m_node.GetEntries(0).GetCount() != 2)
            continue;
        found = 1;
        const KeCoreArray<RacingLinePrim::VertexEntry>& e = m_node.GetEntries(0);
        // The car is 5 m past the point at 200 m and looks 0.5 m back: 205 - 0.5 = 204.5.
        EXPECT_NEAR(204.5f, e[0].m_fDistance, 0.2f);
        EXPECT_NEAR(e[0].m_fDistance + ahead + 0.5f, e[1].m_fDistance, 0.2f);
    }
    // Without this the test would pass when no length ever gave two entries.
    EXPECT_EQ(1u, found);
}

TEST_F(RacingLineNodeTest, NothingIsBuiltWithoutASubjectOrARoad)
{
    // Two points in the same place: a spline with no length.
    KeCoreRefPtr<KeAITrackSplineResource> point = Road(2, 0.0f, false);
    m_node.Create(point.Get());
    // No subject yet. The second call has one, so there only the road is to blame.
    EXPECT_EQ(0u, m_node.Update(0.1f, 0));
    m_node.SetSubject(&m_car);
    EXPECT_EQ(0u, m_node.Update(0.1f, 0));
    EXPECT_EQ(0u, m_node.GetEntries(0).GetCount());
}

TEST_F(RacingLineNodeTest, TypesShowTheLineOrOnlyItsBrakingZones)
{
    const RacingLineNode::Settings& s = RacingLineNode::ms_settings;
    const RacingLinePrim::Colours whole = RacingLinePrim::GetColours(s.m_baseColour, s.m_midColour, s.m_slowColour, 0);
    EXPECT_NEAR(30.0f / 255.0f, whole.m_base[0], 1e-6f);
    EXPECT_NEAR(100.0f / 255.0f, whole.m_base[3], 1e-6f);
    const RacingLinePrim::Colours zones = RacingLinePrim::GetColours(s.m_baseColour, s.m_midColour, s.m_slowColour, 1);
    // With only the zones shown, the base takes the middle colour at zero alpha, so a zone fades
    // in by opacity alone without a shift of hue.
    for (unsigned int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(zones.m_mid[c], zones.m_base[c]);
    EXPECT_FLOAT_EQ(0.0f, zones.m_base[3]);
    EXPECT_NEAR(240.0f / 255.0f, zones.m_slow[0], 1e-6f);

    m_node.SetType(0);
    EXPECT_EQ(0u, m_node.IsEnabled());
    // Type 1 shows only the braking zones, type 2 the whole line.
    for (unsigned int type : {1u, 2u})
    {
        m_node.SetType(type);
        EXPECT_EQ(1u, m_node.IsEnabled());
        KeCoreRefPtr<KeAITrackSplineResource> road = Road(50, 5.0f, false);
        Build(road.Get(), 10);
        EXPECT_EQ(type == 1 ? 1u : 0u, m_node.GetBrakingOnly(1));
    }
}

TEST_F(RacingLineNodeTest, TheStreamHoldsAThousandPointsAsQuads)
{
    KeCoreArray<RacingLinePrim::VertexEntry> entries;
    for (unsigned int i = 0; i < 1500; ++i)
    {
        RacingLinePrim::VertexEntry e;
        e.m_vPosition = KeVector4(0.0f, 1.0f, float(i), 0.25f);
        e.m_vSide = KeVector4(1.0f, 0.0f, 0.0f, 0.0f);
        e.m_fDistance = float(i);
        e.m_fAlpha = 0.5f;
        e.m_fBraking = 2.0f;
        entries.Add(e);
    }
    // Six vertices for each entry, although n entries make only n - 1 quads.
    const unsigned int capacity = 6u * RacingLinePrim::k_MAX_ENTRIES;
    EXPECT_EQ(6000u, capacity);
    KeCoreArray<RacingLinePrim::VertexData> vertices;
    vertices.SetCount(capacity);
    const unsigned int written = RacingLinePrim::FillVertices(entries, 0.2f, 0.4f, 0.04f, capacity, vertices.GetData());
    // The 1500 entries are cut to 1000, which make 999 quads, or 5994 vertices.
    EXPECT_EQ(6u * 999u, written);
    // The first quad: e+, e-, (e+1)+, (e+1)+, e-, (e+1)-.
    const float expectedX[6] = {0.4f, -0.4f, 0.4f, 0.4f, -0.4f, -0.4f};
    const float expectedZ[6] = {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
    // Each corner is the entry's position moved 0.4 along its side vector and lifted by 0.04. U is
    // 1 on the plus side and 0 on the other, V is distance times 0.2, and the severity in w passes
    // through unchanged.
    for (unsigned int i = 0; i < 6; ++i)
    {
        EXPECT_FLOAT_EQ(expectedX[i], vertices[i].m_afPosition[0]);
        EXPECT_FLOAT_EQ(1.04f, vertices[i].m_afPosition[1]);
        EXPECT_FLOAT_EQ(expectedZ[i], vertices[i].m_afPosition[2]);
        EXPECT_FLOAT_EQ(0.25f, vertices[i].m_afPosition[3]);
        EXPECT_FLOAT_EQ(expectedX[i] > 0.0f ? 1.0f : 0.0f, vertices[i].m_afTexture[0]);
        EXPECT_FLOAT_EQ(expectedZ[i] * 0.2f, vertices[i].m_afTexture[1]);
    }
    // V restarts at each quad's first point: never a wrap inside a quad.
    const RacingLinePrim::VertexData& q = vertices[6 * 7];
    // Quad 7 starts at 7 * 0.2 = 1.4, less the whole 1, so 0.4. Its far edge takes off the same 1.
    EXPECT_NEAR(7.0f * 0.2f - 1.0f, q.m_afTexture[1], 1e-5f);
    // One point is not a ribbon.
    entries.SetCount(1);
    EXPECT_EQ(0u, RacingLinePrim::FillVertices(entries, 0.2f, 0.4f, 0.04f, capacity, vertices.GetData()));
}

#include "engine/ai/KeAICreateTrackRacingLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Cross-sections along a path given by centre points, road half width hw; the left edge is
// on the +X side of travel (forward x up), as the AI spline build fills them.
void AddSection(KeAICreateTrackRacingLine& line, const KeVector4& c, const KeVector4& forward, float hw)
{
    const KeVector4 left = KeVector4(0, 1, 0, 0).Cross3(forward).Normalised3();
    KeAICreateTrackRacingLine::sSegment s;
    s.m_vLeft = c + left * hw;
    s.m_vRight = c - left * hw;
    s.m_vBandLeft = s.m_vLeft;
    s.m_vBandRight = s.m_vRight;
    s.m_vRacing = c;
    if (line.m_segments.GetCount())
        line.m_fTrackLength += (c - line.m_segments[line.m_segments.GetCount() - 1].m_vRacing).Length3();
    line.m_segments.Add(s);
}
} // namespace

TEST(KeAICreateTrackRacingLine, PassPlanFollowsSpacing)
{
    struct Case { float trackLength; unsigned int n; int first; std::vector<int> steps, sweeps; } cases[] = {
        {2.0f * 1000, 1000, 20, {10, 5, 2, 1}, {300, 200, 100, 100}},
        {10.0f * 100, 100, 8, {4, 2, 1}, {200, 100, 100}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.first);
        const int first = KeAICreateTrackRacingLine::GetFirstStep(c.trackLength, c.n, 40.0f);
        EXPECT_EQ(first, c.first);
        int steps[KeAICreateTrackRacingLine::k_MAX_PASSES], sweeps[KeAICreateTrackRacingLine::k_MAX_PASSES];
        const unsigned int count = KeAICreateTrackRacingLine::BuildPassPlan(first, steps, sweeps);
        ASSERT_EQ(count, c.steps.size());
        for (unsigned int i = 0; i < count; ++i)
        {
            EXPECT_EQ(steps[i], c.steps[i]) << i;
            EXPECT_EQ(sweeps[i], c.sweeps[i]) << i;
        }
    }
}

TEST(KeAICreateTrackRacingLine, StraightStaysOnMiddleAndCircleMovesInside)
{
    KeAICreateTrackRacingLine straight;
    for (int i = 0; i < 200; ++i) AddSection(straight, KeVector4(0, 0, 2.0f * i, 1), KeVector4(0, 0, 1, 0), 4.0f);
    EXPECT_EQ(straight.Calculate(1.0f, 1.0f, 40.0f), 1u);
    for (unsigned int i = 0; i < straight.m_segments.GetCount(); ++i)
        ASSERT_NEAR(straight.m_segments[i].m_vRacing.x, 0.0f, 1e-3f) << i;

    // A closed circle of radius 40, driven anticlockwise seen from +Y; the inside is the centre.
    KeAICreateTrackRacingLine circle;
    const int n = 126;
    for (int i = 0; i < n; ++i)
    {
        const float a = 2.0f * 3.14159265f * i / n;
        AddSection(circle, KeVector4(40.0f * std::sin(a), 0, 40.0f * std::cos(a), 1),
                   KeVector4(std::cos(a), 0, -std::sin(a), 0), 5.0f);
    }
    circle.m_fTrackLength += 2.0f;
    circle.Calculate(1.0f, 1.0f, 40.0f);
    float meanRadius = 0.0f;
    for (unsigned int i = 0; i < circle.m_segments.GetCount(); ++i)
    {
        const KeVector4 p = circle.m_segments[i].m_vRacing;
        ASSERT_TRUE(KeIsFinite4(p));
        const float r = std::sqrt(p.x * p.x + p.z * p.z);
        ASSERT_GE(r, 35.0f - 1e-3f);
        ASSERT_LE(r, 45.0f + 1e-3f);
        meanRadius += r;
    }
    meanRadius /= static_cast<float>(n);
    EXPECT_LT(meanRadius, 39.0f) << "the line hugs the inside of a constant bend";
}

TEST(KeAICreateTrackRacingLine, ZeroWidthBandGivesFiniteLine)
{
    KeAICreateTrackRacingLine line;
    for (int i = 0; i < 60; ++i)
    {
        const float a = 0.05f * i;
        AddSection(line, KeVector4(30.0f * std::sin(a), 0, 30.0f * std::cos(a), 1), KeVector4(std::cos(a), 0, -std::sin(a), 0),
                   i == 20 ? 0.0f : 3.0f);
    }
    line.m_fTrackLength = 0.0f; // no spacing: the band collapses to the start point everywhere
    line.Calculate(1.0f, 1.0f, 40.0f);
    for (unsigned int i = 0; i < line.m_segments.GetCount(); ++i) ASSERT_TRUE(KeIsFinite4(line.m_segments[i].m_vRacing)) << i;

    KeAICreateTrackRacingLine spaced;
    for (int i = 0; i < 60; ++i)
    {
        const float a = 0.05f * i;
        AddSection(spaced, KeVector4(30.0f * std::sin(a), 0, 30.0f * std::cos(a), 1), KeVector4(std::cos(a), 0, -std::sin(a), 0),
                   i == 20 ? 0.0f : 3.0f);
    }
    spaced.Calculate(1.0f, 1.0f, 40.0f);
    for (unsigned int i = 0; i < spaced.m_segments.GetCount(); ++i) ASSERT_TRUE(KeIsFinite4(spaced.m_segments[i].m_vRacing)) << i;
}

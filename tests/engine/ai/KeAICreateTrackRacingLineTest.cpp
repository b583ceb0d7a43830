#include "engine/ai/KeAICreateTrackRacingLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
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

// A road of count sections spacing apart whose heading turns by
// turn * sin(wave * i) at section i; section narrowAt (if any) has no width.
void AddWindingRoad(KeAICreateTrackRacingLine& line, int count, float spacing, float turn, float wave, float hw,
                    int narrowAt)
{
    KeVector4 c(0, 0, 0, 1);
    float heading = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        heading += turn * std::sin(wave * static_cast<float>(i));
        const KeVector4 forward(std::sin(heading), 0, std::cos(heading), 0);
        AddSection(line, c, forward, i == narrowAt ? 0.0f : hw);
        c += forward * spacing;
    }
}

std::string RacingDigest(const KeAICreateTrackRacingLine& line)
{
    unsigned long long h = 1469598103934665603ull;
    for (unsigned int i = 0; i < line.m_segments.GetCount(); ++i)
    {
        unsigned char bytes[sizeof(KeVector4)];
        std::memcpy(bytes, &line.m_segments[i].m_vRacing, sizeof(bytes));
        for (unsigned char b : bytes)
        {
            h ^= b;
            h *= 1099511628211ull;
        }
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%016llx", h);
    return text;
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

// The line feeds the stage generator's run-off (through the apexes) and the
// AI's driving, both of which must come out the same bit for bit: the
// relaxation's every float operation, in its order, is pinned here. The
// roads take the pass plans 10/5/2/1 (2 m apart) and 4/2/1 (12 m apart),
// a section without width, and the smallest rings: seven sections give a
// ring of three at step 2, five a ring of two, three a ring of three.
TEST(KeAICreateTrackRacingLine, LinesOfFixedRoadsArePinned)
{
    struct Case
    {
        const char* name;
        int count;
        float spacing, turn, wave, hw;
        int narrowAt;
        float inner, outer;
        const char* digest;
    };
    const Case cases[] = {
        {"winding 2 m", 600, 2.0f, 0.03f, 0.021f, 4.0f, -1, 1.0f, 1.0f, "17d96a686deadfc3"},
        {"hairpins 12 m", 300, 12.0f, 0.12f, 0.05f, 5.0f, -1, 1.0f, 0.5f, "3b214ab04c0e10b1"},
        {"narrow section", 200, 5.0f, 0.05f, 0.03f, 3.0f, 50, 1.0f, 1.0f, "4abdc012d79c5abd"},
        {"wide margins", 150, 3.0f, 0.08f, 0.07f, 2.0f, -1, 2.5f, 1.5f, "c0f9b93cc748ae0a"},
        {"seven sections", 7, 7.0f, 0.3f, 0.2f, 2.0f, -1, 1.0f, 1.0f, "12fa771f08a0e026"},
        {"five sections", 5, 7.0f, 0.3f, 0.2f, 2.0f, -1, 1.0f, 1.0f, "0a1c055f25ee52da"},
        {"three sections", 3, 7.0f, 0.3f, 0.2f, 2.0f, -1, 1.0f, 1.0f, "fa533e3ddf03aff8"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeAICreateTrackRacingLine line;
        AddWindingRoad(line, c.count, c.spacing, c.turn, c.wave, c.hw, c.narrowAt);
        line.Calculate(c.inner, c.outer, 40.0f);
        EXPECT_EQ(RacingDigest(line), c.digest);
    }
}

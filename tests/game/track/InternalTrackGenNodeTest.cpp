/*
 * Tests the two static helpers of InternalTrackGenNode against tables of cases, then generates
 * whole nodes and reads back what they hold. Each entry of m_prims names a range of the node's
 * shared vertices and indices, so the loop test finds the ribbon and checks the layout through
 * those ranges.
 */
#include "game/track/InternalTrackGenNode.h"

#include "engine/core/KeCoreAllocator.h"

#include <gtest/gtest.h>

#include <cmath>

// The divisors ramp with R: 2250 lies halfway between 1500 and 3000, and its 45 and 35 lie halfway
// between 25 and 65 and between 25 and 45. At 4000 they stay at the 3000 values.
TEST(InternalTrackGenNodeTest, RibbonAndMarksShrinkOnLargeStages)
{
    const struct
    {
        float R;
        float halfWidthDivisor;
        float markDivisor;
    } cases[] = {{1000.0f, 25.0f, 25.0f}, {1500.0f, 25.0f, 25.0f}, {2250.0f, 45.0f, 35.0f},
                 {3000.0f, 65.0f, 45.0f}, {4000.0f, 65.0f, 45.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.R);
        float halfWidth = 0.0f, markUnit = 0.0f;
        InternalTrackGenNode::GetRibbonSizes(c.R, halfWidth, markUnit);
        EXPECT_FLOAT_EQ(c.R / c.halfWidthDivisor, halfWidth);
        EXPECT_FLOAT_EQ(c.R / c.markDivisor, markUnit);
    }
    // Start and finish marks are 3.25 units, checkpoints 2.25: 0.13 R and 0.09 R on small stages.
    float halfWidth = 0.0f, markUnit = 0.0f;
    InternalTrackGenNode::GetRibbonSizes(1000.0f, halfWidth, markUnit);
    EXPECT_FLOAT_EQ(130.0f, 3.25f * markUnit);
    EXPECT_FLOAT_EQ(90.0f, 2.25f * markUnit);
}

TEST(InternalTrackGenNodeTest, HeightsAreColouredFromGreenThroughYellowToRed)
{
    // Red sits in the lowest byte and alpha in the highest, so 0xFFFF0000 is blue.
    const unsigned int blue = 0xFFFF0000u, green = 0xFF00FF00u, yellow = 0xFF00FFFFu, red = 0xFF0000FFu;
    // Below lo is blue and above hi is red, even when hi is less than lo. A quarter of the way up,
    // red has reached half of 255, cut to 127 (0x7F), with green still full.
    const struct
    {
        float h, lo, hi;
        unsigned int colour;
    } cases[] = {{-1.0f, 0.0f, 10.0f, blue},  {0.0f, 0.0f, 10.0f, green}, {5.0f, 0.0f, 10.0f, yellow},
                 {10.0f, 0.0f, 10.0f, red},   {11.0f, 0.0f, 10.0f, red},  {5.0f, 5.0f, 5.0f, green},
                 {6.0f, 5.0f, 4.0f, red},     {5.0f, 5.0f, 4.0f, red},    {2.5f, 0.0f, 10.0f, 0xFF00FF7Fu}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.h);
        EXPECT_EQ(c.colour, InternalTrackGenNode::GetHeightColour(c.h, c.lo, c.hi));
    }
}

TEST(InternalTrackGenNodeTest, ADegenerateStageIsNeverGenerated)
{
    KeCoreRefPtr<InternalTrackGenNode> node(KeCoreAllocator::New<InternalTrackGenNode>());
    TrackDatabase::Stage stage;
    // NaN fails every ordered comparison, so a plain "too short" test would let it through.
    stage.m_fLength = std::nanf("");
    ASSERT_EQ(0, node->Generate(stage, 0x29));
    node->WaitForGenerateThread();
    EXPECT_EQ(0u, node->IsGenerated());
    EXPECT_EQ(0u, node->m_prims.GetCount());
}

TEST(InternalTrackGenNodeTest, ALoopHasNoStartMarkAndClosesItsRibbon)
{
    TrackDatabase::Stage stage;
    stage.m_seed = 17;
    stage.SetLength(2000.0f, 1);
    stage.m_numSplits = 3;
    KeCoreRefPtr<InternalTrackGenNode> node(KeCoreAllocator::New<InternalTrackGenNode>());
    node->GenerateNow(stage, 0);
    ASSERT_EQ(1u, node->IsGenerated());
    // Ribbon, the finish mark on the start line and three checkpoints.
    ASSERT_EQ(5u, node->m_prims.GetCount());
    const InternalTrackGenNode::InternalPrim& ribbon = node->m_prims[0];
    // Two separate pairs are needed, or the first and last would be the same vertices.
    ASSERT_GE(ribbon.m_vertexCount, 4u);
    // The ribbon's last pair straddles a copy of its first point.
    const InternalTrackGenNode::VertexData* v = &node->m_vertices[ribbon.m_firstVertex];
    const unsigned int lastPair = ribbon.m_vertexCount - 2;
    for (unsigned int axis : {0u, 2u})
        EXPECT_NEAR(0.5f * (v[0].m_afPosition[axis] + v[1].m_afPosition[axis]),
                    0.5f * (v[lastPair].m_afPosition[axis] + v[lastPair + 1].m_afPosition[axis]), 1e-3f);
    // Every draw follows directly on the one before.
    for (unsigned int p = 1; p < node->m_prims.GetCount(); ++p)
    {
        const InternalTrackGenNode::InternalPrim& a = node->m_prims[p - 1];
        const InternalTrackGenNode::InternalPrim& b = node->m_prims[p];
        EXPECT_EQ(a.m_firstVertex + a.m_vertexCount, b.m_firstVertex);
        EXPECT_EQ(a.m_firstIndex + a.m_indexCount, b.m_firstIndex);
    }
    // One mark serves as both start and finish.
    EXPECT_EQ(node->m_startIndex, node->m_finishIndex);
    EXPECT_NEAR(1.0f, std::sqrt(node->m_vStartDirection.Dot3(node->m_vStartDirection)), 1e-5f);
}

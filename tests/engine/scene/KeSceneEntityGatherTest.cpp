/*
 * Tests the decisions that put an entity's segments into draw lists. Route picks no list, an
 * unsorted one or a sorted one from the list mask, the mode and the material's properties, and
 * ItemHeader packs the result into one word. ComputeLimits turns camera and entity settings into
 * distance and size limits, which PassesLimits then applies to a placement. The functions get
 * plain numbers, so no scene or renderer is needed.
 */
#include "engine/scene/KeSceneEntityGather.h"

#include <gtest/gtest.h>

using namespace KeSceneEntityGather;

namespace
{
constexpr uint32_t k_underlay = 0x1;
constexpr uint32_t k_opaque = 0x14;
// In the table below, items routed through the two masks with the top bit set, this one and
// k_custom, come out sorted unless they are backdrops.
constexpr uint32_t k_alpha = 0x80000012;
constexpr uint32_t k_custom = 0x80000050;
constexpr uint32_t k_bloom = 0x20;
constexpr uint32_t k_motion = 0x86;
} // namespace

TEST(KeSceneEntityGatherTest, RouteAndHeaderFollowTheListMaskAndMaterial)
{
    // The fields up to m_kind are inputs; the last two are the expected results.
    struct Case
    {
        const char* m_name;
        uint32_t m_mask;
        uint32_t m_mode;
        uint32_t m_flags;
        uint32_t m_blended;
        uint32_t m_custom;
        uint32_t m_maskOut;
        uint32_t m_kind;
        eRoute m_route;
        uint32_t m_header; // for segment 3
    };
    // The segment number starts at bit 18. Below it, 1 marks kind 1, 2 a receiver (flag 8) and 8
    // the sorted route, so a sorted receiver in segment 3 gives 0xC0000 | 8 | 2 = 0xC000A.
    const uint32_t s = 3u << 18;
    // In mode 0 the opaque, alpha and motion lists ask for flag 1, bloom asks for flag 2 and
    // custom for its own argument. In mode 1 the caster flag 4 decides instead, and blending no
    // longer matters.
    const Case cases[] = {
        {"opaque in opaque", k_opaque, 0, 1, 0, 0, 0, 0, ROUTE_UNSORTED, s},
        {"receiving opaque", k_opaque, 0, 1 | 8, 0, 0, 0, 0, ROUTE_UNSORTED, s | 2},
        {"invisible material", k_opaque, 0, 8, 0, 0, 0, 0, ROUTE_NONE, 0},
        {"blended in opaque", k_opaque, 0, 1, 1, 0, 0, 0, ROUTE_NONE, 0},
        {"blended in alpha, sorted", k_alpha, 0, 1 | 8, 1, 0, 0, 0, ROUTE_SORTED, s | 8 | 2},
        {"opaque in alpha", k_alpha, 0, 1, 0, 0, 0, 0, ROUTE_NONE, 0},
        {"backdrop in opaque", k_opaque, 0, 1, 0, 0, 0, 1, ROUTE_UNSORTED, s | 1},
        {"backdrop in alpha stays unsorted", k_alpha, 0, 1, 1, 0, 0, 1, ROUTE_UNSORTED, s | 1},
        {"underlay takes nothing", k_underlay, 0, 15, 0, 1, 1, 0, ROUTE_NONE, 0},
        {"custom without the flag", k_custom, 0, 1, 0, 0, 0, 0, ROUTE_NONE, 0},
        {"custom with the flag", k_custom, 0, 0, 0, 1, 0, 0, ROUTE_SORTED, s | 8},
        {"bloom material", k_bloom, 0, 2, 0, 0, 0, 0, ROUTE_UNSORTED, s},
        {"bloom without the flag", k_bloom, 0, 1, 0, 0, 0, 0, ROUTE_NONE, 0},
        {"motion without mask-out", k_motion, 0, 1, 0, 0, 0, 0, ROUTE_NONE, 0},
        {"motion with mask-out", k_motion, 0, 1, 0, 0, 1, 0, ROUTE_UNSORTED, s},
        {"shadow: caster in a 3-D list", k_opaque, 1, 4, 0, 0, 0, 0, ROUTE_UNSORTED, s},
        {"shadow: blended caster too", k_opaque, 1, 4, 1, 0, 0, 0, ROUTE_UNSORTED, s},
        {"shadow: visible non-caster", k_opaque, 1, 1, 0, 0, 0, 0, ROUTE_NONE, 0},
        {"shadow: bloom list", k_bloom, 1, 4 | 2, 0, 0, 0, 0, ROUTE_NONE, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        const eRoute route = Route(c.m_mask, c.m_mode, c.m_flags, c.m_blended, c.m_custom, c.m_maskOut, c.m_kind);
        EXPECT_EQ(route, c.m_route);
        // Unrouted items have no header, so the 0 in those rows is not compared.
        if (route != ROUTE_NONE)
        {
            EXPECT_EQ(ItemHeader(3, c.m_kind, c.m_flags, route), c.m_header);
        }
    }
}

TEST(KeSceneEntityGatherTest, LimitsOfAViewFollowTheCameraAndTheMode)
{
    // Default camera: fov 0.4, aspect 16/9, far 10000; maximum distance 100.
    const Limits view = ComputeLimits(0, 1, 0.4f, 16.0f / 9.0f, 1, 10000.0f, 20.0f, 0.1f, 100.0f, 1.0f, 0);
    // This is 100 * sqrt(1 + (tan(0.2) * 16/9)^2) = 100 * 1.06295: a depth of 100 turned into the
    // straight distance at the side edge of the view.
    EXPECT_NEAR(view.m_fMaximum, 106.295f, 1e-3f);
    EXPECT_FLOAT_EQ(view.m_fSizeDistance, 20.0f);
    EXPECT_FLOAT_EQ(view.m_fMinimumSize, 0.1f);

    // A cube-map face at scale 0.5: halved distances, doubled minimum size.
    const Limits face = ComputeLimits(3, 1, 0.4f, 16.0f / 9.0f, 1, 10000.0f, 20.0f, 0.1f, 100.0f, 0.5f, 0);
    EXPECT_NEAR(face.m_fMaximum, view.m_fMaximum * 0.5f, 1e-3f);
    EXPECT_FLOAT_EQ(face.m_fSizeDistance, 10.0f);
    EXPECT_FLOAT_EQ(face.m_fMinimumSize, 0.2f);
    // A scale of 0 must not divide by zero. The size 0.1 becomes 1000, as if the scale were
    // 0.0001.
    EXPECT_FLOAT_EQ(ComputeLimits(3, 1, 0.4f, 1.0f, 1, 100.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0).m_fMinimumSize, 1000.0f);

    // Shadow maps and "Ignore Culling" switch both limits off.
    for (const Limits& off : {ComputeLimits(1, 1, 0.4f, 1.5f, 1, 10000.0f, 20.0f, 0.1f, 100.0f, 1.0f, 0),
                              ComputeLimits(0, 1, 0.4f, 1.5f, 1, 10000.0f, 20.0f, 0.1f, 100.0f, 1.0f, 1)})
    {
        EXPECT_EQ(off.m_fMaximum, 0.0f);
        EXPECT_EQ(off.m_fMinimumSize, 0.0f);
        // A limit of 0 means no limit, so even a tiny object very far away passes.
        EXPECT_EQ(PassesLimits(off, 1e6f, 0.001f), 1u);
    }
    // Without a camera the far distance is 0: no distance limit at all.
    EXPECT_EQ(ComputeLimits(0, 0, 0.0f, 0.0f, 1, 0.0f, 0.0f, 0.0f, 100.0f, 1.0f, 0).m_fMaximum, 0.0f);
    // The far plane bounds an entity without a maximum of its own.
    EXPECT_NEAR(ComputeLimits(0, 1, 0.4f, 16.0f / 9.0f, 1, 500.0f, 0, 0, 0, 1, 0).m_fMaximum, 500.0f / 0.9407754f, 1e-2f);
}

TEST(KeSceneEntityGatherTest, PlacementsBeyondTheLimitsAreLeftOut)
{
    // The maximum is again about 106.3, which the rows at 106 and 107 bracket. It applies to the
    // distance alone: a radius of 50 does not save the last row.
    const Limits limits = ComputeLimits(0, 1, 0.4f, 16.0f / 9.0f, 1, 10000.0f, 20.0f, 0.05f, 100.0f, 1.0f, 0);
    struct Case
    {
        float m_distance;
        float m_radius;
        uint32_t m_passes;
    };
    // t = tan(0.2) = 0.20271: size = radius / (t d).
    const Case cases[] = {
        {10.0f, 0.01f, 1},  // within the size-test distance: no size test
        {50.0f, 1.0f, 1},   // size 0.0987
        {50.0f, 0.4f, 0},   // size 0.0395 < 0.05
        {106.0f, 5.0f, 1},  // just inside the maximum
        {107.0f, 50.0f, 0}, // beyond the maximum
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_distance << " " << c.m_radius);
        EXPECT_EQ(PassesLimits(limits, c.m_distance, c.m_radius), c.m_passes);
    }
}

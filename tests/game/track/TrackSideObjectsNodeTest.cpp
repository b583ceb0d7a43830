#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/core/KeCoreXMLFileLoader.h"
#include "game/track/TrackSideObjectsNode.h"
#include "tests/game/track/TSOTestResources.h"
#include "tests/game/track/TSOTestStage.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const KeVector4 k_ONE(1.0f, 1.0f, 1.0f, 0.0f);

// A rule read from a one-element document.
TSOObject Rule(const std::string& xml, const TSOResources& resources)
{
    KeCoreXMLFileLoader loader;
    loader.LoadFile(xml.data(), unsigned(xml.size()));
    TSOObject rule;
    rule.ExtractFrom("decals", loader.m_children.GetCount() ? loader.m_children[0] : nullptr, resources);
    return rule;
}

unsigned int CountObjects(const TrackSideObjectsNode& node)
{
    unsigned int n = 0;
    for (unsigned int s = 0; s < node.GetSectionCount(); ++s)
        for (unsigned int e = 0; e < node.GetSectionAt(s).GetEntryCount(); ++e)
            n += node.GetSectionAt(s).GetEntry(e).m_matrices.GetCount();
    return n;
}

unsigned int CountDecals(const TrackSideObjectsNode& node, const KeRenderTexture* texture)
{
    unsigned int n = 0;
    for (unsigned int s = 0; s < node.GetSectionCount(); ++s)
        for (unsigned int d = 0; d < node.GetSectionAt(s).GetDecals().GetCount(); ++d)
            if (!texture || node.GetSectionAt(s).GetDecals()[d].m_pTexture == texture)
                n += node.GetSectionAt(s).GetDecals()[d].m_matrices.GetCount();
    return n;
}

// A frame on the stage's centre line at a distance.
KeMatrix4 FrameAt(const TSOTest::Stage& stage, float distance)
{
    KeMatrix4 m;
    stage.Centre().GetTransformAtDistance(m, distance, 0);
    return m;
}
}  // namespace

TEST(TrackSideObjectsNodeTest, GridTilesTheBoundsAndGetSectionClamps)
{
    TSOTest::Resources res;
    const struct
    {
        float m_ex, m_ez, m_cell;
        unsigned int m_x, m_z;
        float m_sizeX;
    } cases[] = {
        {351.0f, 100.0f, 0.0f, 2, 1, 175.5f},
        {200.0f, 10.0f, 0.0f, 1, 1, 200.0f},
        {1000.0f, 400.0f, 100.0f, 10, 4, 100.0f},
        {0.0f, 0.0f, 0.0f, 1, 1, 350.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_ex);
        TrackSideObjectsNode node(res);
        node.CreateAABBSections(KeVector4(-10, 0, 5, 0), KeVector4(-10 + c.m_ex, 3, 5 + c.m_ez, 0), c.m_cell);
        EXPECT_EQ(c.m_x, node.GetCellsX());
        EXPECT_EQ(c.m_z, node.GetCellsZ());
        EXPECT_EQ(c.m_x * c.m_z, node.GetSectionCount());
        EXPECT_FLOAT_EQ(c.m_sizeX, node.GetCellSizeX());
    }
    TrackSideObjectsNode node(res);
    node.CreateAABBSections(KeVector4(0, 0, 0, 0), KeVector4(1000, 10, 400, 0), 100.0f);
    EXPECT_EQ(&node.GetSectionAt(0), node.GetSection(KeVector4(-500, 0, -500, 0)));
    EXPECT_EQ(&node.GetSectionAt(39), node.GetSection(KeVector4(5000, 0, 5000, 0)));
    EXPECT_EQ(&node.GetSectionAt(1 + 2 * 10), node.GetSection(KeVector4(150, 0, 250, 0)));
    EXPECT_EQ(&node.GetSectionAt(9), node.GetSection(KeVector4(1000, 0, 0, 0)));
}

TEST(TrackSideObjectsNodeTest, ViewDirectionFollowsTheStartHeadingAndOffset)
{
    TSOTest::Resources res;
    TSOTest::Stage stage;
    for (float offset : {0.0f, 30.0f, -90.0f})
    {
        SCOPED_TRACE(offset);
        stage.Setup().m_fViewHeadingOffsetDeg = offset;
        TrackSideObjectsNode node(res);
        stage.Prepare(node);
        // The road runs north (+z) at the start: heading 0.
        const float a = offset * 0.017453292f;
        EXPECT_NEAR(std::sin(a), node.GetViewDirection().x, 1e-4f);
        EXPECT_NEAR(std::cos(a), node.GetViewDirection().z, 1e-4f);
        EXPECT_NEAR(std::cos(a), node.GetViewSide().x, 1e-4f);
        EXPECT_NEAR(-std::sin(a), node.GetViewSide().z, 1e-4f);
    }
}

TEST(TrackSideObjectsNodeTest, StoreDecalMarksInclusiveSpansWithoutWrapping)
{
    TSOTest::Resources res;
    TSOTest::Stage stage;
    const unsigned int n = stage.Centre().m_uNumEntries;
    const struct
    {
        unsigned int m_first, m_span;
        std::vector<unsigned int> m_marked;
    } cases[] = {
        {5, 1, {5, 6}},
        {n - 1, 1, {n - 1}},
        {0xFFFFFFFFu, 1, {}},
        {0xFFFFFFFEu, 1, {}},
        {0, 0, {0}},
        {n + 10, 3, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_first);
        TrackSideObjectsNode node(res);
        stage.Prepare(node);
        node.StoreDecal(c.m_first, c.m_span);
        std::vector<unsigned int> marked;
        for (unsigned int i = 0; i < node.GetDecalFlags().GetCount(); ++i)
            if (node.GetDecalFlags()[i])
                marked.push_back(i);
        EXPECT_EQ(c.m_marked, marked);
    }
}

TEST(TrackSideObjectsNodeTest, RayIntersectTakesTheGroundAndItsFilters)
{
    TSOTest::Resources res;
    TSOTest::Stage stage(0, [](float x, float) { return 0.1f * x; });
    TrackSideObjectsNode node(res);
    stage.Prepare(node);
    KeVector4 p(20.0f, 50.0f, 40.0f, 1.0f), n;
    ASSERT_EQ(1u, node.RayIntersect(p, n, 0, 0));
    EXPECT_NEAR(2.0f, p.y, 1e-3f);
    EXPECT_GT(n.y, 0.9f);
    // On the road, terrain only finds nothing and leaves the point alone.
    KeVector4 road(0.0f, 50.0f, 40.0f, 1.0f);
    EXPECT_EQ(0u, node.RayIntersect(road, n, 1, 0));
    EXPECT_FLOAT_EQ(50.0f, road.y);
    EXPECT_EQ(0u, node.RayIntersect(road, n, 0, 1));
    EXPECT_EQ(1u, node.RayIntersect(road, n, 0, 0));
    // Off the ground: nothing.
    KeVector4 away(5000.0f, 0.0f, 5000.0f, 1.0f);
    EXPECT_EQ(0u, node.RayIntersect(away, n, 0, 0));
}

namespace
{
// A stage with its node prepared and a few resources to build rules from.
struct PlacementFixture
{
    TSOTest::Resources res;
    TSOTest::Stage stage;
    TrackSideObjectsNode node;
    KeSceneNodeDefEntity* rock;
    KeRenderTexture* grass;
    KeRenderTexture* arrow;
    explicit PlacementFixture(TSOTest::Stage::HeightFunc height = nullptr, unsigned int closed = 0)
        : stage(closed, std::move(height)), node(res)
    {
        rock = res.AddEntity("decals.rock", KeVector4(-1, 0, -1), KeVector4(1, 2, 1));
        grass = res.AddTexture("decals.grass", 16, 16);
        arrow = res.AddTexture("decals.arrow", 64, 128);
    }
    void Prepare() { stage.Prepare(node); }
    // Terrain 20 m left of the centre line, 50 m along the first straight.
    KeMatrix4 Frame() const { return FrameAt(stage, 50.0f); }
};
}  // namespace

TEST(TrackSideObjectsPlacementTest, WaterSlopeAndHeightBandRejections)
{
    // Ground at the water height is under water; a millimetre above is not.
    for (const auto& c : {std::pair<float, unsigned int>{0.0f, 0u}, {-0.001f, 1u}})
    {
        PlacementFixture f;
        f.stage.Setup().m_fWaterHeight = c.first;
        f.Prepare();
        const TSOObject rule = Rule("<object entity=\"rock\"/>", f.res);
        EXPECT_EQ(c.second, f.node.PlaceObject(&rule, f.Frame(), 20.0f, 0, 1, 0.0f, k_ONE, 0.0f, 0, 0, 0));
    }
    // Ground tilted exactly the rule's limit is too steep; a hair less is not.
    PlacementFixture slope([](float x, float) { return 0.5f * x; });
    slope.Prepare();
    KeVector4 p = slope.Frame().r[3] + slope.Frame().r[0] * 20.0f, n;
    ASSERT_EQ(1u, slope.node.RayIntersect(p, n, 1, 0));
    const float angle = std::acos(n.y) * 57.29578f;
    TSOObject bill = Rule("<object billtexture=\"grass\"/>", slope.res);
    bill.m_fMaxOrientAngleDeg = angle;
    EXPECT_EQ(0u, slope.node.PlaceObject(&bill, slope.Frame(), 20.0f, 0, 1, 0.0f, k_ONE, 0.0f, 0, 0, 0));
    bill.m_fMaxOrientAngleDeg = angle + 0.01f;
    EXPECT_EQ(1u, slope.node.PlaceObject(&bill, slope.Frame(), 20.0f, 0, 1, 0.0f, k_ONE, 0.0f, 0, 0, 0));
    ASSERT_EQ(1u, slope.node.GetBillboards().GetCount());
    EXPECT_NEAR(p.y + 0.5f, slope.node.GetBillboards()[0].m_position.y, 1e-3f);

    // The default fades pass every height without a draw; a band draws once.
    PlacementFixture f;
    f.Prepare();
    KeCoreArray<TrackSideObjectsNode::DrawLogEntry> log;
    f.node.SetDrawLog(&log);
    const TSOObject plain = Rule("<object entity=\"rock\"/>", f.res);
    EXPECT_EQ(1u, f.node.PlaceObject(&plain, f.Frame(), 20.0f, 0, 1, 0.0f, k_ONE, 0.0f, 0, 0, 0));
    EXPECT_EQ(0u, log.GetCount());
    const TSOObject band = Rule("<object entity=\"rock\" height_fade_in_start=\"0.4\" height_fade_in_end=\"0.6\"/>", f.res);
    f.node.PlaceObject(&band, FrameAt(f.stage, 80.0f), 20.0f, 0, 1, 0.0f, k_ONE, 0.0f, 0, 0, 0);
    ASSERT_EQ(1u, log.GetCount());
    EXPECT_EQ(unsigned(TrackSideObjectsNode::DRAW_HEIGHT_BAND), log[0].m_purpose);
}

TEST(TrackSideObjectsPlacementTest, OverlapAndLeaveOut)
{
    PlacementFixture f;
    f.Prepare();
    const TSOObject rule = Rule("<object entity=\"rock\"/>", f.res);
    const KeMatrix4 frame = f.Frame();
    ASSERT_EQ(1u, f.node.PlaceObject(&rule, frame, 20.0f, 0, 1, 0.0f, k_ONE, 0.0f, 0, 1, 0));
    // Boxes 2 m wide, 2 m apart: touching. Rejected with the overlap test only.
    EXPECT_EQ(0u, f.node.PlaceObject(&rule, frame, 22.0f, 0, 1, 0.0f, k_ONE, 0.0f, 0, 1, 0));
    EXPECT_EQ(1u, f.node.PlaceObject(&rule, frame, 22.0f, 0, 1, 0.0f, k_ONE, 0.0f, 0, 0, 0));
    EXPECT_EQ(1u, f.node.PlaceObject(&rule, frame, 25.0f, 0, 1, 0.0f, k_ONE, 0.0f, 0, 1, 0));
    EXPECT_EQ(3u, CountObjects(f.node));
    // Left out: passes, adds nothing, and leaves no box behind.
    EXPECT_EQ(1u, f.node.PlaceObject(&rule, frame, 30.0f, 0, 1, 0.0f, k_ONE, 0.0f, 0, 1, 1));
    EXPECT_EQ(3u, CountObjects(f.node));
    EXPECT_EQ(1u, f.node.PlaceObject(&rule, frame, 30.0f, 0, 1, 0.0f, k_ONE, 0.0f, 0, 1, 0));
    EXPECT_EQ(4u, CountObjects(f.node));
}

TEST(TrackSideObjectsPlacementTest, AreaDecalsKeepOffFlaggedStretches)
{
    PlacementFixture f;
    f.Prepare();
    const TSOObject rule = Rule("<object entity=\"rock\" decal=\"arrow\" decalwidth=\"2\"/>", f.res);
    const unsigned int seg = f.stage.Centre().GetSegmentAtDistance(150.0f);
    f.node.StoreDecal(seg, 1);
    f.node.PlaceDecal(&f.stage.Centre(), rule, 2.0f, 8.0f, 150.0f, 1, 0.0f, 1.0f, 1);
    EXPECT_EQ(0u, CountDecals(f.node, nullptr));
    EXPECT_EQ(0u, CountObjects(f.node));
    f.node.PlaceDecal(&f.stage.Centre(), rule, 2.0f, 8.0f, 250.0f, 1, 0.0f, 1.0f, 1);
    EXPECT_EQ(1u, CountDecals(f.node, f.arrow));
    EXPECT_EQ(2u, CountObjects(f.node));  // one each side
    // While the furniture is placed, decals flag their stretch instead.
    f.node.m_populating = 1;
    f.node.PlaceDecal(&f.stage.Centre(), rule, 2.0f, 8.0f, 150.0f, 0, 0.0f, 1.0f, 0);
    f.node.m_populating = 0;
    EXPECT_EQ(2u, CountDecals(f.node, f.arrow));
    EXPECT_EQ(1u, f.node.GetDecalFlags()[f.stage.Centre().GetSegmentAtDistance(151.0f)]);
}

/*
 * Exercises TrackSideObjectsNode on a synthetic stage, from the section grid and single ray or
 * placement calls up to PopulateTrack and FinishCreate. A typical test changes the stage setup,
 * calls Prepare, parses a rule from a line of XML, places it, and then counts what landed in the
 * node's sections. Setup values and documents have to be in place before Prepare, which is where
 * the node reads its rules. Random behaviour is observed through a draw log that records the
 * purpose and value of each number drawn, so tests can check how many draws were made, and in what
 * order, without pinning positions. The fixtures grow from a bare stage with a rock, a grass
 * texture and an arrow texture to one with start, checkpoint and finish furniture.
 */
#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/core/KeCoreXMLFileLoader.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "game/track/Track.h"
#include "game/track/TrackSideObjectsNode.h"
#include "tests/game/track/TSOTestResources.h"
#include "tests/game/track/TSOTestStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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
    // The prefix ties a rule to its resources: entity="rock" here goes with the entity registered
    // as "decals.rock". A document without elements passes null on to ExtractFrom instead of
    // indexing an empty list. The resources have to be registered before this call, as the rule is
    // extracted against them.
    rule.ExtractFrom("decals", loader.m_children.GetCount() ? loader.m_children[0] : nullptr, resources);
    return rule;
}

// Counts placements and not entries: an entry carries a list of matrices, one per placed instance,
// so three rocks under one entry count as three. Decals and billboards are not included.
unsigned int CountObjects(const TrackSideObjectsNode& node)
{
    unsigned int n = 0;
    for (unsigned int s = 0; s < node.GetSectionCount(); ++s)
        for (unsigned int e = 0; e < node.GetSectionAt(s).GetEntryCount(); ++e)
            n += node.GetSectionAt(s).GetEntry(e).m_matrices.GetCount();
    return n;
}

// A null texture counts the decals of all textures. Only the ordinary decal list is read; shadow
// decals sit in a list of their own and are not counted here.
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
    // In the frame returned, row 3 is the position and row 0 the sideways axis; the slope test
    // below relies on both to find the point that PlaceObject will use.
    KeMatrix4 m;
    stage.Centre().GetTransformAtDistance(m, distance, 0);
    return m;
}
}  // namespace

TEST(TrackSideObjectsNodeTest, GridTilesTheBoundsAndGetSectionClamps)
{
    TSOTest::Resources res;
    // A cell size of 0 leaves the choice to the node. An extent of 351 is then cut into two cells
    // of 351 / 2 = 175.5, while 200 stays one cell of 200. Bounds with no extent still give one
    // section, 350 wide, so there is never a grid of zero cells to look a position up in. With an
    // explicit size of 100, 1000 by 400 gives 10 by 4.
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
        // The bounds start at -10 and 5 and not at the origin, so a grid computed from the maximum
        // alone, without subtracting the minimum, would give other sizes.
        node.CreateAABBSections(KeVector4(-10, 0, 5, 0), KeVector4(-10 + c.m_ex, 3, 5 + c.m_ez, 0), c.m_cell);
        EXPECT_EQ(c.m_x, node.GetCellsX());
        EXPECT_EQ(c.m_z, node.GetCellsZ());
        EXPECT_EQ(c.m_x * c.m_z, node.GetSectionCount());
        EXPECT_FLOAT_EQ(c.m_sizeX, node.GetCellSizeX());
    }
    TrackSideObjectsNode node(res);
    node.CreateAABBSections(KeVector4(0, 0, 0, 0), KeVector4(1000, 10, 400, 0), 100.0f);
    // Positions off the grid go to the nearest border cell: far below the minimum gives section 0,
    // far beyond the maximum gives 9 + 3 * 10 = 39.
    EXPECT_EQ(&node.GetSectionAt(0), node.GetSection(KeVector4(-500, 0, -500, 0)));
    EXPECT_EQ(&node.GetSectionAt(39), node.GetSection(KeVector4(5000, 0, 5000, 0)));
    // Sections are stored row by row, x fastest. At (150, 250) with cells of 100 the cell is x 1,
    // z 2, so the index is 1 + 2 * 10 = 21.
    EXPECT_EQ(&node.GetSectionAt(1 + 2 * 10), node.GetSection(KeVector4(150, 0, 250, 0)));
    // The maximum bound itself is the edge case: 1000 / 100 is cell 10, one past the last column,
    // and has to be brought back to 9.
    EXPECT_EQ(&node.GetSectionAt(9), node.GetSection(KeVector4(1000, 0, 0, 0)));
}

TEST(TrackSideObjectsNodeTest, ViewDirectionFollowsTheStartHeadingAndOffset)
{
    TSOTest::Resources res;
    TSOTest::Stage stage;
    for (float offset : {0.0f, 30.0f, -90.0f})
    {
        SCOPED_TRACE(offset);
        // The stage is shared by the three passes, but each one sets the offset before preparing a
        // fresh node, so no heading carries over.
        stage.Setup().m_fViewHeadingOffsetDeg = offset;
        TrackSideObjectsNode node(res);
        stage.Prepare(node);
        // The road runs north (+z) at the start: heading 0.
        const float a = offset * 0.017453292f;
        // The direction is (sin a, cos a) in x and z, and the side vector is its perpendicular
        // (cos a, -sin a). At offset 0 that is +z with the side along +x; at -90 degrees the
        // direction becomes -x and the side +z.
        EXPECT_NEAR(std::sin(a), node.GetViewDirection().x, 1e-4f);
        EXPECT_NEAR(std::cos(a), node.GetViewDirection().z, 1e-4f);
        EXPECT_NEAR(std::cos(a), node.GetViewSide().x, 1e-4f);
        EXPECT_NEAR(-std::sin(a), node.GetViewSide().z, 1e-4f);
    }
}

// StoreDecal flags the segments from first up to and including first + span, so {5, 1} marks two
// and {0, 0} marks one. A span that runs past the last segment is cut there. With first at
// 0xFFFFFFFF the unsigned sum wraps to 0, and a loop trusting that end could flag the start of the
// stage; such a first has to mark nothing. The last case starts beyond the end without any wrap.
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
        // Rebuilds the list of flagged indices from the whole flag array, so a flag set outside
        // the expected span fails the comparison as surely as a missing one.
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
    // The point goes in 50 m up and comes back on the ground: with a height of 0.1 * x, x = 20
    // gives y = 2. The normal on that slope has y = 1 / sqrt(1.01), about 0.995, well over the 0.9
    // asked for.
    KeVector4 p(20.0f, 50.0f, 40.0f, 1.0f), n;
    ASSERT_EQ(1u, node.RayIntersect(p, n, 0, 0));
    EXPECT_NEAR(2.0f, p.y, 1e-3f);
    EXPECT_GT(n.y, 0.9f);
    // On the road, terrain only finds nothing and leaves the point alone.
    KeVector4 road(0.0f, 50.0f, 40.0f, 1.0f);
    EXPECT_EQ(0u, node.RayIntersect(road, n, 1, 0));
    EXPECT_FLOAT_EQ(50.0f, road.y);
    // With the fourth argument set instead of the third, the road point is missed as well. With
    // both clear the same point hits, so the two misses come from the filters and not from a hole
    // in the ground.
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
    // Members are constructed in the order they are declared, and the node's constructor takes the
    // resources, so they have to stay above it.
    TSOTest::Resources res;
    TSOTest::Stage stage;
    TrackSideObjectsNode node;
    KeSceneNodeDefEntity* rock;
    KeRenderTexture* grass;
    KeRenderTexture* arrow;
    explicit PlacementFixture(TSOTest::Stage::HeightFunc height = nullptr, unsigned int closed = 0)
        : stage(closed, std::move(height)), node(res)
    {
        // The rock's box is 2 m wide, 2 m high and 2 m deep, standing on y = 0. The overlap test
        // works out its distances from that width.
        rock = res.AddEntity("decals.rock", KeVector4(-1, 0, -1), KeVector4(1, 2, 1));
        grass = res.AddTexture("decals.grass", 16, 16);
        // The arrow is twice as long as it is wide, so at a decal width of 2 m it comes out 2 *
        // 128 / 64 = 4 m long.
        arrow = res.AddTexture("decals.arrow", 64, 128);
    }
    // Kept out of the constructor so that a test can first change the stage setup and add
    // documents; the node does not see changes made after this call unless it is prepared again.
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
        // Each water height gets a fixture of its own, so an object from the first pass cannot
        // influence the second.
        PlacementFixture f;
        f.stage.Setup().m_fWaterHeight = c.first;
        f.Prepare();
        const TSOObject rule = Rule("<object entity=\"rock\"/>", f.res);
        // The frame is the one on the centre line at 50 m; the sideways shift of 20 m comes from
        // the lateral argument. PlaceObject answers 1 when the object passes its tests and 0 when
        // it is rejected.
        EXPECT_EQ(c.second, f.node.PlaceObject(&rule, f.Frame(), 20.0f, 0, 1, 0.0f, k_ONE, 0.0f, 0, 0, 0));
    }
    // Ground tilted exactly the rule's limit is too steep; a hair less is not.
    PlacementFixture slope([](float x, float) { return 0.5f * x; });
    slope.Prepare();
    // This is the spot that PlaceObject reaches with a lateral of 20. RayIntersect moves p onto
    // the ground there, so p.y serves as the ground height further down.
    KeVector4 p = slope.Frame().r[3] + slope.Frame().r[0] * 20.0f, n;
    ASSERT_EQ(1u, slope.node.RayIntersect(p, n, 1, 0));
    // The limit is taken from the normal the node itself reports, and not from the slope of 0.5
    // (about 26.57 degrees), so that rounding cannot put it on the wrong side of the comparison.
    // An angle equal to the limit is rejected, which only a value this exact can show.
    const float angle = std::acos(n.y) * 57.29578f;
    TSOObject bill = Rule("<object billtexture=\"grass\"/>", slope.res);
    // The limit is written straight into the parsed rule; sending the float through XML text could
    // change its last digits and spoil the equality.
    bill.m_fMaxOrientAngleDeg = angle;
    EXPECT_EQ(0u, slope.node.PlaceObject(&bill, slope.Frame(), 20.0f, 0, 1, 0.0f, k_ONE, 0.0f, 0, 0, 0));
    bill.m_fMaxOrientAngleDeg = angle + 0.01f;
    EXPECT_EQ(1u, slope.node.PlaceObject(&bill, slope.Frame(), 20.0f, 0, 1, 0.0f, k_ONE, 0.0f, 0, 0, 0));
    // One billboard after two calls shows that the rejected one left nothing behind.
    ASSERT_EQ(1u, slope.node.GetBillboards().GetCount());
    EXPECT_NEAR(p.y + 0.5f, slope.node.GetBillboards()[0].m_position.y, 1e-3f);

    // The default fades pass every height without a draw; a band draws once.
    PlacementFixture f;
    f.Prepare();
    KeCoreArray<TrackSideObjectsNode::DrawLogEntry> log;
    // The node writes to the log through this pointer, so the array has to be alive for as long as
    // placements are made.
    f.node.SetDrawLog(&log);
    const TSOObject plain = Rule("<object entity=\"rock\"/>", f.res);
    EXPECT_EQ(1u, f.node.PlaceObject(&plain, f.Frame(), 20.0f, 0, 1, 0.0f, k_ONE, 0.0f, 0, 0, 0));
    EXPECT_EQ(0u, log.GetCount());
    const TSOObject band = Rule("<object entity=\"rock\" height_fade_in_start=\"0.4\" height_fade_in_end=\"0.6\"/>", f.res);
    // The result is not checked, as it is the draw that settles whether the object stands. What
    // matters is that exactly one number was used, and for the height band. The frame at 80 m
    // keeps clear of the rock placed at 50 m.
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
    // The last two arguments of PlaceObject are the overlap test and the leave-out switch. The
    // first rock covers 19 to 21 m across.
    ASSERT_EQ(1u, f.node.PlaceObject(&rule, frame, 20.0f, 0, 1, 0.0f, k_ONE, 0.0f, 0, 1, 0));
    // Boxes 2 m wide, 2 m apart: touching. Rejected with the overlap test only.
    EXPECT_EQ(0u, f.node.PlaceObject(&rule, frame, 22.0f, 0, 1, 0.0f, k_ONE, 0.0f, 0, 1, 0));
    // Without the overlap test the touching rock is accepted. It covers 21 to 23 m, so the next
    // one at 25 m, covering 24 to 26 m, is clear of both and passes with the test on.
    EXPECT_EQ(1u, f.node.PlaceObject(&rule, frame, 22.0f, 0, 1, 0.0f, k_ONE, 0.0f, 0, 0, 0));
    EXPECT_EQ(1u, f.node.PlaceObject(&rule, frame, 25.0f, 0, 1, 0.0f, k_ONE, 0.0f, 0, 1, 0));
    EXPECT_EQ(3u, CountObjects(f.node));
    // Left out: passes, adds nothing, and leaves no box behind.
    EXPECT_EQ(1u, f.node.PlaceObject(&rule, frame, 30.0f, 0, 1, 0.0f, k_ONE, 0.0f, 0, 1, 1));
    EXPECT_EQ(3u, CountObjects(f.node));
    // The same spot passes again with the overlap test on. Had the left-out object recorded its
    // box, this call would have met it and returned 0.
    EXPECT_EQ(1u, f.node.PlaceObject(&rule, frame, 30.0f, 0, 1, 0.0f, k_ONE, 0.0f, 0, 1, 0));
    EXPECT_EQ(4u, CountObjects(f.node));
}

// A placed entity takes its rule's culling (absent values give the rule's
// defaults: no end distance, the size test from 150 m at 0.03) and its
// rule's cube-map wish; a later rule on the same entity sets them anew.
TEST(TrackSideObjectsPlacementTest, PlacedEntitiesTakeTheirRulesCulling)
{
    PlacementFixture f;
    f.Prepare();
    const struct
    {
        const char* xml;
        float end, start, ratio;
        unsigned int cube;
    } cases[] = {
        {"<object entity=\"rock\"/>", 0.0f, 150.0f, 0.03f, 0},
        {"<object entity=\"rock\" cull_max_dist=\"600\" cull_min_dist=\"90\" cull_visible_ratio=\"0.01\" "
         "cubemap_render=\"1\"/>",
         600.0f, 90.0f, 0.01f, KeSceneNodeRenderable::k_flagCubeMapRender},
    };
    float lateral = 20.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.xml);
        const TSOObject rule = Rule(c.xml, f.res);
        ASSERT_EQ(1u, f.node.PlaceObject(&rule, f.Frame(), lateral, 0, 1, 0.0f, k_ONE, 0.0f, 0, 0, 0));
        lateral += 5.0f;
        const KeSceneNodeEntity* entity = nullptr;
        // Takes the first entry of the first section that has one. Both cases place the same rock
        // close together and this scan does not tell them apart, so the second pass must find its
        // own rule's values here and not those left by the first.
        for (unsigned int i = 0; i < f.node.GetSectionCount() && !entity; ++i)
        {
            if (f.node.GetSectionAt(i).GetEntryCount())
                entity = f.node.GetSectionAt(i).GetEntry(0).m_entity.Get();
        }
        ASSERT_NE(nullptr, entity);
        EXPECT_FLOAT_EQ(c.end, entity->m_fMaximumDistance);
        EXPECT_FLOAT_EQ(c.start, entity->m_fSizeTestDistance);
        EXPECT_FLOAT_EQ(c.ratio, entity->m_fMinimumScreenSize);
        // Neither rule mentions this value, so it has to be the same in both passes.
        EXPECT_FLOAT_EQ(0.3f, entity->m_fCubeMapDistanceScale);
        // The mask also covers the shadow-receive flag, which is missing from the expected value:
        // a placed entity must cast shadows but not receive them. In the first case the cube-map
        // flag has to be off too.
        EXPECT_EQ(c.cube | KeSceneNodeRenderable::k_flagShadowCast,
                  entity->GetRenderFlags() & (KeSceneNodeRenderable::k_flagCubeMapRender |
                                              KeSceneNodeRenderable::k_flagShadowCast |
                                              KeSceneNodeRenderable::k_flagShadowReceive));
    }
}

TEST(TrackSideObjectsPlacementTest, AreaDecalsKeepOffFlaggedStretches)
{
    PlacementFixture f;
    f.Prepare();
    const TSOObject rule = Rule("<object entity=\"rock\" decal=\"arrow\" decalwidth=\"2\"/>", f.res);
    const unsigned int seg = f.stage.Centre().GetSegmentAtDistance(150.0f);
    // A span of 1 flags this segment and the one after it.
    f.node.StoreDecal(seg, 1);
    // A refused decal takes its entities with it: neither the arrow nor the rocks of the rule may
    // appear. The call at 250 m, beyond the flagged segments, then lays the arrow and both rocks.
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

namespace
{
// The comparison adds 1 for each matching draw and 0 otherwise.
unsigned int CountDraws(const KeCoreArray<TrackSideObjectsNode::DrawLogEntry>& log, unsigned int purpose)
{
    unsigned int n = 0;
    for (unsigned int i = 0; i < log.GetCount(); ++i)
        n += log[i].m_purpose == purpose;
    return n;
}

// Lateral distances (metres, unsigned) of every placed object from the centre line.
std::vector<float> Laterals(const TrackSideObjectsNode& node, const TSOTest::Stage& stage)
{
    std::vector<float> out;
    for (unsigned int s = 0; s < node.GetSectionCount(); ++s)
        for (unsigned int e = 0; e < node.GetSectionAt(s).GetEntryCount(); ++e)
            for (const KeMatrix4& m : [&] {
                     // The matrices are copied into a temporary vector, which the range-for keeps
                     // alive until its loop ends.
                     std::vector<KeMatrix4> v;
                     const auto& list = node.GetSectionAt(s).GetEntry(e).m_matrices;
                     for (unsigned int k = 0; k < list.GetCount(); ++k)
                         v.push_back(list[k]);
                     return v;
                 }())
            {
                // Measures in the ground plane, ignoring height, to the nearest spline entry and
                // not to the line between entries. An object that stands a little along from its
                // entry therefore reads slightly high: 16.5 m out and 1 m along gives 16.53. This
                // is why the comparisons below allow 0.05.
                const unsigned int i = stage.Centre().GetClosestEntry(m.r[3]);
                const KeVector4 d = m.r[3] - stage.Centre().m_pEntries[i].m_mCentreLine.r[3];
                out.push_back(std::sqrt(d.x * d.x + d.z * d.z));
            }
    return out;
}
}  // namespace

TEST(TrackSideObjectsClusterTest, ChanceAndStepsOfTheWalk)
{
    // The chance is tested on the drawn value modulo 100, and chance 0 still wins when the
    // remainder is 0, about one step in a hundred. Chance 99 wins on every remainder from 0 to 99,
    // so there each step places a cluster.
    const struct
    {
        const char* m_xml;
        unsigned int m_everyStep;
    } cases[] = {
        {"<object entity=\"rock\" chance=\"0\" objectgap=\"1\" posxminnum=\"1\" posxmaxnum=\"3\" mindist=\"30\" maxdist=\"40\"/>", 0},
        {"<object entity=\"rock\" chance=\"99\" objectgap=\"1\" posxminnum=\"1\" posxmaxnum=\"3\" mindist=\"30\" maxdist=\"40\"/>", 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_xml);
        PlacementFixture f;
        f.Prepare();
        const TSOObject rule = Rule(c.m_xml, f.res);
        KeCoreArray<TrackSideObjectsNode::DrawLogEntry> log;
        f.node.SetDrawLog(&log);
        f.node.PopulateArea(rule, 1.0f, f.stage.Setup().m_pLines[1]);
        unsigned int winners = 0;
        // Applies the node's chance test to the logged values, to know how many clusters the first
        // rule should have placed. The row draw can stand for a cluster because 1 to 3 rows leave
        // something to draw.
        for (unsigned int i = 0; i < log.GetCount(); ++i)
            if (log[i].m_purpose == TrackSideObjectsNode::DRAW_CHANCE && log[i].m_value % 100u == 0)
                ++winners;
        const unsigned int chances = CountDraws(log, TrackSideObjectsNode::DRAW_CHANCE);
        // One row draw per cluster placed.
        EXPECT_EQ(c.m_everyStep ? chances : winners, CountDraws(log, TrackSideObjectsNode::DRAW_ROWS));
        // Guards against an empty walk, for which the equality above would hold with zero on both
        // sides.
        EXPECT_GT(chances, 100u);
    }

    // "objectgap" 0.5 steps a metre at a time: one chance draw per metre.
    PlacementFixture f;
    f.Prepare();
    // Nothing to place, so clusters do not move the walk on.
    const TSOObject rule = Rule("<object chance=\"0\" objectgap=\"0.5\"/>", f.res);
    KeCoreArray<TrackSideObjectsNode::DrawLogEntry> log;
    f.node.SetDrawLog(&log);
    f.node.PopulateArea(rule, 0.0f, f.stage.Setup().m_pLines[0]);  // not central: no pass
    EXPECT_EQ(0u, log.GetCount());
    f.node.PopulateArea(rule, -1.0f, f.stage.Setup().m_pLines[2]);
    const float length = f.stage.Setup().m_pLines[2]->GetTotalLength();
    // The walk draws at 0, 1, 2 and so on while it is short of the end, hence the rounding up: a
    // line of 250.5 m would give 251 draws, one of exactly 250 m would give 250.
    EXPECT_EQ(unsigned(std::ceil(length)), CountDraws(log, TrackSideObjectsNode::DRAW_CHANCE));
}

TEST(TrackSideObjectsClusterTest, RowsStripsAndBands)
{
    // Without strips the total is clusters times rows: 5 * 2 = 10 and 4 * 3 = 12. With stripx 2
    // some rows are left empty: 14 remain out of 6 * 3 = 18, and 9 out of 4 * 3 = 12.
    const struct
    {
        const char* m_xml;
        unsigned int m_count;
        unsigned int m_rows;  // rows placed over all clusters (one scale draw each)
    } cases[] = {
        {"<object entity=\"rock\" posxminnum=\"2\" posxmaxnum=\"2\" mindist=\"10\" maxdist=\"20\"/>", 5, 10},
        {"<object entity=\"rock\" posxminnum=\"3\" posxmaxnum=\"3\" stripx=\"2\" mindist=\"10\" maxdist=\"20\"/>", 6, 14},
        {"<object entity=\"rock\" posxminnum=\"3\" posxmaxnum=\"3\" stripx=\"2\" mindist=\"10\" maxdist=\"20\"/>", 4, 9},
        {"<object entity=\"rock\" posxminnum=\"3\" posxmaxnum=\"3\" mindist=\"10\" maxdist=\"20\"/>", 4, 12},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_xml);
        PlacementFixture f;
        f.Prepare();
        const TSOObject rule = Rule(c.m_xml, f.res);
        KeCoreArray<TrackSideObjectsNode::DrawLogEntry> log;
        f.node.SetDrawLog(&log);
        // The last argument 1 makes the count before it exact, so the totals do not depend on a
        // drawn cluster count.
        f.node.PlaceCluster(f.stage.Setup().m_pLines[1], rule, 150.0f, 10.0f, 20.0f, 1.0f, c.m_count, 1);
        EXPECT_EQ(c.m_rows, CountDraws(log, TrackSideObjectsNode::DRAW_SCALE_Y));
        // Equal least and greatest row numbers leave no choice, and no number may be used up on
        // it.
        EXPECT_EQ(0u, CountDraws(log, TrackSideObjectsNode::DRAW_ROWS));
    }
    // Rows 1 to 3 draw 1 or 2 rows, never 3.
    PlacementFixture f;
    f.Prepare();
    const TSOObject varied = Rule("<object entity=\"rock\" posxminnum=\"1\" posxmaxnum=\"3\" mindist=\"10\" maxdist=\"20\"/>", f.res);
    KeCoreArray<TrackSideObjectsNode::DrawLogEntry> log;
    f.node.SetDrawLog(&log);
    f.node.PlaceCluster(f.stage.Setup().m_pLines[1], varied, 150.0f, 10.0f, 20.0f, 1.0f, 20, 1);
    unsigned int expectRows = 0;
    // Rebuilds the row count of each cluster from its logged value: the least number plus the
    // value modulo the difference of 2. A value of 7 gives 1 + 1 = 2 rows, a value of 8 gives 1.
    // Every row makes one scale draw, so the sum has to equal the number of those.
    for (unsigned int i = 0; i < log.GetCount(); ++i)
        if (log[i].m_purpose == TrackSideObjectsNode::DRAW_ROWS)
            expectRows += 1 + log[i].m_value % 2u;
    EXPECT_EQ(20u, CountDraws(log, TrackSideObjectsNode::DRAW_ROWS));
    EXPECT_EQ(expectRows, CountDraws(log, TrackSideObjectsNode::DRAW_SCALE_Y));

    // Bands: "xpower" 1 splits 10..20 evenly, 2 gives a narrow inner band.
    const struct
    {
        const char* m_power;
        // Expected distances from the road edge to the middle of each band. With power 1 the two
        // bands meet at 15, so the middles are 12.5 and 17.5. With power 2 they meet at 10 + 10 *
        // 0.5 * 0.5 = 12.5, so the middles are 11.25 and 16.25.
        float m_inner, m_outer;
    } bands[] = {{"1", 12.5f, 17.5f}, {"2", 11.25f, 16.25f}};
    for (const auto& b : bands)
    {
        PlacementFixture g;
        g.Prepare();
        // An offsetmul of 0 keeps the objects in the middle of their band, which is what allows
        // exact positions to be compared.
        const TSOObject rule =
            Rule(std::string("<object entity=\"rock\" posxminnum=\"2\" posxmaxnum=\"2\" offsetmul=\"0\" xpower=\"") +
                     b.m_power + "\"/>",
                 g.res);
        g.node.PlaceCluster(g.stage.Setup().m_pLines[1], rule, 150.0f, 10.0f, 20.0f, 1.0f, 1, 1);
        std::vector<float> lat = Laterals(g.node, g.stage);
        ASSERT_EQ(2u, lat.size());
        // Sections and entries give no order by distance, so the values are sorted to put the
        // inner row first.
        std::sort(lat.begin(), lat.end());
        // Measured from the centre line; the left edge is 4 m out.
        EXPECT_NEAR(b.m_inner + 4.0f, lat[0], 0.05f);
        EXPECT_NEAR(b.m_outer + 4.0f, lat[1], 0.05f);
    }
}

TEST(TrackSideObjectsClusterTest, RunoffStartClearanceAndTypeFlags)
{
    // "notinrunoffarea": rows nearer than the 8 m run-off are tested and left out.
    PlacementFixture f;
    f.Prepare();
    const TSOObject runoff = Rule("<object entity=\"rock\" posxminnum=\"2\" posxmaxnum=\"2\" offsetmul=\"0\" "
                                  "notinrunoffarea=\"1\" poszgap=\"1\"/>",
                                  f.res);
    // Two even bands over 5 to 15 m have their middles at 7.5 and 12.5 m. The inner row is within
    // the 8 m run-off and drops out, leaving three of the six objects.
    f.node.PlaceCluster(f.stage.Setup().m_pLines[1], runoff, 150.0f, 5.0f, 15.0f, 1.0f, 3, 1);
    const std::vector<float> lat = Laterals(f.node, f.stage);
    EXPECT_EQ(3u, lat.size());
    for (float l : lat)
        EXPECT_GT(l, 8.0f + 4.0f);

    // Within 60 m of the start a rule that reaches into the furniture's
    // clearance places nothing there.
    PlacementFixture g;
    g.Prepare();
    // Set directly, since no furniture is placed here to produce it. The rule starts at 10 m,
    // inside this clearance of 12 m, so it has to skip the 60 m on either side of the start. The
    // check below looks at z 40 to 160, since the road runs along +z there.
    g.node.m_fStartClearance = 12.0f;
    const TSOObject near = Rule("<object entity=\"rock\" chance=\"99\" objectgap=\"5\" mindist=\"10\" maxdist=\"20\"/>", g.res);
    g.node.PopulateArea(near, 1.0f, g.stage.Setup().m_pLines[1]);
    for (unsigned int s = 0; s < g.node.GetSectionCount(); ++s)
        for (unsigned int e = 0; e < g.node.GetSectionAt(s).GetEntryCount(); ++e)
        {
            const auto& list = g.node.GetSectionAt(s).GetEntry(e).m_matrices;
            for (unsigned int k = 0; k < list.GetCount(); ++k)
                EXPECT_FALSE(list[k].r[3].z > 40.0f && list[k].r[3].z < 160.0f) << list[k].r[3].z;
        }

    // A second rule sharing a type bit places nothing on the stretch the first
    // covered on that side; on the other side it does.
    PlacementFixture h;
    h.Prepare();
    const TSOObject first = Rule("<object entity=\"rock\" typeflags=\"2\" poszgap=\"1\" mindist=\"10\" maxdist=\"12\"/>", h.res);
    // The two rules use ranges 8 m apart, so when the second places nothing it is the shared type
    // bit at work and not the boxes meeting.
    const TSOObject second = Rule("<object entity=\"rock\" typeflags=\"2\" poszgap=\"1\" mindist=\"20\" maxdist=\"22\"/>", h.res);
    h.node.PlaceCluster(h.stage.Setup().m_pLines[1], first, 150.0f, 10.0f, 12.0f, 1.0f, 4, 1);
    const unsigned int afterFirst = CountObjects(h.node);
    EXPECT_EQ(4u, afterFirst);
    h.node.PlaceCluster(h.stage.Setup().m_pLines[1], second, 151.0f, 20.0f, 22.0f, 1.0f, 2, 1);
    EXPECT_EQ(afterFirst, CountObjects(h.node));
    // The same rule at the same distance on the other side places both its objects, so coverage is
    // kept per side.
    h.node.PlaceCluster(h.stage.Setup().m_pLines[2], second, 151.0f, 20.0f, 22.0f, -1.0f, 2, 1);
    EXPECT_EQ(afterFirst + 2, CountObjects(h.node));
}

TEST(TrackSideObjectsClusterTest, TerrainBorderRulesMeasureFromTheTrackBorders)
{
    // The stage's terrain borders lie 12 m out, 8 m beyond the road edges.
    // The setup is taken from the track as a load does, so a border line the
    // track has but the setup drops shows up as objects beside the road.
    const struct
    {
        float m_cornerRunoff;
        const char* m_fromBorder;
        float m_base;  // lateral of the line the rows are measured from
    } cases[] = {
        {6.0f, "1", 12.0f},  // run-off stage, rule keeps to the terrain
        {6.0f, "0", 4.0f},   // run-off stage, ordinary rule: road edge
        {0.0f, "1", 4.0f},   // no run-off: the setting has nothing to avoid
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "corner run-off " << c.m_cornerRunoff << " from border " << c.m_fromBorder);
        TSOTest::Resources res;
        res.AddEntity("decals.rock", KeVector4(-1, 0, -1), KeVector4(1, 2, 1));
        TSOTest::Stage stage(0, nullptr, 12.0f);
        TrackDatabase::Stage record;
        record.m_seed = 1234;
        record.m_fCornerRunoffMax = c.m_cornerRunoff;
        Track track;
        // The track only points to the record, which therefore has to stay in scope while the
        // track is used.
        track.m_pStage = &record;
        track.m_ai.m_spline = stage.AI().m_spline;
        track.m_ai.m_roadSpline = stage.AI().m_roadSpline;
        track.m_ai.m_splineEdge0 = stage.AI().m_splineEdge0;
        track.m_ai.m_splineEdge1 = stage.AI().m_splineEdge1;
        track.m_ai.m_roadSplineEdge0 = stage.AI().m_roadSplineEdge0;
        track.m_ai.m_roadSplineEdge1 = stage.AI().m_roadSplineEdge1;
        track.m_fStartDistance = 100.0f;
        track.m_fFinishDistance = stage.Centre().GetTotalLength() - 100.0f;
        track.m_fLowestHeight = -10.0f;
        track.m_fHighestHeight = 10.0f;
        TrackSideObjectsNode::Setup setup;
        TrackSideObjectsNode::MakeSetup(track, track.m_collision, setup);
        // The ground mesh is carried over from the stage's own setup, and this has to happen
        // before the next statement overwrites that setup. Prepare then works from the lines
        // MakeSetup found in the track.
        setup.m_pGroundMesh = stage.Setup().m_pGroundMesh;
        stage.Setup() = setup;
        TrackSideObjectsNode node(res);
        stage.Prepare(node);
        const TSOObject rule = Rule(std::string("<object entity=\"rock\" posxminnum=\"2\" posxmaxnum=\"2\" "
                                                "offsetmul=\"0\" xpower=\"1\" start_from_terrain_border=\"") +
                                        c.m_fromBorder + "\"/>",
                                    res);
        // Both sides: the right border must be found as well as the left.
        for (const float side : {1.0f, -1.0f})
        {
            SCOPED_TRACE(side);
            const unsigned int before = CountObjects(node);
            node.PlaceCluster(side > 0.0f ? setup.m_pLines[1] : setup.m_pLines[2], rule, 150.0f, 10.0f, 20.0f, side, 1,
                              1);
            // Checked after each side, so a border missing on one side is reported under that
            // side's trace and is not hidden in a total.
            ASSERT_EQ(before + 2, CountObjects(node));
        }
        std::vector<float> lat = Laterals(node, stage);
        ASSERT_EQ(4u, lat.size());
        std::sort(lat.begin(), lat.end());
        // After sorting, the two inner rows of both sides come first and the two outer rows last.
        // Measured from the terrain border they are expected at 12 + 12.5 = 24.5 and 12 + 17.5 =
        // 29.5 m; from the road edge at 16.5 and 21.5 m.
        for (unsigned int i = 0; i < 4; ++i)
            EXPECT_NEAR(c.m_base + (i < 2 ? 12.5f : 17.5f), lat[i], 0.05f);
    }
}

TEST(TrackSideObjectsClusterTest, RunawayCountsAreClamped)
{
    PlacementFixture f;
    f.Prepare();
    // A spread wider than the average: no clusters, the draw still made.
    TSOObject wide = Rule("<object entity=\"rock\" clusteraverage=\"1\" clusterrandom=\"3\"/>", f.res);
    KeCoreArray<TrackSideObjectsNode::DrawLogEntry> log;
    f.node.SetDrawLog(&log);
    // The exact-count argument is left out here, so the number of clusters is drawn from the
    // rule's average and spread.
    const float d = f.node.PlaceCluster(f.stage.Setup().m_pLines[1], wide, 150.0f, 10.0f, 20.0f, 1.0f, 1);
    // The distance returned is the one passed in: with no cluster placed, nothing has moved along
    // the line.
    EXPECT_FLOAT_EQ(150.0f, d);
    EXPECT_EQ(1u, CountDraws(log, TrackSideObjectsNode::DRAW_COUNT));
    EXPECT_EQ(0u, CountObjects(f.node));
    // Pattern heights with no range: the least height, one level draw made.
    const TSOObject stack = Rule("<object entity=\"rock\" pattern=\"stack\" patternminheight=\"2\" "
                                 "patternmaxheight=\"2\" mindist=\"10\" maxdist=\"12\"/>",
                                 f.res);
    // Emptied so that the level draws counted below come from the next call alone.
    log.RemoveAll();
    f.node.PlaceCluster(f.stage.Setup().m_pLines[1], stack, 100.0f, 10.0f, 12.0f, 1.0f, 3, 1);
    EXPECT_EQ(1u, CountDraws(log, TrackSideObjectsNode::DRAW_LEVELS));
    // Three on the ground and two resting on them, the last on the one beneath it.
    EXPECT_EQ(3u + 3u, CountObjects(f.node));
}

namespace
{
// Entity names stand here without a prefix; the fixture registers them as "decals.post" and so on.
// The cluster averages of 4 adverts and 3 flags are the base of the totals expected in the
// furniture test.
const char* const k_CHECKPOINT =
    "<root><gravel><InfoObjects>"
    "<startobject entity=\"post\" mindist=\"1\"/><checkpointobject entity=\"post\" mindist=\"1\"/>"
    "<finishobject entity=\"gantry\" place_as_bridge=\"1\"/><NoService entity=\"board\" mindist=\"2\"/>"
    "<grandstand entity=\"stand\" clusteraverage=\"2\" mindist=\"6\" maxdist=\"10\"/>"
    "<tents entity=\"tent\" mindist=\"6\" maxdist=\"10\"/>"
    "<sideadverts entity=\"advert\" clusteraverage=\"4\" mindist=\"2\" poszgap=\"1\"/>"
    "<sideflags entity=\"flag\" clusteraverage=\"3\" mindist=\"3\" poszgap=\"1\"/>"
    "</InfoObjects></gravel></root>";
const char* const k_DECALS =
    "<root><gravel><InfoDecals><startdecal decal=\"startline\" decalwidth=\"8\"/>"
    "<checkpointdecal decal=\"cpline\" decalwidth=\"8\"/><finishdecal decal=\"finishline\"/>"
    "<gridposition decal=\"gridbox\" decalwidth=\"2\"/></InfoDecals></gravel></root>";

// The stage with the furniture documents and their resources.
struct FurnitureFixture : PlacementFixture
{
    // Kept so that tests can count the placements of one definition or alter its models; the
    // board, the stand and the tent are only registered.
    KeSceneNodeDefEntity* gantry;
    KeSceneNodeDefEntity* post;
    KeSceneNodeDefEntity* advert;
    KeSceneNodeDefEntity* flag;
    KeRenderTexture* startLine;
    KeRenderTexture* checkpointLine;
    explicit FurnitureFixture(unsigned int closed = 0) : PlacementFixture(nullptr, closed)
    {
        // Documents and resources are added in the constructor, which leaves a test free to change
        // them once more before it calls Prepare.
        res.AddDocument("checkpoint.binary.checkpoint.xml", k_CHECKPOINT);
        res.AddDocument("decals.binary.decals.xml", k_DECALS);
        gantry = res.AddEntity("decals.gantry", KeVector4(-8, 0, -0.5f), KeVector4(8, 6, 0.5f));
        post = res.AddEntity("decals.post", KeVector4(-0.2f, 0, -0.2f), KeVector4(0.2f, 2, 0.2f));
        advert = res.AddEntity("decals.advert", KeVector4(-0.1f, 0, -1), KeVector4(0.1f, 1, 1));
        flag = res.AddEntity("decals.flag", KeVector4(-0.1f, 0, -0.1f), KeVector4(0.1f, 3, 0.1f));
        res.AddEntity("decals.board", KeVector4(-0.5f, 0, -0.1f), KeVector4(0.5f, 2, 0.1f));
        res.AddEntity("decals.stand", KeVector4(-3, 0, -5), KeVector4(3, 4, 5));
        res.AddEntity("decals.tent", KeVector4(-2, 0, -2), KeVector4(2, 3, 2));
        startLine = res.AddTexture("decals.startline", 64, 16);
        checkpointLine = res.AddTexture("decals.cpline", 64, 16);
        res.AddTexture("decals.finishline", 64, 16);
        res.AddTexture("decals.gridbox", 32, 64);
        const char* lights[4] = {"ke_model_red1", "ke_model_red2", "ke_model_red3", "ke_model_go"};
        // The four lamps become models 1 to 4 of the gantry, in the order used for the light
        // indices: three reds, then go.
        for (unsigned int i = 0; i < 4; ++i)
            res.SetModelIndex(gantry, lights[i], i + 1);
    }
    // Selects entries by definition, so kinds of furniture can be counted apart even when they
    // share a section.
    unsigned int Count(const KeSceneNodeDefEntity* def) const
    {
        unsigned int n = 0;
        for (unsigned int s = 0; s < node.GetSectionCount(); ++s)
            for (unsigned int e = 0; e < node.GetSectionAt(s).GetEntryCount(); ++e)
                if (node.GetSectionAt(s).GetEntry(e).m_pDefinition == def)
                    n += node.GetSectionAt(s).GetEntry(e).m_matrices.GetCount();
        return n;
    }
};
}  // namespace

TEST(TrackSideObjectsFurnitureTest, StartCheckpointsFinishAndTheirFurniture)
{
    // Adverts come to 4 per cluster * 2 sides * 2 places (start and finish) = 16, flags to 3 * 2 *
    // 2 = 12. A loop has only the one place, which halves them to 8 and 6. Five splits give the
    // same three checkpoints as three do.
    const struct
    {
        unsigned int m_closed;
        unsigned int m_splits;
        unsigned int m_startDecals;
        unsigned int m_checkpoints;
        unsigned int m_adverts;
        unsigned int m_flags;
    } cases[] = {
        {0, 3, 1, 3, 16, 12},  // adverts and flags both sides, at start and finish
        {0, 5, 1, 3, 16, 12},  // the track keeps three split distances
        {0, 1, 1, 1, 16, 12},
        {1, 3, 0, 3, 8, 6},    // a loop: no start decal, nothing at the finish
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "closed " << c.m_closed << " splits " << c.m_splits);
        FurnitureFixture f(c.m_closed);
        f.stage.Setup().m_numSplits = c.m_splits;
        f.Prepare();
        f.node.PopulateTrack();
        EXPECT_EQ(c.m_startDecals, CountDecals(f.node, f.startLine));
        EXPECT_EQ(c.m_checkpoints, CountDecals(f.node, f.checkpointLine));
        // Two posts at each checkpoint and two at the start of an open stage: 2 * 3 + 2 * 1 = 8.
        // The loop has no start decal and no start posts, leaving 6.
        EXPECT_EQ(2 * c.m_checkpoints + 2 * c.m_startDecals, f.Count(f.post));
        EXPECT_EQ(c.m_adverts, f.Count(f.advert));
        EXPECT_EQ(c.m_flags, f.Count(f.flag));
        EXPECT_EQ(1u, f.Count(f.gantry));
        // PopulateTrack itself sets the clearance as it places the start furniture; area rules
        // near the start depend on it.
        EXPECT_GT(f.node.GetStartClearance(), 0.0f);
    }
}

TEST(TrackSideObjectsFurnitureTest, StartLightsCountDown)
{
    FurnitureFixture f;
    f.Prepare();
    f.node.PopulateTrack();
    ASSERT_NE(nullptr, f.node.GetStartLightEntity());
    unsigned int lights[4];
    f.node.GetStartLights(lights);
    // The gantry comes out of population with its lights off, before any step has been set.
    EXPECT_EQ((std::vector<unsigned int>{0, 0, 0, 0}), std::vector<unsigned int>(lights, lights + 4));
    // The steps count down: 2 lights the first red, 1 adds the second, 0 the third. Step 3 puts
    // out the reds and lights go, and step 4 turns all of them off. The steps run in this order on
    // one node, so the last two also show that lights already on are cleared.
    const struct
    {
        unsigned int m_step;
        std::vector<unsigned int> m_visible;  // red1, red2, red3, go
    } steps[] = {
        {2, {1, 0, 0, 0}}, {1, {1, 1, 0, 0}}, {0, {1, 1, 1, 0}}, {3, {0, 0, 0, 1}}, {4, {0, 0, 0, 0}},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.m_step);
        f.node.SetStartLightSequence(s.m_step);
        f.node.GetStartLights(lights);
        EXPECT_EQ(s.m_visible, std::vector<unsigned int>(lights, lights + 4));
    }

    // A gantry without a red3 model: that light is left alone.
    FurnitureFixture g;
    // Replaces the index the fixture set, and has to come before Prepare. 0xFFFFFFFF stands for a
    // model the entity does not have, and it is also what GetLightModel reports for that light.
    g.res.SetModelIndex(g.gantry, "ke_model_red3", 0xFFFFFFFFu);
    g.Prepare();
    g.node.PopulateTrack();
    EXPECT_EQ(0xFFFFFFFFu, g.node.GetLightModel(2));
    g.node.SetStartLightSequence(0);
    g.node.GetStartLights(lights);
    // Step 0 would light all three reds; the missing third stays 0 while the other two still work.
    EXPECT_EQ((std::vector<unsigned int>{1, 1, 0, 0}), std::vector<unsigned int>(lights, lights + 4));

    // No gantry at all: nothing happens.
    PlacementFixture none;
    none.Prepare();
    none.node.PopulateTrack();
    EXPECT_EQ(nullptr, none.node.GetStartLightEntity());
    none.node.SetStartLightSequence(0);
    // The array still holds 1, 1, 0, 0 from the gantry before, so the zeros expected next must
    // have been written by this call even though there is no gantry.
    none.node.GetStartLights(lights);
    EXPECT_EQ((std::vector<unsigned int>{0, 0, 0, 0}), std::vector<unsigned int>(lights, lights + 4));
}

TEST(TrackSideObjectsNodeTest, SameStageSameObjectsAndRaceModeObjectsFirst)
{
    FurnitureFixture a;
    a.Prepare();
    a.node.PopulateTrack();
    a.node.FinishCreate();
    FurnitureFixture b;
    b.Prepare();
    b.node.PopulateTrack();
    b.node.FinishCreate();
    // Two separately built stages with the same seed must agree in their digest, so nothing
    // outside the setup and documents, such as addresses in memory, may enter into placement.
    EXPECT_EQ(a.node.GetDigest(), b.node.GetDigest());
    FurnitureFixture other;
    other.stage.Setup().m_seed = 99;
    other.Prepare();
    other.node.PopulateTrack();
    other.node.FinishCreate();
    // Another seed only has to give a stage with objects on it; that its digest differs is not
    // asked.
    EXPECT_EQ(0u, CountObjects(other.node) == 0);
    // No empty section is left; the draw node holds every one that is, with
    // their entities as its children, and every decal box was laid onto the
    // stage's ground (one entry per box, the boxes on the ground with triangles).
    TrackSideObjectsDrawNode* drawn = a.node.GetDrawNode();
    ASSERT_NE(nullptr, drawn);
    EXPECT_EQ(a.node.GetSectionCount(), drawn->GetSectionCount());
    unsigned int entities = 0, boxes = 0, laid = 0;
    for (unsigned int s = 0; s < a.node.GetSectionCount(); ++s)
    {
        const TrackSideObjectsSection& section = a.node.GetSectionAt(s);
        EXPECT_EQ(0u, section.IsEmpty());
        for (unsigned int e = 0; e < section.GetEntryCount(); ++e)
        {
            ASSERT_NE(nullptr, section.GetEntry(e).m_entity.Get());
            EXPECT_EQ(drawn, section.GetEntry(e).m_entity->GetParent());
            ++entities;
        }
        for (const auto* list : {&section.GetDecals(), &section.GetShadowDecals()})
            for (unsigned int d = 0; d < list->GetCount(); ++d)
            {
                const TrackSideObjectsSection::Decal& decal = (*list)[d];
                // FinishCreate keeps one projected entry for each decal box, in step with the
                // matrices, even where a box caught no triangles.
                ASSERT_EQ(decal.m_matrices.GetCount(), decal.m_projected.GetCount());
                boxes += decal.m_matrices.GetCount();
                for (unsigned int i = 0; i < decal.m_projected.GetCount(); ++i)
                    laid += decal.m_projected[i].m_vertices.GetCount() ? 1u : 0u;
            }
    }
    unsigned int children = 0;
    for (KeSceneNodeBase* child = drawn->GetFirstChild(); child; child = child->GetNextSibling())
        ++children;
    // Equal counts, together with the parent check above, show that the draw node has no child
    // beyond the entities in the sections.
    EXPECT_EQ(entities, children);
    EXPECT_GT(boxes, 0u);
    // A box may come out empty, so more than half is asked for and not all: of 10 boxes at least 6
    // need triangles.
    EXPECT_GT(laid, boxes / 2);

    // A race mode's object, grounded and flagged before population: the area
    // decal of that stretch is not laid there, and the object stays.
    PlacementFixture f;
    f.res.AddDocument("decals.binary.decals.xml",
                      "<root><gravel><TSO><object name=\"marks\" decal=\"arrow\" decalwidth=\"2\" centralonly=\"1\" "
                      "chance=\"99\" objectgap=\"3\"/></TSO></gravel></root>");
    f.Prepare();
    // Prepare alone has read the area rule; PopulateTrack has not run yet.
    ASSERT_EQ(1u, f.node.GetAreaRules().GetCount());
    KeVector4 position = FrameAt(f.stage, 200.0f).r[3];
    KeVector4 normal;
    // Puts the centre-line point onto the ground before it is used both to choose the section and
    // to place the object.
    ASSERT_EQ(1u, f.node.RayIntersect(position, normal, 0, 0));
    TrackSideObjectsSection* section = f.node.GetSection(position);
    ASSERT_NE(nullptr, section);
    KeMatrix4 at;
    at.r[3] = position;
    section->AddObject(f.rock, at, k_ONE, nullptr, nullptr, 1, nullptr, -1.0f, 0);
    section->AddDecalInternal(f.grass, at, KeVector4(2, 1, 2, 0), KeCoreColourF32T<0, 1, 2, 3>(1, 1, 1, 1));
    const unsigned int seg = f.stage.Centre().GetSegmentAtDistance(200.0f);
    // The decal above went straight into a section, so its stretch is flagged with a call of its
    // own. This has to come before PopulateTrack, which must respect the flags and must not clear
    // what the sections already hold.
    f.node.StoreDecal(seg, 1);
    f.node.PopulateTrack();
    // The area rule lays decals only, so the one object left is the rock added by hand.
    EXPECT_EQ(1u, CountObjects(f.node));
    // Makes sure the rule was at work along the stage; without arrows the position check below
    // would pass with nothing to look at.
    EXPECT_GT(CountDecals(f.node, f.arrow), 10u);
    for (unsigned int s = 0; s < f.node.GetSectionCount(); ++s)
        for (unsigned int d = 0; d < f.node.GetSectionAt(s).GetDecals().GetCount(); ++d)
        {
            const TrackSideObjectsSection::Decal& decal = f.node.GetSectionAt(s).GetDecals()[d];
            // The grass decal added by hand lies inside the flagged stretch on purpose and has to
            // be passed over.
            if (decal.m_pTexture != f.arrow)
                continue;
            // The flagged segments run from 200 to 210 m along the straight
            // (north); an arrow 4 m long laid there would reach into them.
            for (unsigned int k = 0; k < decal.m_matrices.GetCount(); ++k)
                EXPECT_GT(std::fabs(decal.m_matrices[k].r[3].z - 205.0f), 5.0f) << decal.m_matrices[k].r[3].z;
        }
}

TEST(TrackSideObjectsNodeTest, DrawsComeInAFixedOrderAlsoForRejectedObjects)
{
    PlacementFixture f;
    f.res.AddEntity("decals.rock2", KeVector4(-1, 0, -1), KeVector4(1, 1, 1));
    f.Prepare();
    // A big box where the first cluster's inner row would stand rejects it.
    const TSOObject blocker = Rule("<object billwidth=\"6\" billheight=\"6\" billdepth=\"6\"/>", f.res);
    KeMatrix4 edge;
    f.stage.Setup().m_pLines[1]->GetTransformAtDistance(edge, 150.0f, 0);
    // The blocker is 6 m wide and centred 12.5 m from the edge, so it covers 9.5 to 15.5 m, where
    // the inner of two even rows over 10 to 20 m stands. It is placed before the log is attached,
    // so its call leaves no entries.
    ASSERT_EQ(1u, f.node.PlaceObject(&blocker, edge, 12.5f, 0, 1, 0.0f, k_ONE, 0.0f, -1, 0, 0));
    // The second entity and the rotation range give the rule something to choose for each object,
    // so the entity and rotation draws belong to the expected sequence. The gap of 10 m takes the
    // second cluster away from the blocker.
    const TSOObject rule = Rule("<object entity=\"rock\" entity2=\"rock2\" rotationrand=\"10\" posxminnum=\"2\" "
                                "posxmaxnum=\"2\" offsetmul=\"0\" poszgap=\"10\"/>",
                                f.res);
    KeCoreArray<TrackSideObjectsNode::DrawLogEntry> log;
    f.node.SetDrawLog(&log);
    f.node.PlaceCluster(f.stage.Setup().m_pLines[1], rule, 150.0f, 10.0f, 20.0f, 1.0f, 2, 1);
    f.node.SetDrawLog(nullptr);

    typedef TrackSideObjectsNode N;
    const unsigned int row[] = {N::DRAW_ROTATION, N::DRAW_SCALE_Y, N::DRAW_SCALE_XZ, N::DRAW_ASPECT,
                                N::DRAW_ALONG,    N::DRAW_ACROSS,  N::DRAW_ENTITY};
    // Two clusters of two rows make four objects with seven draws each, 28 in all. The rejected
    // object makes its seven as well; if it stopped early, the objects after it would get other
    // numbers and the stage would change with each obstacle.
    std::vector<unsigned int> expected;
    for (unsigned int r = 0; r < 4; ++r)
        expected.insert(expected.end(), std::begin(row), std::end(row));
    std::vector<unsigned int> purposes;
    for (unsigned int i = 0; i < log.GetCount(); ++i)
        purposes.push_back(log[i].m_purpose);
    EXPECT_EQ(expected, purposes);
    // Every draw is the stage seed's next number: none skipped, none added.
    KeCoreRandom reference;
    reference.init_genrand(f.stage.Setup().m_seed);
    for (unsigned int i = 0; i < log.GetCount(); ++i)
        EXPECT_EQ(reference.genrand_u32(), log[i].m_value) << i;
    // Four objects drawn for, three placed: the one under the blocker was rejected.
    EXPECT_EQ(3u, CountObjects(f.node));
}

TEST(TrackSideObjectsNodeTest, BrokenMissingOrRefusedRulesLeaveAStageThatLoads)
{
    // A missing or empty document is a normal case and is not reported. A document cut off in the
    // middle is reported by name, and even its complete first rule is not kept. In a well-formed
    // document bad rules are refused one by one: "ok" survives next to an enormous cluster average
    // and an infinite distance.
    const struct
    {
        const char* m_decals;  // null: no document
        unsigned int m_rules;
        const char* m_report;  // empty: nothing reported
    } cases[] = {
        {nullptr, 0, ""},
        {"", 0, ""},
        {"<root><gravel><TSO><object name=\"a\" billtexture=\"grass\"/>", 0, "decals.binary.decals.xml"},
        {"<root><gravel><TSO><object name=\"ok\" billtexture=\"grass\"/><object name=\"greedy\" clusteraverage=\"100000\"/>"
         "<object name=\"odd\" maxdist=\"inf\"/></TSO></gravel></root>",
         1, "greedy"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_decals ? c.m_decals : "(none)");
        PlacementFixture f;
        if (c.m_decals)
            f.res.AddDocument("decals.binary.decals.xml", c.m_decals);
        f.Prepare();
        EXPECT_EQ(c.m_rules, f.node.GetAreaRules().GetCount());
        if (c.m_report[0])
        {
            // Stops the test if nothing was reported, since the next check reads the first report.
            ASSERT_FALSE(f.res.m_reports.empty());
            EXPECT_NE(std::string::npos, f.res.m_reports[0].find(c.m_report)) << f.res.m_reports[0];
        }
        else
            EXPECT_TRUE(f.res.m_reports.empty());
        // Nothing is asserted after these calls; running through both with few or no rules is
        // itself the check.
        f.node.PopulateTrack();
        f.node.FinishCreate();
    }
}

TEST(TrackSideObjectsFurnitureTest, CornerRulesChanceAndRoadWorks)
{
    const char* const set = "<TSO name=\"corners\"><object name=\"cone\" entity=\"rock\" sideflags=\"1\" chance=\"50\" "
                            "mindist=\"1\" maxdist=\"2\" poszgap=\"1\"/><object name=\"Cone\" entity=\"rock\" "
                            "sideflags=\"2\" chance=\"50\" mindist=\"1\" maxdist=\"2\" poszgap=\"1\"/></TSO>";
    for (unsigned int cones : {1u, 0u})
    {
        SCOPED_TRACE(cones);
        PlacementFixture f;
        // Corner rules take their prefix from the name of their set, so their rock is
        // "corners.rock" and not the fixture's "decals.rock".
        f.res.AddEntity("corners.rock", KeVector4(-0.2f, 0, -0.2f), KeVector4(0.2f, 0.6f, 0.2f));
        KeCoreXMLFileLoader loader;
        loader.LoadFile(set, unsigned(std::strlen(set)));
        // The setup keeps a pointer into the loader's elements, so the loader has to stay alive
        // while Prepare reads the rules.
        f.stage.Setup().m_pCornerSetElement = loader.m_children[0];
        f.stage.Setup().m_conesAllowed = cones;
        f.Prepare();
        ASSERT_EQ(2u, f.node.GetCornerRules().GetCount());
        KeCoreArray<TrackSideObjectsNode::DrawLogEntry> log;
        f.node.SetDrawLog(&log);
        f.node.PopulateCorners(f.node.GetCornerRules(), f.stage.Setup().m_pLines[1], 1);
        f.node.PopulateCorners(f.node.GetCornerRules(), f.stage.Setup().m_pLines[2], 0);
        // Every corner of each edge draws its rule; only those whose centre-line
        // turn is gentler than 35 degrees also throw the chance.
        unsigned int corners = 0, gentle = 0;
        const KeAITrackSplineResource& centre = f.stage.Centre();
        for (unsigned int side = 1; side <= 2; ++side)
        {
            const KeAITrackSplineResource& edge = *f.stage.Setup().m_pLines[side];
            // Edge and centre line are matched by entry index, so the loop ends with the shorter
            // of the two.
            for (unsigned int i = 0; i < edge.m_uNumEntries && i < centre.m_uNumEntries; ++i)
            {
                const KeAITrackSplineResourceEntry& e = edge.m_pEntries[i];
                // Counts the corners the node should treat, one for each apex entry of the edge
                // that has an angle. Those less than 70 m from the start or finish are skipped.
                if (!(e.m_uFlags & KeAITrackSplineResource::k_APEX_FLAG) || e.m_fCornerAngle == 0.0f)
                    continue;
                if (std::fabs(e.m_fStartDistance - f.stage.Setup().m_fStartDistance) < 70.0f ||
                    std::fabs(e.m_fStartDistance - f.stage.Setup().m_fFinishDistance) < 70.0f)
                    continue;
                ++corners;
                // The edge decides where a corner is, but the centre line decides how sharp it is.
                // An angle of 0.5 radians is 28.6 degrees and counts as gentle; 0.7 is 40.1 and
                // does not.
                gentle += std::fabs(centre.m_pEntries[i].m_fCornerAngle) * 57.29578f < 35.0f ? 1u : 0u;
            }
        }
        // Without a corner on the stage, the two counts below would match at zero and prove
        // nothing.
        ASSERT_GT(corners, 0u);
        // Holds with cones allowed and with cones refused: a rule that may not be placed still
        // makes its draws, so the setting does not shift the numbers that follow.
        EXPECT_EQ(corners, CountDraws(log, TrackSideObjectsNode::DRAW_CORNER_RULE));
        EXPECT_EQ(gentle, CountDraws(log, TrackSideObjectsNode::DRAW_CORNER_CHANCE));
        // Both rules are named "cone": nothing on a road-works stage.
        if (!cones)
            EXPECT_EQ(0u, CountObjects(f.node));
        else
            EXPECT_GT(CountObjects(f.node), 0u);
    }
}

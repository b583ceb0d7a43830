/*
 * Checks the fences built along both borders of a track: how sections are chosen, how their layers
 * become strips, and how strips become indices, vertices and collision triangles. FenceFixture
 * supplies a track with a straight or circular border; a test adds fence definitions and perhaps a
 * finish distance, then calls Build, which creates the node from the track as it stands. Side 1 is
 * the left and is generated first, side 0 the right. BuildIndices and BuildVertices are also
 * tested alone on a strip filled by hand.
 */
#include "game/track/TrackFenceRenderableNode.h"

#include "engine/collision/KeCollisionObject.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRandom.h"
#include "game/track/Track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// A border of count entries 10 m apart: round a circle (closed) or along a
// straight line (open).
KeCoreRefPtr<KeAITrackSplineResource> MakeBorder(unsigned int count, bool closed)
{
    KeCoreArray<KeAITrackSplineResource::CreateEntry> points;
    // The circumference is 10 m per entry, so the radius is that divided by two pi: 40 entries
    // give 400 m and a radius of about 63.7 m.
    const float radius = 10.0f * float(count) / 6.2831853f;
    // A closed border gets one more point, and i % count makes it an exact copy of the first, so
    // the ends meet without rounding error. An open one of 40 points runs from 0 to 390 m.
    for (unsigned int i = 0; i < count + (closed ? 1u : 0u); ++i)
    {
        KeAITrackSplineResource::CreateEntry e;
        const float a = 6.2831853f * float(i % count) / float(count);
        e.m_vPosition = closed ? KeVector4(radius * std::cos(a), 0.0f, radius * std::sin(a), 1.0f)
                               : KeVector4(0.0f, 0.0f, 10.0f * float(i), 1.0f);
        e.m_fWidthLeft = 0.5f;
        e.m_fWidthRight = 0.5f;
        points.Add(e);
    }
    KeCoreRefPtr<KeAITrackSplineResource> spline(KeCoreAllocator::New<KeAITrackSplineResource>());
    spline->CreateFromPoints(points, 0, 0.1f, 20.0f);
    return spline;
}

typedef StyleDatabase::FenceBorderStyle::Layer Layer;
typedef StyleDatabase::FenceBorderStyle::Def Def;

// The sign of the width selects the shape: above 0 a box, below 0 a single-sided panel with caps,
// and exactly 0 a double-sided panel. A height of 0 yields no strip.
Layer MakeLayer(float height, float width, unsigned int texture, float lean = 0.0f, float vBreak = 0.5f,
                float textureLength = 2.0f)
{
    Layer layer;
    layer.m_fHeight = height;
    layer.m_fWidth = width;
    layer.m_texture = texture;
    layer.m_fLean = lean;
    layer.m_fTextureVBreak = vBreak;
    layer.m_fTextureLength = textureLength;
    return layer;
}

// The order of the layers is the order in which they are stacked from the ground up. An empty list
// is allowed and makes a gap in the fence.
Def MakeDef(float minLength, float lengthRandom, std::initializer_list<Layer> layers, unsigned int startFinish = 0)
{
    Def def;
    def.m_fMinLength = minLength;
    def.m_fLengthRandom = lengthRandom;
    def.m_startFinishDef = startFinish;
    for (const Layer& layer : layers)
        def.m_layers.Add(layer);
    return def;
}

// A track with both terrain borders (the same line) and a centre line.
struct FenceFixture
{
    explicit FenceFixture(unsigned int count = 40, bool closed = false)
    {
        m_border = MakeBorder(count, closed);
        m_track.m_ai.m_spline = m_border;
        m_track.m_ai.m_roadSplineEdge0 = m_border;
        m_track.m_ai.m_roadSplineEdge1 = m_border;
        // No section can contain a finish at -1, so a track has no start/finish section unless the
        // test sets a distance.
        m_track.m_fFinishDistance = -1.0f;
    }
    // Definitions and the finish distance have to be in m_track before this call. The reference
    // stays good as long as the fixture lives and Build is not called again, since a new node
    // replaces the old one.
    TrackFenceRenderableNode& Build()
    {
        m_node = KeCoreRefPtr<TrackFenceRenderableNode>(KeCoreAllocator::New<TrackFenceRenderableNode>());
        m_node->Create(m_track);
        return *m_node;
    }
    // Gives 0xFFFFFFFF when the side has no section, which cannot be mistaken for an index.
    unsigned int LastSectionOfSide(unsigned int side) const
    {
        unsigned int last = 0xFFFFFFFFu;
        for (unsigned int i = 0; i < m_node->GetSectionCount(); ++i)
            if (m_node->GetSection(i).m_side == side)
                last = i;
        return last;
    }
    Track m_track;
    KeCoreRefPtr<KeAITrackSplineResource> m_border;
    KeCoreRefPtr<TrackFenceRenderableNode> m_node;
};
}  // namespace

TEST(TrackFenceRenderableNodeTest, SectionsDrawTheirDefinitionsInOrderAndOnlyTheFinishTakesAStartFinishOne)
{
    FenceFixture f(60, false);
    f.m_track.m_fenceStyle.m_defs.Add(MakeDef(30.0f, 40.0f, {MakeLayer(1.0f, 0.3f, 1)}));
    f.m_track.m_fenceStyle.m_defs.Add(MakeDef(20.0f, 20.0f, {MakeLayer(1.2f, 0.0f, 2)}));
    f.m_track.m_fenceStyle.m_defs.Add(MakeDef(10.0f, 10.0f, {MakeLayer(2.0f, -1.0f, 3)}, 1));
    f.m_track.m_fFinishDistance = 300.0f;
    const TrackFenceRenderableNode& node = f.Build();
    ASSERT_GT(node.GetSectionCount(), 4u);

    // Replay the generator: definition, length fraction, and a start/finish
    // pick only for the section the finish falls in; the left side first.
    KeCoreRandom random;
    // One seeded stream runs through both sides without a restart, so the right side's picks
    // depend on how many numbers the left side used.
    random.init_genrand(0);
    // Entry 30 lies 300 m along the straight line. Its stored distance is used instead of the
    // literal, so that the interval test below compares with the border's own measure.
    const float finish = f.m_border->m_pEntries[30].m_fStartDistance;
    unsigned int finishSections[2] = {0, 0};
    bool rightSide = false;
    for (unsigned int i = 0; i < node.GetSectionCount(); ++i)
    {
        SCOPED_TRACE(i);
        const TrackFenceRenderableNode::Section& s = node.GetSection(i);
        // Once a section of side 0 has appeared this stays true, so a later section of side 1
        // would fail the next check.
        rightSide = rightSide || s.m_side == 0;
        EXPECT_EQ(rightSide ? 0u : 1u, s.m_side) << "left side first, then right";
        unsigned int expected = random.genrand_u32() % 3;
        // The number is thrown away but must be drawn, as the generator spends one on the length.
        // Missing a draw would put each later expectation out of step.
        random.genrand_u32();
        // The section over the finish, and only it, draws a start/finish pick.
        if (s.m_fStart < finish && finish <= s.m_fStart + s.m_fLength)
        {
            // Definition 2 is the only one marked for start/finish, so the extra draw has one
            // possible result. The interval excludes its start and includes its end, so a finish
            // on a shared boundary counts for the earlier section alone.
            expected = 2;
            random.genrand_u32();
            finishSections[s.m_side] += 1;
        }
        EXPECT_EQ(expected, s.m_def);
    }
    EXPECT_EQ(1u, finishSections[0]);
    EXPECT_EQ(1u, finishSections[1]);

    // The same fences on every load.
    FenceFixture g(60, false);
    g.m_track.m_fenceStyle = f.m_track.m_fenceStyle;
    g.m_track.m_fFinishDistance = 300.0f;
    const TrackFenceRenderableNode& again = g.Build();
    // The counts are asserted before the points are compared, so the loop cannot run past the
    // second node's strips. memcmp then demands identical bytes and not just near values.
    ASSERT_EQ(node.GetStripCount(), again.GetStripCount());
    for (unsigned int i = 0; i < node.GetStripCount(); ++i)
    {
        const KeCoreArray<KeVector4>& a = node.GetStrip(i).m_points;
        const KeCoreArray<KeVector4>& b = again.GetStrip(i).m_points;
        ASSERT_EQ(a.GetCount(), b.GetCount());
        EXPECT_EQ(0, std::memcmp(a.GetData(), b.GetData(), sizeof(KeVector4) * a.GetCount()));
    }
}

TEST(TrackFenceRenderableNodeTest, SidesEndAtTheLineEndsAndNeverLoopForEver)
{
    struct Case
    {
        const char* what;
        unsigned int count;
        bool closed;
        float minLength, lengthRandom;
        unsigned int lastEntry;     // of each side's last section
        unsigned int minSections;   // per side
    } cases[] = {
        // 390 m of line: 100 m sections leave a remnant shorter than 100 m,
        // which the third section takes up, ending at the last entry.
        {"open: remnant runs to the end", 40, false, 100.0f, 0.0f, 39, 3},
        {"open: one section longer than the line", 40, false, 1000.0f, 0.0f, 39, 1},
        {"loop: closes at entry 0", 40, true, 70.0f, 0.0f, 0, 3},
        {"no length: no section", 40, false, 0.0f, 0.0f, 0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FenceFixture f(c.count, c.closed);
        // Confirms that the repeated last point really made the spline closed, or that the
        // straight one stayed open, before anything is concluded from the sections.
        ASSERT_EQ(c.closed ? 1u : 0u, f.m_border->m_bClosed);
        f.m_track.m_fenceStyle.m_defs.Add(MakeDef(c.minLength, c.lengthRandom, {MakeLayer(1.0f, 0.2f, 1)}));
        const TrackFenceRenderableNode& node = f.Build();
        for (unsigned int side = 0; side < 2; ++side)
        {
            const unsigned int last = f.LastSectionOfSide(side);
            if (c.minSections == 0)
            {
                EXPECT_EQ(0xFFFFFFFFu, last);
                continue;
            }
            // The last section is checked on each side. With 100 m sections on 390 m of line, the
            // pieces are 0 to 100, 100 to 200 and 200 to 390, because the 90 m left over after 300
            // is too short to stand alone.
            ASSERT_NE(0xFFFFFFFFu, last);
            EXPECT_EQ(c.lastEntry, node.GetSection(last).m_lastEntry);
            unsigned int sections = 0;
            // Each side starts at entry 0, and each section must begin where the one before ended.
            // This allows neither a hole nor an overlap between neighbours.
            unsigned int expectedFirst = 0;
            for (unsigned int i = 0; i < node.GetSectionCount(); ++i)
            {
                const TrackFenceRenderableNode::Section& s = node.GetSection(i);
                if (s.m_side != side)
                    continue;
                EXPECT_EQ(expectedFirst, s.m_firstEntry) << "neighbours share an entry";
                // A section without length would not move the generator forward. On the loop the
                // last section ends at entry 0, below its first entry, and must still measure more
                // than 0.
                EXPECT_GT(s.m_fLength, 0.0f);
                expectedFirst = s.m_lastEntry;
                ++sections;
            }
            EXPECT_GE(sections, c.minSections);
        }
    }
}

TEST(TrackFenceRenderableNodeTest, CrossSectionsStackStripsOnTheFirstBox)
{
    FenceFixture f(40, false);
    // A 0.9 m box 0.4 m wide, a 1.4 m panel leaning 0.3 m on it, a strip of
    // no height (none) and a double-sided panel on top.
    f.m_track.m_fenceStyle.m_defs.Add(MakeDef(1000.0f, 0.0f,
                                               {MakeLayer(0.9f, 0.4f, 1, 0.0f, 0.3f), MakeLayer(1.4f, -1.0f, 2, 0.3f),
                                                MakeLayer(0.0f, 0.2f, 3), MakeLayer(0.5f, 0.0f, 4)}));
    const TrackFenceRenderableNode& node = f.Build();
    // The definition is longer than the 390 m line, so each side is one section. The layer without
    // height adds nothing, which leaves strips 0 to 2 on the left and 3 to 5 on the right.
    ASSERT_EQ(6u, node.GetStripCount()) << "three strips on each side";
    const KeAITrackSplineResourceEntry& e = f.m_border->m_pEntries[0];
    const KeVector4 P = e.m_mCentreLine.r[3];
    // Row 3 of the matrix is used as the position on the border and row 0 as the direction across
    // it. Both sides share one border here, so the right side builds along the negative X
    // direction.
    const KeVector4 X = e.m_mCentreLine.r[0];
    for (unsigned int side : {1u, 0u})
    {
        SCOPED_TRACE(side);
        const unsigned int first = side == 1 ? 0u : 3u;
        const float w = side == 1 ? 0.4f : -0.4f;
        const TrackFenceRenderableNode::CreationStrip& box = node.GetStrip(first);
        const TrackFenceRenderableNode::CreationStrip& panel = node.GetStrip(first + 1);
        const TrackFenceRenderableNode::CreationStrip& top = node.GetStrip(first + 2);
        EXPECT_EQ(side == 0 ? 1u : 0u, box.m_flip);
        ASSERT_EQ(6u, box.GetCrossSectionSize());
        const float v[6] = {0.999f, 0.3f, 0.3f, 0.001f, 0.3f, 0.999f};
        for (unsigned int i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ(v[i], box.m_v[i]) << i;
        // The box's outline climbs from the ground at the border, crosses the top and comes down
        // on the far side. This is the far top edge, 0.9 m up and 0.4 m across, with the last
        // point back on the ground below it.
        const KeVector4 q4 = P + KeVector4(0, 0.9f, 0, 0) + X * w;
        EXPECT_NEAR(P.y, box.m_points[0].y, 1e-5f);
        EXPECT_NEAR(q4.x, box.m_points[3].x, 1e-5f);
        EXPECT_NEAR(q4.y, box.m_points[4].y, 1e-5f);
        EXPECT_NEAR(P.y, box.m_points[5].y, 1e-5f);

        // The panel stands on the middle of the box, at its top, and leans
        // over towards the other side.
        ASSERT_EQ(3u, panel.GetCrossSectionSize());
        EXPECT_EQ(0u, panel.m_doubleSided);
        const KeVector4 a = P + X * (w * 0.5f) + KeVector4(0, 0.9f, 0, 0);
        EXPECT_NEAR(a.x, panel.m_points[0].x, 1e-5f);
        EXPECT_NEAR(a.y, panel.m_points[0].y, 1e-5f);
        EXPECT_NEAR(a.y + 1.4f, panel.m_points[1].y, 1e-5f);
        // The third point of the panel is its bent tip. The step from the second point is 0.3 m
        // long at 45 degrees, so it rises 0.3 x 0.7071, about 0.21 m. The sign in the next check
        // lets one comparison serve both sides.
        const KeVector4 lean = panel.m_points[2] - panel.m_points[1];
        EXPECT_NEAR(0.3f, std::sqrt(lean.Dot3(lean)), 1e-5f);
        EXPECT_LT(lean.Dot3(X) * (side == 1 ? 1.0f : -1.0f), 0.0f) << "leans away from the box";
        EXPECT_NEAR(0.3f * 0.70710678f, lean.y, 1e-5f);

        EXPECT_EQ(1u, top.m_doubleSided);
        // The top strip starts at 0.9 + 1.4 = 2.3 m above the border. The rise of the leaning tip
        // is not counted in the stack.
        EXPECT_NEAR(a.y + 1.4f, top.m_points[0].y, 1e-5f) << "heights stack";
    }
}

TEST(TrackFenceRenderableNodeTest, IndicesCapSingleSidedStripsAndTextureRunsAlong)
{
    struct Case
    {
        const char* what;
        float width;
        unsigned int flip;
        unsigned int s;
        unsigned int extra;  // indices beyond R x (2s + 2)
    } cases[] = {
        {"box", 0.3f, 0, 6, 16},
        {"box, right side", 0.3f, 1, 6, 16},
        {"panel with caps", -1.0f, 0, 3, 10},
        {"panel with caps, right side", -1.0f, 1, 3, 10},
        {"double-sided panel", 0.0f, 0, 3, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TrackFenceRenderableNode::CreationStrip strip;
        strip.m_flip = c.flip;
        strip.m_doubleSided = c.width == 0.0f ? 1u : 0u;
        for (unsigned int i = 0; i < c.s; ++i)
            strip.m_v.Add(0.5f);
        // Five cross sections make four bands, each needing 2s + 2 indices. A box with s = 6 has 4
        // x 14 + 16 = 72, a capped panel with s = 3 has 4 x 8 + 10 = 42, and the double-sided
        // panel has no caps and stays at 32.
        const unsigned int sections = 5;
        for (unsigned int k = 0; k < sections; ++k)
            for (unsigned int p = 0; p < c.s; ++p)
                strip.m_points.Add(KeVector4(float(p) * 0.1f, float(p) * 0.3f, float(k) * 2.0f, 1.0f));
        KeCoreArray<unsigned short> indices;
        TrackFenceRenderableNode::BuildIndices(strip, indices);
        EXPECT_EQ((sections - 1) * (2 * c.s + 2) + c.extra, indices.GetCount());
        // Points are stored one cross section after another, so a box has 5 x 6 = 30 of them. An
        // index at or beyond that count would read past the vertices, which is why the loop stops
        // at the first one.
        for (unsigned int i = 0; i < indices.GetCount(); ++i)
            ASSERT_LT(indices[i], sections * c.s);

        // 8 m of strip over a 10 m texture length: no repeats, u stays 0.01.
        strip.m_fSectionLength = 8.0f;
        strip.m_textureRepeats = 0;
        KeCoreArray<TrackRumbleStripPrimitive::Vert> vertices;
        TrackFenceRenderableNode::BuildVertices(strip, vertices);
        ASSERT_EQ(sections * c.s, vertices.GetCount());
        const float u0 = c.flip ? -0.01f : 0.01f;
        for (unsigned int i = 0; i < vertices.GetCount(); ++i)
        {
            EXPECT_FLOAT_EQ(u0, vertices[i].m_afUV[0]);
            const float* n = vertices[i].m_afNormal;
            // The normals must have unit length in each case, including the flipped strips and the
            // two kinds of panel.
            EXPECT_NEAR(1.0f, std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1e-4f);
        }
        // Two repeats over 8 m: u grows 0.25 per metre, mirrored on the right.
        strip.m_textureRepeats = 2;
        // The same array is passed again and must be refilled, not extended, or this vertex would
        // still hold the old u. It belongs to the last cross section, 8 m along, where u is 0.01 +
        // 8 x 0.25 = 2.01.
        TrackFenceRenderableNode::BuildVertices(strip, vertices);
        EXPECT_NEAR(c.flip ? -(0.01f + 2.0f) : 0.01f + 2.0f, vertices[(sections - 1) * c.s].m_afUV[0], 1e-5f);
    }

    // Fewer than two cross sections: nothing to draw.
    TrackFenceRenderableNode::CreationStrip lone;
    // Three texture values and three points make exactly one cross section, so there is no second
    // one to join it to.
    for (unsigned int i = 0; i < 3; ++i)
    {
        lone.m_v.Add(0.5f);
        lone.m_points.Add(KeVector4(0, float(i), 0, 1));
    }
    KeCoreArray<unsigned short> indices;
    TrackFenceRenderableNode::BuildIndices(lone, indices);
    EXPECT_EQ(0u, indices.GetCount());
}

TEST(TrackFenceRenderableNodeTest, CollisionIsOneMeshOfEveryStripAndAGapHasNone)
{
    FenceFixture f(40, false);
    f.m_track.m_fenceStyle.m_defs.Add(MakeDef(1000.0f, 0.0f, {MakeLayer(1.0f, 0.3f, 1)}));
    const TrackFenceRenderableNode& boxes = f.Build();
    // 40 cross sections of 6 points per side: 39 bands of 5 quads.
    EXPECT_EQ(2u * 39u * 5u * 2u, boxes.GetTriangles().GetCount());
    // 39 bands x 5 quads x 2 triangles x 2 sides is 780. The caps drawn at the ends of a strip are
    // not part of the collision mesh.
    ASSERT_NE(nullptr, boxes.GetCollisionObject());
    EXPECT_EQ(TrackFenceRenderableNode::k_OBJECT_TYPE, boxes.GetCollisionObject()->m_userWord32);

    // A fresh fixture is used because the first one's track already holds the box definition, and
    // the generator would choose between the two.
    FenceFixture g(40, false);
    g.m_track.m_fenceStyle.m_defs.Add(MakeDef(1000.0f, 0.0f, {}));
    const TrackFenceRenderableNode& gap = g.Build();
    EXPECT_EQ(2u, gap.GetSectionCount()) << "a gap still takes up its section";
    EXPECT_EQ(0u, gap.GetStripCount());
    EXPECT_EQ(0u, gap.GetTriangles().GetCount());
}

/*
 * Lays fences along both road edges and gives them collision and render geometry. Create runs
 * first: each side is cut into randomly chosen sections that end at border entries, and each
 * section's layers become strips, which are rows of cross sections stored one after another in
 * m_strips. BuildCollision turns those strips into triangles straight away. RenderThreadCreate
 * later turns the same strips into vertices, triangle-strip indices and primitives, then empties
 * m_strips. The strips are therefore the hand-over between the two threads, and collision has to
 * be built before the render task is queued.
 */
#include "game/track/TrackFenceRenderableNode.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/app/KeExposedVarsManager.h"
#include "engine/collision/KeCollisionMaterial.h"
#include "engine/collision/KeCollisionMeshBuilder.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderTexture.h"
#include "game/track/Track.h"
#include "game/track/TrackResourceLookup.h"

#include <cmath>
#include <map>

// Defined above g_fenceRegistrar because objects in one source file are constructed from top to
// bottom, and the registrar hands out pointers to these fields.
TrackFenceRenderableNode::Settings TrackFenceRenderableNode::ms_settings;

namespace
{
typedef StyleDatabase::FenceBorderStyle::Def Def;

// Its constructor does the registering, so the single static instance below exposes the settings
// during static initialisation, before any fence exists. Without a manager the settings keep their
// defaults.
struct FenceRegistrar
{
    FenceRegistrar()
    {
        KeExposedVarsManager* m = KeExposedVarsManager::GetInstance();
        if (!m)
            return;
        TrackFenceRenderableNode::Settings& s = TrackFenceRenderableNode::ms_settings;
        const char* g = "Game/Track/Fence/";
        m->ExposeBool(g, "Disable Fence Renderable Gather", &s.m_disableGather, 0, nullptr, nullptr, nullptr);
        m->ExposeBool(g, "Disable Fence Renderable Draw", &s.m_disableDraw, 0, nullptr, nullptr, nullptr);
        // BuildCollision reads this value when it runs, so a change affects fences created
        // afterwards and not collision that is already installed.
        m->ExposeF32(g, "Collision Split", &s.m_fCollisionSplit, 10.0f, 10000.0f, 10.0f, 0, nullptr, nullptr, nullptr);
    }
};
const FenceRegistrar g_fenceRegistrar;

// RenderThreadCreate picks between these two by the alpha bits of the strip's texture, not by
// anything in the fence style.
const char k_OPAQUE_MATERIAL[] = "genericfx.material.fenceborder_opaque";
const char k_ALPHATEST_MATERIAL[] = "genericfx.material.fenceborder_alphatest";
// Texture flag bits that mark an image with alpha (cut-out, blended).
constexpr uint32_t k_TEXTURE_ALPHA_BITS = 0x2000u | 0x4000u;
// Room for a texture repeat count: far beyond any real section.
constexpr float k_MAX_REPEATS = 1.0e6f;

float Distance3(const KeVector4& a, const KeVector4& b)
{
    const KeVector4 d = b - a;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// A vector of no length comes back as zero instead of dividing by zero, and w is always 0, so the
// result is a direction and not a point.
KeVector4 Normalised3(const KeVector4& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? KeVector4(v.x / length, v.y / length, v.z / length, 0.0f) : KeVector4(0, 0, 0, 0);
}

// Decides which layers own a strip. AddCrossSections and both layer loops in CreateFenceOnSide
// count strips with this same test in the same layer order; if one of them used another test,
// points, v coordinates and repeats would land on the wrong strips.
bool HasStrip(const StyleDatabase::FenceBorderStyle::Layer& layer)
{
    return layer.m_fHeight > 0.0f;
}

// The cross sections of one border entry for every strip of a definition,
// stacked from the ground up: a box goes out from the border by its width
// (along +X on the left, -X on the right), a panel stands on the middle of
// the first box and leans over towards the other side.
void AddCrossSections(const KeAITrackSplineResourceEntry& entry, const StyleDatabase::FenceBorderStyle::Def& def,
                      unsigned int side, TrackFenceRenderableNode::CreationStrip* strips)
{
    const KeVector4 P = entry.m_mCentreLine.r[3];
    const KeVector4 X = entry.m_mCentreLine.r[0];
    const float sign = side == 1 ? -1.0f : 1.0f;
    const KeVector4 up(0.0f, 1.0f, 0.0f, 0.0f);
    // h is the height stacked so far: a box 1 m high followed by a panel 2 m high puts the panel
    // from 1 m to 3 m. w0 keeps the signed width of the first box, and while it is 0 a panel
    // stands on the border line itself.
    float h = 0.0f;
    float w0 = 0.0f;
    unsigned int k = 0;
    for (unsigned int l = 0; l < def.m_layers.GetCount(); ++l)
    {
        const StyleDatabase::FenceBorderStyle::Layer& layer = def.m_layers[l];
        if (!HasStrip(layer))
            continue;
        // k moves on only for layers that have a strip, so strips must point at the section's
        // first strip and hold one for each such layer.
        TrackFenceRenderableNode::CreationStrip& strip = strips[k++];
        if (layer.m_fWidth > 0.0f)
        {
            const float w = side == 1 ? layer.m_fWidth : -layer.m_fWidth;
            if (w0 == 0.0f)
                w0 = w;
            const KeVector4 q1 = P + up * h;
            const KeVector4 q2 = q1 + up * layer.m_fHeight;
            const KeVector4 q4 = q2 + X * w;
            const KeVector4 q6 = q4 - up * layer.m_fHeight;
            // Six points make three faces: one side, the top and the other side. The two upper
            // corners are stored twice so that each face gets its own normals and v coordinates.
            // The number and order of points must match the six v values set in CreateFenceOnSide.
            for (const KeVector4& q : {q1, q2, q2, q4, q4, q6})
                strip.m_points.Add(KeVector4(q.x, q.y, q.z, 1.0f));
        }
        else
        {
            const KeVector4 b = P + X * (w0 * 0.5f);
            const KeVector4 a = b + up * h;
            const KeVector4 t = a + up * layer.m_fHeight;
            const KeVector4 c = t + Normalised3(X * sign + up) * layer.m_fLean;
            // Three points make two faces, the upright panel and its leaning top, and they match
            // the three v values of a panel. The middle point is shared, so its normal blends both
            // faces.
            for (const KeVector4& q : {a, t, c})
                strip.m_points.Add(KeVector4(q.x, q.y, q.z, 1.0f));
        }
        h += layer.m_fHeight;
    }
}
}  // namespace

TrackFenceRenderableNode::TrackFenceRenderableNode()
    : TrackStripSceneryNode(ms_settings.m_disableGather, ms_settings.m_disableDraw)
{
    SetNodeName("TrackFenceRenderableNode");
    // Fences cast shadows but take none, and do not bloom; nothing has been
    // queued for this node yet, so both words are set here.
    const unsigned int keep = k_flagCubeMapRender | k_flagMotionBlurMaskOut | k_flagOcclusionTest;
    m_uGameRenderFlags = (m_uGameRenderFlags & keep) | k_flagShadowCast;
    m_uRenderFlags = (m_uRenderFlags & keep) | k_flagShadowCast;
    m_random.init_genrand(0);
}

TrackFenceRenderableNode::~TrackFenceRenderableNode() = default;

// Adds up the distance from entry to entry until it reaches length, and returns the distance
// really covered, which is at least length unless the border ends first. With entries 4 m apart
// and a length of 10, it visits distances 0, 4, 8 and 12, returns 12 and sets outEnd three entries
// on. With null outStrips it only measures; otherwise it also lays a cross section at each entry
// visited, including the first and the last.
float TrackFenceRenderableNode::WalkSection(const KeAITrackSplineResource& border, unsigned int e0, float length,
                                            const StyleDatabase::FenceBorderStyle::Def& def, unsigned int side,
                                            CreationStrip* outStrips, unsigned int& outEnd,
                                            unsigned int& outFinished) const
{
    const unsigned int n = border.m_uNumEntries;
    const bool closed = border.m_bClosed != 0;
    float dist = 0.0f;
    unsigned int e = e0;
    KeVector4 previous;
    outFinished = 0;
    // Each step moves one entry on, and a walk never needs more than a lap.
    for (unsigned int steps = 0;; ++steps)
    {
        if (dist >= length)
            break;
        const KeVector4 p = border.m_pEntries[e].m_mCentreLine.r[3];
        // The first entry adds no distance, as previous holds no position yet.
        if (e != e0)
            dist += Distance3(previous, p);
        previous = p;
        if (outStrips)
            AddCrossSections(border.m_pEntries[e], def, side, outStrips);
        if (dist < length)
        {
            // A point-to-point border ends at its last entry; a loop ends
            // once it has come back round to entry 0.
            if ((!closed && e + 1 >= n) || steps > n)
            {
                outFinished = 1;
                break;
            }
            e = (e + 1) % n;
            // Entry 0 is let through so that its cross section closes the loop. With 8 entries and
            // a start at 5, the walk lays 5, 6, 7 and 0, and stops on moving to 1. A walk that
            // starts at 0 never meets this test and is held by the step limit above.
            if (e < e0 && e != 0)
            {
                outFinished = 1;
                break;
            }
        }
    }
    outEnd = e;
    return dist;
}

// Fills one side from the start of the border to its end. Each round draws a definition and a
// length, measures where that length meets an entry, swaps in a start/finish definition if the
// finish lies inside, and then lays the strips. Nothing is built for a missing border, one with
// fewer than two entries, or a style without definitions.
void TrackFenceRenderableNode::CreateFenceOnSide(const Track& track, unsigned int side)
{
    const KeAITrackSplineResource* border =
        side == 1 ? track.m_ai.m_roadSplineEdge0.Get() : track.m_ai.m_roadSplineEdge1.Get();
    const KeCoreArray<StyleDatabase::FenceBorderStyle::Def>& defs = track.m_fenceStyle.m_defs;
    if (!border || border->m_uNumEntries < 2 || defs.GetCount() == 0)
        return;
    const unsigned int n = border->m_uNumEntries;
    const bool closed = border->m_bClosed != 0;

    float lineLength = 0.0f;
    for (unsigned int i = 1; i < n; ++i)
        lineLength += Distance3(border->m_pEntries[i - 1].m_mCentreLine.r[3], border->m_pEntries[i].m_mCentreLine.r[3]);
    // The closing edge counts towards a loop's line, just as WalkSection crosses it from the last
    // entry to entry 0.
    if (closed)
        lineLength += Distance3(border->m_pEntries[n - 1].m_mCentreLine.r[3], border->m_pEntries[0].m_mCentreLine.r[3]);

    KeCoreArray<unsigned int> startFinish;
    for (unsigned int d = 0; d < defs.GetCount(); ++d)
    {
        if (defs[d].m_startFinishDef)
            startFinish.Add(d);
    }
    // A negative finish can never be above pos, so without a centre line no section is treated as
    // the finish.
    float finish = -1.0f;
    if (const KeAITrackSplineResource* centre = track.m_ai.m_spline.Get())
    {
        // The finish distance is measured along the centre line, whose length differs from the
        // edge's on bends. It is carried over by entry index and then read back as the border
        // entry's own start distance, with the index held to the last entry.
        const unsigned int segment = centre->m_uNumEntries ? centre->GetSegmentAtDistance(track.m_fFinishDistance) : 0u;
        finish = border->m_pEntries[segment < n ? segment : n - 1].m_fStartDistance;
    }

    float pos = 0.0f;
    unsigned int e0 = 0;
    // A section that would leave less than its minimum before the end of the
    // line runs to the end; none runs past it.
    auto fitToLine = [&](const Def& def, float length) {
        // Adding the minimum pushes the section past the end, and the clamp below then cuts it to
        // exactly what is left. On a 100 m line at pos 80 with a minimum of 10, a length of 15
        // would leave 5, so it becomes 25 and is cut to 20.
        if (lineLength - (pos + length) < def.m_fMinLength)
            length += def.m_fMinLength;
        return pos + length > lineLength ? lineLength - pos : length;
    };
    // Every section moves at least one entry on, so this bounds a side even
    // if the lengths misbehave.
    for (unsigned int guard = 0; pos < lineLength && guard <= n + 1; ++guard)
    {
        // The number and order of draws decide the whole layout: one for the definition, one for
        // the length, and one more when a start/finish definition is chosen. An added or moved
        // draw changes every later section, on the other side too.
        unsigned int d = m_random.genrand_u32() % defs.GetCount();
        const float r = defs[d].m_fLengthRandom * (float(m_random.genrand_u32()) * 2.3283064e-10f);
        float length = fitToLine(defs[d], defs[d].m_fMinLength + r);
        // A section of no length (or none at all) would never move on.
        if (!(length > 0.0f) || !std::isfinite(length))
            break;
        unsigned int end = e0;
        unsigned int finished = 0;
        // The finish is looked for over the length the section will really
        // have (it ends at an entry), so no finish falls between two
        // sections; a start/finish section is kept long enough to reach it.
        float reached = WalkSection(*border, e0, length, defs[d], side, nullptr, end, finished);
        // A finish exactly on a joint belongs to the section that ends there, because the lower
        // bound is exclusive and the upper one inclusive.
        if (startFinish.GetCount() && pos < finish && finish <= pos + reached)
        {
            d = startFinish[m_random.genrand_u32() % startFinish.GetCount()];
            // The length drawn for the first choice is reused, and raised if it would stop short.
            // With pos 40, the finish at 62 and a drawn length of 15, the section asks for 22 m
            // and ends at the first entry at or beyond that.
            const float wanted = defs[d].m_fMinLength + r;
            length = fitToLine(defs[d], wanted > finish - pos ? wanted : finish - pos);
            if (!(length > 0.0f) || !std::isfinite(length))
                break;
            reached = WalkSection(*border, e0, length, defs[d], side, nullptr, end, finished);
        }
        length = reached;
        const Def& def = defs[d];

        Section section;
        section.m_side = side;
        section.m_def = d;
        section.m_firstEntry = e0;
        section.m_fStart = pos;
        // Kept as an index because emplace_back below may move the strips in memory. It is valid
        // only until RenderThreadCreate empties m_strips.
        section.m_firstStrip = (unsigned int)m_strips.size();
        for (unsigned int l = 0; l < def.m_layers.GetCount(); ++l)
        {
            const StyleDatabase::FenceBorderStyle::Layer& layer = def.m_layers[l];
            if (!HasStrip(layer))
                continue;
            m_strips.emplace_back();
            CreationStrip& strip = m_strips.back();
            // The two sides are mirror images, so side 0 needs its triangles wound the other way
            // and its normals negated to face outwards.
            strip.m_flip = side == 0 ? 1u : 0u;
            strip.m_texture = layer.m_texture;
            strip.m_alphaRef = layer.m_alphaRef & 255u;
            strip.m_doubleSided = layer.m_fWidth == 0.0f ? 1u : 0u;
            const float vb = layer.m_fTextureVBreak;
            if (layer.m_fWidth > 0.0f)
            {
                for (float v : {0.999f, vb, vb, 0.001f, vb, 0.999f})
                    strip.m_v.Add(v);
            }
            else
            {
                for (float v : {0.999f, vb, 0.001f})
                    strip.m_v.Add(v);
            }
        }
        section.m_stripCount = (unsigned int)m_strips.size() - section.m_firstStrip;

        // The measuring walk above snapped the length to the entry at which
        // the section reaches it; this one lays the cross sections.
        CreationStrip* strips = section.m_stripCount ? &m_strips[section.m_firstStrip] : nullptr;
        // The strips pointer is taken only after the last emplace_back, so it stays valid here.
        // This walk repeats the same additions as the measuring one and stops after the same cross
        // sections. Its end entry is ignored, since on a finished loop it can be 0 where the
        // measuring walk gave 1.
        if (strips)
        {
            unsigned int builtEnd = e0, builtFinished = 0;
            WalkSection(*border, e0, length, def, side, strips, builtEnd, builtFinished);
        }
        unsigned int k = 0;
        for (unsigned int l = 0; l < def.m_layers.GetCount(); ++l)
        {
            const StyleDatabase::FenceBorderStyle::Layer& layer = def.m_layers[l];
            if (!HasStrip(layer))
                continue;
            strips[k].m_fSectionLength = length;
            // Repeats are cut down to a whole number so the texture ends on a full copy: 10 m with
            // a 3 m texture gives 3 repeats, each stretched to about 3.33 m. The cap comes before
            // the cast because converting a float too large for the integer is undefined.
            float repeats = layer.m_fTextureLength > 0.0f ? length / layer.m_fTextureLength : 0.0f;
            repeats = repeats < k_MAX_REPEATS ? repeats : k_MAX_REPEATS;
            strips[k++].m_textureRepeats = repeats > 0.0f ? (unsigned int)repeats : 0u;
        }
        section.m_lastEntry = end;
        section.m_fLength = length;
        m_sections.Add(section);
        // A finished walk sets pos to the line's end, which stops the outer loop even if rounding
        // left pos slightly short.
        pos = finished ? lineLength : pos + length;
        // The next section starts on the entry where this one ended, so both lay a cross section
        // there and meet without a gap.
        e0 = end;
    }
}

// Side 1 goes before side 0 because both draw from one generator, seeded once in the constructor;
// swapping them would change the layout. Once the task is queued the strips belong to the render
// thread, so anything else that needs them has to come before AddTask.
void TrackFenceRenderableNode::Create(const Track& track)
{
    m_strips.clear();
    m_strips.reserve(100);
    m_sections.RemoveAll();
    CreateFenceOnSide(track, 1);
    CreateFenceOnSide(track, 0);
    BuildCollision();
    if (g_pRenderManager)
        g_pRenderManager->AddTask(this, &TrackFenceRenderableNode::RenderThreadCreate);
}

// Joins each pair of neighbouring cross sections with two triangles per gap between points. A
// panel strip with 4 cross sections of 3 points gives 3 x 2 x 2 = 12 triangles. The ends of boxes
// stay open here; only the drawn strip gets caps.
void TrackFenceRenderableNode::BuildCollision()
{
    m_vertices.RemoveAll();
    m_triangles.RemoveAll();
    for (const CreationStrip& strip : m_strips)
    {
        const unsigned int s = strip.GetCrossSectionSize();
        if (s < 2)
            continue;
        const unsigned int base = m_vertices.GetCount();
        for (unsigned int i = 0; i < strip.m_points.GetCount(); ++i)
            m_vertices.Add(strip.m_points[i]);
        const unsigned int sections = strip.m_points.GetCount() / s;
        for (unsigned int c = 1; c < sections; ++c)
        {
            const unsigned int b = base + (c - 1) * s;
            for (unsigned int p = 0; p + 1 < s; ++p)
            {
                const unsigned int a = b + p;
                const unsigned int a2 = a + s;
                const unsigned int tris[2][3] = {{a, a2, a + 1}, {a + 1, a2, a2 + 1}};
                // The same two triangles with the near and far cross sections swapped, which
                // reverses their winding for side 0.
                const unsigned int flipped[2][3] = {{a2, a, a2 + 1}, {a2 + 1, a, a + 1}};
                for (const unsigned int(&t)[3] : strip.m_flip ? flipped : tris)
                    m_triangles.Add(KeCollisionMeshBuilder::Tri{{t[0], t[1], t[2]}, {t[0], t[1], t[2]}, 0u});
            }
        }
    }
    if (m_triangles.GetCount() == 0 || !m_pCollisionObject)
        return;
    KeCollisionMeshBuilder::Surface surface;
    surface.m_flags = k_SURFACE_FLAGS;
    surface.m_surfaceId = k_MATERIAL_ID;
    surface.m_debugColour = 0xFF0000FFu;
    KeCollisionMeshBuilder builder;
    if (!builder.Create(m_vertices.GetData(), m_vertices.GetCount(), nullptr, 0, m_triangles.GetData(),
                        m_triangles.GetCount(), &surface, 1, ms_settings.m_fCollisionSplit, 100000.0f,
                        ms_settings.m_fCollisionSplit))
        return;
    KeCollisionMaterial material;
    material.m_pUser = nullptr;
    // Flags and surface id repeat those of the mesh surface above, so keep the two in step.
    material.m_flags = k_SURFACE_FLAGS;
    material.m_surfaceId = k_MATERIAL_ID;
    material.m_friction = 0.85f;
    material.m_restitution = 0.25f;
    InstallCollision(builder, k_OBJECT_TYPE, material, k_OBJECT_TYPE);
}

// Makes one vertex per strip point in the same order, which is what lets BuildIndices work from
// point numbers alone. A strip with fewer than two cross sections leaves out empty.
void TrackFenceRenderableNode::BuildVertices(const CreationStrip& strip,
                                             KeCoreArray<TrackRumbleStripPrimitive::Vert>& out)
{
    out.RemoveAll();
    const unsigned int s = strip.GetCrossSectionSize();
    const unsigned int n = strip.m_points.GetCount();
    if (s < 2 || n < 2 * s)
        return;
    const float flip = strip.m_flip ? -1.0f : 1.0f;
    const float perMetre = strip.m_fSectionLength > 0.0f ? float(strip.m_textureRepeats) / strip.m_fSectionLength
                                                         : 0.0f;
    out.GrowTo(n);
    float u = 0.01f;
    for (unsigned int i = 0; i < n; ++i)
    {
        const KeVector4& p = strip.m_points[i];
        // u grows once per cross section, measured along the strip's first line of points, so all
        // points of a cross section share it. For 3 repeats over 10 m that is 0.3 per metre,
        // taking u from 0.01 to about 3.01.
        if (i >= s && i % s == 0)
            u += perMetre * Distance3(strip.m_points[i - s], p);
        // The faces around the point, each facing out of the strip's own
        // side; a point on no face of any size takes the normal of the
        // point a cross section back.
        const int neighbours[4] = {int(i) + 1, int(i + s), int(i) - 1, int(i) - int(s)};
        // Neighbours are taken in a ring: next point, next cross section, previous point, previous
        // cross section. Each adjacent pair spans one face. They are signed so that those before
        // the first point turn negative and are skipped. Doubled box corners give a face of no
        // size towards their twin, which is dropped, and that keeps the edge sharp.
        KeVector4 sum(0.0f, 0.0f, 0.0f, 0.0f);
        for (unsigned int k = 0; k < 4; ++k)
        {
            const int a = neighbours[k], b = neighbours[(k + 1) % 4];
            if (a < 0 || b < 0 || a >= int(n) || b >= int(n))
                continue;
            const KeVector4 face = (strip.m_points[a] - p).Cross3(strip.m_points[b] - p);
            // Each face is normalised before it is added, so a large face does not outweigh a
            // small one.
            if (std::sqrt(face.Dot3(face)) > 0.00001f)
                sum = sum + Normalised3(face) * flip;
        }
        KeVector4 normal;
        // Opposed faces can cancel out, so the sum is tested before it is normalised. The fallback
        // reads a vertex already written, which relies on i running upwards; the first cross
        // section has none behind it and uses straight up.
        if (std::sqrt(sum.Dot3(sum)) >= 0.000001f)
            normal = Normalised3(sum);
        else
            normal = i >= s ? KeVector4(out[i - s].m_afNormal[0], out[i - s].m_afNormal[1], out[i - s].m_afNormal[2], 0.0f)
                            : KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
        TrackRumbleStripPrimitive::Vert vert;
        vert.m_afPosition[0] = p.x;
        vert.m_afPosition[1] = p.y;
        vert.m_afPosition[2] = p.z;
        vert.m_afPosition[3] = 1.0f;
        vert.m_afNormal[0] = normal.x;
        vert.m_afNormal[1] = normal.y;
        vert.m_afNormal[2] = normal.z;
        vert.m_afNormal[3] = 0.0f;
        vert.m_afUV[0] = u * flip;
        vert.m_afUV[1] = strip.m_v[i % s];
        vert.m_colour = 0xFFFFFFFFu;
        out.Add(vert);
    }
}

// Writes one triangle strip: an optional start cap, the bands between cross sections, and an
// optional end cap. The parts are joined by repeated indices, which make triangles of no area.
// Every join keeps the index count even, because an odd count would turn the winding of all that
// follows.
void TrackFenceRenderableNode::BuildIndices(const CreationStrip& strip, KeCoreArray<unsigned short>& out)
{
    out.RemoveAll();
    const unsigned int s = strip.GetCrossSectionSize();
    const unsigned int n = strip.m_points.GetCount();
    // Indices are 16 bits; a longer strip is not drawn.
    if (s < 2 || n < 2 * s || n > 65536u)
        return;
    const unsigned int bands = n / s - 1;
    const unsigned int q = (s + 1) / 2;
    const bool flip = strip.m_flip != 0;
    const bool capped = !strip.m_doubleSided;
    auto put = [&out](unsigned int index) { out.Add((unsigned short)index); };
    auto repeatLast = [&out]() { out.Add(out[out.GetCount() - 1]); };
    // The start cap fans the first cross section shut from both ends inwards.
    if (capped)
    {
        // For a box of 6 points this gives 5, 0, 4, 1, 3, 2, or 0, 5, 1, 4, 2, 3 when flipped.
        // With an odd size the middle point meets itself and is written once.
        for (unsigned int k = 0; k < q; ++k)
        {
            const unsigned int j = s - 1 - k;
            put(flip ? k : j);
            if (k != j)
                put(flip ? j : k);
        }
        repeatLast();
    }
    bool first = true;
    for (unsigned int r = 0; r < bands; ++r)
    {
        for (unsigned int p = 0; p < s; ++p)
        {
            const unsigned int v = r * s + p;
            // Doubles the very first band index after a cap. Six cap indices, the repeated last
            // one and this one make eight, so the band starts on an even position.
            if (first && capped)
                put(flip ? v + s : v);
            first = false;
            put(flip ? v + s : v);
            put(flip ? v : v + s);
            if (p == s - 1)
            {
                // Repeated indices join this band to the next.
                put(flip ? v : v + s);
                // The first index of the next band. A panel's first band is 0, 3, 1, 4, 2, 5, then
                // 5, 3, and the next one starts 3, 6. When flipped, the last band has no successor
                // and v + 1 + s would equal n, one past the last vertex, so it is held to n - 1.
                put(flip ? (v + 1 + s < n - 1 ? v + 1 + s : n - 1) : v + 1);
            }
        }
    }
    if (capped)
    {
        repeatLast();
        const unsigned int base = n - s;
        for (unsigned int k = 0; k < q; ++k)
        {
            const unsigned int j = s - 1 - k;
            // The end cap starts with its first index doubled, pairing with the repeat above to
            // keep the count even. It then zigzags inwards over the last cross section in the
            // opposite sense to the start cap, as it faces the other way.
            if (k == 0)
                put(flip ? n - 1 : base);
            put(flip ? n - 1 - k : base + k);
            if (k != j)
                put(flip ? base + k : n - 1 - k);
        }
    }
}

void TrackFenceRenderableNode::RenderThreadCreate(KeRenderContext& context)
{
    m_declaration = TrackRumbleStripPrimitive::Vert::RenderThreadCreateVertexDeclaration(context);
    KeRenderMaterial* opaque = FindTrackResource<KeRenderMaterial>(k_OPAQUE_MATERIAL);
    KeRenderMaterial* alphaTest = FindTrackResource<KeRenderMaterial>(k_ALPHATEST_MATERIAL);

    // One material per texture, set up for the first strip that uses it.
    // Without the texture, or without the fence material it needs, the strips
    // are felt but not drawn.
    std::map<unsigned int, KeCoreRefPtr<KeRenderMaterial> > materials;
    for (const CreationStrip& strip : m_strips)
    {
        if (materials.count(strip.m_texture))
            continue;
        // The lookup inserts an empty entry at once, so a texture that fails is not tried again
        // for later strips, and the second loop finds null and skips them.
        KeCoreRefPtr<KeRenderMaterial>& material = materials[strip.m_texture];
        KeRenderTexture* texture = FindTrackResourceByHash<KeRenderTexture>(strip.m_texture);
        if (!texture)
            continue;
        const bool alpha = (texture->m_flags & k_TEXTURE_ALPHA_BITS) != 0;
        KeRenderMaterial* source = alpha ? alphaTest : opaque;
        if (!source)
            continue;
        material = source->Instance();
        if (!material)
            continue;
        for (unsigned int pass = 0; pass < material->GetPassCount(); ++pass)
        {
            KeRenderBlendState state = material->GetPass(pass)->m_state;
            if (alpha)
                state.SetAlphaRef(strip.m_alphaRef);
            if (strip.m_doubleSided)
                state.SetCullMode(2);
            material->SetPassState(pass, state);
        }
        material->SetTexture(0, texture);
    }

    m_primitives.GrowTo((unsigned int)m_strips.size());
    KeCoreArray<TrackRumbleStripPrimitive::Vert> vertices;
    KeCoreArray<unsigned short> indices;
    for (const CreationStrip& strip : m_strips)
    {
        // Material creation and building are separate loops, so every texture already has its
        // entry here. The two arrays are reused from strip to strip, as BuildVertices and
        // BuildIndices clear them first.
        KeRenderMaterial* material = materials[strip.m_texture].Get();
        if (!material)
            continue;
        BuildVertices(strip, vertices);
        BuildIndices(strip, indices);
        if (vertices.GetCount() == 0 || indices.GetCount() == 0)
            continue;
        TrackRumbleStripPrimitive* primitive = KeCoreAllocator::New<TrackRumbleStripPrimitive>();
        if (!primitive)
            continue;
        primitive->RenderThreadCreate(context, material, m_declaration.Get(), vertices, indices, 3, KeMatrix4());
        m_primitives.Add(primitive);
    }
    // The strips are needed no more once the primitives exist. The sections stay, but their strip
    // indices no longer refer to anything.
    m_strips.clear();
    m_strips.shrink_to_fit();
}

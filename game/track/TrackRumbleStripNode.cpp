/*
 * Lays raised bands along the road edges at the track's corners, both as collision triangles and
 * as drawn geometry. Create looks for apex entries on the centre line, and CreateStrip turns each
 * into cross sections of four points, dropped onto the track's mesh by a probe ray that exists
 * only while Create runs. The points gather in m_strips, which BuildCollision reads first.
 * RenderThreadCreate reads them later as a queued task and then empties the list, so m_strips is
 * the hand-over between the threads and must be left alone once the task is queued.
 */
#include "game/track/TrackRumbleStripNode.h"

#include "engine/app/KeExposedVarsManager.h"
#include "engine/collision/KeCollisionMaterial.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionRay.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "game/track/Track.h"
#include "game/track/TrackCollision.h"
#include "game/track/TrackResourceLookup.h"

#include <cmath>

// Defined above the registrar because objects in one file are initialised in order of definition:
// the settings are constructed before their addresses are handed out.
TrackRumbleStripNode::Settings TrackRumbleStripNode::ms_settings;

namespace
{
struct RumbleStripRegistrar
{
    RumbleStripRegistrar()
    {
        KeExposedVarsManager* m = KeExposedVarsManager::GetInstance();
        if (!m)
            return;
        TrackRumbleStripNode::Settings& s = TrackRumbleStripNode::ms_settings;
        const char* g = "Game/Track/Rumble Strip/";
        m->ExposeBool(g, "Disable Gather", &s.m_disableGather, 0, nullptr, nullptr, nullptr);
        m->ExposeBool(g, "Disable Draw", &s.m_disableDraw, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Collision Split", &s.m_fCollisionSplit, 10.0f, 10000.0f, 10.0f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Angle No Strip", &s.m_fAngleNoStrip, 1.0f, 90.0f, 1.0f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Min Strip Distance", &s.m_fMinStripDistance, 1.0f, 90.0f, 1.0f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Min Outer Strip Distance", &s.m_fMinOuterStripDistance, 1.0f, 90.0f, 1.0f, 0, nullptr,
                     nullptr, nullptr);
    }
};
// Its constructor runs during static initialisation, so the tunables are registered without any
// call from the node.
const RumbleStripRegistrar g_rumbleStripRegistrar;

const char k_MATERIAL_NAME[] = "genericfx.material.rumble_mat";

float Distance3(const KeVector4& a, const KeVector4& b)
{
    const KeVector4 d = b - a;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Folds any index into 0 to n - 1, for n above 0. The remainder of a negative number is negative
// in C++, so -1 with n = 10 gives -1 and then 9.
int Wrap(int index, int n)
{
    const int r = index % n;
    return r < 0 ? r + n : r;
}

// The road style in force at a centre-line entry: the second above a blend of 0.5.
const StyleDatabase::RoadStyle& RoadStyleAt(const Track& track, int entry)
{
    const KeCoreArray<TrackAI::SplineEntryUserData>& data = track.m_ai.m_userData;
    // Without user data the blend counts as 0, which selects the first style; a blend of exactly
    // 0.5 stays with the first as well.
    const float blend = data.GetCount() ? data[unsigned(Wrap(entry, int(data.GetCount())))].m_roadStyleBlend : 0.0f;
    return blend > 0.5f ? track.m_roadStyle2 : track.m_roadStyle1;
}

// Takes the ratio from the centre line even though Create passes entry numbers found on an edge
// spline, so the three splines are treated as matching entry for entry.
float RacingLineRatioAt(const Track& track, int entry)
{
    const KeAITrackSplineResource* centre = track.m_ai.m_spline.Get();
    if (!centre || centre->m_uNumEntries == 0)
        return 0.0f;
    return centre->m_pEntries[Wrap(entry, int(centre->m_uNumEntries))].m_fRacingLineRatio;
}
}  // namespace

// The arrays are indexed with a run-time value, which before C++17 requires a definition outside
// the class as well.
constexpr float TrackRumbleStripNode::k_SHAPE[4];
constexpr float TrackRumbleStripNode::k_HEIGHTS[4];

// The sizes set here are placeholders until Create copies the track's own style over them.
TrackRumbleStripNode::TrackRumbleStripNode()
    : TrackStripSceneryNode(ms_settings.m_disableGather, ms_settings.m_disableDraw), m_pProbeRay(nullptr),
      m_fWidth(1.2f), m_fTexScale(0.4f), m_fTaperLength(3.0f), m_fTaperMin(0.2f), m_fRumbleOffset(0.0f)
{
    SetNodeName("TrackRumbleStripNode");
}

TrackRumbleStripNode::~TrackRumbleStripNode() = default;

// Adds one strip around entry index and returns its number of points, or 0 when none were made.
// The strip covers entries start to start + total - 1, so the end reported is one past the last.
// On a closed spline of 100 entries with index 2, 5 steps back and 4 forward, start is Wrap(-3) =
// 97, total is 9 and end is 6, covering 97 to 99 and 0 to 5.
unsigned int TrackRumbleStripNode::CreateStrip(const Track& track, const KeAITrackSplineResource* spline, int index,
                                               float side, int* outStart, int* outEnd, float* outLength,
                                               float minDistance, unsigned int flags)
{
    if (!spline || spline->m_uNumEntries < 2)
        return 0;
    const int n = int(spline->m_uNumEntries);
    const bool closed = spline->m_bClosed != 0;
    const KeAITrackSplineResourceEntry* entries = spline->m_pEntries;
    // The setting is in degrees and corner angles are compared in radians; the factor is pi / 180.
    const float sharp = ms_settings.m_fAngleNoStrip * 0.017453292f;
    auto at = [&](int j) -> const KeAITrackSplineResourceEntry& { return entries[Wrap(j, n)]; };
    auto keepsGoing = [&](int j) { return (flags & FOLLOW_SHARP) && std::fabs(at(j).m_fCornerAngle) >= sharp; };

    // Extent: at least minDistance metres each way from the apex, and on
    // through every entry at least Angle No Strip sharp. A closed spline is
    // walked at most once round, so a stage that is sharp everywhere (or has
    // segments of no length) still ends its walk.
    int fwd = 0;
    if (flags & FORWARDS)
    {
        float d = 0.0f;
        bool first = true;
        // The flag first forces one step and is then reused to keep walking while the corner is
        // sharp, whatever the distance. With entries 4 m apart, a minimum of 10 m and no sharp
        // corner, d goes 4, 8, 12 and the walk stops at fwd = 3.
        while ((first || d < minDistance) && (!closed || fwd < n - 1))
        {
            const int j = index + fwd + 1;
            if (!closed && j >= n)
            {
                // The step past the end of an open spline still counts, because the last entry
                // used is index + fwd - 1; without it the spline's final entry would be left out.
                fwd += 1;
                break;
            }
            d += Distance3(at(j - 1).m_mRacingLine.r[3], at(j).m_mRacingLine.r[3]);
            fwd += 1;
            first = keepsGoing(j);
        }
    }
    int back = 0;
    if (flags & BACKWARDS)
    {
        float d = 0.0f;
        bool first = true;
        // The limit is shared with the forward walk: on a closed spline of 10 entries where fwd
        // reached 6, at most 3 steps remain, so the strip never overlaps itself.
        while ((first || d < minDistance) && (!closed || back + fwd < n - 1))
        {
            const int j = index - 1 - back;
            if (!closed && j < 0)
                break;
            d += Distance3(at(j).m_mRacingLine.r[3], at(j + 1).m_mRacingLine.r[3]);
            back += 1;
            first = keepsGoing(j);
        }
    }
    const int total = back + fwd;
    const int start = closed ? Wrap(index - back, n) : index - back;
    const int end = closed ? Wrap(start + total, n) : (start + total) % n;
    // The outputs are written before the style check below, so Create can still place outer strips
    // around the ends of a strip that is refused there.
    if (outStart)
        *outStart = start;
    if (outEnd)
        *outEnd = end;
    if (outLength)
        *outLength = 0.0f;
    for (int k = 1; outLength && k < total; ++k)
        *outLength += at(start + k).m_fLength;

    // Both ends must lie in a road style that gives a rumble offset; a strip running into a style
    // without one is dropped whole, not shortened.
    if (!RoadStyleAt(track, end).m_rumbleOffsetGiven || !RoadStyleAt(track, start).m_rumbleOffsetGiven)
        return 0;

    // Taper: N cross sections at each tapered end, none when that would be
    // half the strip or more. The walk never passes the strip's last entry.
    int taper = 0;
    if (total > 0 && m_fTaperLength > 0.0f)
    {
        float remaining = m_fTaperLength;
        for (int k = 0; k < total; ++k)
        {
            // Counts cross sections until the taper length is used up. With a length of 3 m and
            // entries 1 m long, remaining falls to 2, 1 and 0, giving a taper of 3.
            taper += 1;
            if (k + 1 >= total)
                break;
            remaining -= at(start + k).m_fLength;
            if (!(remaining > 0.0f))
                break;
        }
        // This keeps the two tapers from meeting: with 10 cross sections a taper of 4 stands,
        // while 5 is dropped and the ends stay blunt.
        if (taper >= total / 2)
            taper = 0;
    }

    // The entry is added before the length check, so a strip that is too short stays in the list
    // without points. BuildCollision finds no sections in it and RenderThreadCreate skips it. The
    // reference below holds only until the list grows again.
    m_strips.emplace_back();
    CreationStrip& strip = m_strips.back();
    // Fewer than two cross sections make no band: no draw call, no triangles.
    if (total < 2)
        return 0;
    strip.m_points.GrowTo(unsigned(total) * 4u);
    for (int k = 0; k < total; ++k)
    {
        // t is 1 at the very tip and 0 in the full-size middle. With a taper of 3 the start gives
        // 1, 2/3, 1/3 and then 0, and the end mirrors it. A taper of 0 enters neither branch,
        // which also avoids dividing by zero.
        float t = 0.0f;
        if ((flags & TAPER_START) && k < taper)
            t = 1.0f - float(k) / float(taper);
        else if ((flags & TAPER_END) && taper > 0 && k >= total - taper)
            t = 1.0f - float(total - 1 - k) / float(taper);
        const KeAITrackSplineResourceEntry& e = at(start + k);
        for (unsigned int p = 0; p < 4; ++p)
        {
            // Only the profile width shrinks with the taper; the 0.01 gap and the rumble offset
            // stay constant, so the inner edge runs parallel to the road. With a width of 1.2, a
            // minimum of 0.2 and t = 1/3, the width factor is 2/3 + 1/15, about 0.73, or 0.88 m.
            // The sign of side mirrors everything for the other road edge.
            const float offset = side * 0.01f + k_SHAPE[p] * m_fWidth * side * ((1.0f - t) + t * m_fTaperMin) +
                                 m_fRumbleOffset * side;
            KeVector4 point = e.m_mCentreLine.r[3] + e.m_mCentreLine.r[0] * offset;
            // The ray starts 2.5 m above the edge and points 20 m down, so ground somewhat higher
            // than the spline is still found. On a miss, or without a probe, the point keeps the
            // spline's height.
            if (m_pProbeRay &&
                m_pProbeRay->RayCast(point + KeVector4(0.0f, 2.5f, 0.0f, 0.0f), KeVector4(0.0f, -20.0f, 0.0f, 0.0f),
                                     0xFFFFFFFFu, nullptr, 1))
                point = m_pProbeRay->GetResult(0).m_position;
            // The 0.01 lift keeps the band from coinciding with the road surface. The profile
            // height fades with the taper, so at t = 1 only that lift is left and the tip lies
            // flat.
            point.y += 0.01f + (1.0f - t) * k_HEIGHTS[p];
            point.w = 1.0f;
            strip.m_points.Add(point);
        }
        // Only the first cross section is measured. RenderThreadCreate divides by this length to
        // spread the texture across the band, and uses the result for all the cross sections.
        if (k == 0)
        {
            const KeCoreArray<KeVector4>& q = strip.m_points;
            strip.m_fProfileLength = Distance3(q[0], q[1]) + Distance3(q[1], q[2]) + Distance3(q[2], q[3]);
        }
    }
    return strip.m_points.GetCount();
}

// Copies the style, builds the strips on the calling thread, makes their collision and finally
// queues the GPU work. The style values and the probe must be in place before the first
// CreateStrip call, which reads them from members.
void TrackRumbleStripNode::Create(const Track& track)
{
    ChangeRenderFlag(k_flagShadowCast, 0);
    ChangeRenderFlag(k_flagBloomRender, 0);
    m_fWidth = track.m_rumbleStripStyle.m_fWidth;
    m_fTexScale = track.m_rumbleStripStyle.m_fTexScale;
    m_fTaperLength = track.m_rumbleStripStyle.m_fTaperLength;
    m_fTaperMin = track.m_rumbleStripStyle.m_fTaperMin;
    m_fRumbleOffset = track.m_roadStyle1.m_fRumbleOffset;
    m_strips.clear();
    // Saves regrowth only; the list may pass 100.
    m_strips.reserve(100);

    // A private world holding only the track's mesh, for the probe ray; its
    // additions go through the broad phase's process-wide lock.
    KeCollisionWorld world;
    KeCollisionObject* probe = nullptr;
    KeCollisionRay ray;
    // Without a collision mesh there is no probe, and strips are still built at the height of the
    // edge splines.
    if (const KeCollisionResourceMesh* mesh = track.m_collision.GetMesh())
    {
        probe = KeCoreAllocator::New<KeCollisionObject>();
        if (probe)
        {
            probe->SetFlags(KeCollisionObjectBase::FLAG_ENABLED | KeCollisionObjectBase::FLAG_STATIC);
            // The track's own shape has already made the walking copy of
            // this mesh (most of the cost of a shape); the probe walks it too.
            const KeCollisionShapeMesh* built = track.m_collision.GetMeshShape();
            probe->SetShape(built && built->GetResource() == mesh ? KeCollisionShapeMesh::CreateSharing(*built)
                                                                  : KeCollisionShapeMesh::Create(mesh));
            probe->SetWorldTransform(KeMatrix4());
            world.Add(probe);
            ray.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
            world.Add(&ray);
            // The member points at a local object, so it is valid only until the end of this
            // function and is cleared there.
            m_pProbeRay = &ray;
        }
    }

    const KeAITrackSplineResource* centre = track.m_ai.m_spline.Get();
    const KeAITrackSplineResource* left = track.m_ai.m_splineEdge0.Get();
    const KeAITrackSplineResource* right = track.m_ai.m_splineEdge1.Get();
    const unsigned int n = centre ? centre->m_uNumEntries : 0u;
    for (unsigned int i = 0; i < n; ++i)
    {
        const KeAITrackSplineResourceEntry& entry = centre->m_pEntries[i];
        // One main strip is attempted for each flagged entry, so two apexes close together can
        // give strips that overlap.
        if (!(entry.m_uFlags & KeAITrackSplineResource::k_APEX_FLAG))
            continue;
        int start = 0, end = 0;
        float length = 0.0f;
        // The sign of the corner angle picks the inside edge and the direction in which the
        // profile extends; an angle of 0 counts as a left turn.
        const bool leftTurn = entry.m_fCornerAngle >= 0.0f;
        // The main strip on the inside; outer strips where the racing line is
        // on the far side of the road at the strip's ends.
        const float side = leftTurn ? 1.0f : -1.0f;
        CreateStrip(track, leftTurn ? left : right, int(i), side, &start, &end, &length,
                    ms_settings.m_fMinStripDistance, 0x1F);
        const KeAITrackSplineResource* outer = leftTurn ? right : left;
        // Each end of the main strip is tested separately, so a corner gets zero, one or two outer
        // strips. These request neither tapering nor following of sharp corners: they are blunt
        // and stop once the minimum distance is reached each way. In a left turn a ratio of 0.7 at
        // an end adds a strip there, while exactly 0.5 adds none in either direction.
        for (int around : {end, start})
        {
            const float ratio = RacingLineRatioAt(track, around);
            if (leftTurn ? ratio > 0.5f : ratio < 0.5f)
                CreateStrip(track, outer, around, -side, nullptr, nullptr, nullptr,
                            ms_settings.m_fMinOuterStripDistance, FORWARDS | BACKWARDS);
        }
    }

    // Must come before the render task is queued, since that task empties m_strips.
    BuildCollision(track);
    if (probe)
    {
        // The ray and the probe leave the world explicitly: the ray is declared after the world
        // and so is destroyed first, and the probe is deleted here.
        world.Remove(&ray);
        world.Remove(probe);
        KeCoreAllocator::Delete(probe);
    }
    m_pProbeRay = nullptr;
    if (g_pRenderManager)
        g_pRenderManager->AddTask(this, &TrackRumbleStripNode::RenderThreadCreate);
}

// Joins all the strips into one triangle mesh. Each pair of neighbouring cross sections gives
// three quads, so a strip of 4 cross sections adds 3 x 6 = 18 triangles. Strips share no vertices,
// and base shifts the indices of each to where its points begin.
void TrackRumbleStripNode::BuildCollision(const Track& track)
{
    m_vertices.RemoveAll();
    m_triangles.RemoveAll();
    for (const CreationStrip& strip : m_strips)
    {
        const unsigned int base = m_vertices.GetCount();
        for (unsigned int i = 0; i < strip.m_points.GetCount(); ++i)
            m_vertices.Add(strip.m_points[i]);
        const unsigned int sections = strip.m_points.GetCount() / 4;
        for (unsigned int c = 1; c < sections; ++c)
        {
            const unsigned int b = base + (c - 1) * 4;
            for (unsigned int p = 0; p < 3; ++p)
            {
                // For p = 0 and b = 0 the quad of points 0, 1, 4 and 5 becomes 0, 4, 1 and 1, 4,
                // 5.
                unsigned int tris[2][3] = {{b + p, b + p + 4, b + p + 1}, {b + p + 1, b + p + 4, b + p + 5}};
                for (unsigned int (&t)[3] : tris)
                {
                    // Faces point up out of the ground, as the track's own do:
                    // the wheels' rays meet them from above.
                    const KeVector4 face = (m_vertices[t[1]] - m_vertices[t[0]]).Cross3(m_vertices[t[2]] - m_vertices[t[0]]);
                    // Which way a face comes out depends on the side of the road, because the
                    // profile is mirrored there. Swapping two corners reverses the winding without
                    // moving the triangle.
                    if (face.y < 0.0f)
                    {
                        const unsigned int swap = t[0];
                        t[0] = t[1];
                        t[1] = swap;
                    }
                    m_triangles.Add(KeCollisionMeshBuilder::Tri{{t[0], t[1], t[2]}, {t[0], t[1], t[2]},
                                                                TrackCollision::SURFACE_RUMBLE_STRIP});
                }
            }
        }
    }
    const KeCoreArray<KeCollisionMeshBuilder::Surface>& surfaces = track.m_collision.GetSurfaces();
    // The triangles carry SURFACE_RUMBLE_STRIP as an index into the surfaces, so the list must be
    // long enough to hold it. Without a collision object there is nothing to install into.
    if (m_triangles.GetCount() == 0 || surfaces.GetCount() <= TrackCollision::SURFACE_RUMBLE_STRIP ||
        !m_pCollisionObject)
        return;
    KeCollisionMeshBuilder builder;
    if (!builder.Create(m_vertices.GetData(), m_vertices.GetCount(), nullptr, 0, m_triangles.GetData(),
                        m_triangles.GetCount(), surfaces.GetData(), surfaces.GetCount(), ms_settings.m_fCollisionSplit,
                        100000.0f, ms_settings.m_fCollisionSplit))
        return;
    KeCollisionMaterial material;
    material.m_pUser = nullptr;
    material.m_flags = 1;
    material.m_surfaceId = TrackCollision::k_MATERIAL_RUMBLE;
    material.m_friction = 0.85f;
    material.m_restitution = 0.25f;
    InstallCollision(builder, 2, material, k_OBJECT_TYPE);
}

// Writes one continuous triangle strip for the whole band, ten indices per pair of cross sections.
void TrackRumbleStripNode::BuildIndices(unsigned int pointCount, KeCoreArray<unsigned short>& out)
{
    out.RemoveAll();
    const unsigned int sections = pointCount / 4;
    for (unsigned int r = 0; r + 1 < sections; ++r)
    {
        const unsigned short b = (unsigned short)(4 * r);
        // The first eight indices zigzag across the band and give six triangles. The last two
        // repeat b + 7 and jump back to b + 4, where the next pair begins: 3, 7, 7, 4, 4, 8, 5 has
        // four triangles with a repeated corner, which draw nothing, before 4, 8, 5. Ten is even,
        // so the winding of every pair stays the same.
        const unsigned short band[10] = {b, (unsigned short)(b + 4), (unsigned short)(b + 1), (unsigned short)(b + 5),
                                         (unsigned short)(b + 2), (unsigned short)(b + 6), (unsigned short)(b + 3),
                                         (unsigned short)(b + 7), (unsigned short)(b + 7), (unsigned short)(b + 4)};
        for (unsigned short index : band)
            out.Add(index);
    }
}

void TrackRumbleStripNode::RenderThreadCreate(KeRenderContext& context)
{
    m_declaration = TrackRumbleStripPrimitive::Vert::RenderThreadCreateVertexDeclaration(context);
    KeRenderMaterial* found = FindTrackResource<KeRenderMaterial>(k_MATERIAL_NAME);
    // Without the material the strips are felt but not drawn.
    m_material = found ? found->Instance() : KeCoreRefPtr<KeRenderMaterial>();
    if (m_material)
    {
        for (unsigned int pass = 0; pass < m_material->GetPassCount(); ++pass)
        {
            // The state is copied, changed and set back on the node's own instance, so the
            // material found by name is not edited directly.
            KeRenderBlendState state = m_material->GetPass(pass)->m_state;
            state.SetCullMode(2);
            m_material->SetPassState(pass, state);
        }
    }
    m_primitives.GrowTo((unsigned int)m_strips.size());
    for (const CreationStrip& strip : m_strips)
    {
        const unsigned int count = strip.m_points.GetCount();
        // At most 65536 points: indices are 16 bits.
        if (!m_material || count < 8 || count > 65536u)
            continue;
        float across[4] = {0.01f, 0.01f, 0.01f, 0.01f};
        float cumulative = 0.0f;
        for (unsigned int p = 0; p < 4; ++p)
        {
            if (p > 0)
            {
                const KeVector4 d = strip.m_points[p] - strip.m_points[p - 1];
                cumulative += std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            }
            const float u = strip.m_fProfileLength > 0.0f ? cumulative / strip.m_fProfileLength : 0.0f;
            // Clamping keeps the outer edges just inside the texture. Profile pieces of 0.2, 0.6
            // and 0.2 m give 0, 0.2, 0.8 and 1, stored as 0.01, 0.2, 0.8 and 0.99. A profile
            // without length gives 0.01 throughout instead of a division by zero.
            across[p] = u < 0.01f ? 0.01f : (u > 0.99f ? 0.99f : u);
        }
        KeCoreArray<TrackRumbleStripPrimitive::Vert> vertices;
        vertices.GrowTo(count);
        float v = 0.01f;
        for (unsigned int i = 0; i < count; ++i)
        {
            const KeVector4& p = strip.m_points[i];
            // v advances once per cross section, by the distance between their first points, so
            // all four points of a section share it. With a scale of 0.4 and sections 2.5 m apart
            // it goes 0.01, 1.01, 2.01.
            if (i >= 4 && i % 4 == 0)
            {
                const KeVector4 d = p - strip.m_points[i - 4];
                v += m_fTexScale * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            }
            TrackRumbleStripPrimitive::Vert vert;
            vert.m_afPosition[0] = p.x;
            vert.m_afPosition[1] = p.y;
            vert.m_afPosition[2] = p.z;
            vert.m_afPosition[3] = 1.0f;
            // The normal: the sum of the faces around the point, each turned up.
            const int neighbours[4] = {int(i) + 1, int(i) + 4, int(i) - 1, int(i) - 4};
            KeVector4 sum(0.0f, 0.0f, 0.0f, 0.0f);
            unsigned int counted = 0;
            for (unsigned int k = 0; k < 4; ++k)
            {
                const int a = neighbours[k], b = neighbours[(k + 1) % 4];
                if (a < 0 || b < 0 || a >= int(count) || b >= int(count))
                    continue;
                KeVector4 face = (strip.m_points[a] - p).Cross3(strip.m_points[b] - p);
                const float length = std::sqrt(face.Dot3(face));
                // Each face is brought to unit length so that large faces do not outweigh small
                // ones; one without area adds nothing instead of dividing by zero.
                face = length > 0.0f ? face * (1.0f / length) : KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
                // Mirrored strips wind the other way, so without this their normals would point
                // into the ground.
                if (face.y < 0.0f)
                    face = -face;
                sum = sum + face;
                ++counted;
            }
            const float sumLength = std::sqrt(sum.Dot3(sum));
            const KeVector4 normal = counted == 0 ? KeVector4(0.0f, 1.0f, 0.0f, 0.0f)
                                     : sumLength > 0.0f ? sum * (1.0f / sumLength)
                                                        : KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
            vert.m_afNormal[0] = normal.x;
            vert.m_afNormal[1] = normal.y;
            vert.m_afNormal[2] = normal.z;
            vert.m_afNormal[3] = 0.0f;
            vert.m_afUV[0] = across[i % 4];
            vert.m_afUV[1] = v;
            vert.m_colour = 0xFFFFFFFFu;
            vertices.Add(vert);
        }
        KeCoreArray<unsigned short> indices;
        BuildIndices(count, indices);
        TrackRumbleStripPrimitive* primitive = KeCoreAllocator::New<TrackRumbleStripPrimitive>();
        if (!primitive)
            continue;
        // Type 3 is a triangle strip, matching the order BuildIndices writes. The points are in
        // world space already, hence the default matrix.
        primitive->RenderThreadCreate(context, m_material.Get(), m_declaration.Get(), vertices, indices, 3,
                                      KeMatrix4());
        m_primitives.Add(primitive);
    }
    // BuildCollision has its own copy of the points and the vertices are built, so the list is
    // emptied and its memory offered back.
    m_strips.clear();
    m_strips.shrink_to_fit();
}

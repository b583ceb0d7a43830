// Placing one object or decal: the ground under a point, the object's frame,
// the tests that reject it, and its hand-over to the section that holds it.
#include "game/track/TrackSideObjectsNode.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/scene/KeSceneNodeEntity.h"

#include <cmath>

namespace
{
constexpr float k_PI = 3.14159265f;
constexpr float k_RAD_TO_DEG = 57.29578f;
// Overlap boxes are kept in a grid of this cell size (metres) over the track's
// bounds, so a test looks at the neighbours only.
constexpr float k_OVERLAP_CELL = 16.0f;
// Limits each axis to 512 cells, which at 16 m covers 8192 m. On a longer axis, points past that
// share the last cell, so boxes there are still found, with more candidates per test.
constexpr unsigned int k_OVERLAP_MAX_CELLS = 512;

// Surface flags of the track collision read by the ground tests.
constexpr unsigned int k_SURFACE_GROUND = 0x1000u;
constexpr unsigned int k_SURFACE_TERRAIN = 0x2000u;
constexpr unsigned int k_SURFACE_ROCK = 0x20000u;
constexpr unsigned int k_SURFACE_ROAD = 0x40000u;

// A zero-length vector comes back unchanged instead of being divided by zero, so callers can
// receive a zero axis. In the other case w is set to 0, as a direction needs.
KeVector4 Normalised(const KeVector4& v)
{
    const float len = v.Length3();
    return len > 0.0f ? KeVector4(v.x / len, v.y / len, v.z / len, 0.0f) : v;
}

// The height where the vertical line through (x, z) meets the plane through
// p with normal n; k_BIG when the plane is vertical.
float PlaneHeightAt(const KeVector4& p, const KeVector4& n, float x, float z)
{
    // BoxOrient keeps the lower of several heights, so a very large result makes it pass over a
    // plane that has no usable height, including one whose normal collapsed to zero.
    if (std::fabs(n.y) < 1e-6f)
        return TrackSideObjectsNode::k_BIG;
    // Solves n · (q - p) = 0 for q.y. With p = (0, 10, 0), n = (-0.6, 0.8, 0) and x = 4 the result
    // is 10 - (-2.4 / 0.8) = 13.
    return p.y - (n.x * (x - p.x) + n.z * (z - p.z)) / n.y;
}
}  // namespace

// Drops the point onto the collision below or above it. On success ioPosition and outNormal take
// the chosen hit and 1 is returned; on 0 both are left as they came in. The w of ioPosition
// survives either way.
unsigned int TrackSideObjectsNode::RayIntersect(KeVector4& ioPosition, KeVector4& outNormal, unsigned int terrainOnly,
                                                unsigned int skipRoad)
{
    if (!m_hasGround)
        return 0;
    // Starting 1000 above the point lets ground that lies higher than the track line be hit as
    // well as ground below it.
    const KeVector4 start(ioPosition.x, ioPosition.y + 1000.0f, ioPosition.z, 0.0f);
    if (!m_ray.RayCast(start, KeVector4(0.0f, -2000.0f, 0.0f, 0.0f), 0xFFFFFFFFu, nullptr, 0))
        return 0;
    unsigned int found = 0;
    for (unsigned int i = 0; i < m_ray.GetHitCount() && i < 20; ++i)
    {
        const KeCollisionRayCastResult& hit = m_ray.GetResult(i);
        const unsigned int flags = hit.m_material.m_flags;
        if (skipRoad && (flags & k_SURFACE_ROAD))
            continue;
        // Rock counts as terrain here. With terrainOnly and skipRoad both 0, a hit is accepted
        // whatever its flags.
        if (terrainOnly && !(flags & (k_SURFACE_TERRAIN | k_SURFACE_ROCK)))
            continue;
        // The last accepted hit wins: under a bridge, the ground below it.
        ioPosition = KeVector4(hit.m_position.x, hit.m_position.y, hit.m_position.z, ioPosition.w);
        outNormal = hit.m_normal;
        found = 1;
    }
    return found;
}

// Samples the ground under the four corners of the footprint, then lowers ioPosition.y to the
// lowest height the corner planes give at the centre; it is not raised. The frame must already
// carry the object's scale, as width and depth are unscaled and grow through TransformPoint.
// outNormal becomes the normal of the second plane.
void TrackSideObjectsNode::BoxOrient(const KeMatrix4& frame, KeVector4& ioPosition, KeVector4& outNormal, float width,
                                     float depth)
{
    const float hw = width * 0.5f;
    const float hd = depth * 0.5f;
    const float corners[4][2] = {{hw, hd}, {hw, -hd}, {-hw, -hd}, {-hw, hd}};
    KeVector4 p[4];
    for (unsigned int c = 0; c < 4; ++c)
    {
        const KeVector4 local(corners[c][0], 0.0f, corners[c][1], 1.0f);
        const KeVector4 world = frame.TransformPoint(local);
        // A corner whose ray finds no suitable ground falls back to the centre point, so the
        // planes can still be built from four values.
        p[c] = ioPosition;
        if (!m_hasGround)
            continue;
        const KeVector4 start(world.x, world.y + 1000.0f, world.z, 0.0f);
        if (!m_ray.RayCast(start, KeVector4(0.0f, -2000.0f, 0.0f, 0.0f), 0xFFFFFFFFu, nullptr, 0))
            continue;
        for (unsigned int i = 0; i < m_ray.GetHitCount() && i < 20; ++i)
        {
            const KeCollisionRayCastResult& hit = m_ray.GetResult(i);
            // Unlike RayIntersect, this stops at the first hit that has one of the three ground
            // flags, and a hit with none of them is passed over.
            if (hit.m_material.m_flags & (k_SURFACE_GROUND | k_SURFACE_TERRAIN | k_SURFACE_ROCK))
            {
                p[c] = hit.m_position;
                break;
            }
        }
    }
    // Two planes over the footprint's corners: the object rests on the lower.
    KeVector4 a = Normalised((p[2] - p[0]).Cross3(p[1] - p[0])) * -1.0f;
    // The four corners need not lie in one plane, so the footprint is covered by triangles 0-1-2
    // and 3-1-2, which share the edge 1-2. The factor -1 turns both normals upwards for this
    // corner order, and p[1] can serve as the base point of either plane.
    KeVector4 b = Normalised((p[2] - p[3]).Cross3(p[1] - p[3])) * -1.0f;
    const float ya = PlaneHeightAt(p[1], a, ioPosition.x, ioPosition.z);
    const float yb = PlaneHeightAt(p[1], b, ioPosition.x, ioPosition.z);
    float y = ioPosition.y;
    y = ya < y ? ya : y;
    y = yb < y ? yb : y;
    ioPosition.y = y;
    outNormal = b;
}

// Returns 1 as soon as one stored box meets the given one. Candidates come from the grid cells
// under the box, then pass a cheap axis-aligned test before the oriented one. A box listed in
// several cells may be tested more than once, which costs time but does not change the result.
unsigned int TrackSideObjectsNode::Overlaps(const OverlapBox& box) const
{
    if (m_overlapGrid.GetCount() == 0)
        return 0;
    const float ex = m_boundsMax.x - m_boundsMin.x;
    // The column count must be worked out exactly as in AddOverlapBox, since cells are addressed
    // as x + z * nx. The track bounds therefore must not change once the grid exists. An extent of
    // 100 m gives ceil(6.25) = 7 columns.
    const unsigned int nx = ex > 0.0f ? unsigned(std::fmin(std::ceil(ex / k_OVERLAP_CELL), float(k_OVERLAP_MAX_CELLS)))
                                      : 1u;
    // The row count is recovered from the grid's size, which AddOverlapBox set to columns times
    // rows.
    const unsigned int nz = m_overlapGrid.GetCount() / (nx ? nx : 1u);
    // Turns a coordinate into a cell index clamped to the grid: 40 m past the lower bound is 2.5
    // cells and gives 2, while anything below the bound gives 0. Boxes outside the bounds thus
    // land in the edge cells.
    auto cell = [](float v, float lo, unsigned int n) {
        const float f = std::floor((v - lo) / k_OVERLAP_CELL);
        return f <= 0.0f ? 0u : f >= float(n - 1) ? n - 1 : unsigned(f);
    };
    const unsigned int x0 = cell(box.m_min.x, m_boundsMin.x, nx), x1 = cell(box.m_max.x, m_boundsMin.x, nx);
    const unsigned int z0 = cell(box.m_min.z, m_boundsMin.z, nz), z1 = cell(box.m_max.z, m_boundsMin.z, nz);
    for (unsigned int z = z0; z <= z1; ++z)
        for (unsigned int x = x0; x <= x1; ++x)
        {
            const KeCoreArray<unsigned int>& list = m_overlapGrid[x + z * nx];
            for (unsigned int k = 0; k < list.GetCount(); ++k)
            {
                const OverlapBox& o = m_overlapBoxes[list[k]];
                if (box.m_min.x > o.m_max.x || box.m_max.x < o.m_min.x || box.m_min.y > o.m_max.y ||
                    box.m_max.y < o.m_min.y || box.m_min.z > o.m_max.z || box.m_max.z < o.m_min.z)
                    continue;
                // Separating axes of two oriented boxes: touching counts as overlapping.
                const KeVector4 t = o.m_matrix.r[3] - box.m_matrix.r[3];
                const float ha[3] = {box.m_half.x, box.m_half.y, box.m_half.z};
                const float hb[3] = {o.m_half.x, o.m_half.y, o.m_half.z};
                // Three face axes of each box plus up to nine cross products of their edges. Two
                // oriented boxes are apart exactly when their projections are disjoint on at least
                // one of these.
                KeVector4 axes[15];
                unsigned int count = 0;
                for (unsigned int i = 0; i < 3; ++i)
                    axes[count++] = box.m_matrix.r[i];
                for (unsigned int i = 0; i < 3; ++i)
                    axes[count++] = o.m_matrix.r[i];
                for (unsigned int i = 0; i < 3; ++i)
                    for (unsigned int j = 0; j < 3; ++j)
                    {
                        const KeVector4 c = box.m_matrix.r[i].Cross3(o.m_matrix.r[j]);
                        // Parallel edges give a cross product near zero, which is no usable
                        // direction. The face axes already cover that case.
                        if (c.LengthSquared3() > 1e-10f)
                            axes[count++] = c;
                    }
                unsigned int separated = 0;
                for (unsigned int i = 0; i < count && !separated; ++i)
                {
                    const KeVector4& l = axes[i];
                    float ra = 0.0f, rb = 0.0f;
                    for (unsigned int k2 = 0; k2 < 3; ++k2)
                    {
                        // Adds up how far each box reaches from its centre along l. The matrix
                        // rows must be unit length, because the size is held in m_half alone.
                        ra += ha[k2] * std::fabs(box.m_matrix.r[k2].Dot3(l));
                        rb += hb[k2] * std::fabs(o.m_matrix.r[k2].Dot3(l));
                    }
                    // A small tolerance keeps boxes that meet face to face touching.
                    if (std::fabs(t.Dot3(l)) > (ra + rb) * (1.0f + 1e-5f) + 1e-5f)
                        separated = 1;
                }
                if (!separated)
                    return 1;
            }
        }
    return 0;
}

// Stores the box and lists its index in each cell its axis-aligned bounds touch, so Overlaps can
// find it from any of them. The grid is sized on the first call, which is why Overlaps treats an
// empty grid as no overlap.
void TrackSideObjectsNode::AddOverlapBox(const OverlapBox& box)
{
    const float ex = m_boundsMax.x - m_boundsMin.x;
    const float ez = m_boundsMax.z - m_boundsMin.z;
    const unsigned int nx = ex > 0.0f ? unsigned(std::fmin(std::ceil(ex / k_OVERLAP_CELL), float(k_OVERLAP_MAX_CELLS)))
                                      : 1u;
    const unsigned int nz = ez > 0.0f ? unsigned(std::fmin(std::ceil(ez / k_OVERLAP_CELL), float(k_OVERLAP_MAX_CELLS)))
                                      : 1u;
    if (m_overlapGrid.GetCount() == 0)
    {
        m_overlapGrid.SetCount((nx ? nx : 1u) * (nz ? nz : 1u));
    }
    const unsigned int index = m_overlapBoxes.Add(box);
    // The box was not stored, so no cell may refer to it.
    if (index == 0xFFFFFFFFu)
        return;
    auto cell = [](float v, float lo, unsigned int n) {
        const float f = std::floor((v - lo) / k_OVERLAP_CELL);
        return f <= 0.0f ? 0u : f >= float(n - 1) ? n - 1 : unsigned(f);
    };
    const unsigned int x0 = cell(box.m_min.x, m_boundsMin.x, nx), x1 = cell(box.m_max.x, m_boundsMin.x, nx);
    const unsigned int z0 = cell(box.m_min.z, m_boundsMin.z, nz), z1 = cell(box.m_max.z, m_boundsMin.z, nz);
    for (unsigned int z = z0; z <= z1; ++z)
        for (unsigned int x = x0; x <= x1; ++x)
            m_overlapGrid[x + z * nx].Add(index);
}

// Tries to place one object of a rule at a lateral offset from the given frame. It returns 0 when
// a test rejects the spot and 1 when the object was placed, or when leaveOut is set and the spot
// passed. The sequence is ground, frame, rejection tests, section, then hand-over; nothing is
// added to a section, the billboards or the overlap grid before the tests are through.
unsigned int TrackSideObjectsNode::PlaceObject(const TSOObject* rule, const KeMatrix4& frame, float lateral,
                                               unsigned int textureChoice, unsigned int terrainOnly, float rotation,
                                               const KeVector4& scale, float heightOffset, int entityIndex,
                                               unsigned int testOverlap, unsigned int leaveOut)
{
    if (!rule)
        return 0;
    const unsigned int billboard = rule->m_billTextures.GetCount() ? 1u : 0u;

    KeVector4 position = frame.r[3] + frame.r[0] * lateral;
    position.w = 1.0f;
    KeVector4 normal(0.0f, 1.0f, 0.0f, 0.0f);
    const unsigned int skipRoad = (m_setup.m_fCornerRunoff > 0.0f && rule->m_startFromTerrainBorder) ? 1u : 0u;
    if (!RayIntersect(position, normal, terrainOnly, skipRoad))
        return 0;

    // The object's frame: turned about the line's up axis, scaled, at the ground.
    KeMatrix4 frameRotation = frame;
    // The translation is cleared so that the product below combines rotations alone; the ground
    // position is written into the last row afterwards.
    frameRotation.r[3] = KeVector4(0.0f, 0.0f, 0.0f, 1.0f);
    KeMatrix4 m = KeMatrix4::RotationY(rotation) * frameRotation;
    // Scaling comes before BoxOrient so that the corner rays fall under the scaled footprint.
    m.r[0] = m.r[0] * scale.x;
    m.r[1] = m.r[1] * scale.y;
    m.r[2] = m.r[2] * scale.z;
    m.r[3] = position;
    if (!billboard)
        BoxOrient(m, position, normal, rule->m_fWidth, rule->m_fDepth);

    KeVector4 up = m.r[1];
    unsigned int upChanged = 0;
    if (rule->m_orientZ)
    {
        up = normal;
        if (!rule->m_orientX)
        {
            // Without m_orientX the part of the normal along the object's x axis is removed, so
            // the object tilts about that axis only. For x = (1, 0, 0) and a normal of (0.6, 0.8,
            // 0), up becomes (0, 1, 0) and the sideways slope is ignored.
            const KeVector4 x = Normalised(m.r[0]);
            up = Normalised(up - x * up.Dot3(x));
        }
        upChanged = 1;
    }
    else if (rule->m_orientY)
    {
        up = KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
        upChanged = 1;
    }
    if (upChanged)
    {
        // Rebuilds a right-angled frame around the new up axis, keeping the heading of the old z
        // axis as far as possible. The lengths no longer match the scale after this, hence the
        // normalising and rescaling below.
        const KeVector4 x = up.Cross3(m.r[2]);
        const KeVector4 z = x.Cross3(up);
        m.r[0] = x;
        m.r[1] = up;
        m.r[2] = z;
    }
    m.r[0] = Normalised(m.r[0]) * scale.x;
    m.r[1] = Normalised(m.r[1]) * scale.y;
    m.r[2] = Normalised(m.r[2]) * scale.z;
    m.r[0].w = m.r[1].w = m.r[2].w = 0.0f;
    // The y row already carries scale.y, so an offset of 2 at scale 1.5 moves the object 3 along
    // its own up axis. The water and height tests below see the moved position.
    if (heightOffset != 0.0f)
        position = position + m.r[1] * heightOffset;
    position.w = 1.0f;
    m.r[3] = position;

    if (position.y <= m_setup.m_fWaterHeight)
        return 0;
    float cosine = normal.Dot3(KeVector4(0.0f, 1.0f, 0.0f, 0.0f));
    // Rounding can push the dot product just past 1, where acos gives NaN. A NaN compares false,
    // so the slope limit would then be skipped.
    cosine = cosine < -1.0f ? -1.0f : cosine > 1.0f ? 1.0f : cosine;
    // The limit itself is rejected too, so a maximum of 0 refuses even level ground.
    if (std::acos(cosine) * k_RAD_TO_DEG >= rule->m_fMaxOrientAngleDeg)
        return 0;

    // Height band over the stage's height range, with its fades.
    const float lowest = m_setup.m_fLowestHeight;
    const float highest = m_setup.m_fHighestHeight;
    // t is the height as a fraction of the stage's range, 0 at or below the lowest point and 1
    // above the highest.
    float t = 0.0f;
    if (position.y > highest)
        t = 1.0f;
    else if (lowest < position.y && lowest < highest)
        t = (position.y - lowest) / (highest - lowest);
    const float inStart = rule->m_fHeightFadeInStart, inEnd = rule->m_fHeightFadeInEnd;
    const float outStart = rule->m_fHeightFadeOutStart, outEnd = rule->m_fHeightFadeOutEnd;
    if (t <= outStart && t < inEnd)
    {
        // p is the chance to keep the object. With a fade-in from 0.2 to 0.4, t = 0.25 gives p =
        // 0.25, and a draw of 0.25 or more rejects it. If both fade-in values are 0, no t lies
        // below inEnd and nothing is rejected here.
        const float p = (inStart < t && inStart < inEnd) ? (t - inStart) / (inEnd - inStart) : 0.0f;
        if (p <= DrawUniform(DRAW_HEIGHT_BAND))
            return 0;
    }
    else if (t > outStart)
    {
        // The mirror of the fade-in: with a fade-out from 0.6 to 1.0, t = 0.7 gives q = 0.25 and a
        // keep chance of 0.75.
        const float q = t > outEnd ? 1.0f : outEnd <= outStart ? 0.0f : (t - outStart) / (outEnd - outStart);
        const float p = 1.0f - q;
        if (p < 1.0f && p <= DrawUniform(DRAW_HEIGHT_BAND))
            return 0;
    }

    const KeVector4 shadowScale(scale.x * rule->m_fShadowExtScaleX, scale.y, scale.z * rule->m_fShadowExtScaleZ, 0.0f);

    KeSceneNodeDefEntity* entity = nullptr;
    KeVector4 boxMin(-rule->m_fWidth * 0.5f, -rule->m_fHeight * 0.5f, -rule->m_fDepth * 0.5f, 0.0f);
    KeVector4 boxMax(rule->m_fWidth * 0.5f, rule->m_fHeight * 0.5f, rule->m_fDepth * 0.5f, 0.0f);
    const unsigned int entityCount = rule->m_entities.GetCount();
    if (entityCount)
    {
        // An index outside the list, such as the -1 PlaceDecal passes, means a random entity.
        const unsigned int index = (entityIndex >= 0 && unsigned(entityIndex) < entityCount)
                                       ? unsigned(entityIndex)
                                       : Draw(DRAW_ENTITY) % entityCount;
        entity = rule->m_entities[index];
        m_resources.GetEntityBox(*entity, boxMin, boxMax);
    }

    // Overlap box: the object's box scaled by the phantom scale, at its centre.
    OverlapBox box;
    const KeVector4 half = (boxMax - boxMin) * 0.5f;
    // A unit row times its scaled row is the row's length, so this multiplies by the size of the
    // scale without its sign. A half width of 2 with phantom scale 0.5 and object scale 3 gives 3.
    box.m_half = KeVector4(half.x * rule->m_fPhantomScale[0] * Normalised(m.r[0]).Dot3(m.r[0]),
                           half.y * rule->m_fPhantomScale[1] * Normalised(m.r[1]).Dot3(m.r[1]),
                           half.z * rule->m_fPhantomScale[2] * Normalised(m.r[2]).Dot3(m.r[2]), 0.0f);
    box.m_matrix.r[0] = Normalised(m.r[0]);
    box.m_matrix.r[1] = Normalised(m.r[1]);
    box.m_matrix.r[2] = Normalised(m.r[2]);
    const KeVector4 centre = (boxMin + boxMax) * 0.5f;
    // The centre goes through the full matrix because an entity's box need not be centred on its
    // origin.
    box.m_matrix.r[3] = m.TransformPoint(KeVector4(centre.x, centre.y, centre.z, 1.0f));
    KeVector4 extent(0.0f, 0.0f, 0.0f, 0.0f);
    const float hh[3] = {box.m_half.x, box.m_half.y, box.m_half.z};
    for (unsigned int axis = 0; axis < 3; ++axis)
    {
        const KeVector4& r = box.m_matrix.r[axis];
        // Axis-aligned bounds of the turned box. Half sizes of 1 on x and z, turned 45 degrees
        // about y, reach about 0.707 + 0.707 = 1.414 along x.
        extent = extent + KeVector4(std::fabs(r.x), std::fabs(r.y), std::fabs(r.z), 0.0f) * hh[axis];
    }
    box.m_min = box.m_matrix.r[3] - extent;
    box.m_max = box.m_matrix.r[3] + extent;

    if (testOverlap && Overlaps(box))
        return 0;
    TrackSideObjectsSection* section = GetSection(position);
    if (!section)
        return 0;
    // The spot is reported as usable, but nothing is placed and its space stays free for later
    // objects.
    if (leaveOut)
        return 1;

    // Texture swaps: the given choice for the first set, else a random candidate.
    KeCoreArray<TSOTextureReplace> replacements;
    for (unsigned int s = 0; s < rule->m_replaceSets.GetCount(); ++s)
    {
        const TSOObject::TextureReplaceSet& set = rule->m_replaceSets[s];
        TSOTextureReplace replace;
        replace.m_replaceHash = set.m_replaceHash;
        // Both 0 and 0xFFFFFFFF mean that the caller made no choice. A given choice applies to the
        // first set alone; later sets draw their own.
        if (s == 0 && textureChoice != 0 && textureChoice != 0xFFFFFFFFu)
            replace.m_withHash = textureChoice;
        else if (set.m_candidates.GetCount())
            replace.m_withHash = set.m_candidates[DrawVariation() % set.m_candidates.GetCount()];
        replacements.Add(replace);
    }

    if (entity)
    {
        const unsigned int index = section->AddObject(entity, m, shadowScale, rule->m_pShadow, &replacements,
                                                      rule->m_centreShadow, nullptr, rule->m_fShadowMaxAngleUpDeg,
                                                      rule->m_cubemapRender);
        KeSceneNodeEntity* placed = index != 0xFFFFFFFFu ? section->GetEntry(index).m_entity.Get() : nullptr;
        if (placed)
        {
            // The rule's own culling, on the entity its placements share.
            placed->m_fMaximumDistance = rule->m_fCullMaxDist;
            placed->m_fSizeTestDistance = rule->m_fCullMinDist;
            placed->m_fMinimumScreenSize = rule->m_fCullVisibleRatio;
            placed->m_fCubeMapDistanceScale = TrackSideObjectsSection::k_CUBE_MAP_DISTANCE_SCALE;
            placed->ChangeRenderFlag(KeSceneNodeRenderable::k_flagCubeMapRender, rule->m_cubemapRender ? 1u : 0u);
            placed->ChangeRenderFlag(KeSceneNodeRenderable::k_flagShadowReceive, 0);
            placed->ChangeRenderFlag(KeSceneNodeRenderable::k_flagShadowCast, 1);
        }
        if (index != 0xFFFFFFFFu && m_collect)
        {
            m_collected.Add(index);
            m_pCollectedSection = section;
        }
    }

    if (billboard)
    {
        Billboard bill;
        if (rule->m_fBillColourVary > 0.0f)
        {
            float v = rule->m_fBillColourVary * DrawUniform(DRAW_BILL_COLOUR);
            // Without the limit, a variation above 1 would make the value below negative, and
            // converting that to unsigned is undefined. A variation of 0.4 and a draw of 0.5 give
            // v = 0.2 and a grey of 204.
            v = v < 1.0f ? v : 1.0f;
            const unsigned int g = unsigned(255.0f - 255.0f * v);
            bill.m_colour = g | (g << 8) | (g << 16) | 0xFF000000u;
        }
        const unsigned int textures = rule->m_billTextures.GetCount();
        bill.m_pTexture = textures < 2 ? rule->m_billTextures[0]
                                       : rule->m_billTextures[Draw(DRAW_BILL_TEXTURE) % textures];
        bill.m_fHalfWidth = scale.x * rule->m_fWidth * 0.5f;
        bill.m_fHalfHeight = scale.y * rule->m_fHeight * 0.5f;
        // The billboard's position is its middle, so it is raised by half its height to stand on
        // the ground. The offset below then sinks it by a share of its full height: 0.1 lowers a
        // 10 m billboard by 1 m.
        bill.m_position = position + KeVector4(0.0f, bill.m_fHalfHeight, 0.0f, 0.0f);
        if (rule->m_fBillOffsetMul > 0.0f)
            bill.m_position.y -= 2.0f * bill.m_fHalfHeight * rule->m_fBillOffsetMul;
        // Where the maximum does not exceed the minimum, nothing is drawn and the field keeps the
        // value Billboard starts with. The sway speed follows the same rule.
        if (rule->m_fBillMaxSway > rule->m_fBillMinSway)
            bill.m_fSway = rule->m_fBillMinSway +
                           (rule->m_fBillMaxSway - rule->m_fBillMinSway) * DrawUniform(DRAW_BILL_SWAY);
        if (rule->m_fBillMaxSwaySpeed > rule->m_fBillMinSwaySpeed)
            bill.m_fSwaySpeed = rule->m_fBillMinSwaySpeed + (rule->m_fBillMaxSwaySpeed - rule->m_fBillMinSwaySpeed) *
                                                                DrawUniform(DRAW_BILL_SWAY_SPEED);
        bill.m_fCullMaxDist = rule->m_fCullMaxDist;
        float fade = rule->m_fCullMaxDist / 8.0f;
        // An eighth of the culling distance, held between 40 and 100: 400 gives 50, 160 gives 40
        // and 1000 gives 100.
        bill.m_fFadeDist = fade < 40.0f ? 40.0f : fade > 100.0f ? 100.0f : fade;
        m_billboards.Add(bill);
        if (rule->m_pShadow)
            section->AddDecalInternal(rule->m_pShadow, m,
                                      KeVector4(bill.m_fHalfWidth * rule->m_fShadowExtScaleX, 1.0f,
                                                bill.m_fHalfWidth * rule->m_fShadowExtScaleZ, 0.0f),
                                      KeCoreColourF32T<0, 1, 2, 3>(1.0f, 1.0f, 1.0f, 1.0f));
    }

    // The space is reserved even when testOverlap was 0, so later tested objects keep clear of
    // this one.
    AddOverlapBox(box);
    return 1;
}

// Marks the segments first to first + span, both ends included: 5 with a span of 2 marks 5, 6 and
// 7. Segments past the end of the flag array are ignored. PlaceDecal refuses marked segments when
// it is not populating.
void TrackSideObjectsNode::StoreDecal(unsigned int first, unsigned int span)
{
    // first + span must fit in 32 bits; the loop counts in 64 so that a span
    // ending at 0xFFFFFFFF ends there.
    if (span > 0xFFFFFFFFu - first)
        return;
    const unsigned long long last = (unsigned long long)first + span;
    const unsigned long long count = m_decalFlags.GetCount();
    for (unsigned long long s = first; s <= last && s < count; ++s)
        m_decalFlags[unsigned(s)] = 1;
}

// Lays a decal along the line and, on request, the rule's objects beside it. While m_populating is
// set, a decal marks the segments it covers and is not tested. At other times one marked segment
// under it ends the call, objects included.
void TrackSideObjectsNode::PlaceDecal(const KeAITrackSplineResource* line, const TSOObject& rule, float width,
                                      float objectLateral, float distance, unsigned int bothSides, float decalLateral,
                                      float widthScale, unsigned int placeObjects)
{
    if (!line || line->m_uNumEntries == 0)
        return;
    float aspect = 1.0f;
    if (rule.m_pDecal)
    {
        unsigned int w = 0, h = 0;
        m_resources.GetTextureSize(*rule.m_pDecal, w, h);
        // Keeps the texture's proportions: a width of 4 with a 256 by 512 texture gives aspect 2
        // and a half length of 4, so the decal is 8 long. A width of 0 falls back to a square.
        aspect = w ? float(h) / float(w) : 1.0f;
    }
    const float halfLength = width * 0.5f * aspect;
    // The multiplier shifts the decal along the line in half lengths. At distance 100 with a half
    // length of 4, a multiplier of 1 centres it at 104, so it runs from 100 to 108.
    const float c = distance + halfLength * rule.m_fDecalOffsetMul;
    KeMatrix4 frame;
    line->GetTransformAtDistance(frame, c, 0);
    frame.r[3] = frame.r[3] + frame.r[0] * decalLateral;
    frame.r[3].w = 1.0f;
    TrackSideObjectsSection* section = GetSection(frame.r[3]);
    if (!section)
        return;
    const unsigned int a = line->GetSegmentAtDistance(c - halfLength);
    const unsigned int b = line->GetSegmentAtDistance(c + halfLength);
    const unsigned int count = m_decalFlags.GetCount();
    if (m_populating)
    {
        if (rule.m_pDecal)
            for (unsigned int s = a; s <= b && s < count; ++s)
                m_decalFlags[s] = 1;
    }
    else
    {
        for (unsigned int s = a; s <= b && s < count; ++s)
            if (m_decalFlags[s])
                return;
    }
    if (rule.m_pDecal)
    {
        KeMatrix4 decalFrame = frame;
        // A negative widthScale mirrors the decal across its width, while its absolute value sets
        // the size; -0.5 gives a mirrored decal half as wide.
        decalFrame.r[0] = decalFrame.r[0] * (widthScale < 0.0f ? -1.0f : 1.0f);
        const float ws = std::fabs(widthScale);
        section->AddDecalInternal(rule.m_pDecal, decalFrame, KeVector4(width * 0.5f * ws, 1.0f, halfLength, 0.0f),
                                  KeCoreColourF32T<0, 1, 2, 3>(rule.m_fDecalColour[0], rule.m_fDecalColour[1],
                                                               rule.m_fDecalColour[2], rule.m_fDecalColour[3]));
    }
    if (!placeObjects)
        return;
    // Drawn once here and passed to each PlaceObject call, so the objects on both sides show the
    // same texture.
    unsigned int choice = 0xFFFFFFFFu;
    if (rule.m_replaceSets.GetCount() && rule.m_replaceSets[0].m_candidates.GetCount())
        choice = rule.m_replaceSets[0].m_candidates[DrawVariation() % rule.m_replaceSets[0].m_candidates.GetCount()];
    KeMatrix4 objectFrame;
    // Objects stand at the requested distance, not at the decal's shifted centre.
    line->GetTransformAtDistance(objectFrame, distance, 0);
    const KeVector4 one(1.0f, 1.0f, 1.0f, 0.0f);
    const float r = rule.m_fRotationDeg * k_PI / 180.0f;
    // The second object mirrors the first, with the opposite lateral offset and a turn of 2 pi -
    // r, so 30 degrees becomes 330. Each side is tested on its own, and the first one's overlap
    // box can reject the second. A single object stands on the line itself, without the rule's
    // rotation or objectLateral.
    if (bothSides)
    {
        PlaceObject(&rule, objectFrame, objectLateral, choice, 0, r, one, 0.0f, -1, 1, 0);
        PlaceObject(&rule, objectFrame, -objectLateral, choice, 0, 2.0f * k_PI - r, one, 0.0f, -1, 1, 0);
    }
    else
        PlaceObject(&rule, objectFrame, 0.0f, choice, 0, 0.0f, one, 0.0f, -1, 1, 0);
}

/*
 * Builds a quadtree of terrain cells around a road and selects the leaves that terrain is to be
 * made for. The road's outline becomes the root's edge lists, and every division clips the
 * parent's lists to four quarters, going deeper near the road and where the edge inside a cell is
 * complicated. A second stage drops edge-free leaves whose centre lies under the road, then gives
 * coarse leaves the extra side points their finer neighbours need. Division has to come before
 * that stage, which reads the finished tree and its neighbour links. Cells come from one block
 * owned by the generator, so the root and leaf pointers die with ReleaseSupports.
 */
#include "game/trackgen/terrain/TrackMeshSupportGenerator.h"

#include "game/trackgen/centreline/TrackNearestEntryGrid.h"

#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionRay.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "game/trackgen/terrain/LineSegment2DUtil.h"
#include "game/trackgen/TrackGenTunables.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace
{
// Starting value for the nearest-road search. It is also what remains when there is no spline, so
// such a cell counts as very far from the road.
constexpr float k_bigFloat = 3.4028235e37f;
// A piece of road edge whose every position lies this close (metres, in x and
// in z) to its first only grazes the cell, through a corner or a side.
constexpr float k_grazeLength = 0.05f;

// The tolerance applies to each axis by itself, not to the length of the difference: at 0.001,
// points 0.0009 apart on all three axes still match. The w component is ignored.
bool NearlyEqual(const KeVector4& a, const KeVector4& b, float tolerance)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// The side-vertex table: per direction of the leaf, the neighbour's children
// that touch it, the key axis and the key sign.
struct SideRow
{
    // Children are numbered like the corners: 0 at min x/min z, 1 at min x/max z, 2 at max x/max
    // z, 3 at max x/min z. A neighbour on the min x side therefore touches the leaf with its max x
    // children, 2 and 3.
    unsigned int children[2];
    unsigned int axis;
    // Makes ascending keys follow the walk round the leaf's boundary: z rises along min x, x rises
    // along max z, then z falls along max x and x falls along min z.
    int sign;
};
const SideRow k_sideRows[4] = {{{2, 3}, 2, 1}, {{0, 3}, 0, 1}, {{0, 1}, 2, -1}, {{1, 2}, 0, -1}};

// Index of the Intersecting result with the smallest t above minT (strictly
// when strict), scanning the sides in order; -1 when there is none.
int BestCrossing(const KeCoreArrayFixedSize<LineSegmentIntersection, 4>& results, float minT, bool strict,
                 int skip = -1)
{
    int best = -1;
    // Lies beyond the 0 to 1 span of a segment, so the first crossing that qualifies replaces it.
    // On equal t the earlier side wins, because the comparison below is strict.
    float bestT = 2.0f;
    for (unsigned int s = 0; s < results.GetCount(); ++s)
    {
        if (int(s) == skip || results[s].m_eType != LineSegmentIntersection::Intersecting)
            continue;
        const float t = results[s].m_fT;
        const bool above = strict ? t > minT : t >= minT;
        if (above && t < bestT)
        {
            bestT = t;
            best = int(s);
        }
    }
    return best;
}
} // namespace

TrackMeshSupportGenerator::TrackMeshSupportGenerator(const TrackGenTunables& tunables, unsigned int poolSize)
    : m_tunables(tunables), m_pRoadDistanceSpline(nullptr), m_pRoadDistanceEntries(nullptr), m_uRoadDistanceCount(0),
      m_pPool(nullptr),
      m_uPoolSize(0), m_uUsed(0)
{
    // One block at full size: cells are never moved afterwards. A pool that
    // cannot be had is an empty one (the first cell asked for fails).
    const unsigned long long bytes = (unsigned long long)poolSize * sizeof(TrackMeshSupport);
    // The product is formed in 64 bits because the allocator takes a 32-bit size; a pool too large
    // for that is refused here instead of wrapping to a small block.
    if (poolSize > 0 && bytes <= 0xFFFFFFFFull)
    {
        m_pPool = (TrackMeshSupport*)KeCoreAllocator::ms_pAllocateFunc((unsigned int)bytes, alignof(TrackMeshSupport));
        m_uPoolSize = m_pPool ? poolSize : 0u;
    }
}

TrackMeshSupportGenerator::~TrackMeshSupportGenerator()
{
    ReleaseSupports();
}

// The cells were built by placement new, so their destructors are run by hand before the block is
// freed. Resetting the members makes a second call, such as the destructor's, do nothing. Every
// pointer to a cell, including the root and the caller's leaves, dangles afterwards.
void TrackMeshSupportGenerator::ReleaseSupports()
{
    for (unsigned int i = 0; i < m_uUsed; ++i)
        m_pPool[i].~TrackMeshSupport();
    if (m_pPool)
        KeCoreAllocator::ms_pFreeFunc(m_pPool);
    m_pPool = nullptr;
    m_uPoolSize = 0;
    m_uUsed = 0;
}

TrackMeshSupport* TrackMeshSupportGenerator::GetTrackMeshSupportFromPool()
{
    // Null means the pool is used up. The callers pass that on as a failed generation, since a
    // cell with fewer than four children would leave a hole in the tree.
    if (m_uUsed >= m_uPoolSize)
        return nullptr;
    return new (m_pPool + m_uUsed++) TrackMeshSupport();
}

// Runs division and selection in one go. The kept leaves are appended to what the array already
// holds; when division fails the result is null and the array is left as it was.
TrackMeshSupport* TrackMeshSupportGenerator::GenerateTrackMeshSupports(
    const KeCoreArray<TrackMeshVertex>& roadVertices, unsigned int verticesPerRow, const TrackGenAABB& worldBounds,
    const KeCollisionResourceMesh* trackCollision, float minHeight, float maxHeight,
    KeCoreRefPtr<KeAITrackSplineResource> centreSpline, KeCorePtrArray<TrackMeshSupport>& leaves, float gullyDistance,
    unsigned int closedLoop)
{
    KeCorePtrArray<TrackMeshSupport> all;
    TrackMeshSupport* root =
        DivideTrackMeshSupports(roadVertices, verticesPerRow, worldBounds, centreSpline, all, gullyDistance, closedLoop);
    if (root)
        KeepTrackMeshSupports(all, roadVertices, trackCollision, minHeight, maxHeight, leaves);
    return root;
}

// Returns null when the road has no rows or the pool runs out. In the second case the cells made
// so far stay in the pool until ReleaseSupports, and the output array may already hold some of
// them.
TrackMeshSupport* TrackMeshSupportGenerator::DivideTrackMeshSupports(
    const KeCoreArray<TrackMeshVertex>& roadVertices, unsigned int verticesPerRow, const TrackGenAABB& worldBounds,
    KeCoreRefPtr<KeAITrackSplineResource> centreSpline, KeCorePtrArray<TrackMeshSupport>& all, float gullyDistance,
    unsigned int closedLoop)
{
    // Distances remembered from an earlier tree belong to its own spline.
    m_pRoadDistanceSpline = nullptr;
    TrackMeshSupport* root = GenerateRootTrackMeshSupport(roadVertices, verticesPerRow, closedLoop);
    if (root == nullptr)
        return nullptr;
    root->m_bounds = worldBounds;
    // Called on the root itself, so the root is divided into four whatever the distance or the
    // tunables say; depth 0 belongs to its children.
    const bool divided = GenerateTrackMeshSupportRecursive(*root, centreSpline, all, 0, gullyDistance);
    // The remembered distances serve the division only; the generation goes
    // on holding this generator, so they are let go now.
    m_pRoadDistanceSpline = nullptr;
    m_roadDistances.IntDeleteAll();
    m_uRoadDistanceCount = 0;
    return divided ? root : nullptr;
}

// Takes over roadShape: it is either given to the road object or deleted here, so the caller must
// not use or free it afterwards.
void TrackMeshSupportGenerator::KeepTrackMeshSupports(const KeCorePtrArray<TrackMeshSupport>& all,
                                                      const KeCoreArray<TrackMeshVertex>& roadVertices,
                                                      const KeCollisionResourceMesh* trackCollision, float minHeight,
                                                      float maxHeight, KeCorePtrArray<TrackMeshSupport>& leaves,
                                                      KeCollisionShapeMesh* roadShape)
{
    // A private world holding only the road: empty leaves whose centre the
    // road covers are dropped. Its additions and the ray go through the
    // broad phase's process-wide lock, so this serialises with the game's world.
    KeCollisionWorld world;
    KeCollisionObject* road = nullptr;
    KeCollisionRay ray;
    if (trackCollision)
    {
        road = KeCoreAllocator::New<KeCollisionObject>();
        if (road)
        {
            road->SetFlags(KeCollisionObjectBase::FLAG_ENABLED | KeCollisionObjectBase::FLAG_STATIC);
            road->SetShape(roadShape ? roadShape : KeCollisionShapeMesh::Create(trackCollision));
            // Marks the shape as handed over, which turns the delete further down into a no-op.
            roadShape = nullptr;
            road->SetWorldTransform(KeMatrix4());
            world.Add(road);
        }
        ray.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
        world.Add(&ray);
    }
    // Not handed to a road object (no collision mesh, or no memory for the
    // object).
    delete roadShape;
    // The ray must reach the road wherever it lies. The height maps' range
    // alone misses it: the gully offsets lower the road 20 to 30 m below the
    // maps, and with flat maps the range has no length at all, so cells under
    // the road were kept and their terrain buried it. The road's own heights
    // widen the range, and a metre either side keeps the ray from starting or
    // ending exactly on the surface.
    float low = minHeight;
    float high = maxHeight;
    for (unsigned int i = 0; i < roadVertices.GetCount(); ++i)
    {
        const float y = roadVertices[i].m_vPosition.y;
        low = y < low ? y : low;
        high = y > high ? y : high;
    }
    // With both map heights at 0 and the road between -25 and -20, the range becomes -26 to 1, and
    // the ray starts at 1 and runs 27 down.
    low -= 1.0f;
    high += 1.0f;
    leaves.GrowTo(leaves.GetCount() + all.GetCount());
    for (unsigned int i = 0; i < all.GetCount(); ++i)
    {
        TrackMeshSupport* leaf = all[i];
        // Numbers the leaf by its place among all leaves, dropped ones included, so the indices of
        // the kept leaves can have gaps and are not positions in the output array.
        leaf->m_uIndex = i;
        // A leaf with road edge in it is partly terrain and is kept without a test. Without a road
        // object there is nothing to test against, so everything is kept.
        bool keep = leaf->m_edgeLists.GetCount() > 0 || road == nullptr;
        if (!keep)
        {
            // One ray is enough here: no road edge beyond a grazing piece runs through this leaf,
            // so its centre speaks for the whole cell.
            const KeVector4 centre = leaf->m_bounds.GetCenter();
            const KeVector4 start(centre.x, high, centre.z, 0.0f);
            const KeVector4 down(0.0f, low - high, 0.0f, 0.0f);
            keep = ray.RayCast(start, down, 0xFFFFFFFFu, nullptr, 0) == 0;
        }
        if (keep)
            leaves.Add(leaf);
    }
    if (trackCollision)
    {
        // Both objects are taken out while they still exist: the ray is a local declared after the
        // world and so is destroyed before it, and the road is deleted right below.
        world.Remove(&ray);
        if (road)
        {
            world.Remove(road);
            KeCoreAllocator::Delete(road);
        }
    }
    AddAdditionalBoundsVerticesToLeafSupports(leaves);
    // The tree is final: the nearest-edge searches over every terrain vertex
    // pass over far runs of the road edge by their boxes.
    for (unsigned int i = 0; i < m_uUsed; ++i)
    {
        KeCoreArray<TrackEdgeList>& lists = m_pPool[i].m_edgeLists;
        for (unsigned int l = 0; l < lists.GetCount(); ++l)
            lists[l].BuildSearchBoxes();
    }
}

// A closed road gives two rings: the first column forwards and the last column backwards. An open
// road gives one ring: up the first column, across the last row, down the last column and back
// across the first row. The bounds are left for the caller to set.
TrackMeshSupport* TrackMeshSupportGenerator::GenerateRootTrackMeshSupport(const KeCoreArray<TrackMeshVertex>& vertices,
                                                                          unsigned int verticesPerRow,
                                                                          unsigned int closedLoop)
{
    // Vertices left over after the last full row are ignored: 23 vertices at 5 per row make 4
    // rows.
    const unsigned int rows = verticesPerRow ? vertices.GetCount() / verticesPerRow : 0u;
    // A road without rows has no outline to close.
    if (rows == 0)
        return nullptr;
    TrackMeshSupport* root = GetTrackMeshSupportFromPool();
    if (root == nullptr)
        return nullptr;
    // The list is remembered by index because a later Add can move the array's elements. The
    // lambdas below capture this variable by reference, so changing it redirects them to the
    // second ring.
    unsigned int e = root->m_edgeLists.Add(TrackEdgeList());
    auto add = [&](const KeVector4& p) {
        TrackEdgeList& list = root->m_edgeLists[e];
        // On the root, a position's lookup is its own index with fraction 0. The lookups of
        // clipped pieces are interpolated from these, which is how a point deep in the tree still
        // names its place on the outline.
        list.AddPosition(p, list.m_positions.GetCount(), 0.0f, e);
    };
    auto close = [&]() {
        TrackEdgeList& list = root->m_edgeLists[e];
        // The first position is repeated at the end, so a ring of 10 distinct points holds 11, the
        // last with lookup index 10.
        if (list.m_positions.GetCount() > 0)
            add(list.m_positions[0]);
        list.m_bClosed = 1;
    };
    // An open road's outline crosses its first and last rows. It goes through
    // the rows' inner vertices rather than straight from corner to corner, so
    // the terrain meets every road vertex there instead of leaving a slit of
    // T-junctions along the road's ends.
    auto addRowInterior = [&](unsigned int row, bool forwards) {
        const unsigned int base = row * verticesPerRow;
        // The corner this row leads to, which the column loop or close() adds afterwards. Inner
        // vertices that coincide with it are left out so the outline gets no edge of almost no
        // length.
        const KeVector4& following = vertices[base + (forwards ? verticesPerRow - 1 : 0)].m_vPosition;
        // With 5 vertices per row this visits columns 1, 2, 3 forwards or 3, 2, 1 backwards. Rows
        // of one or two vertices have no interior, and writing the test as k + 1 keeps the
        // unsigned arithmetic from wrapping.
        for (unsigned int k = 1; k + 1 < verticesPerRow; ++k)
        {
            const KeVector4& p = vertices[base + (forwards ? k : verticesPerRow - 1 - k)].m_vPosition;
            const TrackEdgeList& list = root->m_edgeLists[e];
            const KeVector4& previous = list.m_positions[list.m_positions.GetCount() - 1];
            if (!NearlyEqual(p, previous, 0.001f) && !NearlyEqual(p, following, 0.001f))
                add(p);
        }
    };
    for (unsigned int r = 0; r < rows; ++r)
    {
        const KeVector4& p = vertices[r * verticesPerRow].m_vPosition;
        if (r == 0 || !NearlyEqual(p, vertices[(r - 1) * verticesPerRow].m_vPosition, 0.001f))
            add(p);
    }
    if (closedLoop)
    {
        close();
        e = root->m_edgeLists.Add(TrackEdgeList());
    }
    else
    {
        addRowInterior(rows - 1, true);
    }
    // Counts down with an unsigned index: the test comes before the decrement, so 3 rows give 2,
    // 1, 0 and the loop ends without wrapping.
    for (unsigned int r = rows; r-- > 0;)
    {
        const KeVector4& p = vertices[verticesPerRow - 1 + r * verticesPerRow].m_vPosition;
        // The last row has no row after it, so this test must come first to keep the comparison
        // from reading past the vertices.
        if (r == rows - 1 ||
            !NearlyEqual(p, vertices[verticesPerRow - 1 + (r + 1) * verticesPerRow].m_vPosition, 0.001f))
            add(p);
    }
    if (!closedLoop)
        addRowInterior(0, false);
    close();
    return root;
}

// Creates the four children of a cell and decides for each whether to go deeper or to make it a
// leaf. The leaves arrive depth first in child order. False means the pool ran out, and it unwinds
// through all levels at once.
bool TrackMeshSupportGenerator::GenerateTrackMeshSupportRecursive(TrackMeshSupport& cell,
                                                                  KeCoreRefPtr<KeAITrackSplineResource> spline,
                                                                  KeCorePtrArray<TrackMeshSupport>& leaves,
                                                                  unsigned int depth, float gullyDistance)
{
    KeCoreArrayFixedSize<TrackGenAABB, 4> quarters;
    SplitBoundsIntoQuarters(cell.m_bounds, quarters);
    for (unsigned int k = 0; k < quarters.GetCount(); ++k)
    {
        TrackMeshSupport* child = GetTrackMeshSupportFromPool();
        if (child == nullptr)
            return false;
        cell.m_children.Add(child);
        child->m_bounds = quarters[k];
        // Has to follow the Add above, because the links are found through the parent's child
        // array, and to precede the recursion, because the child's own children find their outer
        // neighbours through these links.
        SetCardinalNeighbourLinks(k, cell);
        if (cell.m_edgeLists.GetCount() > 0)
        {
            FindEdgeListsInSupportBounds(cell.m_edgeLists, *child);
            // Joining comes before the grazing test: a short stub at the ring's starting point
            // belongs to a longer piece and would otherwise be discarded on its own.
            if (child->m_edgeLists.GetCount() > 1)
                CheckAndJoinConnectingSupportEdgeLists(*child);
            RemoveGrazingEdgeLists(*child);
        }

        // Distance from the road: the nearest of the centre and the corners.
        float distance = k_bigFloat;
        if (spline && spline->m_uNumEntries > 0)
        {
            for (unsigned int p = 0; p < 5; ++p)
            {
                KeVector4 point = p == 0 ? child->m_bounds.GetCenter() : child->m_bounds.GetCornerPoint(p - 1);
                point.y = 0.0f;
                point.w = 0.0f;
                const float candidate = RoadDistanceAt(*spline, point);
                distance = candidate < distance ? candidate : distance;
                // The distance is negative within half a road width of the centre line; such
                // points count as being on the road, at 0.
                distance = distance > 0.0f ? distance : 0.0f;
            }
        }
        unsigned int level;
        if (distance < gullyDistance)
            level = m_tunables.m_uGullySubDivideLevel;
        else
        {
            // With a gully distance of 40, a cell 100 away and a range of 120, x is 60 / 120 =
            // 0.5. The looked-up value is cut, not rounded, so 3.8 gives level 3. A range of zero
            // goes straight to the table's value at 1.
            const float over = distance - gullyDistance > 0.0f ? distance - gullyDistance : 0.0f;
            const float range = m_tunables.m_fDistanceForMinSubdivision;
            const float x = range > 0.0f ? over / range : 1.0f;
            const float value = m_tunables.m_distanceToSupportDivisionLevels.LinearLookup(x);
            level = value > 0.0f ? (unsigned int)value : 0u;
        }
        // Distance gives the least depth; a cell with more than 5 edges in a list, or with several
        // lists, goes on dividing so that a leaf holds one simple piece where the limit allows.
        const bool divide =
            depth < level || child->GetTrackEdgeListsHighestEdgeCount() > 5 || child->m_edgeLists.GetCount() > 1;
        // The test includes the limit itself: with a limit of 5, a child at depth 5 can still
        // divide, and its own children at depth 6 become leaves.
        if (divide && depth <= m_tunables.m_uMaxSubDivideLevel)
        {
            if (!GenerateTrackMeshSupportRecursive(*child, spline, leaves, depth + 1, gullyDistance))
                return false;
        }
        else
        {
            if (child->m_edgeLists.GetCount() > 0)
                CheckEdgeListForChangeOfDirection(child->m_edgeLists[0]);
            leaves.Add(child);
        }
    }
    return true;
}

// Neighbouring cells share corners, so the same point is asked for repeatedly. Results are kept in
// an open-addressing hash table keyed on x and z, and a point seen before skips the nearest-entry
// search.
float TrackMeshSupportGenerator::RoadDistanceAt(const KeAITrackSplineResource& spline, const KeVector4& point)
{
    auto measure = [&]() {
        // The grid is used only when it was built over this very spline; otherwise its entry
        // numbers would not fit the array read below.
        const unsigned int e = m_pNearestEntries && m_pNearestEntries->GetSpline() == &spline
                                   ? m_pNearestEntries->GetClosestEntry(point)
                                   : spline.GetClosestEntry(point);
        const KeAITrackSplineResourceEntry& entry = spline.m_pEntries[e];
        // Measures to the road's side rather than its middle: 12 from the entry with a width of 10
        // gives 7.
        return (point - entry.m_mCentreLine.Pos()).Length3() - 0.5f * entry.m_fWidth;
    };
    // A remembered distance holds for one spline and one entry array. When either pointer differs
    // the table is emptied, so no answer comes from another road.
    if (m_pRoadDistanceSpline != &spline || m_pRoadDistanceEntries != spline.m_pEntries)
    {
        m_pRoadDistanceSpline = &spline;
        m_pRoadDistanceEntries = spline.m_pEntries;
        m_roadDistances.SetCount(0);
        m_uRoadDistanceCount = 0;
    }
    // Keep at most half the slots used; a table that cannot grow measures
    // without remembering.
    if (2 * (m_uRoadDistanceCount + 1) > m_roadDistances.GetCount())
    {
        // The count starts at 4096 and doubles, so it stays a power of two, which the masking with
        // slots - 1 depends on.
        const unsigned int slots = m_roadDistances.GetCount() ? 2 * m_roadDistances.GetCount() : 4096u;
        if (slots > 0x10000000u)
            return measure();
        // The old slots move out whole and the new ones are written once,
        // each as an empty slot, below.
        KeCoreArray<RoadDistanceSlot> old(std::move(m_roadDistances));
        if (!m_roadDistances.SetCountForOverwrite(slots))
        {
            m_roadDistances = std::move(old);
            return measure();
        }
        for (unsigned int i = 0; i < slots; ++i)
            m_roadDistances[i] = RoadDistanceSlot{0, 0.0f, 0};
        m_uRoadDistanceCount = 0;
        for (unsigned int i = 0; i < old.GetCount(); ++i)
            if (old[i].m_bUsed)
            {
                // An entry's slot depends on the table size, so the old entries are placed afresh
                // and not copied across in order.
                unsigned int slot = (unsigned int)((old[i].m_uKey * 0x9E3779B97F4A7C15ull) >> 32) & (slots - 1);
                while (m_roadDistances[slot].m_bUsed)
                    slot = (slot + 1) & (slots - 1);
                m_roadDistances[slot] = old[i];
                ++m_uRoadDistanceCount;
            }
    }
    unsigned int x = 0, z = 0;
    // The key is the exact bit pattern of both floats, so just identical coordinates match. 0.0
    // and -0.0 count as different points, which costs a second measurement but gives no wrong
    // distance.
    std::memcpy(&x, &point.x, sizeof(x));
    std::memcpy(&z, &point.z, sizeof(z));
    const unsigned long long key = (unsigned long long)x << 32 | z;
    const unsigned int mask = m_roadDistances.GetCount() - 1;
    unsigned int slot = (unsigned int)((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    // Occupancy is a separate flag because a key of 0 is a real one: the point at x = 0, z = 0.
    while (m_roadDistances[slot].m_bUsed)
    {
        if (m_roadDistances[slot].m_uKey == key)
            return m_roadDistances[slot].m_fDistance;
        slot = (slot + 1) & mask;
    }
    const float distance = measure();
    // The probe stopped at the first free slot for this key, and measuring does not touch the
    // table, so the slot is still the right one.
    m_roadDistances[slot] = RoadDistanceSlot{key, distance, 1};
    ++m_uRoadDistanceCount;
    return distance;
}

void TrackMeshSupportGenerator::SplitBoundsIntoQuarters(const TrackGenAABB& box,
                                                        KeCoreArrayFixedSize<TrackGenAABB, 4>& quarters)
{
    const KeVector4 centre = box.GetCenter();
    for (unsigned int k = 0; k < 4; ++k)
    {
        // Quarter k spans from corner k to the centre, which is what makes child numbers and
        // corner numbers agree; the neighbour links and the side table rely on it.
        const KeVector4 points[2] = {box.GetCornerPoint(k), centre};
        TrackGenAABB quarter;
        quarter.SetFromPointArray(points, 2);
        quarters.Add(quarter);
    }
}

// Links child k to the cells of its own size that exist so far. A neighbour that is not made yet
// is passed over and makes the link itself when its turn comes, because links are set from both
// ends.
void TrackMeshSupportGenerator::SetCardinalNeighbourLinks(unsigned int k, TrackMeshSupport& parent)
{
    if (k >= parent.m_children.GetCount())
        return;
    TrackMeshSupport* child = parent.m_children[k];
    auto link = [child](unsigned int direction, TrackMeshSupport* other) {
        if (other == nullptr)
            return;
        child->m_neighbours[direction] = other;
        // Adding 2 modulo 4 gives the opposite side: 0 pairs with 2, and 1 with 3.
        other->m_neighbours[(direction + 2) & 3u] = child;
    };
    auto nephew = [&parent](unsigned int direction, unsigned int index) -> TrackMeshSupport* {
        TrackMeshSupport* n = parent.m_neighbours[direction];
        // An undivided neighbour has no cell of the child's size, so the link stays null unless
        // that neighbour divides later.
        return (n && n->m_children.GetCount() > index) ? n->m_children[index] : nullptr;
    };
    auto sibling = [&parent](unsigned int index) -> TrackMeshSupport* {
        return parent.m_children.GetCount() > index ? parent.m_children[index] : nullptr;
    };
    // Children are made in the order 0 to 3, so a child can link only to earlier siblings. Child 3
    // touches both 2 and 0 and closes the ring.
    switch (k)
    {
    case 0:
        link(3, nephew(3, 1));
        link(0, nephew(0, 3));
        break;
    case 1:
        link(0, nephew(0, 2));
        link(1, nephew(1, 0));
        link(3, sibling(0));
        break;
    case 2:
        link(1, nephew(1, 3));
        link(2, nephew(2, 1));
        link(0, sibling(1));
        break;
    default:
        link(3, nephew(3, 2));
        link(2, nephew(2, 0));
        link(1, sibling(2));
        link(0, sibling(0));
        break;
    }
}

// Clips the parent's lists to the child's box by walking each outline with an inside/outside
// state. Entering starts a new list at the crossing, positions inside are appended, and leaving
// ends the list at the exit crossing, so one parent list can yield several pieces.
void TrackMeshSupportGenerator::FindEdgeListsInSupportBounds(const KeCoreArray<TrackEdgeList>& parentLists,
                                                             TrackMeshSupport& child) const
{
    const TrackGenAABB& box = child.m_bounds;
    for (unsigned int l = 0; l < parentLists.GetCount(); ++l)
    {
        const TrackEdgeList& E = parentLists[l];
        const KeCoreArray<KeVector4>& P = E.m_positions;
        const KeCoreArray<EdgeListLookup>& L = E.m_lookups;
        const unsigned int n = P.GetCount() < L.GetCount() ? P.GetCount() : L.GetCount();
        if (n == 0)
            continue;
        int current = -1;
        bool inside = false;
        // Each position is examined at most twice (once inside, once after
        // leaving), so the walk always ends.
        unsigned int guard = 0;
        for (unsigned int i = 0; i < n && guard < 2 * n + 2; ++guard)
        {
            const unsigned int next = i + 1 < n ? i + 1 : (E.m_bClosed ? 0u : i);
            const unsigned int prev = i > 0 ? i - 1 : (E.m_bClosed ? n - 1 : 0u);
            const bool lastOfOpen = !E.m_bClosed && i == n - 1;
            const bool here = box.Contains(P[i]) != 0;
            if (!inside && here)
            {
                if (!lastOfOpen)
                {
                    if (i == 0)
                    {
                        // An outline that begins inside has no entry crossing, so the piece starts
                        // at the position itself. On a ring the walk comes back to this point at
                        // the end, and the two pieces are joined afterwards.
                        current = int(child.StartTrackEdgeList(P[0], L[0]));
                        inside = true;
                    }
                    else
                    {
                        // Reached when the step before found no usable entry, or took a segment
                        // with two hits for one passing through although it ends inside. The
                        // segment leading here is tested again to start the list.
                        KeCoreArrayFixedSize<LineSegmentIntersection, 4> results;
                        LineSegment2DUtil::LineSegmentIntersectsAABB(P[prev], P[i], box, results);
                        // The slightly negative limit accepts a crossing at t = 0 or just below,
                        // where the segment starts on the side itself.
                        const int c = BestCrossing(results, -0.001f, true);
                        // Rounding can hide the crossing of a segment that
                        // ends inside: the position is then skipped.
                        if (c >= 0)
                        {
                            EdgeListLookup lookup;
                            GetNewEdgeListLookup(L[prev], L[i], results[unsigned(c)].m_fT, lookup);
                            current = int(child.StartTrackEdgeList(results[unsigned(c)].m_vPoint, lookup));
                            child.AddPositionToTrackEdgeListIfNotEqualToLastAdded(unsigned(current), P[i], L[i]);
                            inside = true;
                        }
                    }
                }
                ++i;
            }
            else if (inside && here)
            {
                if (current >= 0)
                    child.AddPositionToTrackEdgeListIfNotEqualToLastAdded(unsigned(current), P[i], L[i]);
                ++i;
            }
            else if (inside && !here)
            {
                KeCoreArrayFixedSize<LineSegmentIntersection, 4> results;
                LineSegment2DUtil::LineSegmentIntersectsAABB(P[prev], P[i], box, results);
                // Strictly above 0, because a segment that starts on a side also reports that side
                // at t = 0, and that is not where it leaves.
                const int c = BestCrossing(results, 0.0f, true);
                if (c >= 0 && current >= 0)
                {
                    EdgeListLookup lookup;
                    GetNewEdgeListLookup(L[prev], L[i], results[unsigned(c)].m_fT, lookup);
                    child.AddPositionToTrackEdgeListIfNotEqualToLastAdded(unsigned(current),
                                                                          results[unsigned(c)].m_vPoint, lookup);
                }
                else if (current >= 0)
                {
                    // No exit was found. A list holding just its entry point is no edge and goes;
                    // a longer one simply ends at its last inside position.
                    CheckForAndRemoveEdgeListsWithOnePosition(child, current);
                }
                inside = false;
                // i stays: the segment from here onwards may pass through.
            }
            else
            {
                // Most of the outline passes far from a cell: only a segment
                // that might reach it is tested side by side.
                if (!lastOfOpen && !LineSegment2DUtil::SegmentMissesAABB(P[i], P[next], box))
                {
                    KeCoreArrayFixedSize<LineSegmentIntersection, 4> results;
                    const unsigned int hits = LineSegment2DUtil::LineSegmentIntersectsAABB(P[i], P[next], box, results);
                    const int entry = hits > 0 ? BestCrossing(results, -0.001f, true) : -1;
                    if (entry >= 0)
                    {
                        const float entryT = results[unsigned(entry)].m_fT;
                        EdgeListLookup lookup;
                        GetNewEdgeListLookup(L[i], L[next], entryT, lookup);
                        current = int(child.StartTrackEdgeList(results[unsigned(entry)].m_vPoint, lookup));
                        if (hits >= 2)
                        {
                            // Equal t is allowed and the entry side is skipped, so a segment
                            // through a corner can pair the two sides meeting there. With hits at
                            // 0.25 and 0.75 the piece runs from the first to the second; if both
                            // points coincide, the one-position list is removed below.
                            const int exit = BestCrossing(results, entryT, false, entry);
                            if (exit >= 0)
                            {
                                EdgeListLookup exitLookup;
                                GetNewEdgeListLookup(L[i], L[next], results[unsigned(exit)].m_fT, exitLookup);
                                child.AddPositionToTrackEdgeListIfNotEqualToLastAdded(
                                    unsigned(current), results[unsigned(exit)].m_vPoint, exitLookup);
                            }
                            CheckForAndRemoveEdgeListsWithOnePosition(child, current);
                            inside = false;
                        }
                        else
                        {
                            // A single hit means the segment ends inside, so the list stays open
                            // and the next position is appended to it.
                            inside = true;
                        }
                    }
                }
                ++i;
            }
        }
    }
}

// Joins pieces where one starts at the point another ends, as happens when a ring's first position
// lies inside the cell. Without this the cell would hold two lists for one continuous edge and be
// divided for no reason.
void TrackMeshSupportGenerator::CheckAndJoinConnectingSupportEdgeLists(TrackMeshSupport& cell)
{
    const unsigned int n = cell.m_edgeLists.GetCount();
    KeCoreArray<TrackEdgeList> made;
    KeCoreArray<unsigned int> used;
    used.SetCount(n);
    for (unsigned int i = 0; i < n; ++i)
    {
        for (unsigned int j = 0; j < n; ++j)
        {
            if (i == j)
                continue;
            const TrackEdgeList& a = cell.m_edgeLists[i];
            const TrackEdgeList& b = cell.m_edgeLists[j];
            if (a.m_positions.GetCount() == 0 || b.m_positions.GetCount() == 0)
                continue;
            if (!NearlyEqual(a.m_positions[0], b.m_positions[b.m_positions.GetCount() - 1], 0.001f))
                continue;
            TrackEdgeList joined;
            // The shared point is taken from the second piece. At a ring's start this drops lookup
            // index 10, say, and keeps 0, so indices run 9, 0 across the joint, the case
            // GetNewEdgeListLookup wraps.
            joined.AddPositions(b.m_positions, b.m_lookups, b.m_positions.GetCount() - 1);
            joined.AddPositions(a.m_positions, a.m_lookups, a.m_positions.GetCount());
            made.Add(joined);
            used[i] = 1;
            used[j] = 1;
        }
    }
    if (made.GetCount() == 0)
        return;
    for (unsigned int i = 0; i < n; ++i)
        if (!used[i])
            made.Add(cell.m_edgeLists[i]);
    cell.m_edgeLists.RemoveAll();
    for (unsigned int i = 0; i < made.GetCount(); ++i)
    {
        const unsigned int index = cell.m_edgeLists.Add(TrackEdgeList());
        if (index != 0xFFFFFFFFu)
            cell.m_edgeLists[index] = made[i];
    }
}

// Also clears lists with a single position, since there is nothing to show that they leave the
// starting point. A cell that loses its last list counts as edge-free, so the road ray later
// decides whether it stays.
void TrackMeshSupportGenerator::RemoveGrazingEdgeLists(TrackMeshSupport& cell)
{
    unsigned int kept = 0;
    const unsigned int n = cell.m_edgeLists.GetCount();
    for (unsigned int i = 0; i < n; ++i)
    {
        const TrackEdgeList& list = cell.m_edgeLists[i];
        bool grazes = list.m_positions.GetCount() > 0;
        for (unsigned int k = 1; k < list.m_positions.GetCount() && grazes; ++k)
            grazes = std::fabs(list.m_positions[k].x - list.m_positions[0].x) < k_grazeLength &&
                     std::fabs(list.m_positions[k].z - list.m_positions[0].z) < k_grazeLength;
        if (grazes)
            continue;
        // Compacts in place. The write index is never ahead of the read index, so no list is
        // overwritten before it has been looked at.
        if (kept != i)
            cell.m_edgeLists[kept] = cell.m_edgeLists[i];
        ++kept;
    }
    cell.m_edgeLists.SetCount(kept);
}

void TrackMeshSupportGenerator::CheckForAndRemoveEdgeListsWithOnePosition(TrackMeshSupport& cell, int& list)
{
    if (list < 0 || unsigned(list) >= cell.m_edgeLists.GetCount())
        return;
    if (cell.m_edgeLists[unsigned(list)].m_positions.GetCount() != 1)
        return;
    const unsigned int n = cell.m_edgeLists.GetCount();
    for (unsigned int k = unsigned(list); k + 1 < n; ++k)
        cell.m_edgeLists[k] = cell.m_edgeLists[k + 1];
    cell.m_edgeLists.SetCount(n - 1);
    // Tells the caller that its list is gone; after the shift the old index would name another
    // list or lie past the end.
    list = -1;
}

void TrackMeshSupportGenerator::CheckEdgeListForChangeOfDirection(TrackEdgeList& list) const
{
    const unsigned int n = list.m_positions.GetCount();
    if (n < 3)
        return;
    for (unsigned int k = 1; k + 1 < n; ++k)
    {
        const KeVector4 u = (list.m_positions[k - 1] - list.m_positions[k]).Normalised3();
        const KeVector4 v = (list.m_positions[k + 1] - list.m_positions[k]).Normalised3();
        // Both directions point away from the corner, so a straight run gives -1, a right angle 0
        // and a full reversal 1: a larger value is a sharper turn. When several corners pass, the
        // last one is recorded.
        if (u.Dot3(v) > m_tunables.m_fChangeInDirectionDotValue)
            list.m_uChangeOfDirectionIndex = k;
    }
}

// Treats index plus fraction as one number along the outline and interpolates it: from 3.25 to 4
// at t = 0.5 gives 3.625, stored as index 3 and fraction 0.625.
void TrackMeshSupportGenerator::GetNewEdgeListLookup(const EdgeListLookup& from, const EdgeListLookup& to, float t,
                                                     EdgeListLookup& out) const
{
    const float a = float(from.m_uIndex) + from.m_fFraction;
    const float b = float(to.m_uIndex) + to.m_fFraction;
    if (a <= b)
    {
        const float f = (1.0f - t) * a + t * b;
        const unsigned int index = f > 0.0f ? (unsigned int)f : 0u;
        out.m_uIndex = index;
        out.m_fFraction = f - float(index);
    }
    else
    {
        // The segment runs over the ring's closing point: it ends at the ring
        // length, which wraps to position 0.
        const float ringEnd = std::floor(a + 1.0f);
        const float g = (1.0f - t) * a + t * ringEnd;
        const unsigned int j = g > 0.0f ? (unsigned int)g : 0u;
        const unsigned int wrap = ringEnd > 0.0f ? (unsigned int)ringEnd : 0u;
        // From 9.5 to 0 the ring end is 10: t = 0.5 gives 9.75, stored as 9 and 0.75, while t = 1
        // gives 10, which the remainder turns into 0.
        out.m_uIndex = wrap ? j % wrap : j;
        out.m_fFraction = g - float(j);
    }
    out.m_uEdgeList = from.m_uEdgeList;
}

void TrackMeshSupportGenerator::AddAdditionalBoundsVerticesToLeafSupports(
    KeCorePtrArray<TrackMeshSupport>& leaves) const
{
    for (unsigned int i = 0; i < leaves.GetCount(); ++i)
    {
        TrackMeshSupport* leaf = leaves[i];
        for (unsigned int d = 0; d < 4; ++d)
        {
            TrackMeshSupport* n = leaf->m_neighbours[d];
            // A null link means the outer border or a coarser cell, and a coarser cell collects
            // the points of the shared side itself. An undivided neighbour of the same size adds
            // no points between the corners.
            if (n == nullptr || n->m_children.GetCount() == 0)
                continue;
            KeCoreArrayFixedSize<unsigned int, 4> childIndices;
            childIndices.Add(k_sideRows[d].children[0]);
            childIndices.Add(k_sideRows[d].children[1]);
            // The opposite direction is passed because the points are taken from the neighbour's
            // side facing this leaf.
            GetCardinalPositionFromBoundsRecursive(TrackMeshSupport::CardinalDirection((d + 2) & 3u), *n,
                                                   leaf->m_sideVertices[d], childIndices, k_sideRows[d].axis,
                                                   k_sideRows[d].sign);
        }
    }
}

void TrackMeshSupportGenerator::GetCardinalPositionFromBounds(TrackMeshSupport::CardinalDirection d,
                                                              const TrackGenAABB& box, KeVector4& out)
{
    // Only x and z of the result describe the place; y and w are left at 0.
    const KeVector4 mid = box.m_vMin + (box.m_vMax - box.m_vMin) * 0.5f;
    switch (d)
    {
    case TrackMeshSupport::CARDINAL_MIN_X:
        out = KeVector4(box.m_vMin.x, 0.0f, mid.z, 0.0f);
        break;
    case TrackMeshSupport::CARDINAL_MAX_Z:
        out = KeVector4(mid.x, 0.0f, box.m_vMax.z, 0.0f);
        break;
    case TrackMeshSupport::CARDINAL_MAX_X:
        out = KeVector4(box.m_vMax.x, 0.0f, mid.z, 0.0f);
        break;
    default:
        out = KeVector4(mid.x, 0.0f, box.m_vMin.z, 0.0f);
        break;
    }
}

void TrackMeshSupportGenerator::GetCardinalPositionFromBoundsRecursive(
    TrackMeshSupport::CardinalDirection d, TrackMeshSupport& cell, KeCoreMap<float, KeVector4>& sideMap,
    const KeCoreArrayFixedSize<unsigned int, 4>& childIndices, unsigned int axis, int sign)
{
    for (unsigned int c = 0; c < cell.m_children.GetCount(); ++c)
    {
        bool listed = false;
        for (unsigned int k = 0; k < childIndices.GetCount(); ++k)
            listed = listed || childIndices[k] == c;
        TrackMeshSupport* child = cell.m_children[c];
        // Only divided children are followed: an undivided one has just its corners on the side,
        // and those are already midpoints of larger cells or the ends of the side.
        if (listed && child && child->m_children.GetCount() > 0)
            GetCardinalPositionFromBoundsRecursive(d, *child, sideMap, childIndices, axis, sign);
    }
    KeVector4 mid;
    GetCardinalPositionFromBounds(d, cell.m_bounds, mid);
    // A neighbour side from z = 0 to 16 adds 8; if its child from 0 to 8 is divided too, 4 is
    // added. With sign -1 the keys are -8 and -4, so 8 sorts before 4, as the walk down that side
    // needs.
    sideMap.Insert(float(sign) * mid[axis], mid);
}

#include "game/trackgen/terrain/TrackMeshSupport.h"

#include "game/trackgen/terrain/LineSegment2DUtil.h"

#include <cmath>
#include <functional>

namespace
{
constexpr float k_noDistance = 3.4028235e37f;

// Squared x-z distance from q (y = 0) to the segment a-b laid flat, and the
// parameter of the closest point: the one figure every segment of the
// search is ranked by.
float FlatSegmentDistanceSquared(const KeVector4& a, const KeVector4& b, const KeVector4& q, float& outT)
{
    const LineSegment2D flat{KeVector4(a.x, 0.0f, a.z, a.w), KeVector4(b.x, 0.0f, b.z, b.w)};
    KeVector4 closest;
    outT = 0.0f;
    LineSegment2DUtil::GetClosestPoint(flat, q, closest, outT);
    return (q - closest).LengthSquared3();
}

unsigned int UsableCount(const TrackEdgeList& list)
{
    return list.m_positions.GetCount() < list.m_lookups.GetCount() ? list.m_positions.GetCount()
                                                                     : list.m_lookups.GetCount();
}

// A squared distance beyond which a segment's x-z box shows that its ranked
// figure is certainly above known (a figure some segment of the search
// reached). The margin covers the rounding of both figures, absolute in the
// coordinates' size and relative in the distance, so a skipped segment could
// never have been strictly nearer and the search's answer stays bit for bit
// that of a full scan. NaN or infinity in known gives a bound nothing
// exceeds. A segment with a NaN or infinite coordinate never wins the scan,
// so whether its box is skipped does not matter.
float SkipDistanceAbove(float known, const KeVector4& q)
{
    const double margin = 0.01 + 1e-5 * (std::fabs(double(q.x)) + std::fabs(double(q.z)));
    const double reach = (std::sqrt(double(known)) + margin) / (1.0 - 1e-4);
    return float(reach * reach);
}

// Lower bound of the squared x-z distance from q to a box.
float FlatBoxDistanceSquared(float minX, float maxX, float minZ, float maxZ, const KeVector4& q)
{
    const float belowX = minX - q.x;
    const float aboveX = q.x - maxX;
    const float belowZ = minZ - q.z;
    const float aboveZ = q.z - maxZ;
    float outX = belowX > aboveX ? belowX : aboveX;
    float outZ = belowZ > aboveZ ? belowZ : aboveZ;
    outX = outX > 0.0f ? outX : 0.0f;
    outZ = outZ > 0.0f ? outZ : 0.0f;
    return outX * outX + outZ * outZ;
}

float FlatBoxDistanceSquared(const TrackEdgeListSearchBox& box, const KeVector4& q)
{
    return FlatBoxDistanceSquared(box.m_fMinX, box.m_fMaxX, box.m_fMinZ, box.m_fMaxZ, q);
}

// The searches pass over most boxes of a list, so four boxes are measured at
// once: lane by lane the sums of FlatBoxDistanceSquared, so the same figures.
typedef float Four __attribute__((vector_size(16)));
typedef int FourInts __attribute__((vector_size(16)));

Four FlatBoxDistancesSquared(const TrackEdgeListSearchBox* boxes, float qx, float qz)
{
    const Four minX = {boxes[0].m_fMinX, boxes[1].m_fMinX, boxes[2].m_fMinX, boxes[3].m_fMinX};
    const Four maxX = {boxes[0].m_fMaxX, boxes[1].m_fMaxX, boxes[2].m_fMaxX, boxes[3].m_fMaxX};
    const Four minZ = {boxes[0].m_fMinZ, boxes[1].m_fMinZ, boxes[2].m_fMinZ, boxes[3].m_fMinZ};
    const Four maxZ = {boxes[0].m_fMaxZ, boxes[1].m_fMaxZ, boxes[2].m_fMaxZ, boxes[3].m_fMaxZ};
    const Four x = {qx, qx, qx, qx};
    const Four z = {qz, qz, qz, qz};
    const Four zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const Four belowX = minX - x;
    const Four aboveX = x - maxX;
    const Four belowZ = minZ - z;
    const Four aboveZ = z - maxZ;
    Four outX = belowX > aboveX ? belowX : aboveX;
    Four outZ = belowZ > aboveZ ? belowZ : aboveZ;
    outX = outX > zero ? outX : zero;
    outZ = outZ > zero ? outZ : zero;
    return outX * outX + outZ * outZ;
}

// Lower bound of the squared x-z distance from q to the segment a-b.
float FlatSegmentBoxDistanceSquared(const KeVector4& a, const KeVector4& b, const KeVector4& q)
{
    return FlatBoxDistanceSquared(a.x < b.x ? a.x : b.x, a.x < b.x ? b.x : a.x, a.z < b.z ? a.z : b.z,
                                  a.z < b.z ? b.z : a.z, q);
}

// Segments [first, end) of the list, in order, against the best so far.
// Segments whose box lies beyond skipDistance are not measured.
void MeasureSegments(const TrackEdgeList& list, unsigned int first, unsigned int end, const KeVector4& q,
                     float& bestDistanceSquared, EdgeListLookup& bestLookup, KeVector4& bestPosition,
                     float skipDistance, EdgeListSegmentHint& bestSegment)
{
    for (unsigned int j = first; j < end; ++j)
    {
        const KeVector4& a = list.m_positions[j];
        const KeVector4& b = list.m_positions[j + 1];
        if (FlatSegmentBoxDistanceSquared(a, b, q) > skipDistance)
            continue;
        float t = 0.0f;
        const float distance = FlatSegmentDistanceSquared(a, b, q, t);
        if (distance < bestDistanceSquared)
        {
            bestDistanceSquared = distance;
            bestPosition = a + (b - a) * t;
            bestLookup = t <= 0.5f ? list.m_lookups[j] : list.m_lookups[j + 1];
            bestSegment.m_pList = &list;
            bestSegment.m_uSegment = j;
        }
    }
}

// Nearest point of one edge list to q (flat, x-z), measured on the segments
// between its positions; the candidate keeps the list's own heights.
// Segments (and boxed runs of them) beyond skipDistance are not measured.
void GetEdgeListPosition(const TrackEdgeList& list, const KeVector4& q, float& bestDistanceSquared,
                         EdgeListLookup& bestLookup, KeVector4& bestPosition, unsigned int useSegments,
                         float skipDistance, EdgeListSegmentHint& bestSegment)
{
    const unsigned int n = UsableCount(list);
    if (!useSegments)
    {
        for (unsigned int j = 0; j < n; ++j)
        {
            const KeVector4 p = list.m_positions[j];
            const KeVector4 d(q.x - p.x, 0.0f, q.z - p.z, 0.0f);
            const float distance = d.LengthSquared3();
            if (distance < bestDistanceSquared)
            {
                bestDistanceSquared = distance;
                bestLookup = list.m_lookups[j];
                bestPosition = p;
                bestSegment.m_pList = nullptr;
            }
        }
        return;
    }
    if (n < 2)
        return;
    if (!list.HasSearchBoxes())
    {
        MeasureSegments(list, 0, n - 1, q, bestDistanceSquared, bestLookup, bestPosition, skipDistance, bestSegment);
        return;
    }
    const unsigned int k = TrackEdgeList::k_uSegmentsPerSearchBox;
    const TrackEdgeListSearchBox* boxes = list.m_searchBoxes.GetData();
    const unsigned int boxCount = list.m_searchBoxes.GetCount();
    unsigned int box = 0;
    // Runs of four boxes that all lie beyond the bound are passed over at
    // once; the others are measured in order, as one box at a time would.
    for (; box + 4 <= boxCount; box += 4)
    {
        const Four skip = {skipDistance, skipDistance, skipDistance, skipDistance};
        const FourInts beyond = FlatBoxDistancesSquared(boxes + box, q.x, q.z) > skip;
        if (beyond[0] && beyond[1] && beyond[2] && beyond[3])
            continue;
        for (unsigned int lane = 0; lane < 4; ++lane)
        {
            if (beyond[lane])
                continue;
            const unsigned int first = (box + lane) * k;
            const unsigned int end = first + k < n - 1 ? first + k : n - 1;
            MeasureSegments(list, first, end, q, bestDistanceSquared, bestLookup, bestPosition, skipDistance,
                            bestSegment);
        }
    }
    for (unsigned int first = box * k; first + 1 < n; ++box, first += k)
    {
        if (FlatBoxDistanceSquared(boxes[box], q) > skipDistance)
            continue;
        const unsigned int end = first + k < n - 1 ? first + k : n - 1;
        MeasureSegments(list, first, end, q, bestDistanceSquared, bestLookup, bestPosition, skipDistance, bestSegment);
    }
}

// The ranked figure of one segment of the search near q, found cheaply: the
// segments of the boxed run nearest to q, or either side of the nearest
// position of a list without boxes. The search's answer is at most this, so
// it bounds which segments need measuring.
float EstimateNearestSegment(const TrackMeshSupport* const* cells, unsigned int cellCount, const KeVector4& q)
{
    const TrackEdgeList* boxList = nullptr;
    unsigned int boxFirst = 0;
    float boxNearest = k_noDistance;
    const TrackEdgeList* pointList = nullptr;
    unsigned int pointIndex = 0;
    float pointNearest = k_noDistance;
    const unsigned int k = TrackEdgeList::k_uSegmentsPerSearchBox;
    for (unsigned int c = 0; c < cellCount; ++c)
    {
        if (!cells[c])
            continue;
        const KeCoreArray<TrackEdgeList>& lists = cells[c]->m_edgeLists;
        for (unsigned int i = 0; i < lists.GetCount(); ++i)
        {
            const TrackEdgeList& list = lists[i];
            const unsigned int n = UsableCount(list);
            if (n < 2)
                continue;
            if (list.HasSearchBoxes())
            {
                // Each lane keeps the first least box of its own quarter of
                // the boxes; the least of the lanes, the first among equals,
                // is then the first least box of the list.
                const TrackEdgeListSearchBox* boxes = list.m_searchBoxes.GetData();
                const unsigned int boxCount = list.m_searchBoxes.GetCount();
                unsigned int box = 0;
                if (boxCount >= 4)
                {
                    Four laneNearest = {k_noDistance, k_noDistance, k_noDistance, k_noDistance};
                    FourInts laneBox = {-1, -1, -1, -1};
                    FourInts at = {0, 1, 2, 3};
                    const FourInts step = {4, 4, 4, 4};
                    for (; box + 4 <= boxCount; box += 4, at += step)
                    {
                        const Four d = FlatBoxDistancesSquared(boxes + box, q.x, q.z);
                        const FourInts nearer = d < laneNearest;
                        laneNearest = nearer ? d : laneNearest;
                        laneBox = nearer ? at : laneBox;
                    }
                    for (unsigned int lane = 0; lane < 4; ++lane)
                    {
                        if (laneBox[lane] < 0)
                            continue;
                        const float d = laneNearest[lane];
                        const unsigned int first = unsigned(laneBox[lane]) * k;
                        if (d < boxNearest || (d == boxNearest && boxList == &list && first < boxFirst))
                        {
                            boxNearest = d;
                            boxList = &list;
                            boxFirst = first;
                        }
                    }
                }
                for (unsigned int first = box * k; first + 1 < n; ++box, first += k)
                {
                    const float d = FlatBoxDistanceSquared(boxes[box], q);
                    if (d < boxNearest)
                    {
                        boxNearest = d;
                        boxList = &list;
                        boxFirst = first;
                    }
                }
                continue;
            }
            const KeVector4* p = list.m_positions.GetData();
            for (unsigned int j = 0; j < n; ++j)
            {
                const float dx = q.x - p[j].x;
                const float dz = q.z - p[j].z;
                const float d = dx * dx + dz * dz;
                if (d < pointNearest)
                {
                    pointNearest = d;
                    pointList = &list;
                    pointIndex = j;
                }
            }
        }
    }
    float known = k_noDistance;
    float t = 0.0f;
    if (boxList)
    {
        const unsigned int n = UsableCount(*boxList);
        const unsigned int end = boxFirst + k < n - 1 ? boxFirst + k : n - 1;
        for (unsigned int j = boxFirst; j < end; ++j)
        {
            const float d = FlatSegmentDistanceSquared(boxList->m_positions[j], boxList->m_positions[j + 1], q, t);
            known = d < known ? d : known;
        }
    }
    if (pointList)
    {
        const unsigned int n = UsableCount(*pointList);
        if (pointIndex > 0)
        {
            const float d = FlatSegmentDistanceSquared(pointList->m_positions[pointIndex - 1],
                                                       pointList->m_positions[pointIndex], q, t);
            known = d < known ? d : known;
        }
        if (pointIndex + 1 < n)
        {
            const float d = FlatSegmentDistanceSquared(pointList->m_positions[pointIndex],
                                                       pointList->m_positions[pointIndex + 1], q, t);
            known = d < known ? d : known;
        }
    }
    return known;
}

constexpr unsigned int k_maxSearchCells = 16;

// The cells whose surroundings the search reads for point, in the order the
// descent meets them. A point on a cell border lies in every cell sharing it,
// so a terrain corner meets up to four. False when more than the buffer holds.
bool CollectSearchCells(const TrackMeshSupport& node, const KeVector4& point, const TrackMeshSupport** cells,
                        unsigned int& count)
{
    if (node.m_children.GetCount() > 0 && node.m_edgeLists.GetCount() > 0)
    {
        bool entered = false;
        for (unsigned int c = 0; c < node.m_children.GetCount(); ++c)
        {
            const TrackMeshSupport* child = node.m_children[c];
            if (child && child->m_bounds.Contains(point))
            {
                if (!CollectSearchCells(*child, point, cells, count))
                    return false;
                entered = true;
            }
        }
        if (entered || !node.m_bounds.Contains(point))
            return true;
    }
    if (count == k_maxSearchCells)
        return false;
    cells[count++] = &node;
    return true;
}

// The squared figure of the hint's segment when it is a segment of one of
// the cells' lists (so one the search ranks), else false.
bool MeasureHint(const EdgeListSegmentHint& hint, const TrackMeshSupport* const* cells, unsigned int cellCount,
                 const KeVector4& q, float& outDistanceSquared)
{
    if (!hint.m_pList)
        return false;
    const std::less<const TrackEdgeList*> before;
    for (unsigned int c = 0; c < cellCount; ++c)
    {
        const KeCoreArray<TrackEdgeList>& lists = cells[c]->m_edgeLists;
        const TrackEdgeList* begin = lists.GetData();
        if (lists.GetCount() == 0 || before(hint.m_pList, begin) || !before(hint.m_pList, begin + lists.GetCount()))
            continue;
        const TrackEdgeList& list = *hint.m_pList;
        if (hint.m_uSegment + 1 >= UsableCount(list))
            return false;
        float t = 0.0f;
        outDistanceSquared =
            FlatSegmentDistanceSquared(list.m_positions[hint.m_uSegment], list.m_positions[hint.m_uSegment + 1], q, t);
        return true;
    }
    return false;
}

void AddOnce(const TrackMeshSupport* cell, const TrackMeshSupport** cells, unsigned int& count)
{
    if (!cell)
        return;
    for (unsigned int i = 0; i < count; ++i)
        if (cells[i] == cell)
            return;
    cells[count++] = cell;
}
}

TrackMeshSupport::TrackMeshSupport()
    : m_uIndex(0xFFFFFFFFu), m_neighbours{nullptr, nullptr, nullptr, nullptr}, m_uCentreVertexIndex(0xFFFFFFFFu)
{
}

TrackMeshSupport& TrackMeshSupport::operator=(const TrackMeshSupport& other)
{
    if (&other == this)
        return *this;
    m_uIndex = other.m_uIndex;
    m_bounds = other.m_bounds;
    for (unsigned int d = 0; d < 4; ++d)
    {
        m_sideVertices[d] = other.m_sideVertices[d];
        m_neighbours[d] = other.m_neighbours[d];
    }
    // Fresh lists assigned one by one: a list's change-of-direction index is
    // not part of its copy.
    m_edgeLists.RemoveAll();
    m_edgeLists.GrowTo(other.m_edgeLists.GetCount());
    for (unsigned int i = 0; i < other.m_edgeLists.GetCount(); ++i)
    {
        const unsigned int index = m_edgeLists.Add(TrackEdgeList());
        if (index != 0xFFFFFFFFu)
            m_edgeLists[index] = other.m_edgeLists[i];
    }
    m_children = other.m_children;
    m_uCentreVertexIndex = other.m_uCentreVertexIndex;
    m_meshVertexIndices = other.m_meshVertexIndices;
    return *this;
}

unsigned int TrackMeshSupport::StartTrackEdgeList(const KeVector4& position, const EdgeListLookup& lookup)
{
    const unsigned int index = m_edgeLists.Add(TrackEdgeList());
    if (index == 0xFFFFFFFFu)
        return index;
    m_edgeLists[index].AddPosition(position, lookup.m_uIndex, lookup.m_fFraction, lookup.m_uEdgeList);
    return index;
}

void TrackMeshSupport::RemoveLastPositionAdded(unsigned int list)
{
    if (list >= m_edgeLists.GetCount() || m_edgeLists[list].m_positions.GetCount() == 0)
        return;
    TrackEdgeList& edges = m_edgeLists[list];
    edges.RemovePositionAndEdgeListLookup(edges.m_positions.GetCount() - 1);
}

void TrackMeshSupport::AddPositionToTrackEdgeListIfNotEqualToLastAdded(unsigned int list, const KeVector4& position,
                                                                       const EdgeListLookup& lookup)
{
    if (list >= m_edgeLists.GetCount() || m_edgeLists[list].m_positions.GetCount() == 0)
        return;
    TrackEdgeList& edges = m_edgeLists[list];
    const KeVector4& last = edges.m_positions[edges.m_positions.GetCount() - 1];
    if (std::fabs(last.x - position.x) <= 1e-7f && std::fabs(last.y - position.y) <= 1e-7f &&
        std::fabs(last.z - position.z) <= 1e-7f)
        return;
    edges.AddPosition(position, lookup.m_uIndex, lookup.m_fFraction, lookup.m_uEdgeList);
}

unsigned int TrackMeshSupport::GetTrackEdgeListsHighestEdgeCount() const
{
    unsigned int highest = 0;
    for (unsigned int i = 0; i < m_edgeLists.GetCount(); ++i)
    {
        const unsigned int n = m_edgeLists[i].m_positions.GetCount();
        const unsigned int segments = n > 0 ? n - 1 : 0;
        highest = segments > highest ? segments : highest;
    }
    return highest;
}

void TrackMeshSupport::GetAllBoundsPositions(KeCoreArray<KeVector4>& out) const
{
    for (unsigned int side = 0; side < 4; ++side)
    {
        out.Add(m_bounds.GetCornerPoint(side));
        const KeCoreMap<float, KeVector4>& extras = m_sideVertices[side];
        for (unsigned int i = 0; i < extras.GetCount(); ++i)
            out.Add(extras[i].m_value);
    }
}

void TrackMeshSupport::FindClosestEdgeListPositionRecursive(const KeVector4& point, float& distanceSquared,
                                                            EdgeListLookup& lookup, KeVector4& position,
                                                            unsigned int useSegments, EdgeListSegmentHint* ioHint) const
{
    distanceSquared = k_noDistance;
    const TrackMeshSupport* found[k_maxSearchCells];
    unsigned int foundCount = 0;
    if (!CollectSearchCells(*this, point, found, foundCount))
    {
        FindClosestEdgeListPositionRecursiveInternal(point, distanceSquared, lookup, position, useSegments);
        return;
    }
    // Each cell met searches itself and its eight surroundings, and the first
    // strictly nearest position wins. Neighbouring cells share most of their
    // surroundings, so each list is read once, in the order of its first
    // reading: the first of the nearest positions is the same one.
    const TrackMeshSupport* cells[k_maxSearchCells * 9];
    unsigned int cellCount = 0;
    for (unsigned int f = 0; f < foundCount; ++f)
    {
        const TrackMeshSupport& cell = *found[f];
        AddOnce(&cell, cells, cellCount);
        for (unsigned int d = 0; d < 4; ++d)
            AddOnce(cell.m_neighbours[d], cells, cellCount);
        for (unsigned int d = 0; d < 4; ++d)
            if (cell.m_neighbours[d])
                AddOnce(cell.m_neighbours[d]->m_neighbours[(d + 1) & 3u], cells, cellCount);
    }
    const KeVector4 q(point.x, 0.0f, point.z, 0.0f);
    // Every skipped segment lies beyond a figure some segment of these cells
    // reaches, so it could never have been the nearest of any one cell's
    // surroundings either. Any segment of theirs gives such a figure: the
    // one a search nearby ended on is about as near as the nearest, and is
    // measured alone, where the estimate reads every list.
    float known = k_noDistance;
    if (useSegments && !(ioHint && MeasureHint(*ioHint, cells, cellCount, q, known)))
        known = EstimateNearestSegment(cells, cellCount, q);
    const float skipDistance = useSegments ? SkipDistanceAbove(known, q) : 3.4028235e38f;
    float best = k_noDistance;
    EdgeListLookup bestLookup;
    bestLookup.m_uIndex = 0xFFFFFFFFu;
    KeVector4 bestPosition;
    EdgeListSegmentHint bestSegment;
    for (unsigned int c = 0; c < cellCount; ++c)
        for (unsigned int i = 0; i < cells[c]->m_edgeLists.GetCount(); ++i)
            GetEdgeListPosition(cells[c]->m_edgeLists[i], q, best, bestLookup, bestPosition, useSegments,
                                skipDistance, bestSegment);
    if (ioHint && bestSegment.m_pList)
        *ioHint = bestSegment;
    if (best < distanceSquared)
    {
        distanceSquared = best;
        lookup = bestLookup;
        position = bestPosition;
    }
}

void TrackMeshSupport::FindClosestEdgeListPositionRecursiveInternal(const KeVector4& point, float& distanceSquared,
                                                                    EdgeListLookup& lookup, KeVector4& position,
                                                                    unsigned int useSegments) const
{
    // Descend to the cells that hold the point; only a cell without a child
    // holding it searches its own surroundings.
    if (m_children.GetCount() > 0 && m_edgeLists.GetCount() > 0)
    {
        bool entered = false;
        for (unsigned int c = 0; c < m_children.GetCount(); ++c)
        {
            const TrackMeshSupport* child = m_children[c];
            if (child && child->m_bounds.Contains(point))
            {
                child->FindClosestEdgeListPositionRecursiveInternal(point, distanceSquared, lookup, position,
                                                                    useSegments);
                entered = true;
            }
        }
        if (entered || !m_bounds.Contains(point))
            return;
    }

    const TrackMeshSupport* around[8] = {m_neighbours[0], m_neighbours[1], m_neighbours[2], m_neighbours[3],
                                         nullptr, nullptr, nullptr, nullptr};
    for (unsigned int d = 0; d < 4; ++d)
        if (m_neighbours[d])
            around[4 + d] = m_neighbours[d]->m_neighbours[(d + 1) & 3u];

    const KeVector4 q(point.x, 0.0f, point.z, 0.0f);
    float skipDistance = 3.4028235e38f;
    if (useSegments)
    {
        const TrackMeshSupport* cells[9] = {this,      around[0], around[1], around[2], around[3],
                                            around[4], around[5], around[6], around[7]};
        skipDistance = SkipDistanceAbove(EstimateNearestSegment(cells, 9, q), q);
    }
    float localBest = k_noDistance;
    EdgeListLookup localLookup;
    localLookup.m_uIndex = 0xFFFFFFFFu;
    KeVector4 localPosition;
    EdgeListSegmentHint localSegment;
    for (unsigned int i = 0; i < m_edgeLists.GetCount(); ++i)
        GetEdgeListPosition(m_edgeLists[i], q, localBest, localLookup, localPosition, useSegments, skipDistance,
                            localSegment);
    for (const TrackMeshSupport* cell : around)
    {
        if (!cell)
            continue;
        for (unsigned int i = 0; i < cell->m_edgeLists.GetCount(); ++i)
            GetEdgeListPosition(cell->m_edgeLists[i], q, localBest, localLookup, localPosition, useSegments,
                                skipDistance, localSegment);
    }
    if (localBest < distanceSquared)
    {
        distanceSquared = localBest;
        lookup = localLookup;
        position = localPosition;
    }
}

/*
 * Answers nearest-point queries over a fixed set of points with two structures built together by
 * Create. A hierarchy of boxes over runs of consecutive points is tried first, and it answers only
 * when exactly one point is nearest. In other cases, such as ties or non-finite input, a k-d tree
 * walk decides, so its visiting order settles which of several equal points is returned. Queries
 * change neither structure, and both must be rebuilt through Create when the points change.
 */
#include "engine/ai/KeVector4KDTree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// Ignores w and stays squared, which is enough for comparing distances.
float DistSq(const KeVector4& a, const KeVector4& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}
}

// Copies the points and builds both structures. With no points the root stays null, and the
// queries test the root first, so boxes from an earlier build are not consulted.
void KeVector4KDTree::Create(const KeVector4* points, void* const* userData, unsigned int count)
{
    for (unsigned int i = 0; i < m_nodes.GetCount(); ++i)
    {
        // Child links point into m_nodes itself, so they are cut before its elements are removed.
        m_nodes[i].m_pLeft = nullptr;
        m_nodes[i].m_pRight = nullptr;
    }
    m_nodes.RemoveAll();
    m_pRoot = nullptr;
    if (count == 0 || points == nullptr || !m_nodes.GrowTo(count))
        return;
    for (unsigned int i = 0; i < count; ++i)
    {
        kd_node_t node;
        node.m_vPoint = points[i];
        node.m_pUserData = userData ? userData[i] : nullptr;
        m_nodes.Add(node);
    }
    // Only now may pointers into the array be taken: MakeTree reorders the nodes in place, and the
    // tree is valid as long as m_nodes neither grows nor moves.
    m_pRoot = MakeTree(m_nodes.GetData(), int(count), 0);
    // Takes the caller's arrays, not m_nodes, which is now sorted for the tree. The boxes are
    // tight only when consecutive points lie close together, as they do along a road.
    CreateRuns(points, userData, count);
}

void KeVector4KDTree::CreateRuns(const KeVector4* points, void* const* userData, unsigned int count)
{
    // Cleared first and set on the last line, so an early return leaves the box search off and
    // queries use the tree walk.
    m_bRunsUsable = 0;
    m_runPoints.SetCount(0);
    m_runUsers.SetCount(0);
    m_runBoxes.SetCount(0);
    m_runLevelStart.SetCount(0);
    for (unsigned int i = 0; i < count; ++i)
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z))
            return;
    // Rounded up so that a short last run gets its own box: with a run length of 8, 20 points
    // would make 3 leaves.
    const unsigned int leaves = (count + k_uRunLength - 1) / k_uRunLength;
    if (!m_runPoints.SetCount(count) || !m_runUsers.SetCount(count) || !m_runBoxes.GrowTo(2 * leaves) ||
        !m_runLevelStart.GrowTo(34))
        return;
    for (unsigned int i = 0; i < count; ++i)
    {
        m_runPoints[i] = points[i];
        m_runUsers[i] = userData ? userData[i] : nullptr;
    }
    m_runLevelStart.Add(0);
    for (unsigned int b = 0; b < leaves; ++b)
    {
        RunBox box;
        const unsigned int end = std::min(count, (b + 1) * k_uRunLength);
        // Starts from the run's first point, so no artificial extreme value enters the box.
        for (unsigned int a = 0; a < 3; ++a)
            box.m_afMin[a] = box.m_afMax[a] = points[b * k_uRunLength][a];
        for (unsigned int i = b * k_uRunLength + 1; i < end; ++i)
            for (unsigned int a = 0; a < 3; ++a)
            {
                box.m_afMin[a] = std::min(box.m_afMin[a], points[i][a]);
                box.m_afMax[a] = std::max(box.m_afMax[a], points[i][a]);
            }
        m_runBoxes.Add(box);
    }
    // Joins neighbouring boxes in pairs until one is left, an odd last box being carried up alone.
    // Five leaves give levels of 5, 3, 2 and 1 boxes starting at 0, 5, 8 and 10. Box b of a level
    // covers boxes 2b and 2b + 1 of the level below, which is how the search finds children
    // without stored links.
    unsigned int first = 0, boxes = leaves;
    while (boxes > 1)
    {
        m_runLevelStart.Add(m_runBoxes.GetCount());
        for (unsigned int b = 0; b < boxes; b += 2)
        {
            RunBox box = m_runBoxes[first + b];
            if (b + 1 < boxes)
            {
                const RunBox& other = m_runBoxes[first + b + 1];
                for (unsigned int a = 0; a < 3; ++a)
                {
                    box.m_afMin[a] = std::min(box.m_afMin[a], other.m_afMin[a]);
                    box.m_afMax[a] = std::max(box.m_afMax[a], other.m_afMax[a]);
                }
            }
            m_runBoxes.Add(box);
        }
        first = m_runLevelStart[m_runLevelStart.GetCount() - 1];
        boxes = (boxes + 1) / 2;
    }
    m_bRunsUsable = 1;
}

float KeVector4KDTree::RunBoxDistSq(const RunBox& box, const KeVector4& position) const
{
    // Each gap is rounded from the box face, which lies between the position
    // and every point inside: rounding keeps that order, so the figure is at
    // most any inside point's DistSq, term by term and summed in its order.
    float gap[3];
    for (unsigned int a = 0; a < 3; ++a)
    {
        const float p = position[a];
        // Zero when the position is within the box on this axis. For a box from 2 to 5, position 7
        // gives 2 and position 4 gives 0.
        gap[a] = p < box.m_afMin[a] ? box.m_afMin[a] - p : (p > box.m_afMax[a] ? p - box.m_afMax[a] : 0.0f);
    }
    return gap[0] * gap[0] + gap[1] * gap[1] + gap[2] * gap[2];
}

// Best-first search over the boxes. Returns true, and writes the outputs, only when a single point
// holds the smallest finite distance; false means that the caller must use the tree walk, not that
// there are no points.
bool KeVector4KDTree::FindUniqueNearest(const KeVector4& position, float& outDistSq, unsigned int& outIndex) const
{
    const unsigned int levels = m_runLevelStart.GetCount();
    if (!m_bRunsUsable || levels == 0 || !std::isfinite(position.x) || !std::isfinite(position.y) ||
        !std::isfinite(position.z))
        return false;
    struct Pending
    {
        float m_fDistSq;
        unsigned int m_uLevel;
        unsigned int m_uBox;
    };
    // Boxes nearest first (a binary heap on the distance): a box is opened
    // only when nothing searched so far is nearer than it, so the search
    // stops once the best distance is below every box left.
    constexpr unsigned int k_maxPending = 256;
    Pending heap[k_maxPending];
    unsigned int pending = 0;
    // Moves larger parents down until the new item fits, keeping the nearest box at heap[0].
    auto push = [&](const Pending& item) {
        unsigned int i = pending++;
        while (i > 0 && heap[(i - 1) / 2].m_fDistSq > item.m_fDistSq)
        {
            heap[i] = heap[(i - 1) / 2];
            i = (i - 1) / 2;
        }
        heap[i] = item;
    };
    // Needs a non-empty heap. The last item fills the gap at the top and sinks below nearer
    // children.
    auto pop = [&]() {
        const Pending first = heap[0];
        const Pending last = heap[--pending];
        unsigned int i = 0;
        for (;;)
        {
            unsigned int child = 2 * i + 1;
            if (child >= pending)
                break;
            if (child + 1 < pending && heap[child + 1].m_fDistSq < heap[child].m_fDistSq)
                ++child;
            if (!(heap[child].m_fDistSq < last.m_fDistSq))
                break;
            heap[i] = heap[child];
            i = child;
        }
        // When the heap has just become empty, last was the item being returned and must not be
        // put back.
        if (pending > 0)
            heap[i] = last;
        return first;
    };
    const unsigned int top = levels - 1;
    push(Pending{RunBoxDistSq(m_runBoxes[m_runLevelStart[top]], position), top, 0});
    float best = INFINITY;
    // sharing counts the points found at exactly the best distance; a nearer point sets it back to
    // 1.
    unsigned int bestIndex = 0, sharing = 0;
    const unsigned int count = m_runPoints.GetCount();
    while (pending > 0)
    {
        const Pending node = pop();
        // Strictly greater only: a box that could hold a point at the best
        // distance is searched, so that point is counted.
        if (node.m_fDistSq > best)
            break;
        if (node.m_uLevel == 0)
        {
            const unsigned int end = std::min(count, (node.m_uBox + 1) * k_uRunLength);
            for (unsigned int i = node.m_uBox * k_uRunLength; i < end; ++i)
            {
                const KeVector4& p = m_runPoints[i];
                const float dx = p.x - position.x, dy = p.y - position.y, dz = p.z - position.z;
                // The same terms in the same order as DistSq, so points that tie here also tie in
                // the tree walk.
                const float d = dx * dx + dy * dy + dz * dz;
                if (d < best)
                {
                    best = d;
                    bestIndex = i;
                    sharing = 1;
                }
                else if (d == best)
                {
                    ++sharing;
                }
            }
            continue;
        }
        // Opening a box adds at most two more. If they might not fit, give up and let the tree
        // walk answer.
        if (pending + 2 > k_maxPending)
            return false;
        const unsigned int childLevel = node.m_uLevel - 1;
        const unsigned int childFirst = m_runLevelStart[childLevel];
        const unsigned int childCount = m_runLevelStart[node.m_uLevel] - childFirst;
        // A box carried up alone has one child: with five boxes below, box 2 has child 4, and
        // child 5 is stopped by childCount.
        for (unsigned int c = 2 * node.m_uBox; c < 2 * node.m_uBox + 2 && c < childCount; ++c)
        {
            const float d = RunBoxDistSq(m_runBoxes[childFirst + c], position);
            // Boxes at exactly the best distance are kept, since a point in them could make a tie.
            if (!(d > best))
                push(Pending{d, childLevel, c});
        }
    }
    // Squared distances can overflow to infinity even for finite input; such a result is rejected
    // along with ties.
    if (sharing != 1 || !std::isfinite(best))
        return false;
    outDistSq = best;
    outIndex = bestIndex;
    return true;
}

// Builds a subtree in place over a range of the array and returns its root, the middle element.
// Nodes before it form the left subtree and nodes after it the right: five nodes split 2 and 2,
// four split 2 and 1. Halving the range keeps the height logarithmic even when points repeat.
KeVector4KDTree::kd_node_t* KeVector4KDTree::MakeTree(kd_node_t* nodes, int count, int axis)
{
    if (count <= 0)
        return nullptr;
    if (count == 1)
    {
        nodes->m_uAxis = unsigned(axis);
        return nodes;
    }

    // Skip an axis on which the whole range is flat: splitting on it would
    // make the search visit both sides of every such node.
    unsigned int a = unsigned(axis);
    for (unsigned int tries = 0; tries < 3; ++tries)
    {
        float lo = nodes[0].m_vPoint[a], hi = lo;
        for (int i = 1; i < count; ++i)
        {
            const float v = nodes[i].m_vPoint[a];
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        if (hi > lo)
            break;
        // If all three axes are flat, the points coincide and a is back at the starting axis.
        a = (a + 1) % 3;
    }

    // Order the range on this axis (ties broken by the user value, so the
    // build is the same on every run) and split at the middle. A partial
    // quickselect that stops as soon as it meets a value equal to the median
    // can leave larger values on the left when coordinates repeat, and the
    // search then misses the nearest point; a full ordering cannot.
    std::sort(nodes, nodes + count, [a](const kd_node_t& l, const kd_node_t& r) {
        if (l.m_vPoint[a] != r.m_vPoint[a])
            return l.m_vPoint[a] < r.m_vPoint[a];
        return (uintptr_t)l.m_pUserData < (uintptr_t)r.m_pUserData;
    });
    kd_node_t* const md = nodes + count / 2;
    // The search reads the axis from the node, since skipped axes mean that depth alone does not
    // give it.
    md->m_uAxis = a;
    const int next = int((a + 1) % 3);
    md->m_pLeft = MakeTree(nodes, int(md - nodes), next);
    md->m_pRight = MakeTree(md + 1, int(nodes + count - (md + 1)), next);
    return md;
}

void KeVector4KDTree::Nearest(const kd_node_t* node, const KeVector4& query, const kd_node_t*& ioBest,
                              float& ioBestDistSq, int& ioVisited) const
{
    // Iterative on the near side, recursive on the far side: depth stays at
    // the tree height (about log2 of the count).
    while (node != nullptr)
    {
        ++ioVisited;
        const float d = DistSq(node->m_vPoint, query);
        // The null test gives even a NaN query a first answer. The strict comparison keeps the
        // first point visited among equals.
        if (ioBest == nullptr || d < ioBestDistSq)
        {
            ioBest = node;
            ioBestDistSq = d;
        }
        // Nothing can be nearer than zero, so the whole search unwinds.
        if (ioBestDistSq == 0.0f)
            return;
        const float delta = node->m_vPoint[node->m_uAxis] - query[node->m_uAxis];
        // A positive delta puts the query below the splitting plane, where the left child lies.
        const kd_node_t* nearChild = delta > 0.0f ? node->m_pLeft : node->m_pRight;
        const kd_node_t* farChild = delta > 0.0f ? node->m_pRight : node->m_pLeft;
        // Searched before the far side is judged, so that the best distance has already shrunk and
        // more can be skipped.
        Nearest(nearChild, query, ioBest, ioBestDistSq, ioVisited);
        // Points across the plane are at least delta away. With delta = 3, a best squared distance
        // of 4 rules them out, but 16 does not.
        if (ioBestDistSq == 0.0f || delta * delta >= ioBestDistSq)
            return;
        node = farChild;
    }
}

bool KeVector4KDTree::GetNearest(const KeVector4& position, KeVector4& outPoint, void*& outUserData,
                                 int* outVisited) const
{
    float distSq = 0.0f;
    unsigned int index = 0;
    // Only the tree walk counts visited nodes, so asking for outVisited goes straight to it.
    if (m_pRoot != nullptr && outVisited == nullptr && FindUniqueNearest(position, distSq, index))
    {
        outPoint = m_runPoints[index];
        outUserData = m_runUsers[index];
        return true;
    }
    return GetNearestByWalk(position, outPoint, outUserData, outVisited);
}

// Returns false, with the outputs untouched, when the tree is empty.
bool KeVector4KDTree::GetNearestByWalk(const KeVector4& position, KeVector4& outPoint, void*& outUserData,
                                       int* outVisited) const
{
    if (m_pRoot == nullptr)
        return false;
    const kd_node_t* best = nullptr;
    float bestDistSq = 0.0f;
    int visited = 0;
    Nearest(m_pRoot, position, best, bestDistSq, visited);
    if (outVisited)
        *outVisited = visited;
    if (best == nullptr)
        return false;
    outPoint = best->m_vPoint;
    outUserData = best->m_pUserData;
    return true;
}

// The same descent as Nearest, but ioBestDistSq starts at the seed's distance. ioBest stays null
// unless some node is strictly nearer, and a close seed prunes far branches from the first node
// on.
void KeVector4KDTree::NearestSeeded(const kd_node_t* node, const KeVector4& query, const kd_node_t*& ioBest,
                                    float& ioBestDistSq) const
{
    while (node != nullptr)
    {
        const float d = DistSq(node->m_vPoint, query);
        if (d < ioBestDistSq)
        {
            ioBest = node;
            ioBestDistSq = d;
        }
        if (ioBestDistSq == 0.0f)
            return;
        const float delta = node->m_vPoint[node->m_uAxis] - query[node->m_uAxis];
        const kd_node_t* nearChild = delta > 0.0f ? node->m_pLeft : node->m_pRight;
        const kd_node_t* farChild = delta > 0.0f ? node->m_pRight : node->m_pLeft;
        NearestSeeded(nearChild, query, ioBest, ioBestDistSq);
        if (ioBestDistSq == 0.0f || delta * delta >= ioBestDistSq)
            return;
        node = farChild;
    }
}

// The seed wins every exact tie and is returned with its own user data. It is not looked up in the
// tree, so the caller must pass a point and user value that belong together.
bool KeVector4KDTree::GetNearestFromSeed(const KeVector4& position, const KeVector4& seedPoint, void* seedUserData,
                                         KeVector4& outPoint, void*& outUserData) const
{
    float distSq = 0.0f;
    unsigned int index = 0;
    if (m_pRoot != nullptr && FindUniqueNearest(position, distSq, index))
    {
        // The walk replaces the seed only by a point strictly nearer.
        if (distSq < DistSq(seedPoint, position))
        {
            outPoint = m_runPoints[index];
            outUserData = m_runUsers[index];
        }
        else
        {
            outPoint = seedPoint;
            outUserData = seedUserData;
        }
        return true;
    }
    return GetNearestFromSeedByWalk(position, seedPoint, seedUserData, outPoint, outUserData);
}

bool KeVector4KDTree::GetNearestFromSeedByWalk(const KeVector4& position, const KeVector4& seedPoint,
                                               void* seedUserData, KeVector4& outPoint, void*& outUserData) const
{
    if (m_pRoot == nullptr)
        return false;
    const kd_node_t* best = nullptr;
    float bestDistSq = DistSq(seedPoint, position);
    NearestSeeded(m_pRoot, position, best, bestDistSq);
    // No node beat the seed, so the seed itself is the answer.
    if (best == nullptr)
    {
        outPoint = seedPoint;
        outUserData = seedUserData;
        return true;
    }
    outPoint = best->m_vPoint;
    outUserData = best->m_pUserData;
    return true;
}

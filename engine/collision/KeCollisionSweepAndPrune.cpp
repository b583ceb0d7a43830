#include "engine/collision/KeCollisionSweepAndPrune.h"

#include "engine/core/KeCoreMutexLock.h"

namespace
{
// The other two axes of an axis, as the overlap tests read them.
constexpr uint32_t k_otherAxis1[3] = {1, 0, 0};
constexpr uint32_t k_otherAxis2[3] = {2, 2, 1};
}

KeCoreMutex& KeCollisionSweepAndPrune::GetMutex()
{
    static KeCoreMutex s_mutex;
    return s_mutex;
}

KeCollisionSweepAndPrune::KeCollisionSweepAndPrune(KeCollisionSAPPairAddInterface* pInterface, uint32_t maxObjects)
    : m_pInterface(pInterface ? pInterface : &m_defaultInterface)
{
    m_records.reserve(maxObjects);
    m_freeHandles.reserve(maxObjects);
    m_pairs.GrowTo(maxObjects);
    for (auto& axis : m_axes) axis.reserve(2 * (size_t)maxObjects);
    m_defaultInterface.SetSweepAndPrune(this);
    m_pInterface->SetSweepAndPrune(this);
}

KeCollisionSweepAndPrune::~KeCollisionSweepAndPrune() = default;

KeCollisionSapObject* KeCollisionSweepAndPrune::GetUser(uint32_t handle) const
{
    return handle < m_records.size() ? m_records[handle].m_pUser : nullptr;
}

KeAABB_MinMax KeCollisionSweepAndPrune::GetStoredBox(uint32_t handle) const
{
    KeAABB_MinMax b{KeVector4(), KeVector4()};
    if (handle >= m_records.size()) return b;
    const Record& r = m_records[handle];
    for (uint32_t a = 0; a < 3; ++a)
    {
        if (r.m_max[a] >= m_axes[a].size()) return b;
        b.min[a] = m_axes[a][r.m_min[a]].m_value;
        b.max[a] = m_axes[a][r.m_max[a]].m_value;
    }
    return b;
}

uint32_t KeCollisionSweepAndPrune::GetEndPointIndex(uint32_t handle, uint32_t axis, bool maximum) const
{
    if (handle >= m_records.size() || axis >= 3) return 0xFFFFFFFFu;
    return maximum ? m_records[handle].m_max[axis] : m_records[handle].m_min[axis];
}

namespace
{
// The first index in [lo, hi) at which before(index) is false, or hi.
template <typename Before>
uint32_t Bisect(uint32_t lo, uint32_t hi, Before before)
{
    while (lo < hi)
    {
        const uint32_t mid = (lo + hi) / 2;
        if (before(mid)) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}
}

void KeCollisionSweepAndPrune::QueryBox(const KeAABB_MinMax& box, std::vector<uint32_t>& outHandles) const
{
    outHandles.clear();
    KeCoreMutexLock lock(GetMutex());
    // Only a box whose minimum is at or below the query's maximum can
    // overlap it, and only one whose maximum is at or above the query's
    // minimum: on each axis the first are a prefix of the sorted end points
    // and the second a suffix. The shortest of the six runs is walked (a
    // ray down onto a ground of sections spans every section's height, and
    // from the middle of the ground a prefix alone holds half of them).
    //
    // On sorted axes a run can only be shorter than the best so far if the
    // end point just inside that length already lies beyond the query, which
    // one comparison tells; only then is its end bisected, and only within
    // that length. A ray's box spans the ground's height, so its vertical
    // runs cost two comparisons instead of two bisections. The runs chosen,
    // and so the handles and their order, are those of bisecting all six.
    const bool sorted = !m_mayBeUnsorted;
    uint32_t axis = 0;
    uint32_t first = 0, end = 0xFFFFFFFFu;
    bool maxima = false;
    for (uint32_t a = 0; a < 3; ++a)
    {
        const std::vector<EndPoint>& eps = m_axes[a];
        const uint32_t count = (uint32_t)eps.size();
        const float queryMax = box.max[a], queryMin = box.min[a];
        auto atOrBelowMax = [&](uint32_t i) { return !(queryMax < eps[i].m_value); };
        auto belowMin = [&](uint32_t i) { return eps[i].m_value < queryMin; };
        uint32_t best = end - first;
        if (!sorted || best > count)
        {
            const uint32_t prefix = Bisect(0, count, atOrBelowMax);
            if (prefix < best)
            {
                first = 0;
                end = prefix;
                axis = a;
                maxima = false;
            }
        }
        else if (best > 0 && !atOrBelowMax(best - 1))
        {
            first = 0;
            end = Bisect(0, best - 1, atOrBelowMax);
            axis = a;
            maxima = false;
        }
        best = end - first;
        if (!sorted || best > count)
        {
            const uint32_t suffix = Bisect(0, count, belowMin);
            if (count - suffix < best)
            {
                first = suffix;
                end = count;
                axis = a;
                maxima = true;
            }
        }
        else if (best > 0 && belowMin(count - best))
        {
            first = Bisect(count - best + 1, count, belowMin);
            end = count;
            axis = a;
            maxima = true;
        }
    }
    const std::vector<EndPoint>& eps = m_axes[axis];
    for (uint32_t i = first; i < end; ++i)
    {
        if (((eps[i].m_data & k_maxBit) != 0) != maxima) continue;
        const uint32_t handle = eps[i].m_data & ~k_maxBit;
        const Record& r = m_records[handle];
        bool overlaps = true;
        for (uint32_t a = 0; a < 3 && overlaps; ++a)
            overlaps = r.m_minValue[a] <= box.max[a] && r.m_maxValue[a] >= box.min[a];
        if (overlaps) outHandles.push_back(handle);
    }
}

bool KeCollisionSweepAndPrune::QueryAddAndMove(const KeAABB_CE& entered, const KeAABB_CE& moved, PairFilter keep,
                                               const void* context, std::vector<uint32_t>& outHandles,
                                               uint32_t& outHandle) const
{
    outHandles.clear();
    KeCoreMutexLock lock(GetMutex());
    const KeVector4 enteredMin = entered.centre - entered.extents;
    const KeVector4 enteredMax = entered.centre + entered.extents;
    const KeVector4 movedMin = moved.centre - moved.extents;
    const KeVector4 movedMax = moved.centre + moved.extents;
    // On sorted axes a box's end points stand among the others by value
    // alone: a minimum before every end point of its value, a maximum after
    // (InsertBox places them so and the sorts keep them so). The ranks the
    // events are judged by then compare as closed intervals of values, and
    // the end points a sort passes are a run of the axis without the box.
    if (m_mayBeUnsorted) return false;
    for (uint32_t a = 0; a < 3; ++a)
        if (!(enteredMin[a] <= enteredMax[a]) || !(movedMin[a] <= movedMax[a])) return false;
    outHandle = m_freeHandles.empty() ? (uint32_t)m_records.size() : m_freeHandles.back();

    // The box as it stands while each axis is sorted: moved on the axes
    // already done, entered on the rest.
    float low[3] = {enteredMin[0], enteredMin[1], enteredMin[2]};
    float high[3] = {enteredMax[0], enteredMax[1], enteredMax[2]};
    auto overlapsOn = [&](const Record& r, uint32_t a) { return r.m_minValue[a] <= high[a] && low[a] <= r.m_maxValue[a]; };
    auto overlapsOther = [&](const Record& r, uint32_t axis) {
        return overlapsOn(r, k_otherAxis1[axis]) && overlapsOn(r, k_otherAxis2[axis]);
    };
    auto add = [&](uint32_t handle) {
        for (uint32_t held : outHandles)
            if (held == handle) return;
        if (keep && !keep(context, m_records[handle].m_pUser)) return;
        outHandles.push_back(handle);
    };
    auto remove = [&](uint32_t handle) {
        for (size_t i = 0; i < outHandles.size(); ++i)
        {
            if (outHandles[i] != handle) continue;
            outHandles[i] = outHandles.back();
            outHandles.pop_back();
            return;
        }
    };
    auto firstAtOrAbove = [&](const std::vector<EndPoint>& eps, float value) {
        return Bisect(0, (uint32_t)eps.size(), [&](uint32_t i) { return eps[i].m_value < value; });
    };
    auto firstAbove = [&](const std::vector<EndPoint>& eps, float value) {
        return Bisect(0, (uint32_t)eps.size(), [&](uint32_t i) { return !(value < eps[i].m_value); });
    };

    // AddObject: InsertBox's walk on the last axis, over the maxima from the
    // new minimum up or over the minima up to the new maximum, whichever is
    // shorter once both end points are in.
    {
        const std::vector<EndPoint>& eps = m_axes[2];
        const uint32_t count = (uint32_t)eps.size() + 2;
        const uint32_t pMin = firstAtOrAbove(eps, enteredMin[2]);
        const uint32_t below = firstAbove(eps, enteredMax[2]);
        const uint32_t pMax = below + 1;
        const bool maxima = pMax > count - pMin;
        const uint32_t first = maxima ? pMin : 0;
        const uint32_t end = maxima ? (uint32_t)eps.size() : below;
        for (uint32_t i = first; i < end; ++i)
        {
            if (((eps[i].m_data & k_maxBit) != 0) != maxima) continue;
            const uint32_t o = eps[i].m_data & ~k_maxBit;
            const Record& r = m_records[o];
            const bool onAxis = maxima ? r.m_minValue[2] <= enteredMax[2] : r.m_maxValue[2] >= enteredMin[2];
            if (onAxis && overlapsOther(r, 2)) add(o);
        }
    }

    // UpdateObject: per axis the minimum down, the maximum down or up, then
    // the minimum up, each passing the run between its old and new place.
    for (uint32_t a = 0; a < 3; ++a)
    {
        const std::vector<EndPoint>& eps = m_axes[a];
        const float oldMin = enteredMin[a], oldMax = enteredMax[a];
        const float newMin = movedMin[a], newMax = movedMax[a];
        if (newMin < oldMin)
        {
            // Down past every end point at or above the new minimum: each
            // maximum passed begins an overlap on this axis.
            const uint32_t from = firstAtOrAbove(eps, newMin);
            for (uint32_t i = firstAtOrAbove(eps, oldMin); i-- > from;)
                if ((eps[i].m_data & k_maxBit) && overlapsOther(m_records[eps[i].m_data & ~k_maxBit], a))
                    add(eps[i].m_data & ~k_maxBit);
        }
        if (newMax < oldMax)
        {
            // Down past every end point above the new maximum: each minimum
            // passed ends one.
            const uint32_t from = firstAbove(eps, newMax);
            for (uint32_t i = firstAbove(eps, oldMax); i-- > from;)
                if (!(eps[i].m_data & k_maxBit) && overlapsOther(m_records[eps[i].m_data], a)) remove(eps[i].m_data);
        }
        else if (newMax > oldMax)
        {
            const uint32_t end = firstAbove(eps, newMax);
            for (uint32_t i = firstAbove(eps, oldMax); i < end; ++i)
                if (!(eps[i].m_data & k_maxBit) && overlapsOther(m_records[eps[i].m_data], a)) add(eps[i].m_data);
        }
        if (newMin > oldMin)
        {
            const uint32_t end = firstAtOrAbove(eps, newMin);
            for (uint32_t i = firstAtOrAbove(eps, oldMin); i < end; ++i)
                if ((eps[i].m_data & k_maxBit) && overlapsOther(m_records[eps[i].m_data & ~k_maxBit], a))
                    remove(eps[i].m_data & ~k_maxBit);
        }
        low[a] = newMin;
        high[a] = newMax;
    }
    return true;
}

void KeCollisionSweepAndPrune::NoteOddBox(const KeVector4& mn, const KeVector4& mx)
{
    for (uint32_t a = 0; a < 3; ++a)
        if (!(mn[a] <= mx[a])) m_mayBeUnsorted = true;
}

bool KeCollisionSweepAndPrune::OverlapOtherAxes(const Record& a, const Record& b, uint32_t axis) const
{
    return OverlapOn(a, b, k_otherAxis1[axis]) && OverlapOn(a, b, k_otherAxis2[axis]);
}

uint32_t KeCollisionSweepAndPrune::AddObject(const KeAABB_CE* pBox, KeCollisionSapObject* pUser)
{
    KeCoreMutexLock lock(GetMutex());
    uint32_t handle = 0xFFFFFFFFu;
    while (!m_freeHandles.empty() && handle == 0xFFFFFFFFu)
    {
        handle = m_freeHandles.back();
        m_freeHandles.pop_back();
    }
    if (handle == 0xFFFFFFFFu)
    {
        handle = (uint32_t)m_records.size();
        m_records.push_back(Record{{0, 0, 0}, {0, 0, 0}, nullptr, {0, 0, 0}, {0, 0, 0}});
    }
    m_records[handle].m_pUser = pUser;
    const KeVector4 c = pBox ? pBox->centre : KeVector4();
    const KeVector4 e = pBox ? pBox->extents : KeVector4();
    InsertBox(handle, c - e, c + e);
    return handle;
}

void KeCollisionSweepAndPrune::InsertBox(uint32_t handle, const KeVector4& mn, const KeVector4& mx)
{
    NoteOddBox(mn, mx);
    uint32_t pMin = 0, pMax = 0;
    for (uint32_t a = 0; a < 3; ++a)
    {
        std::vector<EndPoint>& eps = m_axes[a];
        const uint32_t n = (uint32_t)eps.size();
        // First end point >= min: the new minimum goes before every equal value.
        uint32_t lo = 0, hi = n;
        while (lo < hi)
        {
            const uint32_t mid = (lo + hi) / 2;
            if (eps[mid].m_value < mn[a]) lo = mid + 1;
            else hi = mid;
        }
        pMin = lo;
        // First end point > max: the new maximum goes after every equal value.
        lo = 0;
        hi = n;
        while (lo < hi)
        {
            const uint32_t mid = (lo + hi) / 2;
            if (!(mx[a] < eps[mid].m_value)) lo = mid + 1;
            else hi = mid;
        }
        pMax = lo + 1;
        if (pMax < pMin + 1) pMax = pMin + 1;   // inverted or NaN boxes still get a valid slot pair
        eps.insert(eps.begin() + pMin, EndPoint{handle, mn[a]});
        eps.insert(eps.begin() + pMax, EndPoint{handle | k_maxBit, mx[a]});
        m_records[handle].m_minValue[a] = mn[a];
        m_records[handle].m_maxValue[a] = mx[a];
        for (uint32_t i = pMin; i < (uint32_t)eps.size(); ++i) IndexOf(eps[i], a) = i;
    }
    const uint32_t count = (uint32_t)m_axes[2].size();
    if (pMax > count - pMin) AddOverlapsAbove(handle, 2, pMin + 1);
    else AddOverlapsBelow(handle, 2, pMax);
}

void KeCollisionSweepAndPrune::AddOverlapsBelow(uint32_t handle, uint32_t axis, uint32_t last)
{
    const std::vector<EndPoint>& eps = m_axes[axis];
    for (uint32_t i = 0; i <= last && i < eps.size(); ++i)
    {
        if (eps[i].m_data & k_maxBit) continue;
        const uint32_t o = eps[i].m_data;
        const Record& ro = m_records[o];
        const Record& rh = m_records[handle];
        if (ro.m_max[axis] > rh.m_min[axis] && OverlapOtherAxes(rh, ro, axis))
            m_pInterface->AddPair(o, handle, ro.m_pUser, rh.m_pUser);
    }
}

void KeCollisionSweepAndPrune::AddOverlapsAbove(uint32_t handle, uint32_t axis, uint32_t first)
{
    const std::vector<EndPoint>& eps = m_axes[axis];
    for (uint32_t i = first; i < eps.size(); ++i)
    {
        if (!(eps[i].m_data & k_maxBit)) continue;
        const uint32_t o = eps[i].m_data & ~k_maxBit;
        const Record& ro = m_records[o];
        const Record& rh = m_records[handle];
        if (ro.m_min[axis] < rh.m_max[axis] && OverlapOtherAxes(rh, ro, axis))
            m_pInterface->AddPair(o, handle, ro.m_pUser, rh.m_pUser);
    }
}

void KeCollisionSweepAndPrune::RemoveOverlapsBelow(uint32_t handle, uint32_t axis, uint32_t last)
{
    const std::vector<EndPoint>& eps = m_axes[axis];
    for (uint32_t i = 0; i <= last && i < eps.size(); ++i)
    {
        if (eps[i].m_data & k_maxBit) continue;
        const uint32_t o = eps[i].m_data;
        const Record& ro = m_records[o];
        const Record& rh = m_records[handle];
        if (ro.m_max[axis] > rh.m_min[axis] && OverlapOtherAxes(rh, ro, axis))
            m_pInterface->RemovePair(o, handle, ro.m_pUser, rh.m_pUser);
    }
}

void KeCollisionSweepAndPrune::RemoveOverlapsAbove(uint32_t handle, uint32_t axis, uint32_t first)
{
    const std::vector<EndPoint>& eps = m_axes[axis];
    for (uint32_t i = first; i < eps.size(); ++i)
    {
        if (!(eps[i].m_data & k_maxBit)) continue;
        const uint32_t o = eps[i].m_data & ~k_maxBit;
        const Record& ro = m_records[o];
        const Record& rh = m_records[handle];
        if (ro.m_min[axis] < rh.m_max[axis] && OverlapOtherAxes(rh, ro, axis))
            m_pInterface->RemovePair(o, handle, ro.m_pUser, rh.m_pUser);
    }
}

// The four sorts carry the moving end point along and shift each end point
// it passes by one slot into the hole it leaves, instead of swapping the
// pair at every step: a box of a settled pile passes dozens of end points
// of equal height each step, and each pass is then a load and a store.
// Before an overlap event the moving end point and its rank are written
// where they stand, so that whatever the event's receiver reads of the
// broad phase is as a swap at a time would have left it; the events, and
// their order, are the same.
//
// Each sort is made once per axis, so that the other two axes are constants
// and the moving box's ranks on them stay in registers: a sort along one
// axis changes no rank on the others, so they are read once, and again only
// after an overlap event (whose receiver may read the broad phase). Passing
// the end point of a box of another column (no event: the boxes are apart
// on another axis) is then a few loads, a compare or two and a store.
template <uint32_t Axis>
struct KeCollisionSweepAndPrune::Sorter
{
    static constexpr uint32_t k_axis1 = k_otherAxis1[Axis];
    static constexpr uint32_t k_axis2 = k_otherAxis2[Axis];

    // The moving box's ranks on the other two axes.
    struct Ranks
    {
        uint32_t min1, max1, min2, max2;
        explicit Ranks(const Record& r)
            : min1(r.m_min[k_axis1]), max1(r.m_max[k_axis1]), min2(r.m_min[k_axis2]), max2(r.m_max[k_axis2])
        {
        }
        // OverlapOtherAxes(moving box, o, Axis), term for term.
        bool Overlap(const Record& o) const
        {
            return max1 >= o.m_min[k_axis1] && o.m_max[k_axis1] >= min1 && max2 >= o.m_min[k_axis2] &&
                   o.m_max[k_axis2] >= min2;
        }
    };

    static void MinDown(KeCollisionSweepAndPrune& sap, uint32_t i)
    {
        std::vector<EndPoint>& eps = sap.m_axes[Axis];
        const EndPoint moving = eps[i];
        const uint32_t h = moving.m_data;
        Ranks ranks(sap.m_records[h]);
        while (i > 0 && moving.m_value <= eps[i - 1].m_value)
        {
            const EndPoint p = eps[i - 1];
            const uint32_t o = p.m_data & ~k_maxBit;
            if (p.m_data & k_maxBit)
            {
                if (o != h && ranks.Overlap(sap.m_records[o]))
                {
                    eps[i] = moving;
                    sap.m_records[h].m_min[Axis] = i;
                    sap.m_pInterface->AddPair(h, o, sap.m_records[h].m_pUser, sap.m_records[o].m_pUser);
                    ranks = Ranks(sap.m_records[h]);
                }
                ++sap.m_records[o].m_max[Axis];
            }
            else
            {
                ++sap.m_records[o].m_min[Axis];
            }
            eps[i] = p;
            --i;
        }
        eps[i] = moving;
        sap.m_records[h].m_min[Axis] = i;
    }

    static void MaxDown(KeCollisionSweepAndPrune& sap, uint32_t i)
    {
        std::vector<EndPoint>& eps = sap.m_axes[Axis];
        const EndPoint moving = eps[i];
        const uint32_t h = moving.m_data & ~k_maxBit;
        Ranks ranks(sap.m_records[h]);
        bool unsorted = sap.m_mayBeUnsorted;
        while (i > 0 && moving.m_value < eps[i - 1].m_value)
        {
            const EndPoint p = eps[i - 1];
            const uint32_t o = p.m_data & ~k_maxBit;
            if (p.m_data & k_maxBit)
            {
                ++sap.m_records[o].m_max[Axis];
            }
            else
            {
                if (o == h) break;   // never pass our own minimum (inverted boxes)
                if (unsorted || ranks.Overlap(sap.m_records[o]))
                {
                    eps[i] = moving;
                    sap.m_records[h].m_max[Axis] = i;
                    sap.m_pInterface->RemovePair(h, o, sap.m_records[h].m_pUser, sap.m_records[o].m_pUser);
                    ranks = Ranks(sap.m_records[h]);
                    unsorted = sap.m_mayBeUnsorted;
                }
                ++sap.m_records[o].m_min[Axis];
            }
            eps[i] = p;
            --i;
        }
        eps[i] = moving;
        sap.m_records[h].m_max[Axis] = i;
    }

    static void MaxUp(KeCollisionSweepAndPrune& sap, uint32_t i)
    {
        std::vector<EndPoint>& eps = sap.m_axes[Axis];
        const EndPoint moving = eps[i];
        const uint32_t h = moving.m_data & ~k_maxBit;
        const uint32_t n = (uint32_t)eps.size();
        Ranks ranks(sap.m_records[h]);
        while (i + 1 < n && moving.m_value >= eps[i + 1].m_value)
        {
            const EndPoint p = eps[i + 1];
            const uint32_t o = p.m_data & ~k_maxBit;
            if (p.m_data & k_maxBit)
            {
                --sap.m_records[o].m_max[Axis];
            }
            else
            {
                if (o != h && ranks.Overlap(sap.m_records[o]))
                {
                    eps[i] = moving;
                    sap.m_records[h].m_max[Axis] = i;
                    sap.m_pInterface->AddPair(h, o, sap.m_records[h].m_pUser, sap.m_records[o].m_pUser);
                    ranks = Ranks(sap.m_records[h]);
                }
                --sap.m_records[o].m_min[Axis];
            }
            eps[i] = p;
            ++i;
        }
        eps[i] = moving;
        sap.m_records[h].m_max[Axis] = i;
    }

    static void MinUp(KeCollisionSweepAndPrune& sap, uint32_t i)
    {
        std::vector<EndPoint>& eps = sap.m_axes[Axis];
        const EndPoint moving = eps[i];
        const uint32_t h = moving.m_data;
        const uint32_t n = (uint32_t)eps.size();
        Ranks ranks(sap.m_records[h]);
        bool unsorted = sap.m_mayBeUnsorted;
        while (i + 1 < n && moving.m_value > eps[i + 1].m_value)
        {
            const EndPoint p = eps[i + 1];
            const uint32_t o = p.m_data & ~k_maxBit;
            if (p.m_data & k_maxBit)
            {
                if (o == h) break;   // never pass our own maximum (inverted boxes)
                if (unsorted || ranks.Overlap(sap.m_records[o]))
                {
                    eps[i] = moving;
                    sap.m_records[h].m_min[Axis] = i;
                    sap.m_pInterface->RemovePair(h, o, sap.m_records[h].m_pUser, sap.m_records[o].m_pUser);
                    ranks = Ranks(sap.m_records[h]);
                    unsorted = sap.m_mayBeUnsorted;
                }
                --sap.m_records[o].m_max[Axis];
            }
            else
            {
                --sap.m_records[o].m_min[Axis];
            }
            eps[i] = p;
            ++i;
        }
        eps[i] = moving;
        sap.m_records[h].m_min[Axis] = i;
    }
};

void KeCollisionSweepAndPrune::SortMinDown(uint32_t axis, uint32_t i)
{
    switch (axis)
    {
    case 0: Sorter<0>::MinDown(*this, i); break;
    case 1: Sorter<1>::MinDown(*this, i); break;
    default: Sorter<2>::MinDown(*this, i); break;
    }
}

void KeCollisionSweepAndPrune::SortMaxDown(uint32_t axis, uint32_t i)
{
    switch (axis)
    {
    case 0: Sorter<0>::MaxDown(*this, i); break;
    case 1: Sorter<1>::MaxDown(*this, i); break;
    default: Sorter<2>::MaxDown(*this, i); break;
    }
}

void KeCollisionSweepAndPrune::SortMaxUp(uint32_t axis, uint32_t i)
{
    switch (axis)
    {
    case 0: Sorter<0>::MaxUp(*this, i); break;
    case 1: Sorter<1>::MaxUp(*this, i); break;
    default: Sorter<2>::MaxUp(*this, i); break;
    }
}

void KeCollisionSweepAndPrune::SortMinUp(uint32_t axis, uint32_t i)
{
    switch (axis)
    {
    case 0: Sorter<0>::MinUp(*this, i); break;
    case 1: Sorter<1>::MinUp(*this, i); break;
    default: Sorter<2>::MinUp(*this, i); break;
    }
}

void KeCollisionSweepAndPrune::UpdateObject(const KeAABB_CE& box, uint32_t handle)
{
    KeCoreMutexLock lock(GetMutex());
    if (handle >= m_records.size()) return;
    const KeVector4 mn = box.centre - box.extents;
    const KeVector4 mx = box.centre + box.extents;
    NoteOddBox(mn, mx);
    for (uint32_t a = 0; a < 3; ++a)
    {
        std::vector<EndPoint>& eps = m_axes[a];
        Record& r = m_records[handle];
        if (r.m_min[a] >= eps.size() || r.m_max[a] >= eps.size()) continue;
        const float oldMin = eps[r.m_min[a]].m_value;
        const float oldMax = eps[r.m_max[a]].m_value;
        eps[r.m_min[a]].m_value = r.m_minValue[a] = mn[a];
        eps[r.m_max[a]].m_value = r.m_maxValue[a] = mx[a];
        // This order keeps each minimum below its own maximum at every step.
        if (mn[a] < oldMin) SortMinDown(a, r.m_min[a]);
        if (mx[a] < oldMax) SortMaxDown(a, r.m_max[a]);
        else if (mx[a] > oldMax) SortMaxUp(a, r.m_max[a]);
        if (mn[a] > oldMin) SortMinUp(a, r.m_min[a]);
    }
}

void KeCollisionSweepAndPrune::RemoveObject(uint32_t handle)
{
    KeCoreMutexLock lock(GetMutex());
    if (handle >= m_records.size()) return;
    Record& r = m_records[handle];
    const uint32_t count = (uint32_t)m_axes[0].size();
    if (r.m_max[0] >= count || r.m_min[0] >= count) return;
    if ((m_axes[0][r.m_min[0]].m_data) != handle) return;   // not live
    if (r.m_max[0] > count - r.m_min[0]) RemoveOverlapsAbove(handle, 0, r.m_min[0] + 1);
    else RemoveOverlapsBelow(handle, 0, r.m_max[0] - 1);
    for (uint32_t a = 0; a < 3; ++a)
    {
        std::vector<EndPoint>& eps = m_axes[a];
        const uint32_t pMin = m_records[handle].m_min[a];
        const uint32_t pMax = m_records[handle].m_max[a];
        eps.erase(eps.begin() + pMax);
        eps.erase(eps.begin() + pMin);
        for (uint32_t i = pMin; i < (uint32_t)eps.size(); ++i) IndexOf(eps[i], a) = i;
    }
    m_freeHandles.push_back(handle);
}

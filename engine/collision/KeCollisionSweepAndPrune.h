#pragma once

#include <cstdint>
#include "engine/core/KeCoreMutex.h"
#include <vector>

#include "engine/collision/KeCollisionPairManager.h"
#include "engine/collision/KeCollisionSAPPairAddInterface.h"
#include "engine/core/KeAABB.h"

class KeCollisionSapObject;

// Three-axis sweep and prune with insertion-sort updates. Boxes that move a
// little cost a few swaps; each swap that makes or breaks an overlap on one
// axis is checked against the other two axes by comparing end-point ranks
// (integers, never coordinates), so results do not depend on float ties
// beyond the sort itself. Overlap events go to the pair-add interface.
//
// Owned by a collision world. Every broad phase of every world shares one
// process-wide recursive lock (GetMutex), taken by AddObject, UpdateObject
// and RemoveObject; callers holding a world lock take it after that lock.
class KeCollisionSweepAndPrune
{
public:
    static constexpr uint32_t k_maxBit = 0x80000000u;

    // pInterface null uses the built-in interface that fills the pair list.
    // maxObjects is a starting size, not a limit.
    KeCollisionSweepAndPrune(KeCollisionSAPPairAddInterface* pInterface, uint32_t maxObjects);
    ~KeCollisionSweepAndPrune();
    KeCollisionSweepAndPrune(const KeCollisionSweepAndPrune&) = delete;
    KeCollisionSweepAndPrune& operator=(const KeCollisionSweepAndPrune&) = delete;

    // A null box stands for a zero-size box at the origin. Returns the handle.
    uint32_t AddObject(const KeAABB_CE* pBox, KeCollisionSapObject* pUser);
    void UpdateObject(const KeAABB_CE& box, uint32_t handle);
    void RemoveObject(uint32_t handle);

    // The pairs of boxes that overlap (only those the interface stored).
    KeCollisionPairManager& GetPairManager() { return m_pairs; }
    const KeCollisionPairManager& GetPairManager() const { return m_pairs; }
    KeCollisionSapObject* GetUser(uint32_t handle) const;
    // Number of live boxes.
    uint32_t GetObjectCount() const { return (uint32_t)(m_axes[0].size() / 2); }
    // Coordinates of a box as stored (minimum and maximum per axis).
    KeAABB_MinMax GetStoredBox(uint32_t handle) const;
    // Where a live box's minimum or maximum stands among its axis's end
    // points, 0 being the lowest; 0xFFFFFFFF for a handle never given out.
    uint32_t GetEndPointIndex(uint32_t handle, uint32_t axis, bool maximum) const;

    // The handles of the stored boxes that overlap box (touching counts), in
    // end-point order, into outHandles (cleared first). Read-only: no box
    // moves and no pair is made or broken, so a query leaves the broad phase
    // exactly as it was. Takes GetMutex. Costs a walk over the boxes that
    // begin below the query's maximum on the axis where they are fewest.
    void QueryBox(const KeAABB_MinMax& box, std::vector<uint32_t>& outHandles) const;

    // Whether a pair list that hears a box's events keeps a pair with user.
    typedef bool (*PairFilter)(const void* context, KeCollisionSapObject* user);
    // What a box would be paired with had it been added at entered and then
    // moved to moved (AddObject, then UpdateObject), without adding it: the
    // handles of the other boxes in the order a pair list that hears those
    // events holds them (each new pair at the end, each broken pair's place
    // taken by the last, keep says which pairs it keeps; null keeps all),
    // and in outHandle the handle AddObject would give the box. Read-only
    // and under GetMutex, as QueryBox. The events are those the sorts would
    // send: each box whose end point the moving one passes is tested on the
    // other two axes as the box then stands, the axes moved in order.
    // Returns false, outHandles empty, when that cannot be told from the
    // coordinates (an odd box may have left a run unsorted, or entered or
    // moved has a NaN or an inverted axis).
    bool QueryAddAndMove(const KeAABB_CE& entered, const KeAABB_CE& moved, PairFilter keep, const void* context,
                         std::vector<uint32_t>& outHandles, uint32_t& outHandle) const;

    static KeCoreMutex& GetMutex();

private:
    struct EndPoint
    {
        uint32_t m_data;   // handle, with k_maxBit set for a maximum
        float m_value;
    };
    struct Record
    {
        uint32_t m_min[3];
        uint32_t m_max[3];
        KeCollisionSapObject* m_pUser;
        // The values of the end points m_min and m_max point at, kept with
        // them so that a query's overlap test reads one record, not six
        // end points through it.
        float m_minValue[3];
        float m_maxValue[3];
    };

    void InsertBox(uint32_t handle, const KeVector4& mn, const KeVector4& mx);
    // Sets m_mayBeUnsorted when the box has a NaN or an inverted axis.
    void NoteOddBox(const KeVector4& mn, const KeVector4& mx);
    bool OverlapOn(const Record& a, const Record& b, uint32_t axis) const
    {
        return a.m_max[axis] >= b.m_min[axis] && b.m_max[axis] >= a.m_min[axis];
    }
    bool OverlapOtherAxes(const Record& a, const Record& b, uint32_t axis) const;
    // Whether two boxes whose overlap on an axis just ended can hold a pair:
    // a pair is made when the boxes' ranks overlap on all three axes and
    // broken when they stop, so boxes apart on another axis hold none, and
    // the interface is not asked to remove it (in a settled pile most such
    // swaps pass boxes of other columns). Once an odd box may have left a
    // run unsorted the ranks no longer say so, and every removal is asked.
    bool MayShareAPair(uint32_t a, uint32_t b, uint32_t axis) const
    {
        return m_mayBeUnsorted || OverlapOtherAxes(m_records[a], m_records[b], axis);
    }
    void AddOverlapsBelow(uint32_t handle, uint32_t axis, uint32_t last);
    void AddOverlapsAbove(uint32_t handle, uint32_t axis, uint32_t first);
    void RemoveOverlapsBelow(uint32_t handle, uint32_t axis, uint32_t last);
    void RemoveOverlapsAbove(uint32_t handle, uint32_t axis, uint32_t first);
    // The sorts along one axis (see the source).
    template <uint32_t Axis>
    struct Sorter;
    void SortMinDown(uint32_t axis, uint32_t index);
    void SortMinUp(uint32_t axis, uint32_t index);
    void SortMaxDown(uint32_t axis, uint32_t index);
    void SortMaxUp(uint32_t axis, uint32_t index);
    uint32_t& IndexOf(const EndPoint& ep, uint32_t axis)
    {
        Record& r = m_records[ep.m_data & ~k_maxBit];
        return (ep.m_data & k_maxBit) ? r.m_max[axis] : r.m_min[axis];
    }

    KeCollisionPairManager m_pairs;
    // Set for good once a box with a NaN or with a minimum above its maximum
    // has been stored: the sorts cannot place such end points, so a run may
    // be out of order from then on, and queries go back to the plain
    // bisection of every run, whose answers on such a run depend on its
    // probes. Until then every axis is sorted.
    bool m_mayBeUnsorted = false;
    std::vector<Record> m_records;
    std::vector<uint32_t> m_freeHandles;
    std::vector<EndPoint> m_axes[3];
    KeCollisionSAPPairAddInterface m_defaultInterface;
    KeCollisionSAPPairAddInterface* m_pInterface;
};

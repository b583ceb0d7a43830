#pragma once

#include <cstdint>
#include <vector>

#include "engine/collision/KeCollisionSweepAndPrune.h"
#include "engine/core/KeAABB.h"

// The broad phase's box query done the long way, as the reference its fast
// query is tested against: each axis's end points are read back from the
// stored boxes and their positions, all six runs are bisected in full, and
// the shortest run is walked, so the handles come out in the order the
// query promises.
class KeCollisionBroadPhaseReference
{
public:
    // Reads back the end points of the given live handles.
    KeCollisionBroadPhaseReference(const KeCollisionSweepAndPrune& sap, const std::vector<uint32_t>& live)
    {
        for (uint32_t a = 0; a < 3; ++a)
        {
            m_values[a].assign(2 * live.size(), 0.0f);
            m_handles[a].assign(2 * live.size(), 0xFFFFFFFFu);
            m_isMax[a].assign(2 * live.size(), 0);
        }
        for (const uint32_t h : live)
        {
            const KeAABB_MinMax b = sap.GetStoredBox(h);
            for (uint32_t a = 0; a < 3; ++a)
            {
                Set(a, sap.GetEndPointIndex(h, a, false), b.min[a], h, 0);
                Set(a, sap.GetEndPointIndex(h, a, true), b.max[a], h, 1);
            }
        }
    }

    // False when an end point position was out of range or given twice.
    bool IsComplete() const
    {
        for (uint32_t a = 0; a < 3; ++a)
            for (const uint32_t h : m_handles[a])
                if (h == 0xFFFFFFFFu) return false;
        return m_complete;
    }

    std::vector<uint32_t> Query(const KeAABB_MinMax& box) const
    {
        const uint32_t count = (uint32_t)m_values[0].size();
        uint32_t axis = 0, first = 0, end = 0xFFFFFFFFu;
        bool maxima = false;
        for (uint32_t a = 0; a < 3; ++a)
        {
            const std::vector<float>& v = m_values[a];
            uint32_t lo = 0, hi = count;
            while (lo < hi)
            {
                const uint32_t mid = (lo + hi) / 2;
                if (!(box.max[a] < v[mid])) lo = mid + 1;
                else hi = mid;
            }
            if (lo < end - first)
            {
                first = 0;
                end = lo;
                axis = a;
                maxima = false;
            }
            lo = 0;
            hi = count;
            while (lo < hi)
            {
                const uint32_t mid = (lo + hi) / 2;
                if (v[mid] < box.min[a]) lo = mid + 1;
                else hi = mid;
            }
            if (count - lo < end - first)
            {
                first = lo;
                end = count;
                axis = a;
                maxima = true;
            }
        }
        std::vector<uint32_t> out;
        for (uint32_t i = first; i < end; ++i)
        {
            if ((m_isMax[axis][i] != 0) != maxima) continue;
            const uint32_t h = m_handles[axis][i];
            bool overlaps = true;
            for (uint32_t a = 0; a < 3; ++a)
                overlaps = overlaps && BoxMin(a, h) <= box.max[a] && BoxMax(a, h) >= box.min[a];
            if (overlaps) out.push_back(h);
        }
        return out;
    }

private:
    void Set(uint32_t axis, uint32_t index, float value, uint32_t handle, uint8_t isMax)
    {
        if (index >= m_values[axis].size() || m_handles[axis][index] != 0xFFFFFFFFu)
        {
            m_complete = false;
            return;
        }
        m_values[axis][index] = value;
        m_handles[axis][index] = handle;
        m_isMax[axis][index] = isMax;
        if (handle >= m_min[axis].size())
        {
            m_min[axis].resize(handle + 1);
            m_max[axis].resize(handle + 1);
        }
        (isMax ? m_max : m_min)[axis][handle] = value;
    }
    float BoxMin(uint32_t axis, uint32_t h) const { return m_min[axis][h]; }
    float BoxMax(uint32_t axis, uint32_t h) const { return m_max[axis][h]; }

    std::vector<float> m_values[3];
    std::vector<uint32_t> m_handles[3];
    std::vector<uint8_t> m_isMax[3];
    std::vector<float> m_min[3], m_max[3];
    bool m_complete = true;
};

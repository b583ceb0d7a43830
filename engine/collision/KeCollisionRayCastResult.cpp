/*
 * Keeps a hit array in ascending order by shifting entries in place; the returned slot may hold an
 * old hit, so the caller must fill in the fraction before the next insert.
 */
#include "engine/collision/KeCollisionRayCastResult.h"

KeCollisionRayCastResult* KeCollisionRayCastResult::InsertSorted(KeCollisionRayCastResult* results, uint32_t capacity,
                                                                 uint32_t& ioCount, float fraction)
{
    if (!results || capacity == 0) return nullptr;
    uint32_t i = 0;
    while (i < ioCount && !(results[i].m_fraction > fraction)) ++i;
    if (i == ioCount)
    {
        if (ioCount >= capacity) return nullptr;
        return &results[ioCount++];
    }
    const uint32_t last = ioCount < capacity ? ioCount : capacity - 1;
    // With 0.2, 0.5, 0.9 in a full array of 3, a new 0.3 gets index 1: 0.5 moves to index 2 and
    // 0.9 is lost.
    for (uint32_t j = last; j > i; --j) results[j] = results[j - 1];
    if (ioCount < capacity) ++ioCount;
    return &results[i];
}

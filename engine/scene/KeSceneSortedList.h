#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/scene/KeSceneSortData.h"
#include "engine/scene/KeSceneSortKey.h"

// The sorted half of a render list: entries read in (layer, depth) order, an
// entry inserted later standing in front of earlier ones with an equal key.
//
// A gather inserts hundreds of entries and reads none of them until it is done,
// so entries are appended as they come and put in order once, by the first read
// after the insertions: n log n for a gather of n, where keeping the array in
// order on every insertion moves up to n entries each time. Appends that keep
// the order (a key above the last one) leave the list sorted at no cost.
//
// Reads through a const list may sort it (the entries are mutable for that).
// One thread at a time; the render thread in the engine.
class KeSceneSortedList
{
public:
    struct Entry
    {
        KeSceneSortKey m_key;
        KeSceneSortData m_value;
        // Insertion number within the list, newer higher: the tie-break of equal keys.
        unsigned int m_uOrder;
    };

    // Returns 1, or 0 when the storage could not grow (nothing changes).
    unsigned int Insert(const KeSceneSortKey& key, const KeSceneSortData& value);
    // Empties the list; the storage stays for the next gather.
    void RemoveAll();
    // Room for slotCount entries. Returns 1, or 0 when the storage could not grow.
    unsigned int GrowTo(unsigned int slotCount) { return m_entries.GrowTo(slotCount); }

    unsigned int GetCount() const { return m_entries.GetCount(); }
    const Entry& operator[](unsigned int index) const { return GetData()[index]; }
    const Entry* begin() const { return GetData(); }
    const Entry* end() const { return GetData() + m_entries.GetCount(); }
    // The entries in order (sorted now if insertions came since the last read).
    const Entry* GetData() const
    {
        if (m_uSortedCount != m_entries.GetCount())
            SortNow();
        return m_entries.GetData();
    }

    // The read order: layer, then depth (a depth that is not a number after every
    // number), then the newer entry first.
    static bool Before(const Entry& a, const Entry& b);

private:
    void SortNow() const;

    mutable KeCoreArray<Entry> m_entries;
    // Leading entries known to be in order.
    mutable unsigned int m_uSortedCount = 0;
    unsigned int m_uNextOrder = 0;
};

#include "engine/scene/KeSceneSortedList.h"

#include <algorithm>

bool KeSceneSortedList::Before(const Entry& a, const Entry& b)
{
    if (a.m_key.m_iLayer != b.m_key.m_iLayer)
        return a.m_key.m_iLayer < b.m_key.m_iLayer;
    if (a.m_key.m_fDepth < b.m_key.m_fDepth)
        return true;
    if (b.m_key.m_fDepth < a.m_key.m_fDepth)
        return false;
    // Equal depths, or a NaN on one side: a NaN compares with nothing, so it is
    // given a place of its own (after the numbers) to keep the order total, which
    // the sort needs to stay inside the array.
    const bool aNaN = a.m_key.m_fDepth != a.m_key.m_fDepth;
    const bool bNaN = b.m_key.m_fDepth != b.m_key.m_fDepth;
    if (aNaN != bNaN)
        return bNaN;
    return a.m_uOrder > b.m_uOrder;
}

unsigned int KeSceneSortedList::Insert(const KeSceneSortKey& key, const KeSceneSortData& value)
{
    Entry entry;
    entry.m_key = key;
    entry.m_value = value;
    entry.m_uOrder = m_uNextOrder;
    const unsigned int count = m_entries.GetCount();
    if (m_entries.Add(entry) == 0xFFFFFFFFu)
        return 0;
    ++m_uNextOrder;
    // Still in order when everything before was and the new key is above the last.
    if (m_uSortedCount == count && (count == 0 || Before(m_entries[count - 1], entry)))
        m_uSortedCount = count + 1;
    return 1;
}

void KeSceneSortedList::RemoveAll()
{
    m_entries.RemoveAll();
    m_uSortedCount = 0;
    m_uNextOrder = 0;
}

void KeSceneSortedList::SortNow() const
{
    // The order numbers make every key unique, so an unstable sort gives the one
    // order the list promises, without the buffer a stable sort would allocate.
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) { return Before(a, b); });
    m_uSortedCount = m_entries.GetCount();
}

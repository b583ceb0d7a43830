/*
 * Records restore and release callbacks for GL objects and replays them when the context comes or
 * goes. Each level is an array sorted by object address, which registering and unregistering
 * search through LowerBound. Restoring walks the levels upwards and freeing walks them downwards,
 * so an object may rely on those in lower levels. One static mutex guards the global instance, and
 * a separate one in the instance guards the arrays.
 */
#include "engine/render/KeRenderManagedResource.h"

#include "engine/core/KeCoreAllocator.h"

#include <cstdint>

KeRenderManagedResource* g_pKeRenderManagedResource = nullptr;
KeCoreMutex KeRenderManagedResource::ms_safeMutex;

namespace
{
// Most sessions register a few thousand GL objects; starting there avoids
// regrowing the maps during the first stage load.
const unsigned int k_initialCapacity = 4096;
} // namespace

KeRenderManagedResource::KeRenderManagedResource()
{
    for (unsigned int level = 0; level < k_levelCount; ++level)
        m_levels[level].GrowTo(k_initialCapacity);
}

// Calling it again keeps the existing registry. There is no count of openings, so a single Close
// ends it for everyone.
unsigned int KeRenderManagedResource::Open()
{
    KeCoreMutexLock lock(ms_safeMutex);
    if (!g_pKeRenderManagedResource)
        g_pKeRenderManagedResource = KeCoreAllocator::New<KeRenderManagedResource>();
    return g_pKeRenderManagedResource ? 1u : 0u;
}

void KeRenderManagedResource::Close()
{
    KeCoreMutexLock lock(ms_safeMutex);
    KeCoreAllocator::Delete(g_pKeRenderManagedResource);
    g_pKeRenderManagedResource = nullptr;
}

// Takes no lock: callers hold m_mutex, and the index is good only while they do.
unsigned int KeRenderManagedResource::LowerBound(unsigned int level, const void* object) const
{
    const KeCoreArray<Entry>& map = m_levels[level];
    const uintptr_t key = reinterpret_cast<uintptr_t>(object);
    unsigned int low = 0;
    unsigned int high = map.GetCount();
    while (low < high)
    {
        const unsigned int mid = low + (high - low) / 2;
        if (reinterpret_cast<uintptr_t>(map[mid].m_pObject) < key)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

unsigned int KeRenderManagedResource::RegisterFunctions(void* object, unsigned int level, Function restore,
                                                        Function release)
{
    if (level >= k_levelCount || !object)
        return 0;
    KeCoreMutexLock lock(m_mutex);
    KeCoreArray<Entry>& map = m_levels[level];
    const unsigned int index = LowerBound(level, object);
    // Registering an object again at the same level replaces its callbacks instead of adding a
    // second entry.
    if (index < map.GetCount() && map[index].m_pObject == object)
    {
        map[index].m_restore = restore;
        map[index].m_release = release;
        return 1;
    }
    Entry entry;
    entry.m_pObject = object;
    entry.m_restore = restore;
    entry.m_release = release;
    // Appending first means a failed growth leaves the map as it was; the loop then shifts larger
    // addresses up to open the slot.
    if (map.Add(entry) == 0xFFFFFFFFu)
        return 0;
    for (unsigned int i = map.GetCount() - 1; i > index; --i)
        map[i] = map[i - 1];
    map[index] = entry;
    return 1;
}

void KeRenderManagedResource::UnregisterObject(void* object, unsigned int level)
{
    if (level >= k_levelCount)
        return;
    KeCoreMutexLock lock(m_mutex);
    KeCoreArray<Entry>& map = m_levels[level];
    // The object must be given with the level it was registered at, as other levels are not
    // searched.
    const unsigned int index = LowerBound(level, object);
    if (index >= map.GetCount() || map[index].m_pObject != object)
        return;
    const unsigned int last = map.GetCount() - 1;
    for (unsigned int i = index; i < last; ++i)
        map[i] = map[i + 1];
    map.RemoveAtIndex(last);
}

void KeRenderManagedResource::RestoreResources(KeRenderContext& context)
{
    // Held through the whole walk, so another thread that unregisters an object waits until no
    // callback can still be using it.
    KeCoreMutexLock lock(m_mutex);
    for (unsigned int level = 0; level < k_levelCount; ++level)
        for (unsigned int i = 0; i < m_levels[level].GetCount(); ++i)
            if (m_levels[level][i].m_restore)
                m_levels[level][i].m_restore(context, m_levels[level][i].m_pObject);
}

void KeRenderManagedResource::FreeResources(KeRenderContext& context)
{
    KeCoreMutexLock lock(m_mutex);
    // The decrement sits in the test so that the unsigned counter still visits level 0 and then
    // stops.
    for (unsigned int level = k_levelCount; level-- > 0;)
        for (unsigned int i = 0; i < m_levels[level].GetCount(); ++i)
            if (m_levels[level][i].m_release)
                m_levels[level][i].m_release(context, m_levels[level][i].m_pObject);
}

unsigned int KeRenderManagedResource::GetCount(unsigned int level) const
{
    if (level >= k_levelCount)
        return 0;
    KeCoreMutexLock lock(m_mutex);
    return m_levels[level].GetCount();
}

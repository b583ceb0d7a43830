/*
 * Keeps a sorted array of addresses that is searched by bisection. The public methods take the
 * mutex and then call LowerBound, which does not lock by itself.
 */
#include "engine/render/KeRenderLoadedImageSet.h"

#include "engine/core/KeCoreMutexLock.h"

#include <cstdint>

unsigned int KeRenderLoadedImageSet::LowerBound(const void* image) const
{
    // Compared as integers, because ordering unrelated pointers with < is unspecified in C++.
    const uintptr_t key = reinterpret_cast<uintptr_t>(image);
    unsigned int low = 0;
    unsigned int high = m_images.GetCount();
    while (low < high)
    {
        const unsigned int mid = low + (high - low) / 2;
        if (reinterpret_cast<uintptr_t>(m_images[mid]) < key)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

unsigned int KeRenderLoadedImageSet::Add(const void* image)
{
    KeCoreMutexLock lock(m_mutex);
    const unsigned int index = LowerBound(image);
    // A repeated Add leaves a single entry, so one Remove takes the address out.
    if (index < m_images.GetCount() && m_images[index] == image)
        return 1;
    // Growing comes first, so a failure leaves the order intact. Adding 20 to {10, 30} appends it,
    // moves 30 up one place and writes 20 at index 1.
    if (m_images.Add(image) == 0xFFFFFFFFu)
        return 0;
    for (unsigned int i = m_images.GetCount() - 1; i > index; --i)
        m_images[i] = m_images[i - 1];
    m_images[index] = image;
    return 1;
}

void KeRenderLoadedImageSet::Remove(const void* image)
{
    KeCoreMutexLock lock(m_mutex);
    const unsigned int index = LowerBound(image);
    if (index >= m_images.GetCount() || m_images[index] != image)
        return;
    const unsigned int last = m_images.GetCount() - 1;
    // Closes the gap in order, since swapping in the last entry would break the bisection.
    for (unsigned int i = index; i < last; ++i)
        m_images[i] = m_images[i + 1];
    m_images.RemoveAtIndex(last);
}

unsigned int KeRenderLoadedImageSet::Contains(const void* image) const
{
    KeCoreMutexLock lock(m_mutex);
    const unsigned int index = LowerBound(image);
    return index < m_images.GetCount() && m_images[index] == image ? 1u : 0u;
}

unsigned int KeRenderLoadedImageSet::GetCount() const
{
    KeCoreMutexLock lock(m_mutex);
    return m_images.GetCount();
}

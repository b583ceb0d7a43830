#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreMutex.h"

// Addresses of loaded resource images of one class that passed their validator
// and are still registered. A resource reference in a pack resolves by name
// alone, so a reference that should name a shader could name any other object;
// validators of referring chunks accept only addresses found here. Each class
// keeps one set; any thread (guarded by the set's mutex).
class KeRenderLoadedImageSet
{
public:
    KeRenderLoadedImageSet() {}
    KeRenderLoadedImageSet(const KeRenderLoadedImageSet&) = delete;
    KeRenderLoadedImageSet& operator=(const KeRenderLoadedImageSet&) = delete;

    // Returns 1 when the address is in the set afterwards, 0 when the set could not grow.
    unsigned int Add(const void* image);
    // Nothing when the address is not in the set.
    void Remove(const void* image);
    unsigned int Contains(const void* image) const;
    unsigned int GetCount() const;

private:
    // Index of the first address not below image.
    unsigned int LowerBound(const void* image) const;

    KeCoreArray<const void*> m_images; // ascending
    mutable KeCoreMutex m_mutex;
};

#pragma once

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceManager.h"

// Finds a loaded resource of the base packs by name or name hash, of one
// chunk type only: a name that happens to belong to another kind of object
// reads as missing rather than as the wrong layout. The pointer stays valid
// while the pack that holds it is loaded; the objects live in place and are
// not counted. Null without a resource manager. Any thread.
template <class T>
T* FindTrackResourceByHash(unsigned int foldedNameHash, const char* typeName = T::k_TypeName)
{
    if (!g_pKeResourceManager)
        return nullptr;
    return static_cast<T*>(
        g_pKeResourceManager->GetDatabase().FindResourceByHash(foldedNameHash, KeNameHash(typeName)));
}

// For layouts whose chunk type is named by their pack-side writer.
template <class T>
T* FindTrackResourceOfType(const char* name, const char* typeName)
{
    return name ? FindTrackResourceByHash<T>(KeNameHashFolded(name), typeName) : nullptr;
}

template <class T>
T* FindTrackResource(const char* name)
{
    return name ? FindTrackResourceByHash<T>(KeNameHashFolded(name)) : nullptr;
}

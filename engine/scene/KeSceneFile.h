#pragma once

#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeStringT.h"

#include <cstdint>

class KeResourceChunkWriter;
class KeSceneNodeBase;

// The image of a whole scene file inside a pack: plain data (no virtual table),
// used in place: reference count 0xFFFFFFFF, the resource name, and the list of
// node images the file holds (addresses relocated by the loader). Found with
// KeResourceDatabase::FindResourceByName<KeSceneFile>; a user instances each
// listed node that has no parent under a parent of its choosing. The scene graph
// itself never reads it. The validator refuses a list that leaves the payload or
// names anything but a node image loaded before it. Read-only; any thread.
class KeSceneFile : public KeCoreRefCounted<KeSceneFile>
{
public:
    static constexpr uint32_t k_offNodes = 32;
    static constexpr uint32_t k_size = 48;

    uint32_t GetNodeCount() const { return m_uNodeCount; }
    // The live node built from listed image index, or null (out of range, or its
    // image is not loaded).
    KeSceneNodeBase* GetNode(uint32_t index) const;

    static uint32_t Validate(const void* payload, uint32_t size, const void* gpu, uint32_t gpuSize);

    // Writes a scene-file chunk listing count node definitions written earlier into
    // the same pack (resource names and classes). Returns 1, or 0 on a writer error.
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, const char* resourceName, const char* const* nodeNames,
                               const char* const* nodeClasses, uint32_t count);

    KeStringT<char> m_name;
    const void* const* m_ppNodeImages;
    uint32_t m_uNodeCount;
    uint32_t m_uNodeCapacity;

private:
    KeSceneFile() = delete;
};

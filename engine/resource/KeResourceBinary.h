#pragma once

#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeStringT.h"

#include <cstdint>

class KeResourceChunkWriter;

// The bytes of one source file (a WAV sound, an XML document, ...) stored in
// a pack under "<pack>.binary.<file name>". Lives in place inside the loaded
// pack (reference count 0xFFFFFFFF); found by name through the resource
// database and read directly by any thread while the pack is loaded.
class KeResourceBinary : public KeCoreRefCounted<KeResourceBinary>
{
public:
    static constexpr const char* k_TypeName = "KeResourceBinary";

    const uint8_t* GetData() const { return m_pData; }
    uint32_t GetSize() const { return m_size; }
    const KeStringT<char>& GetName() const { return m_name; }

    // Register handler: the object is used in place, nothing to do.
    static void RegisterResource(void* payload, uint32_t payloadSize, void* gpu, uint32_t gpuSize, void* context);
    // 1 when the relocated data pointer and size lie inside the payload or the chunk's .gpu bytes.
    static uint32_t Validate(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize);
    // Writes one object chunk holding the bytes. Returns the writer's EndChunk result.
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, const char* name, const void* bytes, uint32_t size);

    KeStringT<char> m_name;
    const uint8_t* m_pData;
    uint32_t m_size;
};

// Feeds arbitrary bytes to the save-data chunk reader (save files, cloud
// copies and downloaded ghosts) and follows the pointers it hands out.
#include "engine/core/KeCoreAllocator.h"
#include "engine/resource/KeSaveDataChunkFile.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
        return 0;
    uint8_t* copy = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(uint32_t(size) + 1, 16));
    std::memcpy(copy, data, size);
    KeSaveDataChunkFile file;
    volatile uint32_t sink = 0;
    if (file.RegisterData(copy, uint32_t(size)))
    {
        // Every indexed chunk's payload lies inside the data: read it whole.
        uint32_t offset = 0;
        while (offset < size)
        {
            uint32_t type, next, name;
            std::memcpy(&type, copy + offset, 4);
            std::memcpy(&next, copy + offset + 8, 4);
            std::memcpy(&name, copy + offset + 12, 4);
            const uint8_t* payload = static_cast<const uint8_t*>(file.FindChunk(type, name));
            const uint32_t payloadSize = file.GetChunkSize(payload);
            for (uint32_t i = 0; i < payloadSize; ++i)
                sink = sink + payload[i];
            uint32_t relocNext;
            std::memcpy(&relocNext, copy + offset + next + 8, 4);
            offset += next + relocNext;
        }
    }
    KeCoreAllocator::ms_pFreeFunc(copy);
    return 0;
}

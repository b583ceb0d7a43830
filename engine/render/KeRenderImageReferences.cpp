/*
 * Answers what a slot of a chunk image was relocated as, by a linear search of the relocation
 * table stored behind the image.
 */
#include "engine/render/KeRenderImageReferences.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkHeader.h"

#include <cstring>

uint32_t KeRenderImageReferences::GetSlotKind(const void* payload, uint32_t slotOffset)
{
    const uint8_t* header = static_cast<const uint8_t*>(payload) - sizeof(KeResourceChunkHeader);
    uint32_t next = 0;
    std::memcpy(&next, header + 8, sizeof(next));
    // The word at header byte 8 plus one header size leads to the entry count. Entries of two
    // words, slot then kind, follow it, so entry i starts at byte 4 + 8 * i.
    const uint8_t* relocations = header + next + sizeof(KeResourceChunkHeader);
    uint32_t count = 0;
    std::memcpy(&count, relocations, sizeof(count));
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t slot = 0;
        uint32_t kind = 0;
        std::memcpy(&slot, relocations + 4 + 8 * i, sizeof(slot));
        std::memcpy(&kind, relocations + 8 + 8 * i, sizeof(kind));
        if (slot == slotOffset)
            return kind;
    }
    return 0;
}

uint32_t KeRenderImageReferences::IsNullOrReference(const void* payload, uint32_t slotOffset, const char* typeName)
{
    uint64_t value = 0;
    std::memcpy(&value, static_cast<const uint8_t*>(payload) + slotOffset, sizeof(value));
    // Null is accepted first, since such a slot need not appear in the table.
    return value == 0 || GetSlotKind(payload, slotOffset) == KeNameHash(typeName) ? 1u : 0u;
}

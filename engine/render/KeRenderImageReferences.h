#pragma once

#include <cstdint>

// Reference slots of chunk images. A resource reference is relocated to the
// address of a registered object, so a validator cannot tell a resolved reference
// from bytes that merely look like an address: it asks the chunk's own relocation
// table whether the slot was relocated, and as which kind.
//
// Only for validators called by the resource database on an image in place: the
// chunk header sits 32 bytes before the payload and its relocation chunk follows
// the data chunk, both already checked by the database. Any thread.
namespace KeRenderImageReferences
{
// The relocation kind the chunk lists for the 8-byte slot at slotOffset of the
// payload, or 0 when the slot is not relocated.
uint32_t GetSlotKind(const void* payload, uint32_t slotOffset);
// 1 when the slot holds null (an empty or unresolved reference) or was relocated
// as a reference to an object of class typeName.
uint32_t IsNullOrReference(const void* payload, uint32_t slotOffset, const char* typeName);
} // namespace KeRenderImageReferences

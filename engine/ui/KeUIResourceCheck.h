#pragma once

#include "engine/core/KeStringT.h"
#include "engine/resource/KeResourceBounds.h"

#include <cstdint>

// Checks shared by the validators of the UI chunk payloads: every string,
// text and array a payload points at must lie inside that payload before the
// UI manager follows it. A failed check names the chunk kind and the payload's
// own name (when that name is readable) on the debug output.
namespace KeUIResourceCheck
{
// 1 when the stored string is null (no text, length 0) or its text lies inside
// the payload, ends with a zero at its length and is not owned (capacity 0).
uint32_t String(const void* payload, uint32_t payloadSize, const KeStringT<char>& s);
// The same for UTF-16 text (2-aligned units, a zero unit at the length).
uint32_t Text(const void* payload, uint32_t payloadSize, const KeStringT<unsigned short>& s);
// 1 when count records of size bytes (count 0: any pointer, null included)
// lie inside the payload, aligned to align.
uint32_t Array(const void* payload, uint32_t payloadSize, const void* first, uint64_t count, uint64_t size,
               uint64_t align);
// Prints the refusal and returns 0.
uint32_t Refuse(const char* kind, const void* payload, uint32_t payloadSize, const char* reason);
}  // namespace KeUIResourceCheck

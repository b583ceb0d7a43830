#pragma once

#include <cstdint>
#include <cstring>

// Range tests used by the validators of in-place resource objects: every
// pointer a relocated object holds must point into its own payload (or its
// .gpu bytes) before any reader follows it.
namespace KeResourceBounds
{
// 1 when [p, p + size) lies inside [base, base + baseSize).
inline uint32_t Contains(const void* base, uint64_t baseSize, const void* p, uint64_t size)
{
    if (!base || !p)
    {
        return 0;
    }
    const uintptr_t b = reinterpret_cast<uintptr_t>(base);
    const uintptr_t q = reinterpret_cast<uintptr_t>(p);
    return q >= b && q - b <= baseSize && size <= baseSize - (q - b) ? 1u : 0u;
}

// Contains, and p is a multiple of align: objects read in place through a
// pointer must be naturally aligned.
inline uint32_t ContainsAligned(const void* base, uint64_t baseSize, const void* p, uint64_t size, uint64_t align)
{
    return Contains(base, baseSize, p, size) && (reinterpret_cast<uintptr_t>(p) % align) == 0 ? 1u : 0u;
}

// 1 when text points into [base, base + baseSize) and ends with a zero byte there.
inline uint32_t ContainsText(const void* base, uint64_t baseSize, const char* text)
{
    if (!Contains(base, baseSize, text, 1))
    {
        return 0;
    }
    const uint64_t left = baseSize - uint64_t(reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(base));
    return std::memchr(text, 0, size_t(left)) != nullptr ? 1u : 0u;
}
}  // namespace KeResourceBounds

#include "engine/ui/KeUIResourceCheck.h"

#include "engine/core/KeCoreDebugOutput.h"

#include <cstring>

namespace KeUIResourceCheck
{
uint32_t String(const void* payload, uint32_t payloadSize, const KeStringT<char>& s)
{
    if (s.m_uCapacity != 0)
        return 0;
    if (!s.m_pData)
        return s.m_uLength == 0 ? 1u : 0u;
    if (!KeResourceBounds::Contains(payload, payloadSize, s.m_pData, uint64_t(s.m_uLength) + 1))
        return 0;
    // The length is exact: readers that stop at the terminator and readers that
    // count units must see the same text.
    return std::memchr(s.m_pData, 0, size_t(s.m_uLength) + 1) == s.m_pData + s.m_uLength ? 1u : 0u;
}

uint32_t Text(const void* payload, uint32_t payloadSize, const KeStringT<unsigned short>& s)
{
    if (s.m_uCapacity != 0)
        return 0;
    if (!s.m_pData)
        return s.m_uLength == 0 ? 1u : 0u;
    if (!KeResourceBounds::ContainsAligned(payload, payloadSize, s.m_pData, (uint64_t(s.m_uLength) + 1) * 2, 2))
        return 0;
    for (unsigned int i = 0; i < s.m_uLength; ++i)
    {
        if (s.m_pData[i] == 0)
            return 0;
    }
    return s.m_pData[s.m_uLength] == 0 ? 1u : 0u;
}

uint32_t Array(const void* payload, uint32_t payloadSize, const void* first, uint64_t count, uint64_t size,
               uint64_t align)
{
    if (count == 0)
        return 1;
    if (count > payloadSize / size)
        return 0;
    return KeResourceBounds::ContainsAligned(payload, payloadSize, first, count * size, align);
}

uint32_t Refuse(const char* kind, const void* payload, uint32_t payloadSize, const char* reason)
{
    // The name sits at offset 8 of every UI payload; it is only printed when it
    // passed its own check.
    const char* name = "?";
    if (payloadSize >= 32)
    {
        const KeStringT<char>* stored = reinterpret_cast<const KeStringT<char>*>(static_cast<const uint8_t*>(payload) + 8);
        if (stored->m_pData && String(payload, payloadSize, *stored))
            name = stored->m_pData;
    }
    __DebugOutputString("%s \"%s\" refused: %s\n", kind, name, reason);
    return 0;
}
}  // namespace KeUIResourceCheck

/*
 * Shared helpers that let UI tests run against real managers without files on disk.
 * KeUITestManagers opens the resource and UI managers for a scope, and a KeUITestPack created
 * inside that scope copies a writer's bytes and registers them with the resource database. Tests
 * may change the bytes through GetCpu before they call Register. Two inline functions convert
 * between narrow literals and the 16-bit texts the UI uses.
 */
#pragma once

#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/ui/KeUIManager.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// A pack built in memory and registered on the resource manager's database,
// as the loader does with files: a 16-aligned writable copy of the bytes,
// unregistered and freed by the destructor.
class KeUITestPack
{
public:
    explicit KeUITestPack(const KeResourceChunkWriter& writer) : KeUITestPack(writer.GetCpu(), writer.GetGpu()) {}
    KeUITestPack(const std::vector<uint8_t>& cpu, const std::vector<uint8_t>& gpu)
    {
        m_cpuSize = uint32_t(cpu.size());
        m_gpuSize = uint32_t(gpu.size());
        // aligned_alloc wants a size that is a multiple of the alignment. The rounding gives that
        // and always leaves at least one spare byte: 20 becomes 32, 16 becomes 32 and 0 becomes
        // 16, so an empty GPU part still gets a buffer.
        m_pCpu = static_cast<uint8_t*>(std::aligned_alloc(16, (cpu.size() + 16) & ~size_t(15)));
        m_pGpu = static_cast<uint8_t*>(std::aligned_alloc(16, (gpu.size() + 16) & ~size_t(15)));
        std::memcpy(m_pCpu, cpu.data(), cpu.size());
        if (!gpu.empty())
            std::memcpy(m_pGpu, gpu.data(), gpu.size());
    }
    ~KeUITestPack()
    {
        // Must come before the frees, because the database works on these buffers in place while
        // the pack is registered.
        Unregister();
        std::free(m_pCpu);
        std::free(m_pGpu);
    }
    // A copy would unregister and free the same buffers a second time.
    KeUITestPack(const KeUITestPack&) = delete;
    KeUITestPack& operator=(const KeUITestPack&) = delete;

    // 1 when the database took the whole pack.
    uint32_t Register()
    {
        KeCoreInterlockedS32 done;
        m_error[0] = 0;
        const uint32_t accepted = g_pKeResourceManager->GetDatabase().RegisterData(
            m_pCpu, m_cpuSize, m_pGpu, m_gpuSize, &done, 0xFFFFFFFFu, m_error, sizeof(m_error));
        // Acceptance alone is not enough: the done counter must also report the loaded state. Only
        // then will Unregister have anything to undo, so a refused pack is simply freed.
        m_uRegistered = accepted && done.Get() == KeResourceDatabase::k_DoneLoaded ? 1u : 0u;
        return m_uRegistered;
    }
    void Unregister()
    {
        if (m_uRegistered && g_pKeResourceManager)
            g_pKeResourceManager->GetDatabase().UnregisterData(m_pCpu, m_cpuSize, m_pGpu, m_gpuSize);
        // Clearing the flag makes a second call, such as the one from the destructor, do nothing.
        m_uRegistered = 0;
    }
    uint8_t* GetCpu() { return m_pCpu; }
    uint32_t GetCpuSize() const { return m_cpuSize; }
    const char* GetError() const { return m_error; }

private:
    uint8_t* m_pCpu = nullptr;
    uint8_t* m_pGpu = nullptr;
    uint32_t m_cpuSize = 0;
    uint32_t m_gpuSize = 0;
    uint32_t m_uRegistered = 0;
    char m_error[KeResourceDatabase::k_ErrorTextSize] = {};
};

// The managers a UI test needs, opened in the application's order and closed
// in reverse.
class KeUITestManagers
{
public:
    KeUITestManagers()
    {
        KeResourceManager::Open(KeResourceManagerParams());
        KeUIManager::Open();
    }
    ~KeUITestManagers()
    {
        KeUIManager::Close();
        KeResourceManager::Close();
    }
};

// UTF-16 from ASCII or UTF-8 without surrogates (test texts).
inline std::vector<unsigned short> KeUITestText(const char* utf8)
{
    std::vector<unsigned short> units;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p)
    {
        if (*p < 0x80)
            units.push_back(*p++);
        else if ((*p & 0xE0) == 0xC0)
        {
            // Two bytes carry 5 and 6 bits: C3 A9 gives 3 << 6 | 0x29, which is 0xE9.
            units.push_back((unsigned short)(((p[0] & 0x1F) << 6) | (p[1] & 0x3F)));
            p += 2;
        }
        else
        {
            units.push_back((unsigned short)(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)));
            p += 3;
        }
    }
    return units;
}

// Units of 128 and above become '?', so results can be compared with plain literals.
inline std::string KeUITestNarrow(const KeStringT<unsigned short>& text)
{
    std::string out;
    for (unsigned int i = 0; i < text.GetLength(); ++i)
        out += char(text[i] < 128 ? text[i] : '?');
    return out;
}

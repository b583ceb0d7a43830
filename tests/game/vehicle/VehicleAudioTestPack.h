/*
 * Collects named chunks in a writer, then copies them into one aligned buffer and hands that to
 * the global resource manager's database. Chunks have to be added before Register, which takes a
 * snapshot of the writer's bytes. The object must outlive every use of the registered data, as its
 * destructor unregisters and frees the buffer.
 */
#pragma once

#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceManager.h"
#include "tests/engine/app/KeAudioTestWav.h"

#include <cstdlib>
#include <cstring>
#include <string>

// A car's audio pack and the generic pack written in memory and registered
// as the game's packs are; every sample is a short 16-bit tone.
class AudioPack
{
public:
    AudioPack()
    {
        m_wav.Fmt(1, 22050, 16).Data16(2205, 3000);
    }
    ~AudioPack()
    {
        // Unregister comes before the free because the database was given this very pointer.
        if (m_registered)
            g_pKeResourceManager->GetDatabase().UnregisterData(m_cpu, m_cpuSize, nullptr, 0);
        std::free(m_cpu);
    }
    void Add(const char* name, const std::string& bytes)
    {
        KeResourceBinary::WriteChunk(m_writer, name, bytes.data(), uint32_t(bytes.size()));
    }
    void AddWav(const char* name)
    {
        KeResourceBinary::WriteChunk(m_writer, name, m_wav.Data(), m_wav.Size());
    }
    void AddGeneric()
    {
        for (const char* name : {"generic.binary.collision_scrape.wav", "generic.binary.collision_small_1.wav",
                                 "generic.binary.collision_small_2.wav", "generic.binary.collision_medium_1.wav",
                                 "generic.binary.collision_medium_2.wav", "generic.binary.collision_metal.wav"})
            AddWav(name);
    }
    bool Register()
    {
        m_cpuSize = uint32_t(m_writer.GetCpu().size());
        // aligned_alloc wants a size that is a multiple of the alignment: 130 bytes round up to
        // 256, while m_cpuSize stays 130.
        m_cpu = static_cast<uint8_t*>(std::aligned_alloc(128, (m_cpuSize + 127) / 128 * 128));
        if (m_cpuSize)
            std::memcpy(m_cpu, m_writer.GetCpu().data(), m_cpuSize);
        // The counter is local and read straight after the call, so only a load finished by then
        // counts as success.
        KeCoreInterlockedS32 done;
        m_registered = g_pKeResourceManager->GetDatabase().RegisterData(m_cpu, m_cpuSize, nullptr, 0, &done,
                                                                        0xFFFFFFF0u) &&
                       done.Get() == KeResourceDatabase::k_DoneLoaded;
        return m_registered;
    }

private:
    KeAudioTestWav m_wav;
    KeResourceChunkWriter m_writer;
    uint8_t* m_cpu = nullptr;
    uint32_t m_cpuSize = 0;
    bool m_registered = false;
};


// Feeds outside bytes to a car's audio as its audio setup XML (in a pack
// beside one short sample that the setup may name), builds the full and the
// reduced audio from it and runs a few frames of revs, shifts, skids and
// impacts: a broken setup must leave silence, never a crash or a hang.
#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceManager.h"
#include "game/vehicle/VehicleAudio.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// A 16-bit mono WAV of 64 samples.
std::vector<uint8_t> SmallWav()
{
    std::vector<uint8_t> w;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            w.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint32_t v) {
        w.push_back(uint8_t(v));
        w.push_back(uint8_t(v >> 8));
    };
    w.insert(w.end(), {'R', 'I', 'F', 'F'});
    u32(36 + 128);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);
    u16(1);
    u32(22050);
    u32(44100);
    u16(2);
    u16(16);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    u32(128);
    for (int i = 0; i < 64; ++i)
        u16(uint32_t((i * 977) & 0xFFFF));
    return w;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    if (!g_pKeResourceManager)
        KeResourceManager::Open(KeResourceManagerParams());
    static const std::vector<uint8_t> wav = SmallWav();
    KeResourceChunkWriter writer;
    KeResourceBinary::WriteChunk(writer, "fuzzcar.binary.audiosetup.xml", data, uint32_t(size));
    KeResourceBinary::WriteChunk(writer, "fuzzcar.binary.a.wav", wav.data(), uint32_t(wav.size()));
    KeResourceBinary::WriteChunk(writer, "generic.binary.collision_metal.wav", wav.data(), uint32_t(wav.size()));
    const uint32_t cpuSize = uint32_t(writer.GetCpu().size());
    uint8_t* cpu = static_cast<uint8_t*>(std::aligned_alloc(128, (cpuSize + 127) / 128 * 128));
    std::memcpy(cpu, writer.GetCpu().data(), cpuSize);
    KeCoreInterlockedS32 done;
    KeResourceDatabase& db = g_pKeResourceManager->GetDatabase();
    const bool registered = db.RegisterData(cpu, cpuSize, nullptr, 0, &done, 0xFFFFFFF0u) &&
                            done.Get() == KeResourceDatabase::k_DoneLoaded;
    for (unsigned int reduced = 0; reduced < 2; ++reduced)
    {
        VehicleAudio audio;
        audio.Create("fuzzcar", reduced);
        audio.SetEnabled(1);
        VehicleAudioUpdateParams p;
        audio.Reset(p);
        for (unsigned int frame = 0; frame < 24; ++frame)
        {
            const uint8_t b = size ? data[frame % size] : 0;
            p.m_fEngineSpeedRatio = float(b) / 255.0f;
            p.m_fThrottle = float(b & 1);
            p.m_iGear = int(b % 7) - 1;
            p.m_fSkid = float((b >> 1) & 1);
            p.m_uSurface = b % 6;
            p.m_fImpact = (b & 8) ? 0.5f : 0.0f;
            p.m_uImpactMaterial = (b & 16) ? 10u : 0u;
            p.m_fTimeInAir = (b & 32) ? 0.3f : 0.0f;
            p.m_fWiper = (b & 64) ? 1.0f : 0.0f;
            p.m_bExhaustPop = b >> 7;
            audio.Update(1.0f / 60.0f, p);
        }
        volatile float sink = audio.StartEngine() + audio.GetReferenceScale();
        (void)sink;
    }
    if (registered)
        db.UnregisterData(cpu, cpuSize, nullptr, 0);
    std::free(cpu);
    return 0;
}

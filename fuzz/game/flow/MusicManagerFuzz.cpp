#include "engine/app/KeAudioLoopbackCapture.h"
#include "engine/app/KeAudioManager.h"
#include "engine/app/KeAudioStream_Base.h"
#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"
#include "game/flow/MusicManager.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Fuzzed bytes become the music's WAV resources: a u16 of flags says which of
// the twelve sounds are present (intro, loop, parts 1 to 5, the five effects),
// then each present one is a u16 length and that many bytes. The music is
// built from them and run for a minute of game time, faded in and out, paused,
// rewound and jumped, with its mix captured so that every stream is read. No
// crash or hang, and a part is only ever linked to parts of its own format.
namespace
{
const char* const k_NAMES[12] = {
    "database.binary.menu_intro_short.wav",
    "database.binary.menu_loop.wav",
    "database.binary.part1.wav",
    "database.binary.part2.wav",
    "database.binary.part3.wav",
    "database.binary.part4.wav",
    "database.binary.part5.wav",
    "0xc7e01b0b",
    "0xca61345c",
    "0x1f73d1cd",
    "0x59a161b6",
    "0x744aad4c",
};

void CheckLinks(const KeAudioStream_Base* source)
{
    if (!source)
        return;
    for (const KeAudioStream_Base* next : source->GetLinked())
    {
        if (!next || std::memcmp(&next->GetFormat(), &source->GetFormat(), sizeof(KeAudioStream_Base::Format)) != 0)
            std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    if (!g_pKeResourceManager)
        KeResourceManager::Open(KeResourceManagerParams());
    const unsigned int present = unsigned(data[0]) | (unsigned(data[1]) << 8);
    size_t at = 2;
    KeResourceChunkWriter writer;
    for (unsigned int i = 0; i < 12; ++i)
    {
        if (!(present & (1u << i)) || at + 2 > size)
            continue;
        size_t length = size_t(data[at]) | (size_t(data[at + 1]) << 8);
        at += 2;
        if (length > size - at)
            length = size - at;
        KeResourceBinary::WriteChunk(writer, k_NAMES[i], data + at, uint32_t(length));
        at += length;
    }
    const std::vector<uint8_t>& cpu = writer.GetCpu();
    const std::vector<uint8_t>& gpu = writer.GetGpu();
    const size_t cpuCapacity = (cpu.size() + 16) & ~size_t(15);
    const size_t gpuCapacity = (gpu.size() + 16) & ~size_t(15);
    uint8_t* cpuCopy = static_cast<uint8_t*>(std::aligned_alloc(16, cpuCapacity));
    uint8_t* gpuCopy = static_cast<uint8_t*>(std::aligned_alloc(16, gpuCapacity));
    std::memset(cpuCopy, 0, cpuCapacity);
    std::memset(gpuCopy, 0, gpuCapacity);
    if (!cpu.empty())
        std::memcpy(cpuCopy, cpu.data(), cpu.size());
    if (!gpu.empty())
        std::memcpy(gpuCopy, gpu.data(), gpu.size());
    KeCoreInterlockedS32 done;
    char error[KeResourceDatabase::k_ErrorTextSize] = {};
    KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
    const uint32_t registered = database.RegisterData(cpuCopy, uint32_t(cpu.size()), gpuCopy, uint32_t(gpu.size()),
                                                      &done, 0xFFFFFFFFu, error, sizeof(error)) &&
                                done.Get() == KeResourceDatabase::k_DoneLoaded;

    // A low rate: the mix is read for the streams' sake, not listened to.
    KeAudioLoopbackCapture* capture = new KeAudioLoopbackCapture(8000);
    KeAudioManager::Open();
    capture->Attach();
    MusicManager::Open();
    MusicManager& music = *g_pMusicManager;
    CheckLinks(music.GetLoop().GetDataSource());
    for (unsigned int part = 2; part <= MusicManager::k_PART_COUNT; ++part)
        CheckLinks(music.GetPart(part));
    const float dt = 0.1f;
    music.FadeIn();
    for (unsigned int frame = 0; frame < 600; ++frame)
    {
        if (frame == 300)
            music.FadeOut(0);
        else if (frame == 304 || frame == 420)
            music.FadeIn();
        else if (frame == 400)
            music.FadeOut(1);
        else if (frame == 419)
            music.m_uJumpToTarget = 1;
        music.Update(dt);
        g_pKeAudioManager->Update(dt);
        capture->Capture(dt);
    }
    MusicManager::Close();
    KeAudioManager::Close();
    delete capture;
    if (registered)
        database.UnregisterData(cpuCopy, uint32_t(cpu.size()), gpuCopy, uint32_t(gpu.size()));
    std::free(cpuCopy);
    std::free(gpuCopy);
    return 0;
}

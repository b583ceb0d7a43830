// Feeds outside bytes to the co-driver as its voice document (in a pack
// beside one line it may name), then offers and says every call: a broken
// document must leave the co-driver silent, never crash or hang.
#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceManager.h"
#include "game/vehicle/ServiceCoDriver.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    if (!g_pKeResourceManager)
        KeResourceManager::Open(KeResourceManagerParams());
    // A line too short to be a WAV: taken, plays nothing.
    static const char k_LINE[] = "RIFF\x04\x00\x00\x00WAVE";
    KeResourceChunkWriter writer;
    KeResourceBinary::WriteChunk(writer, "codriver.binary.codriver.xml", data, uint32_t(size));
    KeResourceBinary::WriteChunk(writer, "codriver.binary.a.wav", k_LINE, sizeof(k_LINE) - 1);
    const uint32_t cpuSize = uint32_t(writer.GetCpu().size());
    uint8_t* cpu = static_cast<uint8_t*>(std::aligned_alloc(128, (cpuSize + 127) / 128 * 128));
    std::memcpy(cpu, writer.GetCpu().data(), cpuSize);
    KeCoreInterlockedS32 done;
    KeResourceDatabase& db = g_pKeResourceManager->GetDatabase();
    const bool registered = db.RegisterData(cpu, cpuSize, nullptr, 0, &done, 0xFFFFFFF0u) &&
                            done.Get() == KeResourceDatabase::k_DoneLoaded;
    {
        ServiceCoDriver coDriver(nullptr);
        coDriver.SeedRandom(1);
        coDriver.Create();
        for (uint32_t type = 0; type <= ServiceCoDriver::NONE; ++type)
        {
            coDriver.PushMessage(ServiceCoDriver::eMessageType(type));
            coDriver.UpdateQueue();
        }
        coDriver.Reset();
        volatile size_t sink = coDriver.GetSpoken().size();
        (void)sink;
    }
    if (registered)
        db.UnregisterData(cpu, cpuSize, nullptr, 0);
    std::free(cpu);
    return 0;
}

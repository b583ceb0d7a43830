// Particle definition packs through the definition's chunk handlers: an unsound
// image (sheet outside 1 to 10, a range that is not finite, a name outside the
// chunk) must be refused before anything reads it, and every definition that
// loads must run emitters for a few frames within their capped room, then let
// them go when its pack is unloaded.
//
// Input: first byte 0 -> the rest is a raw ".cpu" stream. Otherwise the rest is a
// list of (u16 offset, u8 value) patches applied to a sound pack of one
// definition, which reaches the definition checks far more often than random
// bytes do.
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/core/KeNameHash.h"
#include "engine/particle/KeParticleEmitter.h"
#include "engine/particle/KeParticleEmitterDef.h"
#include "engine/particle/KeParticleManager.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceDatabase.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
std::vector<uint8_t> BuildSoundPack()
{
    KeCoreRefPtr<KeParticleEmitterDef> d(KeCoreAllocator::New<KeParticleEmitterDef>());
    d->m_spawnRate = {20.0f, 40.0f, 0, 0, "Spawn Rate"};
    d->m_life = {0.5f, 1.0f, 0, 0, "Life"};
    d->m_size = {0.5f, 1.0f, 0, 0, "Size"};
    d->m_aspect = {1.0f, 1.0f, 0, 0, "Aspect"};
    d->m_velocityY = {1.0f, 2.0f, 1, 0, "Velocity Y"};
    d->m_drag = {0.1f, 0.2f, 0, 0, "Drag"};
    d->m_verticalAcceleration = {-9.8f, -9.8f, 0, 0, "Vertical"};
    d->m_colourFade.m_min.Alpha() = 0.5f;
    d->m_colourFade.m_max.Alpha() = 1.0f;
    d->m_sheetWidth = 4;
    d->m_sheetHeight = 2;
    d->m_sheetSpeed = 8.0f;
    d->m_deathOnSheetEnd = 1;
    KeResourceChunkWriter writer;
    KeParticleEmitterDef::WriteChunk(writer, "fx.particle.dust", *d, nullptr);
    return writer.GetCpu();
}

KeResourceDatabase& Database()
{
    static KeResourceDatabase* database = nullptr;
    if (!database)
    {
        KeParticleManager::Open();
        database = KeCoreAllocator::New<KeResourceDatabase>();
        const uint32_t type = KeNameHash(KeParticleEmitterDef::k_TypeName);
        database->AddValidateHandler(type, &KeParticleEmitterDef::ValidateResource);
        database->AddRegisterHandler(type, &KeParticleEmitterDef::RegisterParticleDef, 0, 1);
        database->AddUnRegisterHandler(type, &KeParticleEmitterDef::UnRegisterParticleDef, 1);
    }
    return *database;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    static const std::vector<uint8_t> sound = BuildSoundPack();
    std::vector<uint8_t> bytes;
    if (data[0] == 0)
    {
        bytes.assign(data + 1, data + size);
    }
    else
    {
        bytes = sound;
        for (size_t i = 1; i + 3 <= size; i += 3)
        {
            const uint32_t offset = uint32_t(data[i]) | (uint32_t(data[i + 1]) << 8);
            if (offset < bytes.size())
                bytes[offset] = data[i + 2];
        }
    }
    if (bytes.empty())
        return 0;
    const uint32_t cpuSize = uint32_t(bytes.size());
    uint8_t* cpu = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(cpuSize, 16));
    if (!cpu)
        return 0;
    std::memcpy(cpu, bytes.data(), cpuSize);

    KeResourceDatabase& database = Database();
    KeCoreInterlockedS32 done;
    char error[KeResourceDatabase::k_ErrorTextSize];
    database.RegisterData(cpu, cpuSize, nullptr, 0, &done, 2, error, sizeof(error));
    // Every pass handles at least one chunk, so this ends.
    while (done.Get() == 0)
        database.Update();
    KeCoreRefPtr<KeParticleEmitter> emitter;
    if (done.Get() == KeResourceDatabase::k_DoneLoaded)
    {
        KeCoreRefPtr<KeParticleEmitterDef> definition =
            database.FindResourceByName<KeParticleEmitterDef>("fx.particle.dust");
        if (definition)
        {
            emitter = definition->Instance();
            emitter->SetEnabled(1, 1);
            for (unsigned int frame = 0; frame < 4; ++frame)
            {
                emitter->m_matrix.r[3].x += 0.5f;
                g_pKeParticleManager->Update(1.0f / 60.0f);
                emitter->UpdateRenderBuffer();
            }
        }
        database.UnregisterData(cpu, cpuSize, nullptr, 0);
        // The emitter let go of the definition; it may run on without it.
        g_pKeParticleManager->Update(1.0f / 60.0f);
    }
    emitter = nullptr;
    g_pKeParticleManager->Update(0.0f);
    KeCoreAllocator::ms_pFreeFunc(cpu);
    return 0;
}

#include "game/flow/KeRacingGameCompiledResources.h"

#include "game/flow/KeRacingGameCompiledShaders.h"

#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace
{
struct Blob
{
    const char* m_name;
    const uint8_t* m_cpu;
    uint32_t m_cpuSize;
};

#define KE_BLOB(name) {#name, __##name##_shader_cpu_ptr, __##name##_shader_cpu_size}

// The linked-in containers, in registration order.
std::span<const Blob> Blobs()
{
    static const Blob k_blobs[] = {
        KE_BLOB(globaluitracktextureshader), KE_BLOB(racinglineshader), KE_BLOB(minimapshader),
        KE_BLOB(weathercone1), KE_BLOB(weathercone2), KE_BLOB(weathercone3), KE_BLOB(weathercone4),
    };
    return k_blobs;
}
#undef KE_BLOB

// Registration relocates in place and linked-in bytes are read-only, so each
// container is registered from an aligned heap copy, kept until it is
// unregistered.
struct Registered
{
    uint8_t* m_bytes;
    uint32_t m_size;
    KeResourceDatabase* m_pDatabase;
};

std::vector<Registered>& RegisteredCopies()
{
    static std::vector<Registered> s_copies;
    return s_copies;
}

bool g_registered = false;
}  // namespace

void keracinggame_RegisterCompiledResources()
{
    if (!g_pKeResourceManager || g_registered)
        return;
    g_registered = true;
    KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
    for (const Blob& blob : Blobs())
    {
        const size_t rounded = (size_t(blob.m_cpuSize) + 127) / 128 * 128;
        uint8_t* copy = static_cast<uint8_t*>(std::aligned_alloc(128, rounded ? rounded : 128));
        if (!copy)
            continue;
        std::memcpy(copy, blob.m_cpu, blob.m_cpuSize);
        char error[KeResourceDatabase::k_ErrorTextSize] = {};
        if (!database.RegisterData(copy, blob.m_cpuSize, nullptr, 0, nullptr, 0xFFFFFFFFu, error, sizeof(error)))
        {
            std::fprintf(stderr, "keracinggame: compiled-in %s refused: %s\n", blob.m_name, error);
            std::free(copy);
            continue;
        }
        RegisteredCopies().push_back({copy, blob.m_cpuSize, &database});
    }
}

void keracinggame_UnRegisterCompiledResources()
{
    if (!g_registered)
        return;
    g_registered = false;
    for (Registered& copy : RegisteredCopies())
    {
        if (g_pKeResourceManager && &g_pKeResourceManager->GetDatabase() == copy.m_pDatabase)
            copy.m_pDatabase->UnregisterData(copy.m_bytes, copy.m_size, nullptr, 0);
        std::free(copy.m_bytes);
    }
    RegisteredCopies().clear();
}

unsigned int keracinggame_GetRegisteredCompiledResourceCount()
{
    return unsigned(RegisteredCopies().size());
}

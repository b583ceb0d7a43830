#include "engine/scene/KeSceneCompiledResources.h"

#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/scene/KeSceneCompiledShaders.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
struct Blob
{
    const char* m_name;
    const uint8_t* m_cpu;
    const uint32_t* m_cpuSize;
};

#define KE_BLOB(name) {#name, __##name##_shader_cpu_ptr, &__##name##_shader_cpu_size}
const Blob k_blobs[] = {
    KE_BLOB(shaderblit), KE_BLOB(shaderfxaa),
};
#undef KE_BLOB
constexpr uint32_t k_blobCount = sizeof(k_blobs) / sizeof(k_blobs[0]);

// A registered copy of one container. Copies come from the C heap rather than
// the engine's allocation hooks: the last ones are freed by a static destructor,
// after the application may have taken its allocator down.
struct Copy
{
    uint8_t* m_bytes = nullptr;
    uint32_t m_size = 0;
};

// Copies whose unregister tasks may still be queued: freed once the render
// manager that queued them has executed past them, or has gone.
struct Retired
{
    uint8_t* m_bytes;
    const KeRenderManager* m_pManager;
    uint32_t m_submitted;
};

class CompiledResources
{
public:
    ~CompiledResources()
    {
        for (Copy& copy : m_copies)
            Free(copy.m_bytes);
        for (Retired& retired : m_retired)
            Free(retired.m_bytes);
    }

    void Register()
    {
        KeCoreMutexLock lock(m_mutex);
        if (m_pDatabase || !g_pKeResourceManager)
            return;
        FreeFinished();
        KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
        m_pDatabase = &database;
        for (uint32_t i = 0; i < k_blobCount; ++i)
        {
            const Blob& blob = k_blobs[i];
            Copy& copy = m_copies[i];
            const uint32_t size = *blob.m_cpuSize;
            copy.m_bytes = size ? static_cast<uint8_t*>(std::aligned_alloc(16, (size + 15u) & ~15u)) : nullptr;
            if (!copy.m_bytes)
                continue;
            std::memcpy(copy.m_bytes, blob.m_cpu, size);
            copy.m_size = size;
            char error[KeResourceDatabase::k_ErrorTextSize] = {};
            if (!database.RegisterData(copy.m_bytes, size, nullptr, 0, nullptr, 0xFFFFFFFFu, error, sizeof(error)))
            {
                std::fprintf(stderr, "kescene: compiled container %s refused: %s\n", blob.m_name, error);
                Free(copy.m_bytes);
                copy = Copy();
            }
        }
    }

    void Unregister()
    {
        KeCoreMutexLock lock(m_mutex);
        if (!m_pDatabase)
            return;
        // The database this went into may have closed since; its handlers went with it.
        const bool databaseAlive = g_pKeResourceManager && &g_pKeResourceManager->GetDatabase() == m_pDatabase;
        for (Copy& copy : m_copies)
        {
            if (!copy.m_bytes)
                continue;
            if (databaseAlive)
                m_pDatabase->UnregisterData(copy.m_bytes, copy.m_size, nullptr, 0);
            m_retired.push_back(
                Retired{copy.m_bytes, g_pRenderManager, g_pRenderManager ? g_pRenderManager->GetSubmittedCount() : 0u});
            copy = Copy();
        }
        m_pDatabase = nullptr;
    }

private:
    static void Free(uint8_t* bytes)
    {
        if (bytes)
            std::free(bytes);
    }

    void FreeFinished()
    {
        for (size_t i = 0; i < m_retired.size();)
        {
            const Retired& retired = m_retired[i];
            const bool ran = !retired.m_pManager || retired.m_pManager != g_pRenderManager ||
                             int32_t(g_pRenderManager->GetExecutedCount() - retired.m_submitted) >= 0;
            if (ran)
            {
                Free(retired.m_bytes);
                m_retired[i] = m_retired.back();
                m_retired.pop_back();
            }
            else
                ++i;
        }
    }

    KeCoreMutex m_mutex;
    KeResourceDatabase* m_pDatabase = nullptr;
    Copy m_copies[k_blobCount];
    std::vector<Retired> m_retired;
};

CompiledResources& Instance()
{
    static CompiledResources s_instance;
    return s_instance;
}
} // namespace

void kescene_RegisterCompiledResources()
{
    Instance().Register();
}

void kescene_UnRegisterCompiledResources()
{
    Instance().Unregister();
}

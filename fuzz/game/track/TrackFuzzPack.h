#pragma once

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceChunkHeader.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/KeSplineManager.h"

#include <cstdint>
#include <cstring>

// The resource side the track fuzzers share: a resource manager with the
// spline manager and texture chunks findable without a renderer, and one pack
// of outside bytes registered for the length of one input (the menus' fuzzers
// take it over a renderer).
namespace TrackFuzz
{
inline void IgnoreTexture(void*, uint32_t, void*, uint32_t, void*)
{
}

inline void OpenOnce()
{
    if (g_pKeResourceManager)
        return;
    KeResourceManager::Open(KeResourceManagerParams());
    KeSplineManager::Open();
    KeResourceDatabase& db = g_pKeResourceManager->GetDatabase();
    db.AddRegisterHandler(KeNameHash(KeRenderTexture::k_TypeName), &IgnoreTexture, 0, 1);
    db.AddValidateHandler(KeNameHash(KeRenderTexture::k_TypeName), &KeRenderTexture::ValidateResource);
}

// The bytes as a ".cpu" stream, with the ".gpu" bytes its chunks point into
// (none by default); registered when the database accepts them, unregistered
// and freed when the pack goes.
class Pack
{
public:
    Pack(const uint8_t* data, size_t size, const uint8_t* gpuData = nullptr, size_t gpuSize = 0)
        : m_size(uint32_t(size)), m_gpuSize(uint32_t(gpuSize))
    {
        m_cpu = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(m_size + 1, 16));
        if (size)
            std::memcpy(m_cpu, data, size);
        m_gpu = m_gpuSize ? static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(m_gpuSize, 16)) : nullptr;
        if (m_gpu)
            std::memcpy(m_gpu, gpuData, gpuSize);
        KeCoreInterlockedS32 done;
        char error[KeResourceDatabase::k_ErrorTextSize];
        KeResourceDatabase& db = g_pKeResourceManager->GetDatabase();
        db.RegisterData(m_cpu, m_size, m_gpu, m_gpuSize, &done, 0xFFFFFFF0u, error, sizeof(error));
        while (done.Get() == 0)
            db.Update();
        m_loaded = done.Get() == KeResourceDatabase::k_DoneLoaded;
    }
    ~Pack()
    {
        if (m_loaded)
            g_pKeResourceManager->GetDatabase().UnregisterData(m_cpu, m_size, m_gpu, m_gpuSize);
        // Unregistering queues the release of what the renderer made from the
        // bytes (textures, streams), which reads them.
        if (g_pRenderManager)
            g_pRenderManager->Flush();
        KeCoreAllocator::ms_pFreeFunc(m_cpu);
        if (m_gpu)
            KeCoreAllocator::ms_pFreeFunc(m_gpu);
    }
    bool IsLoaded() const { return m_loaded; }

    // Calls f(header, payload) for every chunk the database relocated and checked.
    template <class F>
    void ForEachChunk(F f) const
    {
        uint32_t offset = 0;
        while (m_loaded && offset < m_size)
        {
            const KeResourceChunkHeader* h = reinterpret_cast<const KeResourceChunkHeader*>(m_cpu + offset);
            const KeResourceChunkHeader* r = reinterpret_cast<const KeResourceChunkHeader*>(m_cpu + offset + h->m_next);
            if (h->m_fixedUp)
                f(*h, m_cpu + offset + sizeof(KeResourceChunkHeader));
            offset += h->m_next + r->m_next;
        }
    }

private:
    uint8_t* m_cpu;
    uint32_t m_size;
    uint8_t* m_gpu;
    uint32_t m_gpuSize;
    bool m_loaded = false;
};
}  // namespace TrackFuzz

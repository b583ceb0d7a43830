/*
 * Gives the resource database writable copies of read-only containers and frees those copies once
 * nothing can still use them. Register copies and hands over each blob, Unregister withdraws the
 * copies and moves them to a retired list, and the next Register sweeps that list. Both run under
 * m_mutex, and a non-null m_pDatabase marks the set as registered.
 */
#include "engine/render/KeRenderCompiledBlobSet.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

KeRenderCompiledBlobSet::KeRenderCompiledBlobSet(const char* tag, const KeRenderCompiledBlob* blobs, uint32_t count)
    : m_tag(tag), m_blobs(blobs), m_copies(count), m_accepted(count, 0)
{
}

KeRenderCompiledBlobSet::~KeRenderCompiledBlobSet()
{
    for (Copy& copy : m_copies)
        Free(copy.m_bytes);
    for (Retired& retired : m_retired)
        Free(retired.m_bytes);
}

void KeRenderCompiledBlobSet::Register()
{
    KeCoreMutexLock lock(m_mutex);
    if (m_pDatabase || !g_pKeResourceManager)
        return;
    FreeFinished();
    KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
    m_pDatabase = &database;
    for (size_t i = 0; i < m_copies.size(); ++i)
    {
        const KeRenderCompiledBlob& blob = m_blobs[i];
        Copy& copy = m_copies[i];
        const uint32_t size = *blob.m_cpuSize;
        // aligned_alloc wants a size that is a multiple of the alignment, so 20 bytes become 32.
        // An empty blob gets no copy and is skipped.
        copy.m_bytes = size ? static_cast<uint8_t*>(std::aligned_alloc(16, (size + 15u) & ~15u)) : nullptr;
        if (!copy.m_bytes)
            continue;
        std::memcpy(copy.m_bytes, blob.m_cpu, size);
        copy.m_size = size;
        char error[KeResourceDatabase::k_ErrorTextSize] = {};
        const uint32_t registered =
            m_accepted[i] ? database.RegisterCheckedData(copy.m_bytes, size, nullptr, 0, nullptr, 0xFFFFFFFFu, error,
                                                         sizeof(error))
                          : database.RegisterData(copy.m_bytes, size, nullptr, 0, nullptr, 0xFFFFFFFFu, error,
                                                  sizeof(error));
        if (registered)
            m_accepted[i] = 1;
        else
        {
            std::fprintf(stderr, "%s: compiled container %s refused: %s\n", m_tag, blob.m_name, error);
            Free(copy.m_bytes);
            // Clearing the entry makes Unregister pass over it.
            copy = Copy();
        }
    }
}

void KeRenderCompiledBlobSet::Unregister()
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
        // The count is read after UnregisterData, so it covers the tasks that call queued.
        m_retired.push_back(
            Retired{copy.m_bytes, g_pRenderManager, g_pRenderManager ? g_pRenderManager->GetSubmittedCount() : 0u});
        copy = Copy();
    }
    m_pDatabase = nullptr;
}

void KeRenderCompiledBlobSet::Free(uint8_t* bytes)
{
    if (bytes)
        std::free(bytes);
}

// Register calls this with m_mutex already held.
void KeRenderCompiledBlobSet::FreeFinished()
{
    for (size_t i = 0; i < m_retired.size();)
    {
        const Retired& retired = m_retired[i];
        // The signed difference survives counter wrap: executed 2 against submitted 0xFFFFFFFE
        // gives 4, so the copy is freed, while 5 against 7 gives -2 and keeps it.
        const bool ran = !retired.m_pManager || retired.m_pManager != g_pRenderManager ||
                         int32_t(g_pRenderManager->GetExecutedCount() - retired.m_submitted) >= 0;
        if (ran)
        {
            Free(retired.m_bytes);
            // The last entry fills the gap and i stays put, so the moved entry is tested next.
            m_retired[i] = m_retired.back();
            m_retired.pop_back();
        }
        else
            ++i;
    }
}

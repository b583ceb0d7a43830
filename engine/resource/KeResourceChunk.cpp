/*
 * Turns one pack name into two file loads and, once both are read, passes their buffers to the
 * resource database. Registration may span several updates, so the entry's own m_loaded and
 * m_error travel along as the place for the result. Unloading takes the chunks back out through
 * the same two buffers.
 */
#include "engine/resource/KeResourceChunk.h"

#include "engine/resource/KeResourceDataBaseEntry.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"

#include <cstdio>

void KeResourceChunk::OnLoad(KeResourceDataBaseEntry* entry)
{
    if (!entry->CreateFiles(2))
    {
        std::snprintf(entry->m_error, sizeof(entry->m_error), "%s: out of memory", entry->m_name.GetText());
        entry->m_loaded.Exchange(KeResourceDatabase::k_DoneFailed);
        return;
    }
    KeStringT<char> cpu = entry->m_name;
    // "maps/a.res" becomes "maps/a", then "maps/a.cpu" and "maps/a.gpu".
    cpu.SetChopExtension();
    KeStringT<char> gpu = cpu;
    cpu += ".cpu";
    gpu += ".gpu";
    SetupLoadFile(entry, 0, cpu);
    SetupLoadFile(entry, 1, gpu);
}

void KeResourceChunk::OnLoaded(KeResourceDataBaseEntry* entry, uint32_t failed)
{
    // A pack with a missing or unreadable half is not registered at all:
    // chunks would otherwise point into .gpu bytes that are not there.
    if (failed || !g_pKeResourceManager)
    {
        KeResourceBinaryHandler::OnLoaded(entry, 1);
        return;
    }
    KeResource& cpu = entry->m_pFiles[0];
    KeResource& gpu = entry->m_pFiles[1];
    // The database may keep these pointers after the call, so the entry and both buffers must stay
    // until m_loaded changes.
    g_pKeResourceManager->GetDatabase().RegisterData(cpu.m_pData, cpu.m_size, gpu.m_pData, gpu.m_size,
                                                    &entry->m_loaded, g_pKeResourceManager->GetChunksPerPass(),
                                                    entry->m_error, sizeof(entry->m_error));
}

void KeResourceChunk::OnUnload(KeResourceDataBaseEntry* entry)
{
    if (!g_pKeResourceManager || entry->m_fileCount < 2)
    {
        return;
    }
    KeResource& cpu = entry->m_pFiles[0];
    KeResource& gpu = entry->m_pFiles[1];
    // Must run while both buffers still exist, as the walk reads the chunk headers in them.
    g_pKeResourceManager->GetDatabase().UnregisterData(cpu.m_pData, cpu.m_size, gpu.m_pData, gpu.m_size);
}

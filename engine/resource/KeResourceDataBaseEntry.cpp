/*
 * Owns the file records, their buffers and the load event of one resource. CreateFiles sets them
 * up as a unit and DestroyFiles, also run by the destructor, takes them down in an order that lets
 * running reads finish first.
 */
#include "engine/resource/KeResourceDataBaseEntry.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/resource/KeFileHandle.h"
#include "engine/resource/KeResourceLoadEvent.h"

KeResourceDataBaseEntry::KeResourceDataBaseEntry()
    : m_refCount(0), m_nameHash(0), m_fileCount(0), m_pFiles(nullptr), m_pHandler(nullptr), m_pLoadEvent(nullptr)
{
    m_error[0] = 0;
}

KeResourceDataBaseEntry::~KeResourceDataBaseEntry()
{
    DestroyFiles();
}

uint32_t KeResourceDataBaseEntry::CreateFiles(uint32_t fileCount)
{
    // A second call starts afresh: the earlier records and their data are gone afterwards.
    DestroyFiles();
    m_pLoadEvent = KeCoreAllocator::New<KeResourceLoadEvent>(this, fileCount);
    void* memory = KeCoreAllocator::ms_pAllocateFunc(uint32_t(sizeof(KeResource) * fileCount), 16);
    if (!m_pLoadEvent || !memory)
    {
        // Either both allocations succeed or neither is kept, so m_pFiles and m_fileCount stay
        // empty on failure.
        KeCoreAllocator::Delete(m_pLoadEvent);
        m_pLoadEvent = nullptr;
        if (memory)
        {
            KeCoreAllocator::ms_pFreeFunc(memory);
        }
        return 0;
    }
    m_pFiles = static_cast<KeResource*>(memory);
    for (uint32_t i = 0; i < fileCount; ++i)
    {
        // The memory is raw, so each record is constructed in place.
        new (&m_pFiles[i]) KeResource();
        m_pFiles[i].m_pEvent = m_pLoadEvent;
    }
    m_fileCount = fileCount;
    return 1;
}

void KeResourceDataBaseEntry::DestroyFiles()
{
    // Every handle first: each destructor waits for its jobs, and the last
    // read of any file may still hand all the files' data to the database.
    for (uint32_t i = 0; i < m_fileCount; ++i)
    {
        KeCoreAllocator::Delete(m_pFiles[i].m_pHandle);
        m_pFiles[i].m_pHandle = nullptr;
    }
    for (uint32_t i = 0; i < m_fileCount; ++i)
    {
        if (m_pFiles[i].m_pData)
        {
            KeCoreAllocator::ms_pFreeFunc(m_pFiles[i].m_pData);
        }
    }
    if (m_pFiles)
    {
        KeCoreAllocator::ms_pFreeFunc(m_pFiles);
    }
    m_pFiles = nullptr;
    m_fileCount = 0;
    // Deleted last, because the files report to it through m_pEvent.
    KeCoreAllocator::Delete(m_pLoadEvent);
    m_pLoadEvent = nullptr;
}

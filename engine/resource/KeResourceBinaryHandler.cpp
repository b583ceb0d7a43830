/*
 * Loads a resource as the raw bytes of its files. OnLoad makes the file records, and SetupLoadFile
 * opens one file, sizes its buffer and queues the read, so loading goes on after OnLoad returns.
 * Each file's outcome is counted on the entry's load event, and OnLoaded turns the overall result
 * into m_loaded, the value OnIsLoading polls. OnReload sends an entry through the same path again.
 */
#include "engine/resource/KeResourceBinaryHandler.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/resource/KeFileHandle.h"
#include "engine/resource/KeResourceDataBaseEntry.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceLoadEvent.h"

#include <cstdio>

void KeResourceBinaryHandler::OnLoad(KeResourceDataBaseEntry* entry)
{
    if (!entry->CreateFiles(1))
    {
        // The text is written before m_loaded changes, so whoever sees the failed state also finds
        // its reason.
        std::snprintf(entry->m_error, sizeof(entry->m_error), "%s: out of memory", entry->m_name.GetText());
        entry->m_loaded.Exchange(KeResourceDatabase::k_DoneFailed);
        return;
    }
    SetupLoadFile(entry, 0, entry->m_name);
}

void KeResourceBinaryHandler::SetupLoadFile(KeResourceDataBaseEntry* entry, uint32_t index,
                                            const KeStringT<char>& name)
{
    KeResource& file = entry->m_pFiles[index];
    KeStringT<char> path = name;
    if (file.m_pHandle)
    {
        if (path.IsEmpty())
        {
            // The path is copied out before the handle that holds it is deleted below.
            path = file.m_pHandle->GetPath();
        }
        // The handle goes before the buffer, because a read still in flight would otherwise write
        // into freed memory.
        KeCoreAllocator::Delete(file.m_pHandle);
        file.m_pHandle = nullptr;
    }
    if (file.m_pData)
    {
        KeCoreAllocator::ms_pFreeFunc(file.m_pData);
        file.m_pData = nullptr;
    }
    file.m_size = 0;

    file.m_pHandle = KeCoreAllocator::New<KeFileHandle>();
    if (!file.m_pHandle)
    {
        std::snprintf(entry->m_error, sizeof(entry->m_error), "%s: out of memory", path.GetText());
        file.m_pEvent->CountFailedFile();
        return;
    }
    // The handle reports only the read: the open's outcome is counted here,
    // after the record holds its final size and buffer.
    if (!file.m_pHandle->Open(path, KeFileHandle::FLAG_READ, nullptr))
    {
        std::snprintf(entry->m_error, sizeof(entry->m_error), "%s: cannot open", path.GetText());
        file.m_pEvent->CountFailedFile();
        return;
    }
    const uint32_t size = file.m_pHandle->GetSize();
    // An empty file needs no read, so its outcome is counted here. m_pData stays null and m_size
    // 0, which OnReload later recognises as empty.
    if (size == 0)
    {
        file.m_pHandle->Close();
        file.m_pEvent->CountEmptyFile();
        return;
    }
    file.m_pData = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(size, 16));
    if (!file.m_pData)
    {
        std::snprintf(entry->m_error, sizeof(entry->m_error), "%s: out of memory for %u bytes", path.GetText(), size);
        file.m_pHandle->Close();
        file.m_pEvent->CountFailedFile();
        return;
    }
    file.m_size = size;
    file.m_pHandle->SetListener(file.m_pEvent);
    file.m_pHandle->Read(file.m_pData, size, 0);
    file.m_pHandle->Close();
}

void KeResourceBinaryHandler::OnLoaded(KeResourceDataBaseEntry* entry, uint32_t failed)
{
    // A more exact text from SetupLoadFile, such as "cannot open", is kept.
    if (failed && entry->m_error[0] == 0)
    {
        std::snprintf(entry->m_error, sizeof(entry->m_error), "%s: read failed or came back short",
                      entry->m_name.GetText());
    }
    entry->m_loaded.Exchange(failed ? KeResourceDatabase::k_DoneFailed : KeResourceDatabase::k_DoneLoaded);
}

uint32_t KeResourceBinaryHandler::OnIsLoading(KeResourceDataBaseEntry* entry)
{
    return entry->m_loaded.Get() == 0 ? 1u : 0u;
}

// Nothing was registered for plain bytes, and the buffers are freed by the entry's DestroyFiles.
void KeResourceBinaryHandler::OnUnload(KeResourceDataBaseEntry*)
{
}

void KeResourceBinaryHandler::OnReload(KeResourceDataBaseEntry* entry)
{
    const int32_t state = entry->m_loaded.Get();
    const bool failed = state == KeResourceDatabase::k_DoneFailed;
    const bool emptyFirst = state == KeResourceDatabase::k_DoneLoaded && entry->m_fileCount > 0 &&
                            entry->m_pFiles[0].m_size == 0;
    if (!failed && !emptyFirst)
    {
        return;
    }
    entry->m_loaded.Exchange(0);
    entry->m_error[0] = 0;
    // The reset must come before the loop, since SetupLoadFile may count a failed or empty file at
    // once.
    entry->m_pLoadEvent->Reset();
    for (uint32_t i = 0; i < entry->m_fileCount; ++i)
    {
        SetupLoadFile(entry, i, KeStringT<char>());
    }
}

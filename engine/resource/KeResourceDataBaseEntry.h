#pragma once

#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/core/KeStringT.h"
#include "engine/resource/KeResource.h"

#include <cstdint>

class KeResourceHandler;
class KeResourceLoadEvent;

// One named resource of the resource manager: reference count, lower-case
// name and its hash (the resource id), load state, files and handler. Created
// by LoadResource, freed by the manager's Update two updates after the unload.
//
// m_loaded: 0 while loading, 1 loaded, 2 failed (KeResourceDatabase::k_DoneFailed);
// a failed entry has finished loading too, so nothing waits on it.
class KeResourceDataBaseEntry
{
public:
    KeResourceDataBaseEntry();
    ~KeResourceDataBaseEntry();

    // Makes fileCount empty file records and the load event.
    uint32_t CreateFiles(uint32_t fileCount);
    void DestroyFiles();

    uint32_t m_refCount;
    KeStringT<char> m_name;
    uint32_t m_nameHash;
    KeCoreInterlockedS32 m_loaded;
    uint32_t m_fileCount;
    KeResource* m_pFiles;
    KeResourceHandler* m_pHandler;
    KeResourceLoadEvent* m_pLoadEvent;
    char m_error[256];  // why the load failed, "" otherwise
};

#pragma once

#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCorePtrArray.h"

class KeSaveData;

// Small singleton (g_pKeSaveDataManager) owning registered save sections.
// Open and Close run under ms_safeMutex on the game thread.
class KeSaveDataManager
{
public:
    static void Open();
    // Destroys every held section, then the manager.
    static void Close();

    // Takes ownership of the section.
    void AddSaveData(KeSaveData* data);
    unsigned int GetSaveDataCount() const { return m_data.GetCount(); }

    static KeCoreMutex ms_safeMutex;

private:
    KeSaveDataManager() {}
    ~KeSaveDataManager();

    KeCorePtrArray<KeSaveData> m_data;

    friend class KeCoreAllocator;
};

extern KeSaveDataManager* g_pKeSaveDataManager;

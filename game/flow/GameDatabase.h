#pragma once

#include "engine/core/KeStringT.h"

#include <mutex>
#include <vector>

// Loads the game's base resource packs at start and tells the racing application,
// once, when they are in. Singleton g_pGameDatabase, opened after the online
// services and closed after the game is destroyed; game thread; Open and Close
// under ms_safeMutex.
//
// A pack that fails to load (missing or malformed) is reported on standard error
// with the resource manager's reason; loading still completes, so the program runs on
// without it rather than waiting forever.
class GameDatabase
{
public:
    static void Open();
    static void Close();

    // 1 exactly once: in the call that finds every base pack loaded (or failed),
    // after it has opened the style, lighting and track databases and read
    // their tables; 0 while any is still loading (nothing is opened then) and
    // on every call after that one.
    unsigned int UpdateLoading();

    unsigned int GetFailedCount() const { return m_uFailed; }

    // The base packs, in load order.
    static const char* const k_BASE_PACKS[];
    static const unsigned int k_BASE_PACK_COUNT;

    static std::recursive_mutex ms_safeMutex;

private:
    GameDatabase();
    // Closes the databases the loading opened, then unloads the packs.
    ~GameDatabase();

    void OpenDatabases();
    void CloseDatabases();

    unsigned int m_uDone;
    unsigned int m_uFailed;
};

extern GameDatabase* g_pGameDatabase;

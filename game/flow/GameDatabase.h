#pragma once

#include "engine/core/KeStringT.h"

#include <mutex>
#include <string>
#include <vector>

// Loads the game's base resource packs at start and tells the racing application,
// once, when they are in. The first pack, the game's shaders, is read before
// the others are requested, so that their materials find its shaders. Singleton g_pGameDatabase, opened after the online
// services and closed after the game is destroyed; game thread; Open and Close
// under ms_safeMutex.
//
// A pack that fails to load (missing, not a regular file, malformed, refused by
// validation) or that holds none of the game's tables leaves the game without its
// data: loading completes with GetStartUpError naming the pack and the reason, and
// the application ends its start-up instead of running on with nothing. A pack that
// loads but lacks some of the tables is the owners' concern (an empty table and a
// message naming it).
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
    // 1 once UpdateLoading has returned its 1.
    unsigned int GetLoadDone() const { return m_uDone; }

    unsigned int GetFailedCount() const { return m_uFailed; }
    // After loading: null, or why the game cannot start ("PACK: REASON").
    const char* GetStartUpError() const { return m_startUpError.empty() ? nullptr : m_startUpError.c_str(); }

    // The base packs, in load order.
    static const char* const k_BASE_PACKS[];
    static const unsigned int k_BASE_PACK_COUNT;
    // The base pack that holds the game's tables.
    static const char* const k_DATABASE_PACK;
    // The tables the game reads from the base packs; a pack set holding none of
    // them is some other pack copied into place.
    static const char* const k_BASE_TABLES[];
    static const unsigned int k_BASE_TABLE_COUNT;

    static std::recursive_mutex ms_safeMutex;

private:
    // 1 while any base pack is still being read (game thread, resource manager open).
    static unsigned int AnyBasePackLoading();
    // Requests the packs after the first once the first (the shaders) has
    // ended loading. 1 once every pack is requested.
    unsigned int RequestAfterShaders();
    GameDatabase();
    // Closes the databases the loading opened, then unloads the packs.
    ~GameDatabase();

    void OpenDatabases();
    void CloseDatabases();

    unsigned int m_uDone;
    unsigned int m_uFailed;
    unsigned int m_uRequested;  // base packs requested so far, in table order
    std::string m_startUpError;
};

extern GameDatabase* g_pGameDatabase;

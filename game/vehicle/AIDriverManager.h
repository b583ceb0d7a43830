#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeStringT.h"
#include "game/savedata/ProfileId.h"

#include <mutex>

// The named computer drivers that race as opponents in championships and sit
// in the leaderboards beside real players, held in the shape that names players
// elsewhere (an AI-driver profile id, a display name and a picture).
//
// Singleton g_pAIDriverManager: Open takes ms_safeMutex; there is no Close, the
// list lives until the process ends. Parsing and reading on the game thread.
class AIDriverManager
{
public:
    struct Driver
    {
        ProfileId m_id;  // (AI driver, display name): two drivers of one name share an id
        KeStringT<char> m_displayName;
        unsigned int m_uPicture = 0;  // name hash of the picture id
    };

    // The picture hash an empty profile starts with, given to a driver without one.
    static const unsigned int k_DEFAULT_PICTURE = 0x460633fdu;

    static void Open();

    // Appends one driver per row of the table's first worksheet. A missing
    // table adds nothing (one message names it).
    void ParseFile(const char* tableName);

    KeCoreArray<Driver> m_drivers;

    static std::recursive_mutex ms_safeMutex;

private:
    AIDriverManager() = default;
};

extern AIDriverManager* g_pAIDriverManager;

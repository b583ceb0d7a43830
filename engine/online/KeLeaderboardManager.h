#pragma once

#include "engine/core/KeStringT.h"

#include <mutex>

// What KeLeaderboardManager::Open is given; a copy is kept for the life of the service.
struct KeLeaderboardParams
{
    KeStringT<char> m_name;   // name
    KeStringT<char> m_clientKey;   // client key of the hosted backend
    KeStringT<char> m_applicationId;   // application id of the hosted backend
};

// The service singleton for the leaderboards and ghost attachments on the hosted backend. On this platform the outside service is not
// reached: the singleton keeps the parameters it was opened with (keys included,
// never logged) so that the game can run and its calls have somewhere to go.
// Open and Close run on the game thread under ms_safeMutex.
class KeLeaderboardManager
{
public:
    // Creates the singleton with a copy of the parameters; a second Open does nothing.
    static void Open(const KeLeaderboardParams& params);
    // Destroys the singleton when it exists.
    static void Close();

    const KeLeaderboardParams& GetParams() const { return m_params; }

    static std::recursive_mutex ms_safeMutex;

private:
    explicit KeLeaderboardManager(const KeLeaderboardParams& params) : m_params(params) {}

    KeLeaderboardParams m_params;
};

extern KeLeaderboardManager* g_pLeaderboardManager;
